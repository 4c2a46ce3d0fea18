/*
 * Downloads a whole folder tree from a real server through the real queue and compares the copy
 * with the source. The browser's menu command creates the jobs, and the queue then carries them
 * out while the test waits.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "QueueFixture.h"
#include "QueuePeerFixture.h"
#include "_SharedCode/SettingsKeys.h"
#include "support/Peers.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The browser's downloads run as jobs of the real queue.
class DirViewerQueuePeer : public QueuePeerTest {
protected:
    // The connection is closed before the base fixture is taken down, and the last shown local
    // folder is cleared so that it does not carry over into another test.
    void TearDown() override {
        if (connection) connection->disconnectFromServer();
        currentLocalFolder.reset();
        QueuePeerTest::TearDown();
    }
};

TEST_F(DirViewerQueuePeer, DownloadAllFilesAndFoldersCopiesTheTree) {
    folder.put("a.txt", "alpha");
    // Random bytes would expose a transfer that alters line endings, which short plain words would
    // not.
    folder.put("b.bin", randomBytes(300000, 7));
    fs::create_directories(folder.path / "sub" / "deep");
    PeerFolder::giveToPeerUser(folder.path / "sub");
    PeerFolder::giveToPeerUser(folder.path / "sub" / "deep");
    folder.put("sub/c.txt", "gamma");
    folder.put("sub/deep/d.txt", "delta");
    globalUserDefaults->setObject("9", kDefaultDownloadFolderKey);  // Saved Files itself
    currentLocalFolder = "Files";  // the Saved Files folder shown last: its root

    auto browser = browseFolder();
    ASSERT_TRUE(browser);

    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(driver.tap("Download All\nFiles & Folders"));
    driver.advance(0.5);
    // Both conditions are needed: the queue is also empty before any job is added, and the deepest
    // file may exist while other jobs still run.
    ASSERT_TRUE(waitFor([&] { return batch->batchItems().empty() && fs::exists(platform::Sandbox::savedFiles() / "sub" / "deep" / "d.txt"); },
                        60));
    // diff -r prints nothing for equal trees. It reports differing contents and entries found on
    // one side only, and its error messages are captured too, so any problem makes the text
    // non-empty.
    const std::string diff =
        commandOutput("diff -r '" + folder.path.string() + "' '" + platform::Sandbox::savedFiles().string() + "' 2>&1");
    EXPECT_EQ(diff, "");
}

}  // namespace
}  // namespace tw::test
