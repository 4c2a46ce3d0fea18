#pragma once

namespace tw {

// The data connection of one transfer command (LIST, RETR, STOR), as the order of its events.
// At the start, the connection opening and the command going out come either way round; data
// flows only once both have happened. We open a passive connection, so the command waits for
// it; the server opens an active one once it has the command. At the end, the data stream's
// end and the command's completion reply also come either way round; the transfer is over
// once both have. Holds no socket and no timer: the engine moves the bytes, runs the time-out
// (FTPTiming::dataConnect) while the connection is awaited, and does the step each event
// answers.
class FTPDataChannel {
public:
    enum class Mode { Passive, Active };
    enum class State {
        Closed,          // no data connection
        Opening,         // connecting (passive) or listening (active); no command yet
        Open,            // connected; the command has not gone out (REST may still wait)
        CommandWaiting,  // passive: the command waits for the connection
        CommandSent,     // active: the command is out; the server has not connected yet
        RepliedEarly,    // active: ... and the completion reply came before the connection
        Flowing,         // connected and the command is out: data moves
        Replied,         // the completion reply arrived; data still moves
        DataEnded,       // the data stream ended; the completion reply is awaited
        Done,            // both ended: the transfer is over
    };
    // What the engine does after an event.
    enum class Step {
        Wait,            // nothing yet
        SendCommand,     // send the command; data flows once the server connects
        SendAndFlow,     // send the command, then start the data flow
        Flow,            // start the data flow (the command is already out)
        Finish,          // the transfer is over
    };

    State state() const { return state_; }
    Mode mode() const { return mode_; }
    // A connection is asked for: a new transfer starts here.
    void opening(Mode mode);
    Step connected();
    // The transfer command is ready to go.
    Step commandReady();
    // The transfer command's final positive reply.
    Step completionReply();
    Step dataEnded();
    void close() { state_ = State::Closed; }
    bool isOpen() const;
    // The connection is still awaited: the time-out runs.
    bool awaitingConnection() const;

private:
    State state_ = State::Closed;
    Mode mode_ = Mode::Passive;
};

}  // namespace tw
