#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "_SharedCode/MyRevealViewController.h"
#include "_SharedCode/TapDetectingWindow.h"
#include "editors/MySearchView.h"
#include "editors/MyWebView.h"
#include "editors/SkylarkWebBrowserView.h"
#include "editors/WwwBookmarkView.h"
#include "editors/WebScreensFixture.h"
#include "platform/PropertyList.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/web/WebFetch.h"
#include "protocols/ftp/FTPConnection.h"
#include "remote/DirViewer.h"
#include "support/Peers.h"
#include "support/PythonHttpServer.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using platform::UIActionSheet;
using platform::UIPasteboard;
using T = platform::UIWebViewNavigationType;
using Entry = WebHistory::Entry;

class WebHistoryTest : public WebScreensTest {};

TEST_F(WebHistoryTest, AKnownAddressMovesToTheFrontKeepingItsNameAndThe251stDropsTheOldest) {
    auto& h = WebHistory::shared();
    h.record("http://a.example/", "A");
    h.record("http://b.example/", "B");
    h.record("http://a.example/", "A renamed");
    EXPECT_EQ(h.entries(), (std::vector<Entry>{{"http://a.example/", "A"}, {"http://b.example/", "B"}}));

    for (int i = 0; i < 248; ++i) h.record("http://n" + std::to_string(i) + ".example/", "N");
    EXPECT_EQ(h.entries().size(), 250u);
    EXPECT_EQ(h.entries().back().url, "http://b.example/");
    h.record("http://last.example/", "Last");
    EXPECT_EQ(h.entries().size(), 250u);
    EXPECT_EQ(h.entries().front().url, "http://last.example/");
    EXPECT_EQ(h.entries().back().url, "http://a.example/");
    EXPECT_FALSE(h.contains("http://b.example/"));

    // What is stored reads back, also by Python's plistlib.
    WebHistory::shared().reload();
    EXPECT_EQ(h.entries().front(), (Entry{"http://last.example/", "Last"}));
    std::string read = commandOutput(
        "python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
        "sys.stdout.write(\"%d %s %s\" % (len(d[\"WebHistory\"]), d[\"WebHistory\"][0][\"URL\"], "
        "d[\"InHistory\"][\"http://last.example/\"]))' '" +
        platform::UserDefaults::standardPath().string() + "'");
    EXPECT_EQ(read, "250 http://last.example/ 1");
}

TEST_F(WebHistoryTest, NothingIsRecordedWithHistoryOffAndNoLoginIsKept) {
    auto& h = WebHistory::shared();
    store().setObject("0", kHistoryKey);
    h.record("http://a.example/", "A");
    EXPECT_TRUE(h.entries().empty());
    h.appendSearch("typed words");  // searches still go into the list in memory
    EXPECT_EQ(h.entries(), (std::vector<Entry>{{"typed words", "typed words"}}));
    store().setObject("1", kHistoryKey);
    h.record("https://me:secret@a.example/x", "A");
    EXPECT_EQ(h.entries().front().url, "https://a.example/x");
    EXPECT_EQ(platform::UserDefaults::standard().persistentValues().count("WebHistory"), 1u);
    EXPECT_EQ(readFile(platform::UserDefaults::standardPath()).find("secret"), std::string::npos);
}

TEST_F(WebHistoryTest, RecordsInARowStoreOnceWithTheLast) {
    auto& h = WebHistory::shared();
    h.record("http://a.example/", "A", false);
    h.record("http://b.example/", "B", false);
    EXPECT_EQ(h.entries().size(), 2u);
    EXPECT_FALSE(store().propertyForKey(kWebHistoryKey).has_value());
    h.record("http://c.example/", "C");
    WebHistory::shared().reload();
    EXPECT_EQ(h.entries(), (std::vector<Entry>{{"http://c.example/", "C"}, {"http://b.example/", "B"}, {"http://a.example/", "A"}}));
}

TEST_F(WebHistoryTest, SuggestionsMatchAnyCaseNewestFirstAtMost25AndNeverUntitled) {
    auto& h = WebHistory::shared();
    for (int i = 0; i < 30; ++i) h.record("http://site" + std::to_string(i) + ".example/", "Page " + std::to_string(i));
    h.record("http://NEWS.example/untitled", "");
    h.record("http://plain.example/", "Daily News");
    struct Case {
        std::string text;
        bool firstFill;
        std::vector<std::string> firstNames;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"news", false, {"Daily News"}, 1},            // title match, any case; the untitled one never
        {"SITE2", false, {"Page 29", "Page 28"}, 11},  // site2, site20..29, newest first
        {"page", false, {"Page 29", "Page 28"}, 25},
        {"zzz", false, {}, 0},                         // a later keystroke matching nothing: empty
        {"zzz", true, {"Daily News", "Page 29"}, 25},  // the first fill falls back to the newest titled
        {"", false, {"Daily News", "Page 29"}, 25},    // a cleared field too
    };
    for (const Case& c : cases) {
        auto got = h.suggestions(c.text, c.firstFill);
        EXPECT_EQ(got.size(), c.count) << c.text;
        for (std::size_t i = 0; i < c.firstNames.size() && i < got.size(); ++i)
            EXPECT_EQ(got[i].name, c.firstNames[i]) << c.text;
        for (const Entry& e : got) EXPECT_FALSE(e.name.empty()) << c.text;
    }
    // The list under the field: its first fill, then later keystrokes.
    MySearchView view;
    view.changedSearchText("zzz");
    EXPECT_EQ(view.searched().size(), 25u);
    view.changedSearchText("zzz");
    EXPECT_TRUE(view.searched().empty());
}

TEST(SiteIconTest, TheTabImageTakesItsOpacityFromBrightness) {
    struct Case {
        uint32_t pixel;     // premultiplied ARGB
        uint32_t expected;  // after the template step
    };
    const std::vector<Case> cases = {
        {0xFFFFFFFFu, 0xFFFFFFFFu},  // white stays opaque
        {0xFF000000u, 0x00000000u},  // black becomes clear
        {0xFF808080u, 0x80808080u},  // floor(384/3)=128 -> 128
        {0xFFFF0000u, 0x55FF0000u},  // floor(255/3)=85
        {0x80404040u, 0x20404040u},  // floor(floor(192/3)*128/255)=32
        {0xC0102030u, 0x18102030u},  // floor(floor(96/3)*192/255)=24
        {0x00000000u, 0x00000000u},  // clear stays clear
    };
    for (const Case& c : cases) {
        // one colour over the whole picture, so scaling keeps it
        auto image = platform::UIImage::make(4, 4, std::vector<uint32_t>(16, c.pixel));
        auto tab = SiteIcons::tabTemplate(*image);
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->pixelWidth(), 24);
        EXPECT_EQ(tab->pixelHeight(), 24);
        EXPECT_EQ(tab->pixelAt(0, 0), c.expected) << std::hex << c.pixel;
        EXPECT_EQ(tab->pixelAt(23, 23), c.expected) << std::hex << c.pixel;
    }
}

class WebBrowserTest : public WebScreensTest {
protected:
    void SetUp() override {
        WebScreensTest::SetUp();
        store().setObject("1", kShownWebHelpKey);
        store().setObject("1", kHistoryKey);
        writeFile(site.path() / "index.html",
                  "<html><head><title>Browser Page Title</title><link rel=apple-touch-icon href='/icon.png'></head>"
                  "<body><a href='/pic.png'>picture</a><img src='/pic.png'><a href='http://ftp.example/pub/'>ftp</a>"
                  "</body></html>");
        auto png = platform::UIImage::make(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu))->pngData();
        writeFile(site.path() / "pic.png", *png);
        writeFile(site.path() / "icon.png", *png);
        writeFile(site.path() / "short.html", "<title>Thirteen char</title>");
    }
    void TearDown() override {
        if (browser) browser->waitForPageWork();
        browser.reset();
        nav.reset();
        WebScreensTest::TearDown();
    }
    void open(bool tablet = false) {
        useDevice(tablet);
        browser = std::make_shared<SkylarkWebBrowserView>();
        browser->setIncludeCancel(true);
        nav = std::make_shared<platform::UINavigationController>(browser);
        show(nav);
    }
    bool loaded() {
        return waitUntil([&] { return !browser->webView()->isLoading(); }, 20);
    }
    const platform::UIImagePtr& tabImage() const { return nav->tabBarItem().image(); }
    // The download stars flying on the browser's view.
    std::vector<platform::UIImageView*> stars() const {
        static const auto starPixels = platform::UIImage::imageNamed("star.png")->pngData();
        std::vector<platform::UIImageView*> found;
        for (const auto& v : browser->view()->subviews())
            if (auto* image = dynamic_cast<platform::UIImageView*>(v.get());
                image && image->image() && image->image()->pngData() == starPixels)
                found.push_back(image);
        return found;
    }
    ScratchDir site{"browser-site"};
    std::shared_ptr<SkylarkWebBrowserView> browser;
    std::shared_ptr<platform::UINavigationController> nav;
};

TEST_F(WebBrowserTest, AFinishedPageTitlesTheTabRecordsHistoryAndFetchesTheIcon) {
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    open(true);
    browser->openURL(server.url("/index.html"));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(nav->tabBarItem().title(), "Browser Page\xE2\x80\xA6");
    EXPECT_TRUE(browser->webView()->pageScriptsInstalled());
    browser->waitForPageWork();
    ASSERT_TRUE(waitUntil([&] { return browser->tabImageName() == "site icon"; }));
    EXPECT_FALSE(SiteIcons::shared().tabIcon("127.0.0.1").empty());
    // The tab's picture as a file, for a person to look at (pages themselves are not drawn).
    if (const char* evidence = std::getenv("TW_EVIDENCE_DIR"))
        writeFile(fs::path(evidence) / "web-tab-icon.png", SiteIcons::shared().tabIcon("127.0.0.1"));
    EXPECT_EQ(WebHistory::shared().entries().front(), (Entry{server.url("/index.html"), "Browser Page Title"}));

    browser->openURL(server.url("/short.html"));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(nav->tabBarItem().title(), "Thirteen char");
    browser->waitForPageWork();
    EXPECT_EQ(WebHistory::shared().entries().front().url, server.url("/short.html"));
    EXPECT_EQ(store().stringForKey(kWebViewURLKey), server.url("/short.html"));

    // Return on an empty field searches for the empty text, which goes into the list.
    browser->urlField()->setText("");
    EXPECT_TRUE(browser->textFieldShouldReturn(browser->urlField()));
    EXPECT_EQ(WebHistory::shared().entries().back(), (Entry{"", ""}));
}

TEST_F(WebBrowserTest, AHostNotFoundShowsTheErrorPageAndThePlainTabImage) {
    open(true);
    browser->openURL("http://no-such-host.invalid/");
    ASSERT_TRUE(waitUntil([&] { return browser->webView()->currentURL() == "about:blank" && !browser->webView()->isLoading(); }, 30));
    EXPECT_EQ(browser->tabImageName(), "sk-tab.png");
    EXPECT_TRUE(showsBundlePicture(tabImage(), "sk-tab.png"));
    EXPECT_NE(browser->webView()->page().bodyText.find("An error occurred:"), std::string::npos);
    EXPECT_EQ(browser->getURL(), "no-such-host.invalid/");
}

TEST_F(WebBrowserTest, TheTabShowsProgressFramesWhileLoading) {
    SilentPort silent;
    open(true);
    browser->openURL("http://127.0.0.1:" + std::to_string(silent.port()) + "/");
    ASSERT_TRUE(waitUntil([&] { return browser->tabProgress() >= 3; }, 5));
    const std::string frame = "tab-progress-" + std::to_string(browser->tabProgress()) + ".png";
    EXPECT_EQ(browser->tabImageName(), frame);
    EXPECT_TRUE(showsBundlePicture(tabImage(), frame));
    browser->clickStop();
    ASSERT_TRUE(waitUntil([&] { return browser->tabProgress() == -1; }, 2));
}

TEST_F(WebBrowserTest, PhoneEditingOffersHistoryOverThePageAndAPickLoadsIt) {
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    WebHistory::shared().record(server.url("/short.html"), "Thirteen char");
    WebHistory::shared().record(server.url("/index.html"), "Browser Page Title");
    WebHistory::shared().record("http://elsewhere.invalid/", "Elsewhere");
    open(false);
    const platform::Rect before = browser->urlField()->frame();
    ASSERT_TRUE(driver.type("URL Address or Search", "page"));
    EXPECT_EQ(browser->urlField()->font()->pointSize(), 14);
    const std::string editing = driver.render();
    EXPECT_EQ(fieldLine(editing), "[Keyboard] {page} (editing) [Clear text]");
    EXPECT_EQ(browser->navigationItem().leftBarButtonItem(), nullptr);
    ASSERT_NE(browser->navigationItem().rightBarButtonItem(), nullptr);
    EXPECT_EQ(browser->navigationItem().rightBarButtonItem()->label(), "Cancel");
    EXPECT_EQ(browser->urlField()->frame().size.width, 270);
    ASSERT_NE(browser->searchView(), nullptr);
    EXPECT_EQ(browser->searchView()->view()->superview(), browser->view().get());  // over the page, no popover
    EXPECT_EQ(browser->searchView()->searched(), (std::vector<Entry>{{server.url("/index.html"), "Browser Page Title"}}));
    ASSERT_TRUE(driver.typeIntoEditedField("char"));
    EXPECT_EQ(browser->searchView()->searched(), (std::vector<Entry>{{server.url("/short.html"), "Thirteen char"}}));

    ASSERT_TRUE(driver.tap("row 1"));
    EXPECT_EQ(browser->searchView(), nullptr);
    EXPECT_FALSE(browser->urlField()->isFirstResponder());
    // the phone's field, built 0 wide, comes back at the bar's width
    EXPECT_EQ(before.size.width, 0);
    EXPECT_EQ(browser->urlField()->frame(), (platform::Rect{{0, 0}, {608, 30}}));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(browser->webView()->page().title, "Thirteen char");
    EXPECT_EQ(fieldLine(driver.render()), "{127.0.0.1:" + std::to_string(server.port()) + "/short.html} [Reload]");

    // Cancel only ends the editing; the page stays.
    ASSERT_TRUE(driver.type("URL Address or Search", "typed"));
    ASSERT_TRUE(driver.tap("Cancel"));
    EXPECT_FALSE(browser->urlField()->isFirstResponder());
    EXPECT_EQ(browser->searchView(), nullptr);
    EXPECT_FALSE(browser->webView()->isLoading());
}

TEST_F(WebBrowserTest, TabletSuggestionsFloatUnderTheFieldAndReturnLoadsTheTypedAddress) {
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    WebHistory::shared().record("http://elsewhere.invalid/", "Elsewhere");
    open(true);
    browser->urlField()->setText("nothing like it");
    ASSERT_TRUE(browser->urlField()->tap());
    ASSERT_NE(browser->searchView(), nullptr);
    auto popover = browser->searchView()->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->passthroughViews().size(), 5u);
    // the first fill matched nothing: the newest titled pages; a later miss shows none
    EXPECT_EQ(browser->searchView()->searched().size(), 1u);
    ASSERT_TRUE(driver.typeIntoEditedField("127.0.0.1:" + std::to_string(server.port()) + "/index.html"));
    EXPECT_TRUE(browser->searchView()->searched().empty());
    ASSERT_TRUE(driver.pressReturn());
    EXPECT_EQ(browser->searchView(), nullptr);
    EXPECT_FALSE(popover->isPopoverVisible());
    ASSERT_TRUE(loaded());
    EXPECT_EQ(browser->webView()->page().title, "Browser Page Title");
    browser->waitForPageWork();
    EXPECT_EQ(WebHistory::shared().entries().front().url, server.url("/index.html"));
}

TEST_F(WebBrowserTest, StopReloadAndTheKeyboardSwitchSitInTheField) {
    SilentPort silent;
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    open(false);
    const std::string stuck = "127.0.0.1:" + std::to_string(silent.port()) + "/";
    browser->openURL("http://" + stuck);
    ASSERT_TRUE(waitUntil([&] { return browser->showsStopButton(); }, 5));
    EXPECT_EQ(fieldLine(driver.render()), "(busy) {" + stuck + "} [Stop]");
    ASSERT_TRUE(driver.tap("Stop"));
    EXPECT_FALSE(browser->webView()->isLoading());
    EXPECT_EQ(fieldLine(driver.render()), "{" + stuck + "} [Reload]");

    // Reload with nothing loaded yet acts on the field as Return does.
    browser->urlField()->setText("127.0.0.1:" + std::to_string(server.port()) + "/index.html");
    ASSERT_TRUE(driver.tap("Reload"));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(browser->webView()->page().title, "Browser Page Title");
    // With a page, Reload loads it again: the changed file's title shows. (Whether it is still
    // loading right after the tap depends on the machine: the tap runs what is ready, and a quick
    // local fetch may have ended by then.)
    writeFile(site.path() / "index.html", "<title>Changed Title</title>");
    ASSERT_TRUE(driver.tap("Reload"));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(browser->webView()->page().title, "Changed Title");

    // The keyboard switch: URL and Go, then the plain keyboard and Search, editing all along.
    ASSERT_TRUE(driver.type("URL Address or Search", "x"));
    ASSERT_TRUE(driver.tap("Keyboard"));
    EXPECT_EQ(browser->urlField()->traits().keyboardType, platform::UIKeyboardType::Default);
    EXPECT_EQ(browser->urlField()->traits().returnKeyType, platform::UIReturnKeyType::Search);
    EXPECT_TRUE(browser->urlField()->isFirstResponder());
    ASSERT_TRUE(driver.tap("Keyboard"));
    EXPECT_EQ(browser->urlField()->traits().keyboardType, platform::UIKeyboardType::URL);
    EXPECT_EQ(browser->urlField()->traits().returnKeyType, platform::UIReturnKeyType::Go);
    EXPECT_TRUE(browser->urlField()->isFirstResponder());
    ASSERT_TRUE(driver.tap("Clear text"));
    EXPECT_EQ(browser->urlField()->text(), "");
}

TEST_F(WebBrowserTest, BookmarksArePushedOnThePhoneAndFloatOnTheTabletAndOpenHere) {
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    storeLocalBookmark(server.port());
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        open(tablet);
        browser->clickDownloadToggle();
        platform::UIAlertView::dismissAllForTesting();
        ASSERT_TRUE(driver.tap("Bookmarks"));
        EXPECT_FALSE(browser->isDownloadMode());
        if (tablet) {
            ASSERT_NE(browser->popover(), nullptr);
            EXPECT_TRUE(browser->popover()->isPopoverVisible());
        } else {
            EXPECT_NE(dynamic_cast<WwwBookmarkView*>(nav->topViewController()), nullptr);
        }
        ASSERT_TRUE(driver.tap("row 1"));
        if (tablet) { EXPECT_FALSE(browser->popover()->isPopoverVisible()); }
        EXPECT_EQ(nav->topViewController(), browser.get());
        ASSERT_TRUE(loaded());
        EXPECT_EQ(browser->webView()->page().title, "Browser Page Title");
        browser->waitForPageWork();
    }
}

TEST_F(WebBrowserTest, DownloadModeQueuesTheLinksOwnPortAndOnlyTouchedLinks) {
    open(true);
    browser->clickDownloadToggle();
    platform::UIAlertView::dismissAllForTesting();
    auto* web = browser->webView();
    browser->shouldStartLoadWithRequest(web, "http://h.example:8080/d/a.zip", T::LinkClicked);
    browser->shouldStartLoadWithRequest(web, "http://h.example/d/b.zip", T::LinkClicked);
    // a number in the login is no port
    browser->shouldStartLoadWithRequest(web, "http://u:123@h.example/x.zip", T::LinkClicked);
    store().setObject("1", kDefaultDownloadFolderKey);
    browser->shouldStartLoadWithRequest(web, "https://[::1]:8443/c.zip", T::LinkClicked);
    EXPECT_EQ(queue.jobs, (std::vector<std::string>{
                              "20 a.zip http://h.example:8080/d/a.zip 8080 www /Files/a.zip start",
                              "20 b.zip http://h.example/d/b.zip 0 www /Files/b.zip start",
                              "20 x.zip http://u:123@h.example/x.zip 0 www /Files/x.zip start",
                              "20 c.zip https://[::1]:8443/c.zip 8443 www /Files/[::1]/c.zip start",
                          }));
    // The view appearing turns the mode off.
    browser->viewDidAppear(false);
    EXPECT_FALSE(browser->isDownloadMode());
}

TEST_F(WebBrowserTest, FtpLinksOpenALoginOnlyWhenThePersonChoseThem) {
    open(false);
    auto* web = browser->webView();
    // a page's redirect or script to ftp: refused, nothing opened
    web->pageNavigates("ftp://ftp.example/pub/");
    pumpMain();
    EXPECT_EQ(browser->ftpConnection(), nullptr);
    EXPECT_EQ(shell.connection, nullptr);
    // an "ftp." host over http, clicked: an FTP login, not a page
    EXPECT_FALSE(browser->shouldStartLoadWithRequest(web, "http://ftp.invalid:2121/pub/", T::LinkClicked));
    ASSERT_NE(browser->ftpConnection(), nullptr);
    EXPECT_EQ(shell.connection, browser->ftpConnection());
    EXPECT_EQ(browser->ftpConnection()->serverAddress, "ftp.invalid:2121/pub/");
    driver.settle();
    auto* remote = dynamic_cast<DirViewer*>(nav->topViewController());
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->currentTitle, "ftp.invalid");
    // The shell forgets the connection when its browser goes.
    nav->popToRootViewControllerAnimated(false);
    browser.reset();
    nav.reset();
    window->setRootViewController(nullptr);
    pumpMain();
    EXPECT_EQ(shell.connection, nullptr);
}

TEST_F(WebBrowserTest, TheLongPressMenuPerDevice) {
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    struct Case {
        bool tablet;
        bool image;
        std::vector<std::string> buttons;
    };
    const std::vector<Case> cases = {
        {false, false, {"Open", "Download", "Copy This Address", "Email This Address", "Cancel"}},
        {false, true, {"Open", "Download", "Copy Image", "Copy This Address", "Email This Address", "Cancel"}},
        {true, false, {"Open", "Open in New Tab", "Download", "Copy This Address", "Email This Address"}},
        {true, true, {"Open", "Open in New Tab", "Download", "Copy Image", "Copy This Address", "Email This Address"}},
    };
    for (const Case& c : cases) {
        open(c.tablet);
        browser->openURL(server.url("/index.html"));
        ASSERT_TRUE(loaded());
        UIActionSheet::dismissAllForTesting();
        ASSERT_TRUE(c.image ? browser->webView()->longPressImage(1) : browser->webView()->longPressLink(1));
        auto sheets = UIActionSheet::shownSheets();
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0]->title(), std::string(c.image ? "Image: " : "Address: ") + server.url("/pic.png"));
        std::vector<std::string> buttons;
        for (int i = 0; i < sheets[0]->numberOfButtons(); ++i) buttons.push_back(sheets[0]->buttonTitleAtIndex(i));
        EXPECT_EQ(buttons, c.buttons) << c.tablet << c.image;
        UIActionSheet::dismissAllForTesting();
        browser->waitForPageWork();
    }
    // a long touch on nothing: no menu
    browser->shouldStartLoadWithRequest(browser->webView(), "longtap://undefined", T::Other);
    EXPECT_TRUE(UIActionSheet::shownSheets().empty());
}

TEST_F(WebBrowserTest, CopyAndEmailTheAddressAndCopyImageOnlyOverTheWebWithinItsCap) {
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    writeFile(site.path() / "huge.png", std::string(SkylarkWebBrowserView::kMaxCopyImageBytes + 1, 'x'));
    open(false);
    auto press = [&](const std::string& report, const std::string& button) {
        UIActionSheet::dismissAllForTesting();
        browser->shouldStartLoadWithRequest(browser->webView(), report, T::Other);
        auto sheets = UIActionSheet::shownSheets();
        if (sheets.size() != 1u) return false;
        for (int i = 0; i < sheets[0]->numberOfButtons(); ++i)
            if (sheets[0]->buttonTitleAtIndex(i) == button) return sheets[0]->pressButton(i);
        return false;
    };
    std::string tricky = server.url("/a.html?x=1&y='<b>\"");
    ASSERT_TRUE(press("longtap://href=" + tricky, "Copy This Address"));
    EXPECT_EQ(UIPasteboard::generalPasteboard().dataForType(UIPasteboard::kTextType).value_or(""), tricky);

    ASSERT_TRUE(press("longtap://src=" + server.url("/pic.png"), "Copy Image"));
    browser->waitForPageWork();
    ASSERT_TRUE(waitUntil([] { return UIPasteboard::generalPasteboard().dataForType(UIPasteboard::kImageType).has_value(); }));
    auto copied = platform::UIImage::imageWithData(*UIPasteboard::generalPasteboard().dataForType(UIPasteboard::kImageType));
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->pixelWidth(), 2);

    UIPasteboard::resetForTesting();
    fs::path secret = site.path() / "local-secret.png";
    writeFile(secret, readFile(site.path() / "pic.png"));
    for (const std::string& refused : {platform::fileAddressOfPath(secret.string()), server.url("/huge.png")}) {
        ASSERT_TRUE(press("longtap://src=" + refused, "Copy Image")) << refused;
        browser->waitForPageWork();
        pumpMain();
        EXPECT_FALSE(UIPasteboard::generalPasteboard().dataForType(UIPasteboard::kImageType).has_value()) << refused;
    }

    // The mail: the address escaped in both places, a message Python's email package reads.
    ASSERT_TRUE(press("longtap://href=" + tricky, "Email This Address"));
    driver.settle();
    // shown modally from the browser's stack
    auto mail = std::dynamic_pointer_cast<platform::MFMailComposeViewController>(nav->presentedViewController());
    ASSERT_NE(mail, nullptr);
    std::string escaped = server.url("/a.html?x=1&amp;y=&#39;&lt;b&gt;&quot;");
    EXPECT_EQ(mail->messageBody(), "<a href='" + escaped + "'>" + escaped + "</a><br />");
    mail->send();
    driver.settle();
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    ASSERT_TRUE(mail->sentFile().has_value());
    std::string parsed = commandOutput(
        "python3 -c 'import email,sys; m=email.message_from_binary_file(open(sys.argv[1],\"rb\")); "
        "p=[x for x in m.walk() if x.get_content_type()==\"text/html\"][0]; "
        "sys.stdout.write(p.get_payload(decode=True).decode())' '" + mail->sentFile()->string() + "'");
    EXPECT_EQ(parsed, "<a href='" + escaped + "'>" + escaped + "</a><br />");
}

TEST_F(WebBrowserTest, TabletPopoversAndFullScreen) {
    auto files = std::make_shared<platform::UINavigationController>(std::make_shared<platform::UIViewController>());
    struct Shell : RecordingWebShell {
        platform::UINavigationController* navigationControllerFiles() override { return files; }
        platform::UITabBarController* tabBarControllerRight() override { return tabs; }
        platform::UINavigationController* files = nullptr;
        platform::UITabBarController* tabs = nullptr;
    } tabletShell;
    tabletShell.files = files.get();
    auto tabs = std::make_shared<platform::UITabBarController>();
    tabletShell.tabs = tabs.get();
    tabs->view()->setFrame({{0, 0}, {768, 1024}});
    open(true);
    browser->clickDownloadToggle();
    platform::UIAlertView::dismissAllForTesting();
    browser->clickMyFiles();
    EXPECT_FALSE(browser->isDownloadMode());  // the popovers leave download mode
    ASSERT_NE(browser->popover(), nullptr);
    EXPECT_EQ(browser->popover()->contentViewController().get(), files.get());
    EXPECT_TRUE(browser->popover()->isPopoverVisible());

    browser->setLastInterfaceOrientation(1);
    browser->clickFullScreen();
    EXPECT_EQ(tabs->view()->frame(), (platform::Rect{{0, -44}, {768, 1117}}));
    ASSERT_NE(browser->resizeInButton(), nullptr);
    browser->clickRegularScreen();
    EXPECT_EQ(tabs->view()->frame(), (platform::Rect{{0, 0}, {768, 1024}}));
    waitUntil([&] { return browser->resizeInButton() == nullptr; }, 2);
    EXPECT_EQ(browser->resizeInButton(), nullptr);

    browser->setLastInterfaceOrientation(3);
    browser->clickFullScreen();
    EXPECT_EQ(tabs->view()->frame(), (platform::Rect{{-49, 0}, {861, 1024}}));
    browser->willAnimateRotationToInterfaceOrientation(1, 0.3);  // a turn drops the button
    EXPECT_EQ(browser->resizeInButton(), nullptr);
}

TEST_F(WebBrowserTest, IconFetchesTakeOnlyWebAddressesWithinTheirCapAndKeepThePagesPort) {
    ScratchDir icons{"icon-site"};
    auto png = *platform::UIImage::make(3, 3, std::vector<uint32_t>(9, 0xFF336699u))->pngData();
    writeFile(icons.path() / "big.png", std::string(SiteIcons::kMaxIconBytes + 1, 'x'));
    writeFile(icons.path() / "own.png", png);
    PythonHttpServer server(icons.path());
    ASSERT_TRUE(server.started());
    std::atomic<bool> cancelled{false};
    fs::path local = site.path() / "local.png";
    writeFile(local, png);
    struct Case {
        std::string touchIcon;
        bool rootIcon;  // /apple-touch-icon.png served on the page's own port
        bool expected;
    };
    const std::vector<Case> cases = {
        {server.url("/own.png"), false, true},
        {server.url("/big.png"), false, false},                       // over 256 KiB: none
        {platform::fileAddressOfPath(local.string()), false, false},  // a local file: never read
        {server.url("/big.png"), true, true},                         // the fallback on the page's port
        {"", true, true},
        {"", false, false},                                           // no outside service by default
    };
    for (const Case& c : cases) {
        std::error_code ec;
        fs::remove(icons.path() / "apple-touch-icon.png", ec);
        if (c.rootIcon) writeFile(icons.path() / "apple-touch-icon.png", png);
        std::string got = SiteIcons::fetchIcon(server.url("/page.html"), c.touchIcon, cancelled);
        EXPECT_EQ(!got.empty(), c.expected) << c.touchIcon << " " << c.rootIcon;
        if (!got.empty()) { EXPECT_EQ(got, png); }
    }
}

TEST(MyWebViewTest, RecognizersRunTogetherExceptWithALongPress) {
    using platform::UIGestureKind;
    MyWebView view;
    const std::vector<std::pair<UIGestureKind, bool>> cases = {
        {UIGestureKind::Tap, true},   {UIGestureKind::Swipe, true}, {UIGestureKind::Pan, true},
        {UIGestureKind::Pinch, true}, {UIGestureKind::LongPress, false},
    };
    platform::UIGestureRecognizer mine(UIGestureKind::Tap, nullptr);
    for (auto [kind, together] : cases) {
        platform::UIGestureRecognizer other(kind, nullptr);
        EXPECT_EQ(view.shouldRecognizeSimultaneously(&mine, &other), together) << static_cast<int>(kind);
    }
}

TEST_F(WebBrowserTest, ADownloadFromTheMenuFliesAStarFromTheTouchToTheTransfersItem) {
    struct Case {
        bool tablet;
        platform::Point end;  // the star's centre once the animation is under way
    };
    const std::vector<Case> cases = {
        {false, {200, 480}},
        {true, {0, -44}},  // x: the browser view's width less 96, filled in below
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.tablet ? "tablet" : "phone");
        platform::Clock::useManual();
        open(c.tablet);
        platform::UIView* view = browser->view().get();
        if (c.tablet) c.end.x = view->bounds().size.width - 96;
        browser->userDidTapWebView("30", "50.5");
        UIActionSheet::dismissAllForTesting();
        browser->shouldStartLoadWithRequest(browser->webView(), "longtap://href=http://h.example/d/a.zip", T::Other);
        auto sheets = UIActionSheet::shownSheets();
        ASSERT_EQ(sheets.size(), 1u);
        ASSERT_TRUE(sheets[0]->pressButton(c.tablet ? 2 : 1));  // "Download"
        EXPECT_EQ(queue.jobs, (std::vector<std::string>{"20 a.zip http://h.example/d/a.zip 0 www /Files/a.zip start"}));
        auto flying = stars();
        ASSERT_EQ(flying.size(), 1u);
        EXPECT_EQ(flying[0]->frame().size.width, 24);
        EXPECT_DOUBLE_EQ(flying[0]->center().x, c.end.x);
        EXPECT_DOUBLE_EQ(flying[0]->center().y, c.end.y);
        driver.advance(0.99);
        EXPECT_EQ(stars().size(), 1u);
        driver.advance(0.02);
        EXPECT_TRUE(stars().empty());
        queue.jobs.clear();
        UIActionSheet::dismissAllForTesting();
        browser->waitForPageWork();
    }
}

// Every Download, from download mode or the long-press menu, on the phone and the tablet: a
// folder whose name a file of the person's holds (it cannot be made) still gets its job, for the
// queue to fail and tell, and the star flies; a folder that is a link leading out of Documents
// queues nothing, flies no star and is told.
TEST_F(WebBrowserTest, EveryDownloadIsQueuedWithItsStarOrRefusedAndToldOnlyWhenItWouldLeadOut) {
    platform::Clock::useManual();
    store().setObject("1", kDefaultDownloadFolderKey);
    store().setObject("1", kShownDownloadMessageKey);
    ScratchDir outside("outside");
    const fs::path files = platform::Sandbox::documents() / "Files";
    writeFile(files / "h.example", "the person's own file");
    fs::create_directory_symlink(outside.path(), files / "out.example");
    for (bool tablet : {false, true})
        for (bool menu : {false, true})
            for (const std::string host : {"h.example", "out.example"}) {
                SCOPED_TRACE(std::string(tablet ? "tablet " : "phone ") + (menu ? "menu " : "download mode ") + host);
                open(tablet);
                const std::string url = "http://" + host + "/d/a.zip";
                browser->userDidTapWebView("30", "50");
                if (menu) {
                    browser->shouldStartLoadWithRequest(browser->webView(), "longtap://href=" + url, T::Other);
                    auto sheets = UIActionSheet::shownSheets();
                    ASSERT_EQ(sheets.size(), 1u);
                    ASSERT_TRUE(sheets[0]->pressButton(tablet ? 2 : 1));  // "Download"
                } else {
                    browser->clickDownloadToggle();
                    EXPECT_FALSE(browser->shouldStartLoadWithRequest(browser->webView(), url, T::LinkClicked));
                }
                if (host == "h.example") {
                    EXPECT_EQ(queue.jobs, (std::vector<std::string>{"20 a.zip " + url + " 0 www /Files/h.example/a.zip start"}));
                    EXPECT_EQ(stars().size(), 1u);
                    EXPECT_TRUE(platform::UIAlertView::shownAlerts().empty());
                } else {
                    EXPECT_TRUE(queue.jobs.empty());
                    EXPECT_TRUE(stars().empty());
                    ASSERT_EQ(platform::UIAlertView::shownAlerts().size(), 1u);
                    EXPECT_EQ(platform::UIAlertView::shownAlerts()[0]->title(), "Download Refused");
                    EXPECT_EQ(platform::UIAlertView::shownAlerts()[0]->message(),
                              "The download could not be saved: its place would be outside Saved Files.");
                }
                queue.jobs.clear();
                platform::UIAlertView::dismissAllForTesting();
                UIActionSheet::dismissAllForTesting();
                driver.advance(1.1);
                browser->waitForPageWork();
            }
    EXPECT_EQ(readFile(files / "h.example"), "the person's own file");
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(WebBrowserTest, EachAppearanceDropsLongPressesAndWatchesTapsOnThePage) {
    auto tapWindow = std::make_shared<TapDetectingWindow>();
    window = tapWindow;
    open();
    auto web = browser->webView();
    auto inner = std::make_shared<platform::UIView>(platform::Rect{10, 10, 50, 50});
    web->addSubview(inner);
    auto longPress = [] { return std::make_shared<platform::UIGestureRecognizer>(platform::UIGestureKind::LongPress, nullptr); };
    web->addGestureRecognizer(longPress());
    inner->addGestureRecognizer(longPress());
    inner->addGestureRecognizer(std::make_shared<platform::UIGestureRecognizer>(platform::UIGestureKind::Tap, nullptr));
    inner->addGestureRecognizer(longPress());
    browser->viewDidAppear(false);
    EXPECT_TRUE(web->gestureRecognizers().empty());
    ASSERT_EQ(inner->gestureRecognizers().size(), 1u);
    EXPECT_EQ(inner->gestureRecognizers()[0]->kind(), platform::UIGestureKind::Tap);

    EXPECT_EQ(tapWindow->viewToObserve().get(), web);
    EXPECT_EQ(tapWindow->controllerThatObserves(), browser.get());
    platform::Point origin = web->convertPoint({0, 0}, nullptr);
    tapWindow->sendEvent({inner.get(), {origin.x + 25.5, origin.y + 40}});
    EXPECT_DOUBLE_EQ(browser->lastTapPoint().x, 25.5);
    EXPECT_DOUBLE_EQ(browser->lastTapPoint().y, 40);
    // a double tap or a touch outside the page leaves the point
    tapWindow->sendEvent({inner.get(), {origin.x + 5, origin.y + 5}, 2});
    tapWindow->sendEvent({tapWindow.get(), {origin.x + 6, origin.y + 6}});
    EXPECT_DOUBLE_EQ(browser->lastTapPoint().x, 25.5);

    // once the browser is gone the window reports to no one
    browser->waitForPageWork();
    tapWindow->setRootViewController(nullptr);
    browser.reset();
    nav.reset();
    ASSERT_TRUE(waitUntil([&] {
        platform::RunLoop::main().runPending();
        return tapWindow->controllerThatObserves() == nullptr;
    }, 5));
    EXPECT_EQ(tapWindow->viewToObserve(), nullptr);
    tapWindow->sendEvent({inner.get(), {origin.x + 1, origin.y + 1}});
}

class WebBrowserPeer : public WebBrowserTest {};

TEST_F(WebBrowserPeer, AClickedFtpLinkListsWhatCurlListsAndARedirectToItIsRefused) {
    std::string user = requirePeerSetting("PEER_USER"), password = requirePeerSetting("PEER_PASSWORD");
    fs::path home = requirePeerSetting("PEER_HOME");
    writeFile(home / "browser-ftp" / "one.txt", "1");
    writeFile(home / "browser-ftp" / "two.txt", "22");
    std::string link = "ftp://" + user + ":" + password + "@127.0.0.1:" +
                       std::to_string(requirePeerPort("VSFTPD_PLAIN_PORT")) + "/browser-ftp/";
    fs::path nginxRoot = fs::path(requirePeerSetting("NGINX_ROOT")) / "browser";
    writeFile(nginxRoot / "index.html", "<title>Links</title><a href='" + link + "'>ftp</a>");
    fs::permissions(nginxRoot, fs::perms::all);
    std::string page = "http://127.0.0.1:" + std::to_string(requirePeerPort("NGINX_PORT")) + "/browser/index.html";

    open(false);
    browser->openURL(page);
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(browser->webView()->clickLinkNumber(1));
    driver.settle();
    auto* remote = dynamic_cast<DirViewer*>(nav->topViewController());
    ASSERT_NE(remote, nullptr);
    std::string curl = commandOutput("curl -s -l '" + link + "'");
    std::vector<std::string> expected;
    for (std::size_t at = 0; at < curl.size();) {
        auto end = curl.find('\n', at);
        std::string name = curl.substr(at, end - at);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) expected.push_back(name);
        at = end == std::string::npos ? curl.size() : end + 1;
    }
    ASSERT_EQ(expected, (std::vector<std::string>{"one.txt", "two.txt"}));
    ASSERT_TRUE(waitUntil([&] {
        std::string shown = driver.render();
        return shown.find("one.txt") != std::string::npos && shown.find("two.txt") != std::string::npos;
    }, 20)) << driver.render();
}

}  // namespace
}  // namespace tw::test
