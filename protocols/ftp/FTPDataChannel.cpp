/*
 * Works as a state machine: each event method looks at the current state, moves to the next one
 * and returns the step the caller has to carry out. An event that does not fit the current state
 * changes nothing and answers Wait. A passive transfer whose command is ready early runs Opening,
 * CommandWaiting, Flowing, Replied, Done if the reply precedes the end of the data.
 */
#include "protocols/ftp/FTPDataChannel.h"

namespace tw {

using State = FTPDataChannel::State;
using Step = FTPDataChannel::Step;

void FTPDataChannel::opening(Mode mode) {
    mode_ = mode;
    state_ = State::Opening;
}

Step FTPDataChannel::connected() {
    switch (state_) {
        case State::Opening: state_ = State::Open; return Step::Wait;
        case State::CommandWaiting: state_ = State::Flowing; return Step::SendAndFlow;
        case State::CommandSent: state_ = State::Flowing; return Step::Flow;
        // The reply is already in, so the state skips Flowing: the end of the data alone then
        // finishes the transfer.
        case State::RepliedEarly: state_ = State::Replied; return Step::Flow;
        default: return Step::Wait;
    }
}

Step FTPDataChannel::commandReady() {
    switch (state_) {
        case State::Open: state_ = State::Flowing; return Step::SendAndFlow;
        case State::Opening:
            if (mode_ == Mode::Active) {
                // The server connects only once it has the command.
                state_ = State::CommandSent;
                return Step::SendCommand;
            }
            state_ = State::CommandWaiting;
            return Step::Wait;
        // No connection on its way: the command waits, and the time-out (if any) reports it.
        case State::Closed: state_ = State::CommandWaiting; return Step::Wait;
        default: return Step::Wait;
    }
}

Step FTPDataChannel::completionReply() {
    switch (state_) {
        case State::CommandSent: state_ = State::RepliedEarly; return Step::Wait;
        case State::Flowing: state_ = State::Replied; return Step::Wait;
        // Done has no case in this method or in dataEnded, so a repeated event cannot answer
        // Finish twice.
        case State::DataEnded: state_ = State::Done; return Step::Finish;
        default: return Step::Wait;
    }
}

Step FTPDataChannel::dataEnded() {
    switch (state_) {
        case State::Flowing: state_ = State::DataEnded; return Step::Wait;
        case State::Replied: state_ = State::Done; return Step::Finish;
        default: return Step::Wait;
    }
}

bool FTPDataChannel::isOpen() const {
    return state_ == State::Open || state_ == State::Flowing || state_ == State::Replied;
}

bool FTPDataChannel::awaitingConnection() const {
    return state_ == State::Opening || state_ == State::CommandWaiting || state_ == State::CommandSent ||
           state_ == State::RepliedEarly;
}

}  // namespace tw
