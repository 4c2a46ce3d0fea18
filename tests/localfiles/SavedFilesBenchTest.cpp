#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "_SharedCode/Keychained.h"
#include "_SharedCode/TransferQueueServices.h"
#include "localfiles/SavedFilesFixture.h"
#include "remote/BatchListView.h"

namespace tw::test {
namespace {

// Figures for bench/saved-files.sh; skipped in the test run. Lists the folder the script made
// (linked into Saved Files) with a queue holding the given number of jobs.
class SavedFilesBench : public SavedFilesTest {};

TEST_F(SavedFilesBench, ListAFolder) {
    const char* folder = std::getenv("TW_SAVED_BENCH_FOLDER");
    if (!folder) GTEST_SKIP() << "run by bench/saved-files.sh";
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
    std::filesystem::create_directories(files());
    std::filesystem::create_directory_symlink(folder, files() / "bench");

    auto screen = std::make_shared<LocalFolderViewController>("Files/bench");
    screen->view();  // lists once; the figure is a re-listing, as every appearance makes
    const auto start = std::chrono::steady_clock::now();
    screen->loadFolderData();
    for (int row = 0; row < 12; ++row) screen->tableView()->cellForRowAtIndexPath({0, row});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int marked = 0;
    for (const auto& item : screen->folderItems()) marked += item->inProgress;
    std::printf("BENCH list_seconds=%.4f entries=%zu in_transfer=%d\n", seconds, screen->folderItems().size(), marked);
    app.queue = nullptr;
    setTransferQueueServices(nullptr);
    queue.reset();
    Keychained::waitForPendingWrites();
}

}  // namespace
}  // namespace tw::test
