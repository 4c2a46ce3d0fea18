#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "editors/SkylarkWebBrowserView.h"
#include "editors/WebScreensFixture.h"
#include "platform/ui/UINavigationController.h"

namespace tw::test {
namespace {

// Figures for bench/web-browser.sh; skipped in the test run. Loads TW_WEB_BENCH_COUNT pages
// (TW_WEB_BENCH_BASE + "/p<i>.html") one after the other in the tablet's browser tab, each
// until the page finished; the history records and icon work of all of them are done at the end.
class WebBrowserBench : public WebScreensTest {};

TEST_F(WebBrowserBench, LoadPagesInARow) {
    const char* base = std::getenv("TW_WEB_BENCH_BASE");
    if (!base) GTEST_SKIP() << "run by bench/web-browser.sh";
    const int count = std::getenv("TW_WEB_BENCH_COUNT") ? std::atoi(std::getenv("TW_WEB_BENCH_COUNT")) : 100;
    useDevice(true);
    store().setObject("1", kShownWebHelpKey);
    store().setObject("1", kHistoryKey);
    auto browser = std::make_shared<SkylarkWebBrowserView>();
    show(std::make_shared<platform::UINavigationController>(browser));
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int done = 0;
    for (int i = 0; i < count; ++i) {
        browser->openURL(std::string(base) + "/p" + std::to_string(i) + ".html");
        if (!waitUntil([&] { return !browser->webView()->isLoading() && browser->webView()->page().title == "Page " + std::to_string(i); }, 20)) break;
        ++done;
    }
    // History records and icon fetches run beside the next loads; all of them are in the time.
    browser->waitForPageWork();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(done, count);
    EXPECT_EQ(WebHistory::shared().entries().size(), static_cast<std::size_t>(std::min(count, 250)));
    std::printf("BENCH seconds=%.4f pages=%d icon=%s\n", seconds, done, SiteIcons::shared().tabIcon("127.0.0.1").empty() ? "no" : "yes");
}

}  // namespace
}  // namespace tw::test
