#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BrowserFixture.h"
#include "remote/BrowserScreenHooks.h"

namespace tw::test {
namespace {

// Driven by bench/ftp-listing.sh, which names the server and a folder of many entries; skipped in
// normal test runs. Each run prints the seconds from connect to the rows shown ("rows-shown S
// ROWS") and the milliseconds of one filter keystroke over those rows ("filter-keystroke MS").
class DirViewerRowsBenchPeer : public BrowserTest {};

TEST_F(DirViewerRowsBenchPeer, RowsShown) {
    const char* port = std::getenv("TW_ROWS_BENCH_PORT");
    const char* folder = std::getenv("TW_ROWS_BENCH_FOLDER");
    if (!port || !folder) GTEST_SKIP() << "run by bench/ftp-listing.sh";
    const int runs = std::getenv("TW_ROWS_BENCH_RUNS") ? std::atoi(std::getenv("TW_ROWS_BENCH_RUNS")) : 5;
    for (int run = 0; run < runs; ++run) {
        auto connection = std::make_shared<FTPConnection>();
        connection->serverAddress = std::string("127.0.0.1:") + port;
        connection->loginUser = std::getenv("TW_ROWS_BENCH_USER") ? std::getenv("TW_ROWS_BENCH_USER") : "";
        connection->loginPass = std::getenv("TW_ROWS_BENCH_PASSWORD") ? std::getenv("TW_ROWS_BENCH_PASSWORD") : "";
        connection->mainConnection = true;
        connection->skipSSL = true;
        installBrowserScreenHooks(connection);
        const auto start = std::chrono::steady_clock::now();
        auto browser = pushRootBrowser(connection, ".", "Connecting to Server...");
        connection->changeDirectory(folder);
        // Shown: the listing is in the table and the rows a person sees are made.
        ASSERT_TRUE(waitUntil([&] {
            if (!browser->loadedDirectory() || browser->currentDirectory().empty()) return false;
            const int rows = browser->tableView()->numberOfRowsInSection(0);
            for (int r = 0; r < std::min(rows, 12); ++r) browser->tableView()->cellForRowAtIndexPath({0, r});
            return rows == static_cast<int>(browser->currentDirectory().size());
        }, 120));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::size_t rows = browser->currentDirectory().size();

        const auto typed = std::chrono::steady_clock::now();
        browser->textDidChange(browser->searchBar().get(), "7");
        for (int r = 0; r < std::min(browser->tableView()->numberOfRowsInSection(0), 12); ++r)
            browser->tableView()->cellForRowAtIndexPath({0, r});
        const double keystroke = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - typed).count();
        std::printf("rows-shown %.4f %zu\nfilter-keystroke %.3f\n", seconds, rows, keystroke);
        std::fflush(stdout);

        connection->disconnectFromServer();
        ftpTab->popToRootViewControllerAnimated(false);
        driver.settle();
    }
}

}  // namespace
}  // namespace tw::test
