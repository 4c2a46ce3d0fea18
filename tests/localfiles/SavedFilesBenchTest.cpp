#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "_SharedCode/Keychained.h"
#include "_SharedCode/TransferQueueServices.h"
#include "localfiles/SavedFilesFixture.h"
#include "remote/BatchListView.h"

namespace tw::test {
namespace {

// Figures for bench/saved-files.sh, which names its folder (moved into Saved Files for the run,
// as a link leading out lists nothing) and the
// number of queued jobs. Without it the same listing runs on a small folder of its own, so the
// test run checks what the benchmark measures: every file listed, and exactly the files the
// queue uploads marked as in transfer.
class SavedFilesBench : public SavedFilesTest {};

TEST_F(SavedFilesBench, ListAFolder) {
    namespace fs = std::filesystem;
    const char* benchFolder = std::getenv("TW_SAVED_BENCH_FOLDER");
    const fs::path folder = files() / "bench";
    fs::create_directories(files());
    if (benchFolder) fs::rename(benchFolder, folder);
    else
        for (int i = 0; i < 30; ++i) writeFile(folder / ("f" + std::to_string(i) + ".bin"), "");
    const int jobs = std::atoi(std::getenv("TW_SAVED_BENCH_JOBS") ? std::getenv("TW_SAVED_BENCH_JOBS") : "500");
    BatchTiming idle;
    idle.firstStart = idle.firstKick = idle.kick = 1e6;
    auto queue = std::make_shared<BatchListView>(idle);
    setTransferQueueServices(queue.get());
    queue->view();
    for (int i = 0; i < jobs; ++i)
        queue->addBatchItemAction(TransferAction::Upload, "f" + std::to_string(i * 7) + ".bin", "/up", 1, "h", 21, "u",
                                  "", "ftp", "/Files/bench/f" + std::to_string(i * 7) + ".bin", false, false);
    app.queue = queue.get();

    auto screen = std::make_shared<LocalFolderViewController>("Files/bench");
    screen->view();  // lists once; the figure is a re-listing, as every appearance makes
    const auto start = std::chrono::steady_clock::now();
    screen->loadFolderData();
    for (int row = 0; row < 12; ++row) screen->tableView()->cellForRowAtIndexPath({0, row});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::string> marked;
    for (const auto& item : screen->folderItems())
        if (item->inProgress) marked.push_back(item->name().value_or(""));
    std::printf("BENCH list_seconds=%.4f entries=%zu in_transfer=%zu\n", seconds, screen->folderItems().size(),
                marked.size());
    if (!benchFolder) {
        EXPECT_EQ(screen->folderItems().size(), 30u);
        std::sort(marked.begin(), marked.end());
        EXPECT_EQ(marked, (std::vector<std::string>{"f0.bin", "f14.bin", "f21.bin", "f28.bin", "f7.bin"}));
    }
    app.queue = nullptr;
    setTransferQueueServices(nullptr);
    queue.reset();
    Keychained::waitForPendingWrites();
    if (benchFolder) fs::rename(folder, benchFolder);  // the script lists it again with ls and find
}

}  // namespace
}  // namespace tw::test
