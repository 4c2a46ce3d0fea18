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

// Driven by bench/ftp-client.sh and bench/ftp-modez.sh, which name the server and the files;
// skipped in normal test runs. Prints the seconds of login-to-listing, one download (of
// TW_FTP_BENCH_FILE, big.bin by default) and one upload (of the local TW_FTP_BENCH_UPLOAD, else the
// downloaded copy) stored as its name plus ".up". TW_FTP_BENCH_MODEZ=0 turns MODE Z off.
class FTPTransferBenchPeer : public test::SandboxTest {};

TEST_F(FTPTransferBenchPeer, Transfer) {
    const char* port = std::getenv("TW_FTP_BENCH_PORT");
    const char* remote = std::getenv("TW_FTP_BENCH_FOLDER");
    if (!port || !remote) GTEST_SKIP() << "run by bench/ftp-client.sh";
    if (const char* cert = std::getenv("TW_FTP_BENCH_CERT")) setenv("SSL_CERT_FILE", cert, 1);
    platform::UserDefaults::standard().setObject("9", kDefaultDownloadFolderKey);
    if (const char* modeZ = std::getenv("TW_FTP_BENCH_MODEZ")) platform::UserDefaults::standard().setObject(modeZ, kModeZKey);
    const char* fileEnv = std::getenv("TW_FTP_BENCH_FILE");
    const std::string file = fileEnv ? fileEnv : "big.bin";
    auto c = std::make_unique<FTPConnection>();
    c->serverAddress = std::string("127.0.0.1:") + port;
    c->loginUser = std::getenv("TW_FTP_BENCH_USER");
    c->loginPass = std::getenv("TW_FTP_BENCH_PASSWORD");
    c->skipSSL = std::getenv("TW_FTP_BENCH_TLS") == nullptr;
    c->mainConnection = true;
    bool listed = false, downloaded = false, uploaded = false;
    std::string saved;
    c->directoryListed = [&](const DirItemList&, const std::string&) { listed = true; };
    c->downloadFinished = [&](const std::string&, const std::string& s) { downloaded = true, saved = s; };
    c->uploadFinished = [&](const std::string&) { uploaded = true; };
    auto timed = [](const std::function<void()>& start, const std::function<bool()>& done) {
        auto begin = std::chrono::steady_clock::now();
        start();
        bool ok = test::waitUntil(done, 600);
        return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() : -1.0;
    };
    double list = timed([&] { c->changeDirectory(remote); }, [&] { return listed; });
    test::waitUntil([&] { return !c->isBusy(); }, 10);
    double down = timed([&] { c->downloadFile(file, 0, remote, false, false, 0); }, [&] { return downloaded; });
    test::waitUntil([&] { return !c->isBusy(); }, 10);
    const char* uploadEnv = std::getenv("TW_FTP_BENCH_UPLOAD");
    const std::string source = uploadEnv ? uploadEnv : saved;
    const std::string name = fs::path(source).filename().string() + ".up";
    double up = timed([&] { c->uploadFile(name, source, remote, true, 0); }, [&] { return uploaded; });
    std::printf("BENCH list_seconds=%.3f download_seconds=%.3f upload_seconds=%.3f\n", list, down, up);
    ASSERT_GT(list, 0);
    ASSERT_GT(down, 0);
    ASSERT_GT(up, 0);
}

}  // namespace
}  // namespace tw
