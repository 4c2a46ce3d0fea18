#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "localfiles/SavedFileOperations.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Figures for bench/saved-files-zip.sh; skipped in the test run. One archive step on the tree
// or archive the script made: "compress" (a folder into NAME.zip beside it), "unzip" (an
// archive into the folder named like it) or "transition" (every entry of a root).
TEST(SavedFilesZipBench, OneStep) {
    const char* op = std::getenv("TW_ZIP_BENCH_OP");
    if (!op) GTEST_SKIP() << "run by bench/saved-files-zip.sh";
    const fs::path source = std::getenv("TW_ZIP_BENCH_SRC");
    const std::string step = op;
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    if (step == "compress") {
        ok = compressFolderToZip(source.parent_path(), source.filename().string()).ok;
    } else if (step == "unzip") {
        ok = extractSavedArchive(source, false, "").ok;
    } else if (step == "transition") {
        DirItemList shown;
        for (const auto& entry : fs::directory_iterator(source)) {
            auto item = std::make_shared<DirItemInfo>();
            item->setName(entry.path().filename().string());
            item->isDirectory = entry.is_directory();
            shown.push_back(item);
        }
        ok = buildTransitionArchive(source, shown, std::getenv("TW_ZIP_BENCH_OUT")).ok;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(ok) << step;
    std::printf("BENCH seconds=%.4f\n", seconds);
}

}  // namespace
}  // namespace tw::test
