#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "_SharedCode/SettingsKeys.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "protocols/ftp/FTPConnection.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Driven by bench/ftp-client.sh, bench/ftp-modez.sh and bench/ftp-listing.sh, which name the
// server and the files; skipped in normal test runs.
class FTPTransferBenchPeer : public test::SandboxTest {
protected:
    void SetUp() override {
        test::SandboxTest::SetUp();
        if (const char* cert = std::getenv("TW_FTP_BENCH_CERT")) setenv("SSL_CERT_FILE", cert, 1);
        platform::UserDefaults::standard().setObject("9", kDefaultDownloadFolderKey);
        // The download stays in its temporary file, as curl's and lftp's stay in theirs: the
        // Saved Files copy is not part of what is compared.
        platform::UserDefaults::standard().setObject("0", kAutoSaveAllDownloadsKey);
        if (const char* modeZ = std::getenv("TW_FTP_BENCH_MODEZ"))
            platform::UserDefaults::standard().setObject(modeZ, kModeZKey);
    }

    // A connection that is not connected yet: its first operation connects and logs in.
    std::unique_ptr<FTPConnection> connection() {
        auto c = std::make_unique<FTPConnection>();
        c->serverAddress = std::string("127.0.0.1:") + std::getenv("TW_FTP_BENCH_PORT");
        c->loginUser = std::getenv("TW_FTP_BENCH_USER");
        c->loginPass = std::getenv("TW_FTP_BENCH_PASSWORD");
        c->skipSSL = std::getenv("TW_FTP_BENCH_TLS") == nullptr;
        c->mainConnection = true;
        c->directoryListed = [this](const DirItemList& list, const std::string&) { listedEntries = list.size(); };
        c->downloadFinished = [this](const std::string& temp, const std::string&) { downloadedTo = temp; };
        c->uploadFinished = [this](const std::string&) { uploaded = true; };
        return c;
    }

    // Seconds from start() to done(), -1 when it never came.
    static double timed(const std::function<void()>& start, const std::function<bool()>& done) {
        auto begin = std::chrono::steady_clock::now();
        start();
        bool ok = test::waitUntil(done, 600);
        return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() : -1.0;
    }
    double list(FTPConnection& c, const std::string& folder) {
        listedEntries = SIZE_MAX;
        double s = timed([&] { c.changeDirectory(folder); }, [&] { return listedEntries != SIZE_MAX; });
        test::waitUntil([&] { return !c.isBusy(); }, 10);
        return s;
    }
    double download(FTPConnection& c, const std::string& file, const std::string& folder) {
        downloadedTo.clear();
        double s = timed([&] { c.downloadFile(file, 0, folder, false, false, 0); }, [&] { return !downloadedTo.empty(); });
        test::waitUntil([&] { return !c.isBusy(); }, 10);
        return s;
    }
    double upload(FTPConnection& c, const std::string& name, const std::string& source, const std::string& folder) {
        uploaded = false;
        double s = timed([&] { c.uploadFile(name, source, folder, true, 0); }, [&] { return uploaded; });
        test::waitUntil([&] { return !c.isBusy(); }, 10);
        return s;
    }

    size_t listedEntries = SIZE_MAX;
    std::string downloadedTo;
    bool uploaded = false;
};

// Login-to-listing, then one download (of TW_FTP_BENCH_FILE, big.bin by default) and one upload
// (of the local TW_FTP_BENCH_UPLOAD, else the downloaded copy) stored as its name plus ".up", on
// the logged-in connection. With TW_FTP_BENCH_FROM_CONNECT set, the same download and upload
// again, each on a new connection timed from its connect. TW_FTP_BENCH_KEEP names where the
// downloaded bytes are moved for the script to compare. TW_FTP_BENCH_MODEZ=0 turns MODE Z off.
TEST_F(FTPTransferBenchPeer, Transfer) {
    const char* remoteEnv = std::getenv("TW_FTP_BENCH_FOLDER");
    if (!std::getenv("TW_FTP_BENCH_PORT") || !remoteEnv) GTEST_SKIP() << "run by bench/ftp-client.sh";
    const std::string remote = remoteEnv;
    const char* fileEnv = std::getenv("TW_FTP_BENCH_FILE");
    const std::string file = fileEnv ? fileEnv : "big.bin";
    auto c = connection();
    double listed = list(*c, remote);
    double down = download(*c, file, remote);
    ASSERT_FALSE(downloadedTo.empty());
    const char* uploadEnv = std::getenv("TW_FTP_BENCH_UPLOAD");
    const std::string source = uploadEnv ? uploadEnv : downloadedTo;
    const std::string name = fs::path(source).filename().string() + ".up";
    double up = upload(*c, name, source, remote);
    std::printf("BENCH list_seconds=%.4f download_seconds=%.4f upload_seconds=%.4f", listed, down, up);
    if (std::getenv("TW_FTP_BENCH_FROM_CONNECT")) {
        auto fresh = connection();
        double downConnect = download(*fresh, file, remote);
        fresh = connection();
        double upConnect = upload(*fresh, name, source, remote);
        std::printf(" download_connect_seconds=%.4f upload_connect_seconds=%.4f", downConnect, upConnect);
    }
    std::printf("\n");
    if (const char* keep = std::getenv("TW_FTP_BENCH_KEEP")) {
        std::error_code ec;
        fs::copy_file(downloadedTo, keep, fs::copy_options::overwrite_existing, ec);
        EXPECT_FALSE(ec) << ec.message();
    }
    ASSERT_GT(listed, 0);
    ASSERT_GT(down, 0);
    ASSERT_GT(up, 0);
}

// From connect to the parsed entries of one folder: connect, login, the folder's listing.
TEST_F(FTPTransferBenchPeer, Listing) {
    const char* remote = std::getenv("TW_FTP_BENCH_FOLDER");
    if (!std::getenv("TW_FTP_BENCH_PORT") || !remote) GTEST_SKIP() << "run by bench/ftp-listing.sh";
    auto c = connection();
    double listed = list(*c, remote);
    std::printf("BENCH list_seconds=%.4f entries=%zu\n", listed, listedEntries);
    ASSERT_GT(listed, 0);
}

}  // namespace
}  // namespace tw
