#include <gtest/gtest.h>

#include <filesystem>

#include "_SharedCode/Keychained.h"
#include "localfiles/CloudFilesStore.h"
#include "localfiles/iCloudFolderView.h"
#include "platform/CloudKeyValueStore.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "remote/BatchListView.h"
#include "remote/BrowserFixture.h"
#include "remote/BrowserScreenHooks.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// A Cloud file uploaded by the real queue into the folder the vsftpd browser on top shows.
class CloudFilesUploadPeer : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        fs::create_directories(store());
        platform::CloudKeyValueStore::configure(scratch.path() / "cloud");
        platform::CloudKeyValueStore::defaultStore().setObject(platform::PropertyValue::boolean(true), "StoredAbout");
        CloudFilesStore::resetForTesting();
        ASSERT_TRUE(CloudFilesStore::isiCloudAvailable());
        BatchTiming timing;
        timing.firstStart = 0.05;
        timing.firstKick = timing.kick = 0.5;
        timing.restart = 0.05;
        batch = std::make_shared<BatchListView>(timing);
        setTransferQueueServices(batch.get());
        batch->view();
        services.queue = batch.get();
    }
    void TearDown() override {
        cloud.reset();
        if (connection) connection->disconnectFromServer();
        CloudFilesStore::resetForTesting();
        BrowserTest::TearDown();
        setTransferQueueServices(&queue);
        services.queue = nullptr;
        services.ftp = nullptr;
        services.sftp = nullptr;
        batch.reset();
        Keychained::waitForPendingWrites();
        connection.reset();
    }
    fs::path store() const { return scratch.path() / "cloud" / "Documents"; }
    void showCloud() {
        cloud = std::make_shared<iCloudFolderView>("");
        filesStack = std::make_shared<platform::UINavigationController>(cloud);
        cloud->view();
        ASSERT_TRUE(waitFor([&] { return cloud->folderItems().size() == 1; }));
        ASSERT_TRUE(cloud->tableView()->tapRow({0, 0}));
    }

    PeerFolder folder;
    std::shared_ptr<FTPConnection> connection;
    std::shared_ptr<BatchListView> batch;
    std::shared_ptr<iCloudFolderView> cloud;
    std::shared_ptr<platform::UINavigationController> filesStack;
};

TEST_F(CloudFilesUploadPeer, UploadGoesToTheBrowsersFolderOverTheTestedFTPConnection) {
    const std::string bytes = randomBytes(700000, 31);
    writeFile(store() / "data.bin", bytes);
    connection = browserConnectionToPeer("VSFTPD_PLAIN_PORT");
    installBrowserScreenHooks(connection);
    auto browser = pushRootBrowser(connection, ".", "Connecting to Server...");
    connection->changeDirectory(folder.path.string());
    ASSERT_TRUE(waitFor([&] { return browser->loadedDirectory() && browser->currentToolbar() == 2; }));
    services.ftp = connection.get();
    SFTPWrapper beside;  // an SFTP object the shell also holds must not take the job
    services.sftp = &beside;
    showCloud();
    cloud->clickUpload();
    ASSERT_TRUE(waitFor([&] { return fs::exists(folder.path / "data.bin") && fs::file_size(folder.path / "data.bin") == bytes.size() &&
                                     batch->batchItems().empty(); },
                        60));
    EXPECT_EQ(commandOutput("cmp '" + (store() / "data.bin").string() + "' '" + (folder.path / "data.bin").string() +
                            "' && echo same"),
              "same\n");
}

TEST_F(CloudFilesUploadPeer, OnlySFTPOrAnotherScreenOnTopIsNotConnected) {
    writeFile(store() / "a.txt", "a");
    SFTPWrapper sftpOnly;
    services.sftp = &sftpOnly;
    showCloud();
    cloud->clickUpload();
    EXPECT_EQ(frontAlert(), "Not Connected: Connect to an FTP Server and browse to the folder where you want the file "
                            "to be uploaded.\n\nThen touch Upload again.");
    platform::UIAlertView::dismissAllForTesting();

    connection = browserConnectionToPeer("VSFTPD_PLAIN_PORT");
    installBrowserScreenHooks(connection);
    auto browser = pushRootBrowser(connection, ".", "Connecting to Server...");
    connection->changeDirectory(folder.path.string());
    ASSERT_TRUE(waitFor([&] { return browser->loadedDirectory() && browser->currentToolbar() == 2; }));
    services.ftp = connection.get();
    ftpTab->pushViewController(std::make_shared<platform::UIViewController>(), false);  // another screen on top
    driver.settle();
    cloud->clickUpload();
    EXPECT_NE(frontAlert().find("Not Connected"), std::string::npos);
    EXPECT_TRUE(batch->batchItems().empty());
}

}  // namespace
}  // namespace tw::test
