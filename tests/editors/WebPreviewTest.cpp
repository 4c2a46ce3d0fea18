/*
 * Exercises the web preview screen end to end, mostly against a local Python HTTP server serving a
 * small scratch site. A shared fixture puts settings in the store, shows the controller in a
 * navigation controller and then acts on it by calling it directly, clicking links in its web view
 * or tapping through the UI driver. Loads finish asynchronously, so a test waits on a condition
 * before it reads the page, the address field or the stored address. Download mode is checked
 * through the jobs that reach the queue, and the last test repeats the main paths against nginx.
 */
#include <gtest/gtest.h>

#include "editors/WebAddressing.h"
#include "editors/WebPreviewViewController.h"
#include "editors/WwwBookmarkView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITextField.h"
#include "platform/web/WebFetch.h"
#include "support/Peers.h"
#include "support/PythonHttpServer.h"
#include "editors/WebScreensFixture.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using platform::UIAlertView;

class WebPreviewTest : public WebScreensTest {
protected:
    void SetUp() override {
        WebScreensTest::SetUp();
        writeFile(site.path() / "index.html",
                  "<html><head><title>Served Index</title></head><body>"
                  "<a href='/dir/file.zip'>zip</a> <a href='/index.html?u=http://c.d'>loop</a></body></html>");
        writeFile(site.path() / "dir" / "file.zip", "PK zip bytes");
        writeFile(site.path() / "a b.html", "<title>Blank Name</title>");
        // C3 A9 is the UTF-8 form of the accented letter, so the same file is asked for over HTTP
        // as /caf%C3%A9.html.
        writeFile(site.path() / "caf\xC3\xA9.html", "<title>Accented</title>");
    }
    // The preview shown in its tab; the first start (no "ShownWebHelp") loads the stored address.
    std::shared_ptr<WebPreviewViewController> open(bool firstStart = false) {
        // Has to be stored before the controller is built and shown, or the test would take the
        // first-start path and begin a load of its own.
        if (!firstStart) store().setObject("1", kShownWebHelpKey);
        preview = std::make_shared<WebPreviewViewController>();
        show(std::make_shared<platform::UINavigationController>(preview));
        return preview;
    }
    // Tells that loading has ended, not that it succeeded: a 404 ends this way too, so callers
    // check the title or address afterwards. It would also be true at once if no load had begun,
    // so it relies on the preceding action marking the view as loading before it returns.
    bool loaded() {
        return waitUntil([&] { return !preview->webView()->isLoading(); }, 20);
    }
    // Goes straight to the Return handler, without the driver or an editing session; the test of
    // the field's buttons uses the driver instead.
    void type(const std::string& text) {
        preview->urlField()->setText(text);
        preview->textFieldShouldReturn(preview->urlField());
    }
    // A fixture member, so it outlives the servers, which are locals of the test bodies and serve
    // from this directory.
    ScratchDir site{"web-site"};
    std::shared_ptr<WebPreviewViewController> preview;
};

TEST_F(WebPreviewTest, TheFirstStartLoadsTheStoredAddressOnceLaterStartsDoNot) {
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    store().setObject(server.url("/index.html"), kWebViewURLKey);
    // The address must already be stored here, since the first start reads it while the screen
    // comes up.
    open(true);
    EXPECT_EQ(store().stringForKey(kShownWebHelpKey), "1");
    ASSERT_TRUE(waitUntil([&] { return preview->webView()->page().title == "Served Index"; }, 20));

    // Shares the store with the first controller, so it finds the flag that one has just written
    // and counts as a later start.
    auto later = std::make_shared<WebPreviewViewController>();
    show(std::make_shared<platform::UINavigationController>(later));
    // Lets queued main-thread work run first, so a load started with a delay would still be caught
    // by the checks below.
    pumpMain();
    EXPECT_FALSE(later->webView()->isLoading());
    EXPECT_EQ(later->webView()->currentURL(), "");
    EXPECT_EQ(later->getURL(), server.url("/index.html"));  // shown, not loaded
}

TEST_F(WebPreviewTest, TypedAddressesLoadAndTheFieldFollowsTheShownPage) {
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    open();
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    type(host + "/index.html");
    ASSERT_TRUE(loaded());
    EXPECT_EQ(preview->webView()->stringByEvaluatingJavaScriptFromString("document.title;"), "Served Index");
    // The address is stored as typed, without a scheme, although the page itself was fetched over
    // HTTP.
    EXPECT_EQ(store().stringForKey(kWebViewURLKey), host + "/index.html");

    // a link carrying a second address: only the text after the last "http://" shows
    ASSERT_TRUE(preview->webView()->clickLinkNumber(2));
    EXPECT_EQ(preview->getURL(), "c.d");
    ASSERT_TRUE(loaded());
    EXPECT_EQ(preview->getURL(), "c.d");
    EXPECT_TRUE(preview->backButtonBar()->isEnabled());

    // a 404 is a page: it finishes
    type(host + "/missing.html");
    ASSERT_TRUE(loaded());
    // The web view reports the full address with its scheme, while the field shows the same
    // address without it.
    EXPECT_EQ(preview->webView()->currentURL(), server.url("/missing.html"));
    EXPECT_EQ(preview->getURL(), host + "/missing.html");

    // An empty field does nothing on Return.
    preview->urlField()->setText("");
    EXPECT_FALSE(preview->textFieldShouldReturn(preview->urlField()));
    // The stored address is still the previous one, so the empty text was not saved over it.
    EXPECT_EQ(store().stringForKey(kWebViewURLKey), host + "/missing.html");
}

TEST_F(WebPreviewTest, ReloadStopAndTheKeyboardSwitchSitInTheFieldAsItIsEditedAndLoads) {
    // The test needs a load that stays pending, so that the busy state can be rendered and Stop
    // has something to end.
    SilentPort silent;
    open();
    EXPECT_EQ(preview->urlField()->font()->pointSize(), 14);
    EXPECT_EQ(preview->urlField()->contentVerticalAlignment(), platform::UIControlContentVerticalAlignment::Center);
    const std::string stuck = "127.0.0.1:" + std::to_string(silent.port()) + "/";
    ASSERT_TRUE(driver.type("URL or Search", stuck));
    // In the rendered line braces hold the field's text and brackets the items that can be tapped.
    // Editing shows Keyboard and Clear text, loading shows a busy mark and Stop, and the idle
    // field shows Reload alone.
    EXPECT_EQ(fieldLine(driver.render()), "[Keyboard] {" + stuck + "} (editing) [Clear text]");
    ASSERT_TRUE(driver.tap("Keyboard"));
    // The first tap switches from the URL keyboard to the default one and the second switches
    // back. The field has to stay first responder throughout, or the editing items would disappear
    // after the switch.
    EXPECT_EQ(preview->urlField()->traits().keyboardType, platform::UIKeyboardType::Default);
    EXPECT_TRUE(preview->urlField()->isFirstResponder());
    ASSERT_TRUE(driver.tap("Keyboard"));
    EXPECT_EQ(preview->urlField()->traits().keyboardType, platform::UIKeyboardType::URL);
    EXPECT_EQ(fieldLine(driver.render()), "[Keyboard] {" + stuck + "} (editing) [Clear text]");

    ASSERT_TRUE(driver.pressReturn());
    // The button is waited for, not expected at once, because it may appear some time after the
    // load has begun.
    ASSERT_TRUE(waitUntil([&] { return preview->showsStopButton(); }, 5));
    EXPECT_EQ(fieldLine(driver.render()), "(busy) {" + stuck + "} [Stop]");
    ASSERT_TRUE(driver.tap("Stop"));
    EXPECT_FALSE(preview->webView()->isLoading());
    EXPECT_EQ(fieldLine(driver.render()), "{" + stuck + "} [Reload]");
    // Nothing loaded yet: Reload acts on the field as Return does.
    ASSERT_TRUE(driver.tap("Reload"));
    EXPECT_TRUE(preview->webView()->isLoading());
    ASSERT_TRUE(waitUntil([&] { return preview->showsStopButton(); }, 5));
    ASSERT_TRUE(driver.tap("Stop"));
}

TEST_F(WebPreviewTest, TheBarsBookmarksItemOpensTheListAsAScreenThatCloses) {
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    storeLocalBookmark(server.port());
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        useDevice(tablet);
        open();
        // Asks the root controller afresh on each call, because the presented screen comes and
        // goes during the test.
        auto modal = [&] { return window->rootViewController()->presentedViewController(); };
        // Download mode is switched on first so that the check after the tap can show that opening
        // the bookmarks switches it off.
        preview->clickDownloadToggle();
        UIAlertView::dismissAllForTesting();
        ASSERT_TRUE(driver.tap("Bookmarks"));
        EXPECT_FALSE(preview->isDownloadMode());
        // A bare pointer into the presented screen, which the presenting side keeps alive; it must
        // not be used after Close.
        auto* list = modal() ? dynamic_cast<platform::UINavigationController*>(modal().get()) : nullptr;
        ASSERT_NE(list, nullptr);
        EXPECT_NE(dynamic_cast<WwwBookmarkView*>(list->topViewController()), nullptr);
        ASSERT_TRUE(driver.tap("Close"));
        EXPECT_EQ(modal(), nullptr);

        // After editing the list it still closes.
        ASSERT_TRUE(driver.tap("Bookmarks"));
        ASSERT_TRUE(driver.tap("Edit"));
        // Close cannot be tapped while the list is being edited; Done brings it back.
        EXPECT_FALSE(driver.tap("Close"));
        ASSERT_TRUE(driver.tap("Done"));
        ASSERT_TRUE(driver.tap("Close"));
        EXPECT_EQ(modal(), nullptr);

        // A bookmark loads into the tab and the list goes.
        ASSERT_TRUE(driver.tap("Bookmarks"));
        ASSERT_TRUE(driver.tap("row 1"));
        EXPECT_EQ(modal(), nullptr);
        ASSERT_TRUE(loaded());
        EXPECT_EQ(preview->webView()->page().title, "Served Index");
        // Lets the screen come to rest before the next pass changes the device and replaces the
        // preview.
        driver.settle();
    }
}

TEST_F(WebPreviewTest, AFailedLoadShowsTheErrorPageAndTheFieldKeepsTheAddress) {
    open();
    // Nothing listens on this port, so the connection is refused and the load fails without
    // needing an outside host.
    std::string address = "127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/x.html";
    type(address);
    // Both conditions are needed: the view could be idle between the failed load and the error
    // page that follows, and about:blank is the address the error page has once shown.
    ASSERT_TRUE(waitUntil([&] { return preview->webView()->currentURL() == "about:blank" && !preview->webView()->isLoading(); }, 20));
    EXPECT_EQ(preview->webView()->page().bodyText, "An error occurred: Could not connect to the server.");
    // The field keeps the address that failed and not about:blank, so the person can correct it or
    // try again.
    EXPECT_EQ(preview->getURL(), address);
    EXPECT_FALSE(preview->isWorking());
    EXPECT_FALSE(preview->showsStopButton());
    // the description is text, never markup
    EXPECT_EQ(WebPreviewViewController::errorPageHTML("<b>&'"),
              "<html><center><font size=+5 color='red'>An error occurred:<br>&lt;b&gt;&amp;&#39;</font></center></html>");
}

TEST_F(WebPreviewTest, OpenURLKeepsEscapesLoadsNonAsciiAndStoresNoLogin) {
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    open();
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    // The escape must go out as it is. Escaped a second time it would become a%2520b.html, which
    // names a file the site does not have.
    preview->openURL(host + "/a%20b.html");
    ASSERT_TRUE(loaded());
    EXPECT_EQ(preview->webView()->page().title, "Blank Name");
    preview->openURL("http://" + host + "/caf\xC3\xA9.html");
    ASSERT_TRUE(loaded());
    EXPECT_EQ(preview->webView()->page().title, "Accented");
    EXPECT_EQ(preview->webView()->currentURL(), server.url("/caf%C3%A9.html"));

    preview->openURL("http://user:secret@" + host + "/a%20b.html");
    ASSERT_TRUE(loaded());
    // The login is cut from the stored address, while the scheme, host and %20 stay as given. The
    // typed address below goes through the Return handler and must give the same result.
    EXPECT_EQ(store().stringForKey(kWebViewURLKey), "http://" + host + "/a%20b.html");
    EXPECT_EQ(preview->getURL().find("secret"), std::string::npos);
    type("http://user:secret@" + host + "/index.html");
    ASSERT_TRUE(loaded());
    EXPECT_EQ(store().stringForKey(kWebViewURLKey), "http://" + host + "/index.html");

    preview->openURL("");  // nothing
    EXPECT_EQ(store().stringForKey(kWebViewURLKey), "http://" + host + "/index.html");
}

TEST_F(WebPreviewTest, DownloadModeQueuesOnlyWhatThePersonTouched) {
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    // Choice "2" sorts downloads by file extension, so file.zip goes to Files/zip.
    store().setObject("2", kDefaultDownloadFolderKey);
    open();
    preview->openURL(server.url("/index.html"));
    ASSERT_TRUE(loaded());

    preview->clickDownloadToggle();
    ASSERT_TRUE(preview->isDownloadMode());
    EXPECT_EQ(preview->downloadItemShown()->accessibilityLabel(), "Download On");
    // the one-time explanation
    ASSERT_EQ(UIAlertView::shownAlerts().size(), 1u);
    EXPECT_EQ(UIAlertView::shownAlerts().front()->title(), "Download Mode");
    UIAlertView::dismissAllForTesting();
    EXPECT_EQ(store().stringForKey(kShownDownloadMessageKey), "1");

    ASSERT_TRUE(preview->webView()->clickLinkNumber(1));
    pumpMain();
    // The job carries the full source address and a target path that starts below Documents. The
    // folder for it already exists when the job is queued.
    EXPECT_EQ(queue.jobs, (std::vector<std::string>{"20 file.zip " + server.url("/dir/file.zip") +
                                                    " 80 www /Files/zip/file.zip start"}));
    EXPECT_EQ(preview->webView()->currentURL(), server.url("/index.html"));  // the page stays
    EXPECT_TRUE(fs::is_directory(platform::Sandbox::documents() / "Files" / "zip"));

    // a page's own navigation (script, redirect) is refused and queues nothing
    preview->webView()->pageNavigates("/dir/file.zip");
    pumpMain();
    EXPECT_EQ(queue.jobs.size(), 1u);
    EXPECT_FALSE(preview->webView()->isLoading());

    // off again, and the message does not come back
    preview->clickDownloadToggle();
    EXPECT_EQ(preview->downloadItemShown()->accessibilityLabel(), "Download");
    preview->clickDownloadToggle();
    EXPECT_TRUE(UIAlertView::shownAlerts().empty());
}

// A folder whose name a file of the person's holds still gets the job, for the queue to fail and
// tell; only a folder that is a link leading out of Documents is refused, and told.
TEST_F(WebPreviewTest, DownloadModeQueuesWhereTheFolderCannotBeMadeAndRefusesOnlyALinkLeadingOut) {
    store().setObject("1", kDefaultDownloadFolderKey);
    // Marks the explanation as already shown, so an alert seen in this test can come only from a
    // refusal.
    store().setObject("1", kShownDownloadMessageKey);
    ScratchDir outside("outside");
    const fs::path files = platform::Sandbox::documents() / "Files";
    // Choice "1" names the folder after the host, so this file sits exactly where the folder for
    // h.example would have to be made.
    writeFile(files / "h.example", "the person's own file");
    fs::create_directory_symlink(outside.path(), files / "out.example");
    open();
    preview->clickDownloadToggle();
    // The answer is false although the job is queued: in download mode the web view must not load
    // the link as well.
    EXPECT_FALSE(preview->shouldStartLoadWithRequest(preview->webView(), "http://h.example/a.zip",
                                                     platform::UIWebViewNavigationType::LinkClicked));
    EXPECT_EQ(queue.jobs, (std::vector<std::string>{"20 a.zip http://h.example/a.zip 80 www /Files/h.example/a.zip start"}));
    EXPECT_TRUE(UIAlertView::shownAlerts().empty());
    EXPECT_FALSE(preview->shouldStartLoadWithRequest(preview->webView(), "http://out.example/a.zip",
                                                     platform::UIWebViewNavigationType::LinkClicked));
    EXPECT_EQ(queue.jobs.size(), 1u);
    ASSERT_EQ(UIAlertView::shownAlerts().size(), 1u);
    EXPECT_EQ(UIAlertView::shownAlerts()[0]->title(), "Download Refused");
    // Neither attempt may touch the disk: the file keeps its text and nothing is written through
    // the link.
    EXPECT_EQ(readFile(files / "h.example"), "the person's own file");
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

// The bar shows the mode as it is each time the tab appears again, on the phone and the tablet.
TEST_F(WebPreviewTest, TheBarShowsDownloadModeAsItIsWhenTheTabAppearsAgain) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        useDevice(tablet);
        store().setObject("1", kShownDownloadMessageKey);
        preview = std::make_shared<WebPreviewViewController>();
        auto tabs = std::make_shared<platform::UITabBarController>();
        tabs->setViewControllers({std::make_shared<platform::UINavigationController>(preview),
                                  std::make_shared<platform::UIViewController>("Transfers")});
        show(tabs);
        preview->clickDownloadToggle();
        // The toggle before the loop switches the mode on for the first pass, and the one at the
        // end of that pass switches it off for the second.
        for (const char* mode : {"Download On", "Download"}) {
            ASSERT_TRUE(tabs->tapTab(1));
            ASSERT_TRUE(tabs->tapTab(0));
            driver.settle();
            EXPECT_TRUE(preview->isDownloadMode() == (std::string(mode) == "Download On"));
            EXPECT_EQ(preview->downloadItemShown()->accessibilityLabel(), mode);
            // The closing bracket matters: "[Download]" does not match inside "[Download On]", so
            // the two labels cannot be confused.
            EXPECT_NE(driver.render().find(std::string("[") + mode + "]"), std::string::npos) << driver.render();
            preview->clickDownloadToggle();
        }
    }
}

TEST_F(WebPreviewTest, DownloadTargetFollowsTheFolderChoice) {
    open();
    store().setObject("0", kDefaultDownloadFolderKey);
    fs::path docs = platform::Sandbox::documents();
    EXPECT_EQ(*preview->getSavedFilesPath("http://h.example/a/b.zip"), (docs / "Files" / "b.zip").string());
    // Choice "0" follows the folder currently shown: Files/b.zip before this line,
    // Files/Shown/b.zip after it.
    currentLocalFolder = "Files/Shown";
    EXPECT_EQ(*preview->getSavedFilesPath("http://h.example/a/b.zip"), (docs / "Files" / "Shown" / "b.zip").string());
    // An address whose every part is hostile still gets a place inside Files.
    store().setObject("3", kDefaultDownloadFolderKey);
    // Three parts are replaced by "download": the host "..", the folder "%2e%2e", which decodes to
    // "..", and the empty file name after the last slash. Left as they were, the first two would
    // climb out of Files.
    EXPECT_EQ(*preview->getSavedFilesPath("http://../%2e%2e/"), (docs / "Files" / "download" / "download" / "download").string());
}

TEST_F(WebPreviewTest, BlockedAndStoreHostsAndAboutAreNotLoaded) {
    open();
    // Stored after the screen is open and still obeyed, so the hosts are looked up when a request
    // is judged, not when the controller is built.
    store().setObject("blocked.test", kWebBlockedHostKey);
    store().setObject("store.test", kAppStoreWebHostKey);
    using T = platform::UIWebViewNavigationType;
    auto* web = preview->webView();
    EXPECT_FALSE(preview->shouldStartLoadWithRequest(web, "about:blank", T::Other));
    // Matching ignores case and covers subdomains, so ads.BLOCKED.test falls under blocked.test.
    EXPECT_FALSE(preview->shouldStartLoadWithRequest(web, "http://ads.BLOCKED.test/x", T::LinkClicked));
    EXPECT_FALSE(preview->shouldStartLoadWithRequest(web, "https://apps.store.test/app/1", T::LinkClicked));
    EXPECT_FALSE(preview->shouldStartLoadWithRequest(web, "itms-apps://app/1", T::LinkClicked));
    // Store addresses are refused in the web view but handed to the system, by host or by the
    // itms-apps scheme. The blocked address is missing here because it is dropped altogether.
    EXPECT_EQ(platform::UIApplication::sharedApplication().openedURLs(),
              (std::vector<std::string>{"https://apps.store.test/app/1", "itms-apps://app/1"}));
    EXPECT_TRUE(preview->shouldStartLoadWithRequest(web, "http://fine.test/", T::LinkClicked));
}

TEST_F(WebPreviewTest, TheBuiltInBlockedHostIsKeptScrambledAndStillRefused) {
    // The plain text must not sit in the binary; what it unscrambles to is what gets refused.
    EXPECT_EQ(std::string(kScrambledWebBlockedHost).find("blocked"), std::string::npos);
    EXPECT_EQ(blockedHostText(), "ads.blocked-host.example");
    open();
    using T = platform::UIWebViewNavigationType;
    auto* web = preview->webView();
    // Subdomains are refused whatever their case or port. The parent domain is allowed, and so is
    // the blocked name when it stands in the path, since the host alone counts.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://ads.blocked-host.example/x", false},
        {"https://cdn.ADS.Blocked-Host.Example:8080/a.js", false},
        {"http://blocked-host.example/", true},
        {"http://fine.example/ads.blocked-host.example", true},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(preview->shouldStartLoadWithRequest(web, url, T::LinkClicked), allowed) << url;
    // a set text replaces the built-in one
    store().setObject("Other.Test", kWebBlockedHostKey);
    // The set text comes back in lower case, which lets it be compared without regard to case.
    EXPECT_EQ(blockedHostText(), "other.test");
    EXPECT_TRUE(preview->shouldStartLoadWithRequest(web, "http://ads.blocked-host.example/x", T::LinkClicked));
}

TEST_F(WebPreviewTest, ScrollingIsClampedToThePage) {
    open();
    preview->webView()->loadHTMLString("<p>x</p>");
    ASSERT_TRUE(loaded());
    // Neighbouring cases expect different fractions, so a value left over from the previous scroll
    // cannot pass. For example, 150 percent would be 1.5 and is held at 1.0.
    const std::vector<std::pair<int, double>> cases = {{150, 1.0}, {-5, 0.0}, {50, 0.5}, {100, 1.0}};
    for (auto [percent, fraction] : cases) {
        preview->scrollToPercent(percent);
        // An assertion, because the next line dereferences the value.
        ASSERT_TRUE(preview->webView()->lastScrollFraction().has_value()) << percent;
        EXPECT_DOUBLE_EQ(*preview->webView()->lastScrollFraction(), fraction) << percent;
    }
}

// Adds nothing to the fixture; the separate suite name lets a test filter pick or leave out the
// tests that need an nginx server.
class WebPreviewPeer : public WebPreviewTest {};

TEST_F(WebPreviewPeer, FromNginxTitlesRedirectsAndADownloadEqualToCurl) {
    fs::path root = fs::path(requirePeerSetting("NGINX_ROOT")) / "preview";
    writeFile(root / "index.html", "<title>Nginx Page</title><a href='/preview/dir/file.zip'>zip</a>");
    writeFile(root / "dir" / "file.zip", std::string(100000, 'z') + "end");
    // The server may run as another user, which needs permission to enter these directories.
    for (auto& p : {root, root / "dir"}) fs::permissions(p, fs::perms::all);
    std::string base = "127.0.0.1:" + std::to_string(requirePeerPort("NGINX_PORT"));
    open();
    // A redirect reaches the page's policy as the page's own "Other" navigation and is followed.
    type(base + "/redirect/preview/index.html");
    ASSERT_TRUE(loaded());
    EXPECT_EQ(preview->webView()->stringByEvaluatingJavaScriptFromString("document.title;"), "Nginx Page");
    // The field ends on the address the redirect led to, not on the /redirect/ address that was
    // typed.
    EXPECT_EQ(preview->getURL(), base + "/preview/index.html");

    store().setObject("2", kDefaultDownloadFolderKey);
    preview->clickDownloadToggle();
    UIAlertView::dismissAllForTesting();
    ASSERT_TRUE(preview->webView()->clickLinkNumber(1));
    pumpMain();
    ASSERT_EQ(queue.jobs.size(), 1u);
    // The job's address includes the scheme, although the typed address and the field had none.
    EXPECT_EQ(queue.jobs[0], "20 file.zip http://" + base + "/preview/dir/file.zip 80 www /Files/zip/file.zip start");
    // In download mode a redirect never starts a second job.
    preview->webView()->pageNavigates("/redirect/preview/dir/file.zip");
    pumpMain();
    EXPECT_EQ(queue.jobs.size(), 1u);
}

}  // namespace
}  // namespace tw::test
