/*
 * Checks which links of the About screen go to the system and which load in its own web view. The
 * rule is tried first on bare URLs through the static opensOutside(), then through the web view's
 * delegate call in a launched application. That second test lets the chart's load fail before it
 * tries a link, so the page has settled and can be compared.
 */
#include <gtest/gtest.h>

#include "platform/ui/UIApplication.h"
#include "shell/AboutView.h"
#include "shell/LogViewController.h"
#include "shell/ShellFixture.h"

namespace tw::test {
namespace {

class AboutViewTest : public ShellTest {};

TEST_F(AboutViewTest, PlatformAndMailLinksLeaveTheApplicationOthersLoadHere) {
    // Scheme and host match in either case. The name must end the host, not merely begin it, which
    // is why the ".test" row stays inside.
    const std::pair<const char*, bool> cases[] = {
        {"mailto:someone@example.com", true},
        {"MAILTO:someone@example.com", true},
        {"https://platform-maker.example/apps", true},
        {"http://www.platform-maker.example/", true},
        {"https://STORE.platform-maker.example/app/id1", true},
        {"https://evilplatform-maker.example/", false},  // a host ending in the name is not below it
        {"https://platform-maker.example.attacker.test/", false},
        {"https://apps.tidewater-app.example/chart", false},
        {"about:blank", false},
    };
    for (const auto& [url, outside] : cases) EXPECT_EQ(AboutView::opensOutside(url), outside) << url;
}

TEST_F(AboutViewTest, LoadsTheChartShowsAFailureAndHandsPlatformLinksToTheSystem) {
    launch();
    auto about = std::make_shared<AboutView>();
    about->view();
    EXPECT_EQ(about->title(), "All Our Apps");
    auto web = about->webNews();
    ASSERT_TRUE(web);
    EXPECT_TRUE(web->scalesPageToFit());
    EXPECT_EQ(web->dataDetectorTypes(), platform::UIDataDetectorTypeNone);
    EXPECT_EQ(web->delegate(), about.get());
    // The chart's host does not resolve here: the failure is shown in the page, the indicator off.
    ASSERT_TRUE(waitUntil([&] { return web->pageSource().find("An error occurred:<br>") != std::string::npos; }, 30))
        << web->pageSource();
    EXPECT_FALSE(platform::UIApplication::sharedApplication().isNetworkActivityIndicatorVisible());

    // Kept for the last check: a link handed to the system must leave this page as it was.
    const std::string page = web->pageSource();
    // Calls the delegate method directly, so no link has to be present in the failed page.
    about->shouldStartLoadWithRequest(web.get(), "https://store.platform-maker.example/app/id1",
                                      platform::UIWebViewNavigationType::LinkClicked);
    const auto& opened = platform::UIApplication::sharedApplication().openedURLs();
    // Stops here when nothing was opened, since back() on an empty list is undefined.
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), "https://store.platform-maker.example/app/id1");
    EXPECT_EQ(web->pageSource(), page);
}

}  // namespace
}  // namespace tw::test
