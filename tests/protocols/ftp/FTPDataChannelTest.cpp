/*
 * Plays events into the state machine behind one FTP data transfer, with no server involved, and
 * checks how it answers. A table holds sequences of events, each with the step the channel must
 * return and the state it must then be in. The first test replays each row on a fresh channel, so
 * state carries over from move to move but not between rows. The second follows the wait for a
 * connection from before it starts until after the channel closes.
 */
#include "protocols/ftp/FTPDataChannel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

using Mode = FTPDataChannel::Mode;
using State = FTPDataChannel::State;
using Step = FTPDataChannel::Step;

// Each value stands for one call on the channel, chosen by the switch in the first test; a new
// value needs its own case there to reach the channel.
enum class Event { Connected, CommandReady, Reply, DataEnded };

struct Move {
    Event event;
    // What the call itself returns. The same step can leave different states: a Reply returns Wait
    // both times, but leads from Flowing to Replied and from CommandSent to RepliedEarly.
    Step step;
    State after;
};

struct Case {
    const char* name;
    Mode mode;
    std::vector<Move> moves;
};

// Every order the events come in, in both modes: data flows only once the command is out and
// the connection open, and the transfer ends only once the data and the reply both ended.
const Case kCases[] = {
    {"passive, command before the connection",
     Mode::Passive,
     {{Event::CommandReady, Step::Wait, State::CommandWaiting},
      {Event::Connected, Step::SendAndFlow, State::Flowing},
      {Event::Reply, Step::Wait, State::Replied},
      {Event::DataEnded, Step::Finish, State::Done}}},
    {"passive, connection while REST waits for its reply",
     Mode::Passive,
     {{Event::Connected, Step::Wait, State::Open},
      {Event::CommandReady, Step::SendAndFlow, State::Flowing},
      {Event::DataEnded, Step::Wait, State::DataEnded},
      {Event::Reply, Step::Finish, State::Done}}},
    {"active, the server connects once it has the command",
     Mode::Active,
     {{Event::CommandReady, Step::SendCommand, State::CommandSent},
      {Event::Connected, Step::Flow, State::Flowing},
      {Event::DataEnded, Step::Wait, State::DataEnded},
      {Event::Reply, Step::Finish, State::Done}}},
    {"active, the reply is read before the connection is taken",
     Mode::Active,
     {{Event::CommandReady, Step::SendCommand, State::CommandSent},
      {Event::Reply, Step::Wait, State::RepliedEarly},
      {Event::Connected, Step::Flow, State::Replied},
      {Event::DataEnded, Step::Finish, State::Done}}},
    {"a stray end or reply before any flow changes nothing",
     Mode::Passive,
     {{Event::DataEnded, Step::Wait, State::Opening},
      {Event::Reply, Step::Wait, State::Opening},
      {Event::Connected, Step::Wait, State::Open},
      {Event::DataEnded, Step::Wait, State::Open},
      {Event::Reply, Step::Wait, State::Open}}},
};

TEST(FTPDataChannel, DataFlowsOnlyOnceTheCommandIsOutAndEndsOnlyWhenBothEnded) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FTPDataChannel channel;
        // The mode must be set before any event, as it decides the answers: CommandReady with no
        // connection yet gives Wait in passive mode and SendCommand in active mode.
        channel.opening(c.mode);
        EXPECT_TRUE(channel.awaitingConnection());
        int n = 0;
        for (const auto& m : c.moves) {
            SCOPED_TRACE(n++);
            Step step = Step::Wait;
            switch (m.event) {
                case Event::Connected: step = channel.connected(); break;
                case Event::CommandReady: step = channel.commandReady(); break;
                case Event::Reply: step = channel.completionReply(); break;
                case Event::DataEnded: step = channel.dataEnded(); break;
            }
            // A mismatch doesn't stop the row, so later failures in it may only follow from the
            // first.
            EXPECT_EQ(step, m.step);
            EXPECT_EQ(channel.state(), m.after);
        }
    }
}

TEST(FTPDataChannel, TheTimeOutRunsOnlyWhileTheConnectionIsAwaited) {
    FTPDataChannel channel;
    EXPECT_FALSE(channel.awaitingConnection());
    EXPECT_FALSE(channel.isOpen());
    // A command with no connection on its way waits (and the time-out reports it).
    EXPECT_EQ(channel.commandReady(), Step::Wait);
    EXPECT_EQ(channel.state(), State::CommandWaiting);

    channel.opening(Mode::Active);
    channel.commandReady();
    // Sending the command doesn't end the wait in active mode, as the server connects only after
    // receiving it.
    EXPECT_TRUE(channel.awaitingConnection());
    EXPECT_FALSE(channel.isOpen());
    channel.connected();
    EXPECT_FALSE(channel.awaitingConnection());
    EXPECT_TRUE(channel.isOpen());
    // Neither the data nor the reply has ended here, so the channel goes to Closed and not to
    // Done.
    channel.close();
    EXPECT_EQ(channel.state(), State::Closed);
    EXPECT_FALSE(channel.isOpen());
}

}  // namespace
}  // namespace tw
