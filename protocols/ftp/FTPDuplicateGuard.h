#pragma once

#include <string>

namespace tw {

// Drops a command that repeats the one just written: same text, within 0.25 s, and no reply
// since. A command repeated after its reply arrived, or after a failed write, always goes out.
class FTPDuplicateGuard {
public:
    static constexpr double kWindowSeconds = 0.25;

    bool isDuplicate(const std::string& command, double now) const;
    void written(const std::string& command, double now);
    void replyArrived() { awaitingReply_ = false; }
    // The write of the last command failed: it does not count as sent.
    void writeFailed();
    void reset();

    const std::string& lastSentCommand() const { return lastSentCommand_; }
    double lastSentAt() const { return lastSentAt_; }

private:
    std::string lastSentCommand_;
    std::string previousCommand_;
    double previousAt_ = -1e9;
    double lastSentAt_ = -1e9;
    bool awaitingReply_ = false;
};

}  // namespace tw
