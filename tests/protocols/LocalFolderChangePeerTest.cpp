#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "_SharedCode/Globals.h"
#include "platform/Sandbox.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::PeerFolder;

// The browser's local folder belongs to the main thread, which changes it whenever the user
// opens another Saved Files folder. Transfers running on other threads meanwhile keep the folder
// of their request. (Read on those threads, it was also a data race that ThreadSanitizer shows.)
class LocalFolderChangePeer : public test::SandboxTest {
protected:
    void TearDown() override {
        currentLocalFolder.reset();
        SandboxTest::TearDown();
    }
    test::RecordingAppServices services;
    test::RecordingTransferQueue queue;
};

TEST_F(LocalFolderChangePeer, ADownloadAndAnSFTPFolderListingKeepTheFolderOfTheirRequest) {
    PeerFolder folder;
    const std::string big = test::randomBytes(3'000'000, 31);
    folder.put("big.bin", big);
    folder.put("single.txt", "single");
    for (const char* sub : {"tree", "tree/sub"}) {
        fs::create_directory(folder.path / sub);
        PeerFolder::giveToPeerUser(folder.path / sub);
    }
    folder.put("tree/a.txt", "a");
    folder.put("tree/sub/b.txt", "bb");
    const std::string remote = folder.path.filename().string();  // below the SFTP login folder

    currentLocalFolder = "Files/Asked";

    // The browser's FTP download, on its connection's thread.
    auto ftp = std::make_unique<FTPConnection>();
    ftp->serverAddress = "127.0.0.1:" + std::to_string(test::requirePeerPort("VSFTPD_PLAIN_PORT"));
    ftp->loginUser = test::requirePeerSetting("PEER_USER");
    ftp->loginPass = test::requirePeerSetting("PEER_PASSWORD");
    ftp->mainConnection = true;
    ftp->skipSSL = true;
    std::vector<std::string> saved;  // main thread only
    ftp->downloadFinished = [&](const std::string&, const std::string& copy) { saved.push_back(copy); };
    ftp->downloadFile("big.bin", 0, folder.path.string(), false, false, 0, true);

    // The queue's SFTP folder download and a download, on a thread of their own as the queue runs
    // them; the folder they name is read here, on the main thread.
    SFTPWrapperDelegate quiet;
    SFTPWrapper sftp;
    sftp.setServer("127.0.0.1:" + std::to_string(test::requirePeerPort("SSHD_PORT")));
    sftp.username = test::requirePeerSetting("PEER_USER");
    sftp.password = test::requirePeerSetting("PEER_PASSWORD");
    sftp.setDelegate(&quiet);
    sftp.batchPK = 42;
    const std::string asked = *currentLocalFolder;
    std::atomic<bool> sftpDone{false};
    bool listed = false, downloaded = false;
    std::thread worker([&, asked] {
        if (sftp.connectToServer()) {
            sftp.batchDirectoryDownload(remote + "/tree", asked);
            listed = sftp.nextBatchDirectory();
            downloaded = sftp.downloadThisFile(remote + "/single.txt", "", false, asked);
        }
        sftpDone = true;
    });

    // Meanwhile the user opens one Saved Files folder after another.
    int n = 0;
    const bool finished = test::waitUntil(
        [&] {
            currentLocalFolder = "Files/Changed-" + std::to_string(++n % 5);
            return sftpDone && !saved.empty();
        },
        60);
    worker.join();
    ASSERT_TRUE(finished) << ftp->transferLog();
    EXPECT_GT(n, 1);
    EXPECT_TRUE(listed);
    EXPECT_TRUE(downloaded);

    const fs::path documents = platform::Sandbox::documents();
    EXPECT_EQ(fs::path(saved[0]), documents / "Files/Asked/big.bin");
    EXPECT_TRUE(test::readFile(documents / "Files/Asked/big.bin") == big);
    EXPECT_EQ(test::readFile(documents / "Files/Asked/single.txt"), "single");
    ASSERT_TRUE(test::waitUntil([&] { return queue.count("done 42") > 0; }, 10));
    // The jobs name the folder too.
    std::vector<std::string> added;
    for (const auto& call : queue.calls())
        if (call.rfind("add ", 0) == 0) added.push_back(call);
    std::sort(added.begin(), added.end());
    const std::string mirror = (documents / "Files/Asked" / remote / "tree").string();
    EXPECT_EQ(added, (std::vector<std::string>{"add 2 big.bin " + folder.path.string() + " ftp Files/Asked",
                                               "add 30 a.txt " + remote + "/tree sftp " + mirror,
                                               "add 30 b.txt " + remote + "/tree/sub sftp " + mirror + "/sub"}));
}

}  // namespace
}  // namespace tw
