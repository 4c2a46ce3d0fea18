/*
 * Drives HelpViewController on a test window: building it from an address, a file or HTML text,
 * showing it in a navigation stack, a modal or a popover, and watching the bar buttons, spinners
 * and page text while the load runs. Loads finish on the main loop, so the tests poll with
 * waitUntil or waitForPage before they look at the result. Pages come from a local HTTP server,
 * the shipped resources or text held in the test, and the link and address rules are also checked
 * directly through static functions.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "_SharedCode/Hardware.h"
#include "_SharedCode/HelpViewController.h"
#include "platform/Device.h"
#include "platform/Sandbox.h"
#include "platform/web/HTMLPage.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPopoverController.h"
#include "support/PythonHttpServer.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"
#include "support/UiTest.h"

namespace tw::test {
namespace {

using platform::UIActivityIndicatorView;
using platform::UIApplication;
using platform::UINavigationController;

class LogScreenServices : public RecordingAppServices {
public:
    // The caller gets a plain pointer, so logScreen keeps the screen alive and lets the test
    // compare it with the top of the stack.
    platform::UIViewController* makeLogViewController() override {
        logScreen = std::make_shared<JournalScreen>("Transfer Log", &journal);
        return logScreen.get();
    }
    std::shared_ptr<JournalScreen> logScreen;
    std::vector<std::string> journal;
};

// Notes the bar as the load starts, which a local page passes through within one loop turn.
class ObservedViewer : public HelpViewController {
public:
    using HelpViewController::HelpViewController;
    void webViewDidStartLoad(platform::UIWebView* web) override {
        // The base class runs first, so the fields below record the bar as the viewer left it.
        HelpViewController::webViewDidStartLoad(web);
        leftAtStart = navigationItem().leftBarButtonItem();
        workingAtStart = workingSpinner() && workingSpinner()->isAnimating();
        rightAtStart = navigationItem().rightBarButtonItem();
    }
    platform::UIBarButtonItemPtr leftAtStart, rightAtStart;
    bool workingAtStart = false;
};

class HelpViewControllerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        writeFile(site.path() / "guide.html", "<html><head><title>Guide</title></head><body>"
                                              "<a href='click:close'>close</a></body></html>");
        // The bytes C3 A9 are é in UTF-8, which together with the blank gives a name that must be
        // escaped in an address.
        writeFile(site.path() / "caf\xC3\xA9 menu.html", "<title>Menu</title>");
    }
    std::shared_ptr<UINavigationController> showInStack(const std::shared_ptr<HelpViewController>& viewer) {
        auto nav = std::make_shared<UINavigationController>(std::make_shared<JournalScreen>("Root", &journal));
        show(nav);
        // Pushing without animation puts the viewer on top at once, so callers can look at its bar
        // straight after.
        nav->pushViewController(viewer, false);
        return nav;
    }
    bool waitForPage(const std::shared_ptr<HelpViewController> viewer, const std::string& part) {
        return waitUntil([&] {
            // webNews may still be null here, and a finished load alone is not enough: the wanted
            // text must be there too, so a blank page from before the load does not end the wait.
            auto& web = viewer->webNews();
            return web && !web->isLoading() && web->pageSource().find(part) != std::string::npos;
        }, 20);
    }
    static bool showsSpinner(const platform::UIBarButtonItemPtr& item) {
        // The dynamic_cast settles that the custom view is a spinner, and short-circuiting keeps
        // the static_cast from running on another kind of view.
        return item && dynamic_cast<UIActivityIndicatorView*>(item->customView().get()) &&
               static_cast<UIActivityIndicatorView*>(item->customView().get())->isAnimating();
    }
    ScratchDir site{"help"};
    LogScreenServices services;
};

TEST_F(HelpViewControllerTest, PageFromAnHttpServerLoadsUnderItsTitleAndLogOpensTheLog) {
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    auto viewer = HelpViewController::initWithURL("HelpView", "Online Help", server.url("/guide.html"));
    viewer->showLogButton = true;
    auto nav = showInStack(viewer);
    EXPECT_EQ(viewer->title(), "Online Help");
    EXPECT_EQ(viewer->navigationItem().title(), "Online Help");
    EXPECT_EQ(viewer->navigationItem().rightBarButtonItem()->label(), "Log");

    // While loading, the spinner takes the place of the Log button on the right; the button is
    // back once the page has arrived.
    ASSERT_TRUE(waitUntil([&] { return showsSpinner(viewer->navigationItem().rightBarButtonItem()); }, 10));
    EXPECT_TRUE(UIApplication::sharedApplication().isNetworkActivityIndicatorVisible());
    ASSERT_TRUE(waitForPage(viewer, "<title>Guide</title>"));
    EXPECT_EQ(viewer->webNews()->stringByEvaluatingJavaScriptFromString("document.title;"), "Guide");
    EXPECT_FALSE(UIApplication::sharedApplication().isNetworkActivityIndicatorVisible());
    EXPECT_EQ(viewer->navigationItem().rightBarButtonItem()->label(), "Log");
    EXPECT_TRUE(nav->isToolbarHidden());

    platform::Driver driver(window.get());
    EXPECT_TRUE(driver.tap("Log"));
    driver.settle();
    // Tapping Log pushes the very screen that makeLogViewController handed out.
    EXPECT_EQ(nav->topViewController(), services.logScreen.get());
}

TEST_F(HelpViewControllerTest, ClosedPortShowsTheRedInlineMessage) {
    // A free loopback port has no listener, so the connection is refused without involving an
    // outside server.
    auto viewer = HelpViewController::initWithURL(
        "HelpView", "News", "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/news.html");
    auto nav = showInStack(viewer);
    ASSERT_TRUE(waitForPage(viewer, "An error occurred:"));
    // The message is part of the page itself, so it is looked for in the page source with its
    // exact markup.
    EXPECT_NE(viewer->webNews()->pageSource().find("<font size=+5 color='red'>An error occurred:<br>"
                                                   "Could not connect to the server.<br></font>"),
              std::string::npos);
    EXPECT_EQ(viewer->navigationItem().rightBarButtonItem(), nullptr);  // the spinner is gone
    EXPECT_FALSE(UIApplication::sharedApplication().isNetworkActivityIndicatorVisible());
}

TEST_F(HelpViewControllerTest, LinkRoutingRules) {
    using Route = HelpViewController::LinkRoute;
    struct Case {
        std::string url;
        Route::Kind kind;
        std::string outside;
    };
    const std::vector<Case> cases = {
        {"http://www.apple.com/support", Route::OpenOutside, "http://www.apple.com/support"},
        {"https://ITUNES.APPLE.COM/app/id1", Route::OpenOutside, "https://ITUNES.APPLE.COM/app/id1"},
        {"http://phobos.itunes.com/x", Route::OpenOutside, "http://phobos.itunes.com/x"},
        {"click:close", Route::Ignore, ""},
        {"click://page/close", Route::Ignore, ""},
        {"safari://example/path?x=1", Route::OpenOutside, "http://example/path"},
        {"safari://example.org/a/b#frag", Route::OpenOutside, "http://example.org/a/b"},
        {"mailto:help@example.com", Route::OpenOutside, "mailto:help@example.com"},
        {"MAILTO:help@example.com?subject=Hi", Route::OpenOutside, "MAILTO:help@example.com?subject=Hi"},
        {"http://example.com/apple.com", Route::Load, ""},
        {"https://example.org/page.html", Route::Load, ""},
        {"file:///var/help/error-timeout.html", Route::Load, ""},
        {"about:blank", Route::Load, ""},
    };
    for (const Case& c : cases) {
        Route r = HelpViewController::routeForLink(c.url);
        EXPECT_EQ(r.kind, c.kind) << c.url;
        EXPECT_EQ(r.outsideURL, c.outside) << c.url;
    }

    // On a shown page: "click:" changes nothing, "safari:" leaves the application.
    auto viewer = HelpViewController::initWithHTMLText("HelpView", "Notes", "<title>Notes</title>");
    showInStack(viewer);
    ASSERT_TRUE(waitForPage(viewer, "Notes"));
    viewer->webNews()->clickLink("click:close");
    viewer->webNews()->clickLink("safari://example/path?x=1");
    viewer->webNews()->clickLink("mailto:help@example.com");
    // Lets queued work run, so a load wrongly started by one of the clicks would show up below.
    pumpMain();
    EXPECT_FALSE(viewer->webNews()->isLoading());
    EXPECT_EQ(viewer->webNews()->stringByEvaluatingJavaScriptFromString("document.title"), "Notes");
    EXPECT_EQ(UIApplication::sharedApplication().openedURLs(),
              (std::vector<std::string>{"http://example/path", "mailto:help@example.com"}));
}

TEST_F(HelpViewControllerTest, AddressEscapingRule) {
    // Blanks and non-ASCII letters are percent-encoded as UTF-8 bytes, so é becomes %C3%A9, and an
    // address with nothing to escape comes back unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://h/a b.html", "http://h/a%20b.html"},
        {"http://h/caf\xC3\xA9.html", "http://h/caf%C3%A9.html"},
        {"http://h/a b.html#part", "http://h/a b.html#part"},  // "#" loads as given
        {"http://h/ok.html", "http://h/ok.html"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(HelpViewController::addressToLoad(in), out) << in;

    // A name with non-ASCII letters and a blank loads from a real server.
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    auto viewer = HelpViewController::initWithURL("HelpView", "Menu", server.url("/caf\xC3\xA9 menu.html"));
    showInStack(viewer);
    ASSERT_TRUE(waitForPage(viewer, "<title>Menu</title>"));

    // An address still invalid after the rule shows the red message instead of loading nothing.
    auto broken = HelpViewController::initWithURL("HelpView", "Broken", "http://h/a b.html#part");
    showInStack(broken);
    ASSERT_TRUE(waitForPage(broken, "An error occurred:"));
    // The # kept the blank from being escaped, so loading fails with a bad URL message.
    EXPECT_NE(broken->webNews()->pageSource().find("bad URL"), std::string::npos);
}

TEST_F(HelpViewControllerTest, LocalPagesAndAModalViewerKeepsItsDoneButton) {
    std::string page = (platform::Sandbox::resources() / "error-timeout.html").string();
    ASSERT_TRUE(std::filesystem::exists(page));
    using Source = HelpViewController::Source;
    for (auto source : {Source::URL, Source::FileURL}) {
        auto viewer = std::make_shared<ObservedViewer>("HelpView", "Help", source, page);
        viewer->isModal = true;
        // Asking for the Log button as well shows that Done wins the right side in a modal viewer.
        viewer->showLogButton = true;
        auto nav = std::make_shared<UINavigationController>(viewer);
        auto root = std::make_shared<JournalScreen>("Root", &journal);
        show(root);
        root->presentViewController(nav, false);
        EXPECT_EQ(viewer->navigationItem().rightBarButtonItem()->systemItem(), platform::UIBarButtonSystemItemDone);
        ASSERT_TRUE(waitForPage(viewer, "The server did not answer"));
        // Done must stay reachable during the load, so the spinner goes to the left, where it is
        // removed afterwards.
        EXPECT_TRUE(showsSpinner(viewer->leftAtStart));
        EXPECT_EQ(viewer->rightAtStart->systemItem(), platform::UIBarButtonSystemItemDone);
        EXPECT_EQ(viewer->webNews()->currentURL().rfind("file://", 0), 0u);
        EXPECT_EQ(viewer->navigationItem().leftBarButtonItem(), nullptr);
        ASSERT_NE(viewer->navigationItem().rightBarButtonItem(), nullptr);
        EXPECT_TRUE(viewer->navigationItem().rightBarButtonItem()->tap());
        // The wait may time out; the expectation after it decides.
        waitUntil([&] { return root->presentedViewController() == nullptr; }, 5);
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

TEST_F(HelpViewControllerTest, EveryShippedErrorPageIsThere) {
    for (const char* name :
         {"error-timeout.html", "error-timeout-192.html", "error-timeout-data.html", "error-timeout-data-ssl.html",
          "error-timeout-data192.html", "error-timeout-data192-ssl.html", "error-530.html", "error-530-anon.html",
          "error-no-ftps.html", "error-sftp-timeout.html", "error-sftp-login.html", "error-sftp-error.html",
          "error-sftp-keyerror.html", "error-sftp-keys.html", "error-full-resolution.html",
          "error-photo-library.html", "error-photo-library-global.html"}) {
        // Parsing the page, rather than testing that the file exists, also catches one that is
        // empty or has no title.
        auto html = readFile(platform::Sandbox::resources() / name);
        auto page = platform::HTMLPage::parse(html);
        EXPECT_FALSE(page.title.empty()) << name;
        EXPECT_FALSE(page.bodyText.empty()) << name;
    }
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

TEST_F(HelpViewControllerTest, RotatesOnlyWhereLandscapeIsAllowed) {
    struct Case {
        bool tablet, allowLandscape;
        bool landscape;
    };
    // A phone turns to landscape only with allowLandscape set; a tablet does so even with it off.
    for (const Case& c : std::vector<Case>{{false, false, false}, {false, true, true}, {true, false, true}}) {
        platform::Device::setCurrent(c.tablet ? platform::DeviceInfo::tabletDevice()
                                              : platform::DeviceInfo::phoneDevice());
        resetHardwareCaches();
        services.allowLandscape = c.allowLandscape;
        auto viewer = HelpViewController::initWithHTMLText("HelpView", "Notes", "<p>x</p>");
        // Value 1 is portrait, allowed in each row; 3 and 4 are the two landscape orientations.
        EXPECT_TRUE(viewer->shouldAutorotateToInterfaceOrientation(1));
        EXPECT_EQ(viewer->shouldAutorotateToInterfaceOrientation(3), c.landscape);
        EXPECT_EQ(viewer->shouldAutorotateToInterfaceOrientation(4), c.landscape);
    }
    platform::Device::setCurrent(platform::DeviceInfo::phoneDevice());
    resetHardwareCaches();
}

TEST_F(HelpViewControllerTest, InAPopoverTheWorkingSpinnerRunsWhileLoading) {
    platform::Device::setCurrent(platform::DeviceInfo::tabletDevice());
    resetHardwareCaches();
    auto viewer = std::make_shared<ObservedViewer>("HelpView", "Help", HelpViewController::Source::HTMLText,
                                                   "<title>Keys</title>");
    auto popover = std::make_shared<platform::UIPopoverController>(viewer);
    // popoverParent is set before presenting, so it is in place when the load starts.
    viewer->popoverParent = popover;
    auto root = std::make_shared<JournalScreen>("Root", &journal);
    show(root);
    popover->presentFromRect({0, 0, 10, 10}, root->view().get(), 0, false);
    ASSERT_TRUE(waitForPage(viewer, "Keys"));
    EXPECT_EQ(viewer->contentSizeForViewInPopover().width, 320);
    EXPECT_EQ(viewer->contentSizeForViewInPopover().height, 480);
    // The load is over by now, so the running spinner can be seen only in what ObservedViewer
    // recorded at the start.
    EXPECT_TRUE(viewer->workingAtStart);
    EXPECT_FALSE(viewer->workingSpinner()->isAnimating());
    EXPECT_TRUE(viewer->workingSpinner()->isHidden());
    // 160 is the middle of the 320 wide popover content, so the spinner sits centred near the top.
    EXPECT_EQ(viewer->workingSpinner()->center().x, 160);
    EXPECT_EQ(viewer->workingSpinner()->center().y, 40);
    popover->dismissPopoverAnimated(false);
    platform::Device::setCurrent(platform::DeviceInfo::phoneDevice());
    resetHardwareCaches();
}

}  // namespace
}  // namespace tw::test
