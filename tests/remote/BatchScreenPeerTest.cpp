#include <gtest/gtest.h>

#include "_SharedCode/Globals.h"
#include "platform/ui/UIAlertView.h"
#include "remote/QueueFixture.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using A = TransferAction;
using test::occurrences;
using test::readFile;
using test::requirePeerPort;
using test::requirePeerSetting;

class BatchScreenPeer : public test::QueueFixture {};

TEST_F(BatchScreenPeer, SwipeDeletingTheRunningDownloadDisconnectsAndStartsNothingAtOnce) {
    InitGlobals();
    test::PeerFolder server;
    server.put("slow.bin", test::randomBytes(2000000, 21));
    server.put("small.bin", "next one");
    const std::string user = requirePeerSetting("PEER_USER"), pass = requirePeerSetting("PEER_PASSWORD");
    const int port = requirePeerPort("VSFTPD_SLOW_PORT");
    const fs::path logFile = fs::path(requirePeerSetting("VSFTPD_LOG_DIR")) / "slow.log";
    const std::size_t logStart = readFile(logFile).size();
    auto sessions = [&] { return test::vsftpdSessionLines(readFile(logFile).substr(logStart), server.path.string()); };

    BatchTiming timing;
    timing.firstStart = 0.05;
    timing.restart = 0.05;
    timing.saveOffset = 0.2;  // the resume offset the wait below reads is written soon
    // Well past the checks below: under load the server can take many seconds to log the cut.
    timing.firstKick = timing.kick = 30;
    auto& q = openQueue(timing);
    q.connections().configureFTP = [](FTPConnection& c) { c.timing.connect = 10; };
    const std::string folder = server.path.string();
    const int slow = q.addBatchItemAction(A::Download, "slow.bin", folder, 2000000, "127.0.0.1", port, user, pass, "ftp",
                                          "/Files/in", false, true);
    q.addBatchItemAction(A::Download, "small.bin", folder, 8, "127.0.0.1", port, user, pass, "ftp", "/Files/in", false,
                         false);
    ASSERT_TRUE(test::waitUntil([&] { return q.inProgressPK() == slow && table("start", "pk=" + std::to_string(slow)) != "0\n"; },
                                30));

    q.commitEditingStyle(q.tableView(), platform::UITableViewCellEditingStyle::Delete, {0, 0});
    EXPECT_EQ(q.inProgressPK(), -1);
    EXPECT_EQ(table("filename"), "small.bin\n");
    // Nothing started at once: the next job waits for the periodic check. Checked before the
    // wait for the server's log below, which a loaded machine can stretch past that check.
    test::waitUntil([] { return false; }, 1);
    EXPECT_EQ(q.inProgressPK(), -1);
    EXPECT_EQ(occurrences(sessions(), "small.bin"), 0);
    // The server saw the download cut short.
    EXPECT_TRUE(test::waitUntil([&] { return sessions().find("FAIL DOWNLOAD") != std::string::npos; }, 20)) << sessions();
    ASSERT_TRUE(test::waitUntil([&] { return q.batchItems().empty(); }, 60));
    EXPECT_EQ(readFile(platform::Sandbox::savedFiles() / "in/small.bin"), "next one");
    EXPECT_FALSE(fs::exists(platform::Sandbox::savedFiles() / "in/slow.bin"));
}

// An SFTP download that goes from the queue (deleted while it runs, while paused, while paused
// and after a restart, or cleared with every other job) takes its partial file with it.
TEST_F(BatchScreenPeer, AnSFTPDownloadThatGoesLeavesNoPartialFile) {
    InitGlobals();
    test::PeerFolder server;
    const fs::path big = server.path / "big.bin";
    test::writeFile(big, test::randomBytes(100000, 22));
    test::commandOutput("truncate -s 96M '" + big.string() + "'");
    test::PeerFolder::giveToPeerUser(big);
    const std::string user = requirePeerSetting("PEER_USER"), pass = requirePeerSetting("PEER_PASSWORD");
    const fs::path partial = platform::Sandbox::savedFiles() / "in/.big.bin.sftp-part";
    enum class Way { deleteRunning, deletePaused, deleteAfterRestart, deleteAll };
    for (const Way way : {Way::deleteRunning, Way::deletePaused, Way::deleteAfterRestart, Way::deleteAll}) {
        SCOPED_TRACE(static_cast<int>(way));
        BatchTiming timing;
        timing.firstStart = timing.restart = 0.05;
        auto& q = openQueue(timing);
        const int key = q.addBatchItemAction(A::SFTPDownload, "big.bin", server.path.string(), 0, "127.0.0.1",
                                             requirePeerPort("SSHD_PORT"), user, pass, "sftp", "/Files/in", false, true);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                auto items = q.batchItems();
                return q.inProgressPK() == key && !items.empty() && items[0]->start > 0;
            },
            30));
        if (way == Way::deletePaused || way == Way::deleteAfterRestart) {
            q.clickedPause();
            ASSERT_TRUE(test::waitUntil([&] { return !q.connections().sftpActive(); }, 30));
            EXPECT_TRUE(fs::exists(partial));
        }
        if (way == Way::deleteAfterRestart) {
            // Stored relative to Documents, as the other local paths are.
            EXPECT_EQ(table("partfile"), "/Files/in/.big.bin.sftp-part\n");
            closeQueue();
            openQueue(idleTiming());
        }
        if (way == Way::deleteAll) {
            queue->clickDeleteAll();
            auto alert = platform::UIAlertView::frontAlert();
            ASSERT_TRUE(alert);
            ASSERT_TRUE(alert->pressButton(1));
        } else {
            queue->commitEditingStyle(queue->tableView(), platform::UITableViewCellEditingStyle::Delete, {0, 0});
        }
        EXPECT_TRUE(queue->batchItems().empty());
        ASSERT_TRUE(test::waitUntil([&] { return !queue->connections().sftpActive(); }, 30));
        EXPECT_FALSE(fs::exists(partial));
        EXPECT_FALSE(fs::exists(platform::Sandbox::savedFiles() / "in/big.bin"));
        closeQueue();
    }
}

}  // namespace
}  // namespace tw
