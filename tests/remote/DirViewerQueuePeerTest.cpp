#include <gtest/gtest.h>

#include <filesystem>

#include "BrowserFixture.h"
#include "QueueFixture.h"
#include "_SharedCode/Keychained.h"
#include "_SharedCode/SettingsKeys.h"
#include "remote/BatchListView.h"
#include "remote/BrowserScreenHooks.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The browser's downloads run as jobs of the real queue.
class DirViewerQueuePeer : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        BatchTiming timing;
        timing.firstStart = 0.05;
        timing.firstKick = timing.kick = 0.5;
        timing.restart = 0.05;
        batch = std::make_shared<BatchListView>(timing);
        setTransferQueueServices(batch.get());
        batch->view();
    }
    void TearDown() override {
        if (connection) connection->disconnectFromServer();
        currentLocalFolder.reset();
        BrowserTest::TearDown();
        setTransferQueueServices(&queue);
        batch.reset();
        Keychained::waitForPendingWrites();
        connection.reset();
    }

    PeerFolder folder;
    std::shared_ptr<FTPConnection> connection;
    std::shared_ptr<BatchListView> batch;
};

TEST_F(DirViewerQueuePeer, DownloadAllFilesAndFoldersCopiesTheTree) {
    folder.put("a.txt", "alpha");
    folder.put("b.bin", randomBytes(300000, 7));
    fs::create_directories(folder.path / "sub" / "deep");
    PeerFolder::giveToPeerUser(folder.path / "sub");
    PeerFolder::giveToPeerUser(folder.path / "sub" / "deep");
    folder.put("sub/c.txt", "gamma");
    folder.put("sub/deep/d.txt", "delta");
    globalUserDefaults->setObject("9", kDefaultDownloadFolderKey);  // Saved Files itself
    currentLocalFolder = "Files";  // the Saved Files folder shown last: its root

    connection = browserConnectionToPeer("VSFTPD_PLAIN_PORT");
    installBrowserScreenHooks(connection);
    auto browser = pushRootBrowser(connection, ".", "Connecting to Server...");
    connection->changeDirectory(folder.path.string());
    ASSERT_TRUE(waitFor([&] { return browser->loadedDirectory() && browser->currentToolbar() == 2; }));

    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(driver.tap("Download All\nFiles & Folders"));
    driver.advance(0.5);
    ASSERT_TRUE(waitFor([&] { return batch->batchItems().empty() && fs::exists(platform::Sandbox::savedFiles() / "sub" / "deep" / "d.txt"); },
                        60));
    const std::string diff =
        commandOutput("diff -r '" + folder.path.string() + "' '" + platform::Sandbox::savedFiles().string() + "' 2>&1");
    EXPECT_EQ(diff, "");
}

}  // namespace
}  // namespace tw::test
