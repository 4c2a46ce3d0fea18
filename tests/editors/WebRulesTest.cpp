#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "_SharedCode/SettingsKeys.h"
#include "editors/SkylarkWebBrowserView.h"
#include "editors/WebAddressing.h"
#include "editors/WebDownloadTarget.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "protocols/ftp/FTPConnectionSupport.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

class WebRulesTest : public test::SandboxTest {};

TEST_F(WebRulesTest, TypedTextBecomesAnAddressOrASearch) {
    struct Case {
        std::string typed;
        std::string address;
        bool search;
    };
    const std::vector<Case> cases = {
        {"ftp.example", "http://ftp.example", false},
        {"ftp://ftp.example/pub/", "ftp://ftp.example/pub/", false},
        {"HTTP://Upper.Example/x", "HTTP://Upper.Example/x", false},
        {"hTTps://mixed.example", "hTTps://mixed.example", false},
        {"example.com/a", "http://example.com/a", false},
        {"nodot", "https://www.search-one.example/search?q=nodot", true},
        {"two words.com", "https://www.search-one.example/search?q=two%20words.com", true},
        {"", "https://www.search-one.example/search?q=", true},
        {" ", "https://www.search-one.example/search?q=%20", true},
    };
    for (const Case& c : cases) {
        TypedAddress t = addressForTypedText(c.typed, 0);
        EXPECT_EQ(t.address, c.address) << c.typed;
        EXPECT_EQ(t.isSearch, c.search) << c.typed;
    }
}

TEST_F(WebRulesTest, SearchProviderPicksTheServiceOverHttps) {
    auto& store = platform::UserDefaults::standard();
    struct Case {
        std::optional<std::string> stored;
        std::string address;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "https://www.search-one.example/search?q=w"},
        {"0", "https://www.search-one.example/search?q=w"},
        {"1", "https://www.search-two.example/search?q=w"},
        {"2", "https://search.search-three.example/search?p=w"},
        {"7", "https://search.search-three.example/search?p=w"},
        {"-1", "https://search.search-three.example/search?p=w"},
    };
    for (const Case& c : cases) {
        if (c.stored) store.setObject(*c.stored, kSearchProviderKey);
        else store.removeObjectForKey(kSearchProviderKey);
        EXPECT_EQ(addressForTypedText("w", store.integerForKey(kSearchProviderKey)).address, c.address)
            << (c.stored ? *c.stored : "absent");
    }
    // The hosts are settings: tests and deployments point them elsewhere.
    store.setObject("127.0.0.1:8443", composedSettingsKey(kWebSearchHostFormatKey, {"1"}));
    EXPECT_EQ(searchAddress("w", 1), "https://127.0.0.1:8443/search?q=w");
}

TEST_F(WebRulesTest, SearchTermsComeBackWholeThroughPythonsQueryParser) {
    for (const std::string& terms : {std::string("c++"), std::string("a&b=c"), std::string("naïve café"),
                                     std::string("50% #1 ?x")}) {
        std::string address = searchAddress(terms, 0);
        std::string decoded = test::commandOutput(
            "python3 -c 'import sys, urllib.parse; "
            "sys.stdout.write(urllib.parse.parse_qs(urllib.parse.urlsplit(sys.argv[1]).query)[\"q\"][0])' '" +
            address + "'");
        EXPECT_EQ(decoded, terms) << address;
    }
}

TEST_F(WebRulesTest, ACallersAddressKeepsItsEscapesAndEscapesTheRestAsUtf8) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://h.example/a%20b.html", "http://h.example/a%20b.html"},
        {"h.example/caf\xC3\xA9 menu", "http://h.example/caf%C3%A9%20menu"},
        {"HTTPS://h.example/\xE6\x97\xA5", "HTTPS://h.example/%E6%97%A5"},
        {"ftp.example/x", "http://ftp.example/x"},
    };
    for (const auto& [given, loaded] : cases) EXPECT_EQ(addressForOpenURL(given), loaded) << given;
}

TEST_F(WebRulesTest, ShownAndStoredAddressesLoseTheLogin) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://user:pass@h.example/a", "http://h.example/a"},
        {"ftp://u@h.example:2121/pub/", "ftp://h.example:2121/pub/"},
        {"http://h.example/a?mail=x@y.example", "http://h.example/a?mail=x@y.example"},
        {"http://h.example/p@th", "http://h.example/p@th"},
        {"https://u:p@[::1]:8080/", "https://[::1]:8080/"},
        {"example.com/a", "example.com/a"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(withoutUserInfo(in), out) << in;
    EXPECT_EQ(textAfterLastHttp("http://a.example/?u=http://c.d"), "c.d");
    EXPECT_EQ(textAfterLastHttp("HTTP://a.example/x"), "a.example/x");
    EXPECT_EQ(textAfterLastHttp("https://a.example/x"), "https://a.example/x");
}

TEST_F(WebRulesTest, DownloadTargetsStayInsideDocumentsWhateverTheAddressSays) {
    const fs::path docs = platform::Sandbox::documents();
    struct Case {
        int choice;
        std::string url;
        std::optional<std::string> expected;  // relative to Documents
    };
    const std::vector<Case> cases = {
        {2, "http://h.example/dir/file.zip", "Files/zip/file.zip"},
        {1, "http://h.example:8080/file.zip", "Files/h.example/file.zip"},
        {3, "http://h.example/a/B.TXT", "Files/h.example/txt/B.TXT"},
        {5, "http://h.example/file.zip", "Files/file.zip"},
        {9, "http://h.example/file.zip", "Files/file.zip"},
        // an encoded ".." never climbs
        {2, "http://h.example/%2e%2e", "Files/download/download"},
        {1, "http://h.example/a/%2E%2E%2F%2E%2E%2Fescape.txt", "Files/h.example/.._.._escape.txt"},
        // no last segment
        {2, "http://h.example/dir/", "Files/download/download"},
        {9, "http://h.example", "Files/download"},
        // a host of ".."
        {1, "http://../x.bin", "Files/download/x.bin"},
        {3, "http://../x.bin", "Files/download/bin/x.bin"},
        // a type that would hold "/" once decoded
        {2, "http://h.example/a.b%2F..%2F..%2Fc", "Files/_c/a.b_.._.._c"},
        // control characters and NUL go
        {2, "http://h.example/a%00b%0A.txt", "Files/txt/ab.txt"},
    };
    for (const Case& c : cases) {
        auto path = webDownloadPath(c.choice, docs, c.url, std::nullopt);
        ASSERT_EQ(path.has_value(), c.expected.has_value()) << c.url;
        if (!path) continue;
        EXPECT_EQ(path->lexically_relative(docs).string(), *c.expected) << c.url;
        EXPECT_TRUE(fs::is_directory(path->parent_path())) << c.url;
    }
    // The current Saved Files folder is the place for choice 0; none shown yet means Files.
    EXPECT_EQ(webDownloadPath(0, docs, "http://h.example/f.zip", std::nullopt)->lexically_relative(docs).string(),
              "Files/f.zip");
    EXPECT_EQ(webDownloadPath(0, docs, "http://h.example/f.zip", "Files/Mine")->lexically_relative(docs).string(),
              "Files/Mine/f.zip");
    EXPECT_FALSE(webDownloadPath(0, docs, "http://h.example/f.zip", "../../etc").has_value());
    // A folder whose name a file holds: the place all the same, for the job to fail and tell; a
    // folder that is a link leading out: none.
    test::writeFile(docs / "Files" / "taken.example", "mine");
    EXPECT_EQ(webDownloadPath(1, docs, "http://taken.example/f.zip", std::nullopt)->lexically_relative(docs).string(),
              "Files/taken.example/f.zip");
    EXPECT_EQ(test::readFile(docs / "Files" / "taken.example"), "mine");
    test::ScratchDir outside("outside");
    fs::create_directory_symlink(outside.path(), docs / "Files" / "out.example");
    EXPECT_FALSE(webDownloadPath(1, docs, "http://out.example/f.zip", std::nullopt).has_value());
    EXPECT_FALSE(webDownloadPath(3, docs, "http://out.example/f.zip", std::nullopt).has_value());
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(WebRulesTest, LongTapReportsAndMenuTitles) {
    struct Case {
        std::string url, address, label;
    };
    const std::vector<Case> cases = {
        {"longtap://href=http://a.example/x?y=1", "http://a.example/x?y=1", "Address: "},
        {"longtap://src=http://a.example/i.png", "http://a.example/i.png", "Image: "},
        {"longtap://undefined", "", ""},
        {"longtap://", "", ""},
        {"longtap:/", "", ""},
        {"longtap://href=", "", "Address: "},
    };
    for (const Case& c : cases) {
        LongTapReport r = LongTapReport::parse(c.url);
        EXPECT_EQ(r.address, c.address) << c.url;
        EXPECT_EQ(r.label, c.label) << c.url;
    }
    std::string seventyNine(79, 'a'), eighty(80, 'b');
    EXPECT_EQ(longPressMenuTitle({seventyNine, "Address: "}), "Address: " + seventyNine);
    EXPECT_EQ(longPressMenuTitle({eighty, "Address: "}), "Address: " + eighty + "\xE2\x80\xA6");
    EXPECT_EQ(longPressMenuTitle({eighty + "c", "Image: "}), "Image: " + eighty + "\xE2\x80\xA6");
}

TEST_F(WebRulesTest, TabTitlesCountCharacters) {
    EXPECT_EQ(SkylarkWebBrowserView::tabTitle("Thirteen char"), "Thirteen char");
    EXPECT_EQ(SkylarkWebBrowserView::tabTitle("Fourteen chars"), "Fourteen cha\xE2\x80\xA6");
    EXPECT_EQ(SkylarkWebBrowserView::tabTitle("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                                              "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"),
              "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_EQ(SkylarkWebBrowserView::tabTitle(""), "");
}

TEST_F(WebRulesTest, FtpLinksKeepHostPortAndPath) {
    struct Case {
        std::string url, server, user, password, host;
        int port;
    };
    const std::vector<Case> cases = {
        {"ftp://user:pa%40ss@127.0.0.1:2121/pub/", "127.0.0.1:2121/pub/", "user", "pa@ss", "127.0.0.1", 2121},
        {"ftp://ftp.example/pub/a", "ftp.example/pub/a", "", "", "ftp.example", 21},
        {"http://ftp.example:8021/", "ftp.example:8021/", "", "", "ftp.example", 8021},
        {"ftp://u@[::1]:2121/x/", "[::1]:2121/x/", "u", "", "::1", 2121},
        {"ftp://[2001:db8::1]/", "[2001:db8::1]/", "", "", "2001:db8::1", 21},
    };
    for (const Case& c : cases) {
        FTPLinkTarget t = FTPLinkTarget::parse(c.url);
        EXPECT_EQ(t.serverAddress, c.server) << c.url;
        EXPECT_EQ(t.user, c.user) << c.url;
        EXPECT_EQ(t.password, c.password) << c.url;
        // and the engine reads back the host and port the link named
        FTPServerAddress split = splitServerAddress(t.serverAddress);
        EXPECT_EQ(split.host, c.host) << c.url;
        EXPECT_EQ(split.port, c.port) << c.url;
    }
}

}  // namespace
}  // namespace tw
