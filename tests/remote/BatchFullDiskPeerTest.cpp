#include <gtest/gtest.h>

#include "_SharedCode/Globals.h"
#include "protocols/DownloadFileWriter.h"
#include "remote/QueueFixture.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using A = TransferAction;
using test::readFile;
using test::requirePeerPort;
using test::requirePeerSetting;

// Every download writes through the checked writer; here it writes to /dev/full, a disk with no
// room left.
class BatchFullDiskPeer : public test::QueueFixture {
protected:
    void SetUp() override {
        QueueFixture::SetUp();
        InitGlobals();
        DownloadFileWriter::redirectForTests("/dev/full");
    }
    void TearDown() override {
        DownloadFileWriter::redirectForTests("");
        QueueFixture::TearDown();
    }
    test::TrustPeerCertificate trust;
};

TEST_F(BatchFullDiskPeer, EveryKindOfDownloadFailsWithTheSystemsReasonAndResumesLater) {
    test::PeerFolder server;
    const std::string ftpBytes = test::randomBytes(600000, 31), sftpBytes = test::randomBytes(300000, 32);
    server.put("f.bin", ftpBytes);
    server.put("s.bin", sftpBytes);
    const std::string big = readFile(fs::path(requirePeerSetting("NGINX_ROOT")) / "big.bin");
    const std::string user = requirePeerSetting("PEER_USER"), pass = requirePeerSetting("PEER_PASSWORD");
    auto& q = openQueue(quickTiming());
    q.connections().configureFTP = [](FTPConnection& c) { c.timing.connect = 10; };
    const std::string folder = server.path.string();
    q.addBatchItemAction(A::Download, "f.bin", folder, 0, "127.0.0.1", requirePeerPort("VSFTPD_PLAIN_PORT"), user,
                         pass, "ftp", "/Files/in", false, false);
    q.addBatchItemAction(A::SFTPDownload, "s.bin", folder, 0, "127.0.0.1", requirePeerPort("SSHD_PORT"), user, pass,
                         "sftp", "/Files/in", false, false);
    q.addBatchItemAction(A::WebDownload, "big.bin", "", 0,
                         "http://127.0.0.1:" + std::to_string(requirePeerPort("NGINX_PORT")) + "/big.bin", 80, "", "",
                         "www", "/Files/web/big.bin", false, true);
    ASSERT_TRUE(test::waitUntil([&] { return q.lastDoneBadge() == "Transfer\nErrors"; }, 90));
    auto items = q.batchItems();
    ASSERT_EQ(items.size(), 3u);
    for (const auto& job : items) {
        SCOPED_TRACE(job->filename);
        EXPECT_EQ(job->errorMsg, "The download could not be written: No space left on device");
    }
    EXPECT_EQ(table("count(*)"), "3\n");
    EXPECT_FALSE(fs::exists(platform::Sandbox::savedFiles() / "in/f.bin"));
    EXPECT_FALSE(fs::exists(platform::Sandbox::savedFiles() / "in/s.bin"));
    EXPECT_EQ(q.lastDoneBadge(), "Transfer\nErrors");  // no "Download\nComplete"

    // Room again: the same jobs finish whole.
    DownloadFileWriter::redirectForTests("");
    q.clickedResume();
    ASSERT_TRUE(test::waitUntil([&] { return q.batchItems().empty(); }, 90))
        << q.batchItems().front()->filename << ": " << q.batchItems().front()->errorMsg;
    EXPECT_TRUE(readFile(platform::Sandbox::savedFiles() / "in/f.bin") == ftpBytes);
    EXPECT_TRUE(readFile(platform::Sandbox::savedFiles() / "in/s.bin") == sftpBytes);
    EXPECT_TRUE(readFile(platform::Sandbox::savedFiles() / "web/big.bin") == big);
}

}  // namespace
}  // namespace tw
