#pragma once

#include <memory>
#include <string>

#include "_SharedCode/Keychained.h"
#include "platform/Sandbox.h"
#include "remote/BatchListView.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

namespace tw::test {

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
