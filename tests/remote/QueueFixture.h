#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>
#include <string>

#include "_SharedCode/Keychained.h"
#include "platform/Sandbox.h"
#include "remote/BatchListView.h"
#include "support/Peers.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

namespace tw::test {

// The lines of a vsftpd log written by the sessions that touched folder: other tests talk to the
// same server at the same time.
inline std::string vsftpdSessionLines(const std::string& log, const std::string& folder) {
    auto pidOf = [](const std::string& line) {
        const auto at = line.find("[pid ");
        return at == std::string::npos ? std::string() : line.substr(at, line.find(']', at) - at);
    };
    std::vector<std::string> lines;
    std::set<std::string> pids;
    for (std::size_t from = 0; from < log.size();) {
        auto nl = log.find('\n', from);
        if (nl == std::string::npos) nl = log.size();
        lines.push_back(log.substr(from, nl - from));
        if (lines.back().find(folder) != std::string::npos) pids.insert(pidOf(lines.back()));
        from = nl + 1;
    }
    std::string out;
    for (const auto& line : lines)
        if (pids.count(pidOf(line))) out += line + "\n";
    return out;
}

// The byte counts of the uploads of name into folder (each stored first under its temporary
// ".upload" name), in the order the server logged them: from the log of a vsftpd instance ("main",
// "slow", ...), or from proftpd's transfer log. The peers share one home folder: the logs tell
// which server had which file.
inline std::vector<int64_t> vsftpdStores(const std::string& instance, const std::filesystem::path& folder,
                                         const std::string& name) {
    const std::filesystem::path n(name);
    const std::string target = "\"" + (folder / n.stem()).string() + ".upload" + n.extension().string() + "\", ";
    const std::string log = vsftpdSessionLines(
        readFile(std::filesystem::path(requirePeerSetting("VSFTPD_LOG_DIR")) / (instance + ".log")), folder.string());
    std::vector<int64_t> sizes;
    for (std::size_t from = 0; from < log.size();) {
        auto nl = log.find('\n', from);
        if (nl == std::string::npos) nl = log.size();
        const std::string line = log.substr(from, nl - from);
        if (const auto at = line.find(target); at != std::string::npos && line.find("OK UPLOAD:") != std::string::npos)
            sizes.push_back(std::atoll(line.c_str() + at + target.size()));
        from = nl + 1;
    }
    return sizes;
}

inline std::vector<int64_t> proftpdStores(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path n(name);
    // "... 127.0.0.1 <bytes> <path> b _ i r <user> ftp 0 * c"
    const std::string target = " " + (folder / n.stem()).string() + ".upload" + n.extension().string() + " ";
    const std::string log = readFile(std::filesystem::path(requirePeerSetting("PROFTPD_LOG_DIR")) / "proftpd.xferlog");
    std::vector<int64_t> sizes;
    for (auto at = log.find(target); at != std::string::npos; at = log.find(target, at + 1)) {
        const auto start = log.rfind(' ', at - 1);
        sizes.push_back(std::atoll(log.c_str() + start + 1));
    }
    return sizes;
}

// A transfer queue in a sandbox of its own, registered with the engines while alive.
class QueueFixture : public SandboxTest {
protected:
    void TearDown() override {
        closeQueue();
        SandboxTest::TearDown();
    }
    // A queue that starts nothing by itself unless the timing says so.
    BatchListView& openQueue(BatchTiming timing = idleTiming()) {
        queue = std::make_shared<BatchListView>(timing);
        setTransferQueueServices(queue.get());
        queue->view();
        return *queue;
    }
    // Its connections end first; what they posted to the main loop before then runs now, with no
    // queue registered: a report of this queue never reaches the next one, whose keys start
    // again at 1 in a new database.
    void closeQueue() {
        if (queue) {
            setTransferQueueServices(nullptr);
            queue->shutDown();
        }
        queue.reset();
        pumpMain();
        Keychained::waitForPendingWrites();
    }
    static BatchTiming idleTiming() {
        BatchTiming t;
        t.firstStart = t.firstKick = t.kick = 1e6;
        return t;
    }
    static BatchTiming quickTiming() {
        BatchTiming t;
        t.firstStart = 0.05;
        t.firstKick = 0.5;
        t.kick = 0.5;
        t.restart = 0.05;
        return t;
    }
    std::string database() const { return (platform::Sandbox::documents() / "bookmarks.sql").string(); }
    // What the sqlite3 tool reads from the queue's table.
    std::string table(const std::string& columns, const std::string& where = "1=1") const {
        return commandOutput("sqlite3 '" + database() + "' \"SELECT " + columns + " FROM batchlist WHERE " + where +
                             " ORDER BY pk\"");
    }
    void sqlite(const std::string& sql) const { commandOutput("sqlite3 '" + database() + "' \"" + sql + "\""); }

    RecordingAppServices services;
    RecordingLocalFileServices files;
    std::shared_ptr<BatchListView> queue;
};

}  // namespace tw::test
