/*
 * Remembers the last command written and its time, and keeps the entry before it so that a failed
 * write can put it back; the caller supplies the time in seconds.
 */
#include "protocols/ftp/FTPDuplicateGuard.h"

namespace tw {

bool FTPDuplicateGuard::isDuplicate(const std::string& command, double now) const {
    return awaitingReply_ && command == lastSentCommand_ && now - lastSentAt_ < kWindowSeconds;
}

void FTPDuplicateGuard::written(const std::string& command, double now) {
    previousCommand_ = lastSentCommand_;
    previousAt_ = lastSentAt_;
    lastSentCommand_ = command;
    lastSentAt_ = now;
    awaitingReply_ = true;
}

// Undoes one write only: a second call restores the same entry.
void FTPDuplicateGuard::writeFailed() {
    lastSentCommand_ = previousCommand_;
    lastSentAt_ = previousAt_;
    awaitingReply_ = false;
}

void FTPDuplicateGuard::reset() {
    lastSentCommand_.clear();
    lastSentAt_ = -1e9;
    awaitingReply_ = false;
}

}  // namespace tw
