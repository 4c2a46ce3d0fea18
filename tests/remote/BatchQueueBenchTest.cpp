#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "_SharedCode/Globals.h"
#include "platform/Sandbox.h"
#include "remote/QueueFixture.h"

namespace tw {
namespace {

using A = TransferAction;
namespace fs = std::filesystem;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Figures for bench/queue.sh; skipped in the test run.
class QueueBench : public test::QueueFixture {};

TEST_F(QueueBench, AddsAndLoad) {
    const char* count = std::getenv("TW_QUEUE_BENCH_ADDS");
    if (!count) GTEST_SKIP() << "run by bench/queue.sh";
    const int n = std::atoi(count);
    auto& q = openQueue();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        q.addBatchItemAction(A::Download, "file-" + std::to_string(i) + ".bin", "/pub/folder", 1000 + i, "ftp.example.com",
                             21, "user", "password", "ftp", "/Files/in", false, false);
    const double adds = secondsSince(start);
    closeQueue();
    start = std::chrono::steady_clock::now();
    auto& again = openQueue();
    const double load = secondsSince(start);
    EXPECT_EQ(again.batchItems().size(), static_cast<std::size_t>(n));
    std::printf("BENCH adds_seconds=%.4f load_seconds=%.4f\n", adds, load);
}

TEST_F(QueueBench, FolderDownload) {
    const char* port = std::getenv("TW_QUEUE_BENCH_PORT");
    const char* folder = std::getenv("TW_QUEUE_BENCH_FOLDER");
    if (!port || !folder) GTEST_SKIP() << "run by bench/queue.sh";
    InitGlobals();
    auto& q = openQueue(quickTiming());
    const std::string path(folder);
    const auto slash = path.rfind('/');
    const auto start = std::chrono::steady_clock::now();
    // Over FTP a folder job's folder is the folder itself; its name names the local copy.
    q.addBatchItemAction(A::FolderDownload, path.substr(slash + 1), path, 0, "127.0.0.1", std::atoi(port),
                         std::getenv("TW_QUEUE_BENCH_USER"), std::getenv("TW_QUEUE_BENCH_PASSWORD"), "ftp", "", false,
                         true);
    // The row count, as the screen reads it: a copy of every job at each turn of the loop would
    // weigh on the main thread, and hold the jobs' lock, as much as the work it waits for.
    ASSERT_TRUE(test::waitUntil([&] { return q.numberOfRowsInSection(q.tableView(), 0) == 0; }, 600));
    const double seconds = secondsSince(start);
    // Every file of the folder arrived with its bytes (the names are unique in the bench's tree).
    std::map<std::string, fs::path> saved;
    for (const auto& entry : fs::recursive_directory_iterator(platform::Sandbox::documents()))
        if (entry.is_regular_file()) saved[entry.path().filename().string()] = entry.path();
    int files = 0;
    for (const auto& entry : fs::directory_iterator(path)) {
        const std::string name = entry.path().filename().string();
        ASSERT_TRUE(saved.count(name)) << name;
        ASSERT_EQ(test::readFile(saved[name]), test::readFile(entry.path())) << name;
        ++files;
    }
    ASSERT_GT(files, 0);
    std::printf("BENCH folder_seconds=%.4f\n", seconds);
}

}  // namespace
}  // namespace tw
