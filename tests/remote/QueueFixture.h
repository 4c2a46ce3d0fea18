#pragma once

#include <memory>
#include <set>
#include <vector>
#include <string>

#include "_SharedCode/Keychained.h"
#include "platform/Sandbox.h"
#include "remote/BatchListView.h"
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
    void closeQueue() {
        if (queue) setTransferQueueServices(nullptr);
        queue.reset();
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
