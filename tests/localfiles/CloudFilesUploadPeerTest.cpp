/*
 * Uploads a file from the iCloud file list and checks that it reaches the server's folder intact,
 * or that the upload is refused with an alert. Each test writes one file into the cloud folder,
 * opens the list with showCloud and presses Upload. The raw pointers in services decide which
 * connections the view can find, and they refer to objects that the fixture or the test itself
 * keeps alive.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "localfiles/CloudFilesStore.h"
#include "localfiles/iCloudFolderView.h"
#include "platform/CloudKeyValueStore.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "remote/QueuePeerFixture.h"
#include "support/Peers.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// A Cloud file uploaded by the real queue into the folder the vsftpd browser on top shows.
class CloudFilesUploadPeer : public QueuePeerTest {
protected:
    void SetUp() override {
        QueuePeerTest::SetUp();
        services.queue = batch.get();
        fs::create_directories(store());
        platform::CloudKeyValueStore::configure(scratch.path() / "cloud");
        platform::CloudKeyValueStore::defaultStore().setObject(platform::PropertyValue::boolean(true), "StoredAbout");
        CloudFilesStore::resetForTesting();
        ASSERT_TRUE(CloudFilesStore::isiCloudAvailable());
    }
    void TearDown() override {
        cloud.reset();
        if (connection) connection->disconnectFromServer();
        CloudFilesStore::resetForTesting();
        QueuePeerTest::TearDown();
    }
    fs::path store() const { return scratch.path() / "cloud" / "Documents"; }
    // Needs exactly one file in store() beforehand, because it waits for a list of one item and
    // then selects row 0 for clickUpload to act on.
    void showCloud() {
        cloud = std::make_shared<iCloudFolderView>("");
        filesStack = std::make_shared<platform::UINavigationController>(cloud);
        cloud->view();
        ASSERT_TRUE(waitFor([&] { return cloud->folderItems().size() == 1; }));
        ASSERT_TRUE(cloud->tableView()->tapRow({0, 0}));
    }

    std::shared_ptr<iCloudFolderView> cloud;
    std::shared_ptr<platform::UINavigationController> filesStack;
};

TEST_F(CloudFilesUploadPeer, UploadGoesToTheBrowsersFolderOverTheTestedFTPConnection) {
    const std::string bytes = randomBytes(700000, 31);
    writeFile(store() / "data.bin", bytes);
    auto browser = browseFolder();
    ASSERT_TRUE(browser);
    services.ftp = connection.get();
    SFTPWrapper beside;  // an SFTP object the shell also holds must not take the job
    services.sftp = &beside;
    showCloud();
    cloud->clickUpload();
    // The file can exist before its last byte has arrived, so the size and the emptied queue are
    // checked too. The exists test comes first because file_size throws on a missing file.
    ASSERT_TRUE(waitFor([&] { return fs::exists(folder.path / "data.bin") && fs::file_size(folder.path / "data.bin") == bytes.size() &&
                                     batch->batchItems().empty(); },
                        60));
    // cmp succeeds only for identical files, so "same" is not printed after a difference.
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
    // Cleared so that the second check below cannot be met by this first alert.
    platform::UIAlertView::dismissAllForTesting();

    auto browser = browseFolder();
    ASSERT_TRUE(browser);
    services.ftp = connection.get();
    ftpTab->pushViewController(std::make_shared<platform::UIViewController>(), false);  // another screen on top
    driver.settle();
    cloud->clickUpload();
    EXPECT_NE(frontAlert().find("Not Connected"), std::string::npos);
    EXPECT_TRUE(batch->batchItems().empty());
}

}  // namespace
}  // namespace tw::test
