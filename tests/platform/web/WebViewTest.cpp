/*
 * Checks address parsing and escaping, reading of HTML pages, and a web view that loads them from
 * files, strings, HTTP and FTP. A load first asks the delegate, then reports a start and a finish
 * or failure later on the main loop, so the tests act, wait for the expected number of events and
 * then read what the recorder holds. Questions and events are kept in separate lists, because a
 * refused navigation is asked about without being reported. The plain fixture serves its own small
 * site, while the derived one needs outside servers named in settings.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/ui/UIWebView.h"
#include "platform/web/HTMLPage.h"
#include "platform/web/WebAddress.h"
#include "support/Peers.h"
#include "support/PythonHttpServer.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

using platform::UIWebView;
using platform::UIWebViewNavigationType;
using platform::WebError;

TEST(WebAddressTest, SplitsAddressesOfEveryKind) {
    struct Case {
        std::string address, scheme, host, path, query, fragment;
    };
    // Host and scheme keep their letter case, and the login and port stay out of the host. Without
    // "//" there is no host, so everything after "mailto:" is the path. An IPv6 host keeps its
    // brackets, and its inner colons are not taken for a port.
    const std::vector<Case> cases = {
        {"safari://example/path?x=1", "safari", "example", "/path", "x=1", ""},
        {"HTTP://user:pw@Host.Example:8080/a/b.html?q=1#top", "HTTP", "Host.Example", "/a/b.html", "q=1", "top"},
        {"mailto:someone@example.com", "mailto", "", "someone@example.com", "", ""},
        {"click:close", "click", "", "close", "", ""},
        {"http://[::1]:80/x", "http", "[::1]", "/x", "", ""},
        {"/var/help.html", "", "", "/var/help.html", "", ""},
    };
    for (const Case& c : cases) {
        auto a = platform::WebAddress::parse(c.address);
        EXPECT_EQ(a.scheme, c.scheme) << c.address;
        EXPECT_EQ(a.host, c.host) << c.address;
        EXPECT_EQ(a.path, c.path) << c.address;
        EXPECT_EQ(a.query, c.query) << c.address;
        EXPECT_EQ(a.fragment, c.fragment) << c.address;
    }
}

TEST(WebAddressTest, ThePortIsTheHostsNeverALoginsNumber) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"http://u:123@h/x.zip", 0},
        {"http://u:123@h:8080/x.zip", 8080},
        {"http://h:8080/x", 8080},
        {"http://h/x", 0},
        {"http://[::1]:81/x", 81},
        {"http://[::1]/x", 0},
        {"http://h:/x", 0},
        {"http://h:99999/x", 0},
        {"http://h:8a/x", 0},
        {"http://u@h:21", 21},
    };
    for (const auto& [address, port] : cases) EXPECT_EQ(platform::WebAddress::parse(address).portNumber(), port) << address;
}

TEST(WebAddressTest, EscapesAsUtf8AndKeepsExistingEscapes) {
    // Non-ASCII characters are escaped byte by byte, so the two bytes of "é" become "%C3%A9". A
    // "%" that already starts an escape stays, while the lone one in "50%" becomes "%25"; escaping
    // twice would otherwise damage "100%25".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://h/a b.html", "http://h/a%20b.html"},
        {"http://h/caf\xC3\xA9", "http://h/caf%C3%A9"},
        {"http://h/\xE6\x97\xA5?q=\xE6\x97\xA5", "http://h/%E6%97%A5?q=%E6%97%A5"},
        {"http://h/100%25/x", "http://h/100%25/x"},
        {"http://h/50%", "http://h/50%25"},
        {"http://h/\"quoted\"<>", "http://h/%22quoted%22%3C%3E"},
        {"http://h/plain?a=1&b=2", "http://h/plain?a=1&b=2"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(platform::percentEscapeAddress(in), out) << in;
        EXPECT_TRUE(platform::WebAddress::parse(out).isWellFormed()) << out;
    }
    EXPECT_FALSE(platform::WebAddress::parse("http://h/a b").isWellFormed());
    EXPECT_FALSE(platform::WebAddress::parse("http:///nohost").isWellFormed());
    EXPECT_FALSE(platform::WebAddress::parse("no scheme at all").isWellFormed());
    // The last path segment is dropped first: "/a/b.html" gives "/a/", and ".." climbs to "/",
    // which leaves "/c.html". A link with its own scheme ignores the base.
    EXPECT_EQ(platform::resolveWebAddress("http://h/a/b.html", "../c.html"), "http://h/c.html");
    EXPECT_EQ(platform::resolveWebAddress("file:///r/x.html", "y.html"), "file:///r/y.html");
    EXPECT_EQ(platform::resolveWebAddress("http://h/a", "mailto:x@y"), "mailto:x@y");
}

TEST(HTMLPageTest, ReadsTitleLinksAndSurvivesBrokenInput) {
    auto page = platform::HTMLPage::parse(
        "<html><head><title>  Two\n  words </title><link rel='Apple-Touch-Icon icon' href='/i.png'>"
        "<link rel=stylesheet href=s.css></head><body><p>Hi <a href='b.html'>next</a><script>var x;</script>"
        "<a href='mailto:a@b'>m</a></body></html>");
    EXPECT_EQ(page.title, "Two words");
    // The rel attribute is a list of words compared without regard to case, so "Apple-Touch-Icon
    // icon" answers to this name. An absent rel gives an empty string.
    EXPECT_EQ(page.linkHref("apple-touch-icon"), "/i.png");
    EXPECT_EQ(page.linkHref("stylesheet"), "s.css");
    EXPECT_EQ(page.linkHref("manifest"), "");
    // Links come in page order and as written, not yet resolved against an address.
    EXPECT_EQ(page.anchors, (std::vector<std::string>{"b.html", "mailto:a@b"}));
    EXPECT_EQ(page.bodyText.find("var x"), std::string::npos);
    // Empty, cut-off and binary input and a long row of "<" must all come back from the parser
    // without yielding a link. The explicit length keeps the bytes after the leading zero.
    for (const std::string& broken : {std::string(), std::string("<"), std::string("<title>open"),
                                      std::string("\x00\xff\xfe<a href=", 9), std::string(10000, '<')}) {
        auto p = platform::HTMLPage::parse(broken);
        EXPECT_TRUE(p.anchors.empty());
    }
}

// The lists asked, types and userStarted grow together, one entry per question, so their last
// entries describe the same navigation.
struct Recorder : platform::UIWebViewDelegate {
    bool shouldStartLoadWithRequest(UIWebView* w, const std::string& url, UIWebViewNavigationType type) override {
        asked.push_back(url);
        types.push_back(type);
        userStarted.push_back(w->navigationIsUserStarted());
        // A test that must judge by address sets allowURL, which then outranks the plain flag.
        return allowURL ? allowURL(url) : allow;
    }
    void webViewDidStartLoad(UIWebView*) override { events.push_back("start"); }
    void webViewDidFinishLoad(UIWebView* w) override { events.push_back("finish " + w->currentURL()); }
    void didFailLoadWithError(UIWebView*, const WebError& e) override {
        events.push_back("fail " + std::to_string(e.code));
        error = e;
    }
    std::vector<std::string> asked;
    std::vector<UIWebViewNavigationType> types;
    std::vector<bool> userStarted;
    std::vector<std::string> events;
    WebError error;
    bool allow = true;
    std::function<bool(const std::string&)> allowURL;
};

class WebViewTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // The two pages link to each other by relative address, so the same files work over HTTP
        // and as local files.
        writeFile(site.path() / "index.html",
                  "<html><head><title>Index Page</title><link rel=apple-touch-icon href='/icon.png'></head>"
                  "<body><a href='sub/second.html'>second</a></body></html>");
        std::filesystem::create_directories(site.path() / "sub");
        writeFile(site.path() / "sub" / "second.html", "<title>Second</title><a href='../index.html'>back</a>");
        view = std::make_shared<UIWebView>(platform::Rect{0, 0, 320, 480});
        view->setDelegate(&rec);
    }
    // The count runs from the last time the events were cleared. A load reports two events, its
    // start and its end, so a third load in a row waits for 6. Waiting for the view to stop
    // loading as well keeps the next step from cutting into this one.
    bool waitEvents(std::size_t n) {
        return waitUntil([&] { return rec.events.size() >= n && !view->isLoading(); }, 20);
    }
    ScratchDir site{"site"};
    Recorder rec;
    // Declared after the recorder, so the view is destroyed first and its delegate outlives it.
    std::shared_ptr<UIWebView> view;
};

TEST_F(WebViewTest, LoadsPagesFromAnHttpServerWithHistoryAndScripts) {
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    view->loadRequest(server.url("/index.html"));
    EXPECT_TRUE(rec.events.empty());  // reports come later, on the main loop
    ASSERT_TRUE(waitEvents(2));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"start", "finish " + server.url("/index.html")}));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title;"), "Index Page");
    // The touch icon is the page scripts' answer: nothing before they are installed.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("skylarkAppleIcon();"), "");
    view->stringByEvaluatingJavaScriptFromString("function skylarkAppleIcon() { return ''; }");
    // The function just defined returns an empty string, yet the icon's full address comes back:
    // the view notices the definition and answers from the page itself.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("skylarkAppleIcon();"), server.url("/icon.png"));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("scrollTo(0, document.body.offsetHeight*0.5)"), "");

    // The link is named as the page writes it, while the delegate sees it resolved against the
    // page's address.
    ASSERT_TRUE(view->clickLink("sub/second.html"));
    ASSERT_TRUE(waitEvents(4));
    EXPECT_EQ(rec.asked.back(), server.url("/sub/second.html"));
    EXPECT_EQ(rec.types.back(), UIWebViewNavigationType::LinkClicked);
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "Second");
    EXPECT_TRUE(view->canGoBack());

    view->goBack();
    ASSERT_TRUE(waitEvents(6));
    EXPECT_EQ(rec.types.back(), UIWebViewNavigationType::BackForward);
    EXPECT_EQ(view->currentURL(), server.url("/index.html"));
    // Going back from the second page to the first leaves a page ahead and none behind.
    EXPECT_TRUE(view->canGoForward());
    EXPECT_FALSE(view->canGoBack());

    // A page from the network never opens a local file, whatever the link says.
    std::size_t askedBefore = rec.asked.size();
    EXPECT_FALSE(view->clickLink("file:///etc/passwd"));
    // The file link is dropped before the delegate is asked, so even a delegate that allows
    // everything cannot let it through.
    EXPECT_EQ(rec.asked.size(), askedBefore);

    // A refused navigation loads nothing.
    rec.allow = false;
    view->clickLink("sub/second.html");
    // Events arrive on the main loop, so it is run once more to let a wrong report show up. The
    // count stays at 6: a refusal brings not even a start.
    pumpMain();
    EXPECT_EQ(rec.events.size(), 6u);
    EXPECT_EQ(view->currentURL(), server.url("/index.html"));
}

TEST_F(WebViewTest, ReportsFailuresWithThePlatformsDescription) {
    struct Case {
        std::string url;
        int code;
    };
    // One case for each way to fail: a port with no listener, a space in the address, no scheme,
    // an unknown scheme and a missing file. Even an address that cannot be loaded reports a start
    // before its failure.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/", WebError::kCannotConnectToHost},
        {"http://h/a b", WebError::kBadURL},
        {"no address", WebError::kBadURL},
        {"gopher://example/", WebError::kUnsupportedURL},
        {platform::fileAddressOfPath((site.path() / "missing.html").string()), WebError::kFileDoesNotExist},
    };
    for (const Case& c : cases) {
        // waitEvents counts from an empty list, so without this the events of the previous case
        // would satisfy it at once.
        rec.events.clear();
        view->loadRequest(c.url);
        ASSERT_TRUE(waitEvents(2)) << c.url;
        EXPECT_EQ(rec.events, (std::vector<std::string>{"start", "fail " + std::to_string(c.code)})) << c.url;
        EXPECT_FALSE(rec.error.localizedDescription.empty());
    }
    EXPECT_EQ(WebError::make(WebError::kCannotConnectToHost, "").localizedDescription, "Could not connect to the server.");
}

TEST_F(WebViewTest, LocalFilesFollowRelativeLinksAndHtmlTextHasNoBase) {
    view->loadRequest(platform::fileAddressOfPath((site.path() / "index.html").string()));
    ASSERT_TRUE(waitEvents(2));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "Index Page");
    ASSERT_TRUE(view->clickLink("sub/second.html"));
    ASSERT_TRUE(waitEvents(4));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "Second");

    view->loadHTMLString("<title>Inline</title><p>text</p>");
    ASSERT_TRUE(waitEvents(6));
    EXPECT_EQ(view->currentURL(), "about:blank");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "Inline");
    // The text given directly becomes the newest entry in the history: nothing lies ahead of it,
    // and going back returns to the second page.
    EXPECT_FALSE(view->canGoForward());
    view->goBack();
    ASSERT_TRUE(waitEvents(8));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "Second");
}

TEST_F(WebViewTest, ANewerLoadSilencesTheOlderAndAnEndedViewReportsNothing) {
    PythonHttpServer server(site.path());
    ASSERT_TRUE(server.started());
    view->loadRequest(server.url("/index.html"));
    // This replaces the first load before the main loop has run, so the older one must not report
    // even its start.
    view->loadHTMLString("<title>Later</title>");
    ASSERT_TRUE(waitEvents(2));
    // The condition never holds, so this simply runs the main loop for half a second, long enough
    // for a stray report to be caught.
    waitUntil([] { return false; }, 0.5);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"start", "finish about:blank"}));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "Later");

    rec.events.clear();
    view->loadRequest(server.url("/index.html"));
    // The view goes away while its load is still under way; the recorder is still alive and would
    // note any late event.
    view.reset();
    waitUntil([] { return false; }, 0.5);
    EXPECT_TRUE(rec.events.empty());
}


TEST_F(WebViewTest, EveryNavigationIsMarkedUserOrPageStarted) {
    using T = UIWebViewNavigationType;
    std::string index = platform::fileAddressOfPath((site.path() / "index.html").string());
    std::string second = platform::fileAddressOfPath((site.path() / "sub" / "second.html").string());
    struct Step {
        std::string name;
        std::function<void()> act;
        std::string asked;
        T type;
        bool user;
    };
    // The steps build on each other and must keep their order: the click leads from the index to
    // the second page, the reload stays there, going back returns to the index, and the script
    // leaves it again. Only the script's navigation counts as started by the page.
    const std::vector<Step> steps = {
        {"load", [&] { view->loadRequest(index); }, index, T::Other, true},
        {"click", [&] { view->clickLinkNumber(1); }, second, T::LinkClicked, true},
        {"reload", [&] { view->reload(); }, second, T::Reload, true},
        {"back", [&] { view->goBack(); }, index, T::BackForward, true},
        {"page script", [&] { view->pageNavigates("sub/second.html"); }, second, T::Other, false},
    };
    for (const Step& step : steps) {
        // The events are not cleared between steps, so each step waits for two more than there
        // were before it.
        std::size_t before = rec.events.size();
        step.act();
        ASSERT_TRUE(waitEvents(before + 2)) << step.name;
        EXPECT_EQ(rec.asked.back(), step.asked) << step.name;
        EXPECT_EQ(rec.types.back(), step.type) << step.name;
        EXPECT_EQ(rec.userStarted.back(), step.user) << step.name;
    }
    // The second page is showing and has a single link. Numbers start at 1, so both 0 and 2 are
    // out of range.
    EXPECT_FALSE(view->clickLinkNumber(0));
    EXPECT_FALSE(view->clickLinkNumber(2));
}

TEST_F(WebViewTest, PageScriptsReportLongTouchesAndTheExactTouchIcon) {
    // Neither icon link has a rel of exactly "apple-touch-icon": one lists two words and the other
    // has a longer name. The page parser would accept the first, but the page script must not.
    writeFile(site.path() / "p.html",
              "<html><head><title>P</title><link rel='Apple-Touch-Icon icon' href='/a.png'>"
              "<link rel='apple-touch-icon-precomposed' href='/b.png'></head><body>"
              "<a href='sub/second.html'>Second <b>page</b></a><img src='pic.png'></body></html>");
    std::string page = platform::fileAddressOfPath((site.path() / "p.html").string());
    view->loadRequest(page);
    ASSERT_TRUE(waitEvents(2));
    // Nothing reports before the scripts are in the page.
    EXPECT_FALSE(view->longPressLink(1));
    // The bodies are empty, since the view goes by the definitions and supplies the behaviour
    // itself.
    view->stringByEvaluatingJavaScriptFromString("function skylarkAppleIcon() {}\nfunction skylarkHrefForPt() {}");
    EXPECT_TRUE(view->pageScriptsInstalled());
    // Only a rel of exactly "apple-touch-icon" names the icon.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("skylarkAppleIcon();"), "");
    // A link's label is its text without the inner tags, and its address is already resolved.
    EXPECT_EQ(view->numberedLinks(), (std::vector<std::pair<std::string, std::string>>{
                                         {"Second page", platform::fileAddressOfPath((site.path() / "sub/second.html").string())}}));

    rec.allow = false;  // as the browser does: the report is refused, the page stays
    ASSERT_TRUE(view->longPressLink(1));
    // A long touch reaches the delegate as a request for a "longtap" address, with "href=" for a
    // link and "src=" for an image. It counts as started by the page, because a script sends it.
    EXPECT_EQ(rec.asked.back(), "longtap://href=" + platform::fileAddressOfPath((site.path() / "sub/second.html").string()));
    EXPECT_FALSE(rec.userStarted.back());
    ASSERT_TRUE(view->longPressImage(1));
    EXPECT_EQ(rec.asked.back(), "longtap://src=" + platform::fileAddressOfPath((site.path() / "pic.png").string()));
    // The page has one image, so the second does not exist.
    EXPECT_FALSE(view->longPressImage(2));

    view->stringByEvaluatingJavaScriptFromString("scrollTo(0, document.body.offsetHeight*0.250000)");
    ASSERT_TRUE(view->lastScrollFraction().has_value());
    // The view keeps the factor from the scroll script, 0.250000 here, and not a position in
    // pixels.
    EXPECT_DOUBLE_EQ(*view->lastScrollFraction(), 0.25);

    // A new page comes without the scripts.
    rec.allow = true;
    view->reload();
    ASSERT_TRUE(waitEvents(4));
    EXPECT_FALSE(view->pageScriptsInstalled());
    EXPECT_FALSE(view->lastScrollFraction().has_value());
}

// Runs the same view against servers that the test does not start itself; their ports and folders
// come from the peer settings.
class WebViewPeer : public WebViewTest {
protected:
    std::string nginx(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(requirePeerPort("NGINX_PORT")) + path;
    }
    void SetUp() override {
        WebViewTest::SetUp();
        // The folder lies under the server's root, so its files are reached as "/webview/...".
        root = std::filesystem::path(requirePeerSetting("NGINX_ROOT")) / "webview";
        std::filesystem::create_directories(root);
        // Tests of this fixture run at once: a rewrite would empty the page under another's load.
        const std::string page = "<title>Served</title><a href='/redirect/webview/index.html'>again</a>";
        if (readFile(root / "index.html") != page) writeFile(root / "index.html", page);
        std::filesystem::permissions(root, std::filesystem::perms::all);
        // Read permission is added to what the file already has, so that a server running under
        // another account can open it.
        std::filesystem::permissions(root / "index.html", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::group_read |
                                                               std::filesystem::perms::others_read,
                                     std::filesystem::perm_options::add);
    }
    std::filesystem::path root;
};

TEST_F(WebViewPeer, RedirectsGoPastTheDelegateOneHopAtATime) {
    using T = UIWebViewNavigationType;
    // The server strips one "/redirect" per hop, so two of them give three addresses and three
    // questions, but a single start and finish. Only the first request is the user's; the hops
    // count as started by the page.
    view->loadRequest(nginx("/redirect/redirect/webview/index.html"));
    ASSERT_TRUE(waitEvents(2));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"start", "finish " + nginx("/webview/index.html")}));
    EXPECT_EQ(rec.asked, (std::vector<std::string>{nginx("/redirect/redirect/webview/index.html"),
                                                   nginx("/redirect/webview/index.html"), nginx("/webview/index.html")}));
    EXPECT_EQ(rec.types, (std::vector<T>{T::Other, T::Other, T::Other}));
    EXPECT_EQ(rec.userStarted, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title;"), "Served");

    // A refused hop ends the load with a failure; the shown page stays.
    rec.events.clear();
    // Allows the link, whose address contains "/redirect/", and refuses "/webview/index.html", to
    // which it leads. The refusal thus falls on the hop and not on the click.
    rec.allowURL = [](const std::string& url) { return url.find("/redirect/") != std::string::npos; };
    ASSERT_TRUE(view->clickLinkNumber(1));
    ASSERT_TRUE(waitEvents(2));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"start", "fail 102"}));
    EXPECT_EQ(view->currentURL(), nginx("/webview/index.html"));

    // A 404 is a page like any other.
    rec.events.clear();
    // Without the function the recorder falls back to its plain flag, which is still true.
    rec.allowURL = nullptr;
    view->loadRequest(nginx("/webview/missing.html"));
    ASSERT_TRUE(waitEvents(2));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"start", "finish " + nginx("/webview/missing.html")}));
}

TEST_F(WebViewPeer, FtpAddressesLoadOnlyWhenTheOwnerAllowsThem) {
    std::string user = requirePeerSetting("PEER_USER"), password = requirePeerSetting("PEER_PASSWORD");
    std::filesystem::path home = requirePeerSetting("PEER_HOME");
    std::filesystem::create_directories(home / "webview-ftp");
    writeFile(home / "webview-ftp" / "listed.txt", "x");
    std::string url = "ftp://" + user + ":" + password + "@127.0.0.1:" +
                      std::to_string(requirePeerPort("VSFTPD_PLAIN_PORT")) + "/webview-ftp/";
    view->loadRequest(url);
    ASSERT_TRUE(waitEvents(2));
    // FTP is off until the owner turns it on, so the address fails like one with an unknown
    // scheme, even though the server is there.
    EXPECT_EQ(rec.events.back(), "fail " + std::to_string(WebError::kUnsupportedURL));

    rec.events.clear();
    // The same address now loads, and the folder's listing becomes a page with a link for its
    // file.
    view->setAllowsFTP(true);
    view->loadRequest(url);
    ASSERT_TRUE(waitEvents(2));
    ASSERT_EQ(rec.events.back(), "finish " + url);
    // Stops the test here if the listing is empty, since the next lines read the first link.
    ASSERT_EQ(view->numberedLinks().size(), 1u);
    EXPECT_EQ(view->numberedLinks()[0].first, "listed.txt");
    EXPECT_EQ(view->numberedLinks()[0].second, url + "listed.txt");
}

}  // namespace
}  // namespace tw::test
