#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "_SharedCode/SettingsKeys.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Driven by bench/sftp.sh, which names the server and the file; skipped in normal test runs.
// Prints the seconds of the connect (with login) and of one download and one upload of the file.
class SFTPBenchPeer : public test::SandboxTest {};

TEST_F(SFTPBenchPeer, Transfer) {
    const char* port = std::getenv("TW_SFTP_BENCH_PORT");
    const char* remote = std::getenv("TW_SFTP_BENCH_FILE");
    if (!port || !remote) GTEST_SKIP() << "run by bench/sftp.sh";
    SFTPWrapper w;
    w.setServer(std::string("127.0.0.1:") + port);
    w.username = std::getenv("TW_SFTP_BENCH_USER");
    w.password = std::getenv("TW_SFTP_BENCH_PASSWORD");
    platform::UserDefaults::standard().setObject("9", kDefaultDownloadFolderKey);
    auto timed = [](const std::function<bool()>& op) {
        bool ok = false;
        auto start = std::chrono::steady_clock::now();
        std::thread t([&] { ok = op(); });
        t.join();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ok ? s : -1.0;
    };
    double connect = timed([&] { return w.connectToServer(); });
    ASSERT_GT(connect, 0);
    double down = timed([&] { return w.downloadThisFile(remote, "", false, std::nullopt); });
    fs::path local = platform::Sandbox::savedFiles() / fs::path(remote).filename();
    double up = timed([&] { return w.uploadThisFile(local.string(), std::string(remote) + ".up"); });
    test::pumpMain();
    std::printf("BENCH connect_seconds=%.4f download_seconds=%.4f upload_seconds=%.4f\n", connect, down, up);
    ASSERT_GT(down, 0);
    ASSERT_GT(up, 0);
}

}  // namespace
}  // namespace tw
