#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "localfiles/CloudFilesFixture.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

class CloudFilesBench : public CloudFilesTest {};

// One `cp` of a folder's files into the store while the screen is open: the time until every
// file is listed and the rebuilds it took. Run by bench/cloud-files.sh.
TEST_F(CloudFilesBench, CopyInIsListed) {
    const char* source = std::getenv("TW_CLOUD_BENCH_SOURCE");
    if (!source) GTEST_SKIP() << "run by bench/cloud-files.sh";
    platform::Clock::useReal();
    platform::MetadataQuery::timings() = {};  // the shipped debounce
    std::size_t expected = 0;
    for (const auto& e : fs::directory_iterator(source))
        expected += e.is_regular_file() && e.path().filename().string()[0] != '.';
    fs::create_directories(store());
    showCloud();
    ASSERT_TRUE(waitUntil([&] { return screen->rebuildCount() >= 1; }));
    const int before = screen->rebuildCount();
    const std::string command = "cp '" + std::string(source) + "'/* '" + store().string() + "' 2>/dev/null; true";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(std::system(command.c_str()), 0);
    const double copied = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(waitUntil([&] { return screen->folderItems().size() == expected; }, 60));
    const double listed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("BENCH copy_seconds=%.4f listed_seconds=%.4f rebuilds=%d entries=%zu\n", copied, listed,
                screen->rebuildCount() - before, screen->folderItems().size());
}

}  // namespace
}  // namespace tw::test
