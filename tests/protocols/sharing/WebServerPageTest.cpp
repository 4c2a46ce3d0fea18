/*
 * Checks the functions that build the web server's HTML rows, filled templates, reply headers and
 * log lines, all as plain strings. The time, the cookie and the device name are passed in, so the
 * tests need no server or files and can compare whole results. Much of it concerns text from
 * outside, which needs a different escaping in a link, a page, a header and a log line.
 */
#include <gtest/gtest.h>

#include "protocols/sharing/WebServerPage.h"

namespace tw {
namespace {

using namespace std::chrono;

// A Monday, 15:04:05 UTC. A fixed time lets the expected headers and log lines be written out in
// full.
const system_clock::time_point kNow = sys_days{2026y / 12 / 14} + 15h + 4min + 5s;

TEST(WebServerPage, Rows) {
    // The folder row gets its own picture though no icon is given, and a link with a closing
    // slash, on which the relative links of the opened page depend.
    EXPECT_EQ(webpage::rowHTML({"My Docs", true, "", ""}),
              "<tr class='stdrow1'><td class='view'><a href='My%20Docs/'><img src='/3-folder.png' width=32 height=24 "
              "/></a></td><td class='desc'><a href='My%20Docs/'>My Docs</a></td><td class='size'></td></tr>\r\n");
    // The same name is escaped in two ways: percent-encoded in the link, where & becomes %26, and
    // as entities in the label. The single quote has to go from the link, since the attribute is
    // itself in single quotes.
    EXPECT_EQ(webpage::rowHTML({"Tom & Jerry's <b>.txt", false, "3-doc-txt.png", "1.5 KB"}),
              "<tr class='stdrow1'><td class='view'><a href='Tom%20%26%20Jerry%27s%20%3Cb%3E.txt'><img "
              "src='/3-doc-txt.png' width=24 height=32 hspace=4 /></a></td><td class='desc'><a "
              "href='Tom%20%26%20Jerry%27s%20%3Cb%3E.txt'>Tom &amp; Jerry&#39;s &lt;b&gt;.txt</a></td><td "
              "class='size'>1.5 KB</td></tr>\r\n");
    // A name that looks like a scheme or a query stays a relative name.
    std::string row = webpage::rowHTML({"javascript:alert(1)?x#y", false, "3-doc-blank.png", ""});
    EXPECT_NE(row.find("href='javascript%3Aalert%281%29%3Fx%23y'"), std::string::npos);
}

TEST(WebServerPage, Placeholders) {
    const char* tpl = "<title>**TITLE**</title>**APPNAME**|**APPURL**|**IPHONENAME**|**PATH**|**UP**|**OTHER**";
    // At the root there is no folder above, so the UP placeholder gives a blank picture instead of
    // a link. The unknown placeholder OTHER stays as it is.
    EXPECT_EQ(webpage::replacePlaceholders(tpl, "/", "Ann's <Phone>"),
              "<title>Tidewater PRO</title>Tidewater PRO|tidewater|Ann&#39;s &lt;Phone&gt;|/|<img src='/blank.png' "
              "width=24 height=24 />|**OTHER**");
    // Replaced text is not scanned again: a device named "**PATH**" stays that.
    EXPECT_EQ(webpage::replacePlaceholders("**IPHONENAME** **UP**", "/a b/<x>/", "**PATH**"),
              "**PATH** <a href='..'><img src='/left-arrow24.png' width=24 height=24 /></a>");
    EXPECT_EQ(webpage::replacePlaceholders("**PATH**", "/a&b/", ""), "/a&amp;b/");
}

TEST(WebServerPage, LayoutChoiceAndCookie) {
    struct Case {
        const char* agent;
        const char* cookie;
        const char* query;
        bool desktopHeader;
        bool simple;
        const char* setCookie;
    };
    // The rows fix the precedence: a yes or no in the query beats the cookie, the cookie beats the
    // browser's name, and without the desktop header the layout is simple. In the sixth row the
    // cookie says yes and the query no, so the desktop layout is used and the new choice becomes
    // the cookie.
    const Case cases[] = {
        {"User-Agent: Mozilla/5.0 (X11; Linux)\r\n", "", "", true, false, ""},
        {"User-Agent: Mozilla/5.0 (CPU iPhone OS 4_2 like Mac OS X)\r\n", "", "", true, true, ""},
        {"User-Agent: Mozilla/5.0 (X11; Linux)\r\n", "", "", false, true, ""},
        {"User-Agent: Mozilla/5.0 (X11; Linux)\r\n", "", "simple=yes", true, true, "simple=yes"},
        {"User-Agent: Mozilla/5.0 (X11; Linux)\r\n", "Cookie: simple=yes\r\n", "", true, true, ""},
        {"User-Agent: Mozilla/5.0 (X11; Linux)\r\n", "Cookie: simple=yes\r\n", "simple=no", true, false, "simple=no"},
        {"User-Agent: iPhone OS\r\n", "Cookie: simple=no\r\n", "", true, false, ""},
        // Any other query clears the cookie for this request and sets none.
        {"User-Agent: Mozilla/5.0 (X11; Linux)\r\n", "Cookie: simple=yes\r\n", "x=1", true, false, ""},
        {"", "", "a=1\r\nSet-Cookie: evil=1", true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.agent) + c.cookie + c.query);
        EXPECT_EQ(webpage::useSimpleLayout(c.agent, c.cookie, c.query, c.desktopHeader), c.simple);
        // No cookie and an empty one count alike here. The row whose query holds a line break must
        // give none, or the query could add a header line of its own.
        EXPECT_EQ(webpage::layoutCookie(c.query).value_or(""), c.setCookie);
    }
}

TEST(WebServerPage, ReplyHeaders) {
    // The realm is a quoted string, so quotes and backslashes in the device name get a backslash,
    // and its line break is dropped so that it cannot end the header early.
    EXPECT_EQ(webpage::htmlReplyHeader(401, 15, "Ann \"the\" \\ Phone\r\n", std::nullopt, kNow),
              "HTTP/1.0 401 Unauthorized\r\nDate: Mon, 14 Dec 2026 15:04:05 GMT\r\nServer: TidewaterPRO/3.2.1\r\n"
              "Content-Type: text/html\r\nContent-Length: 15\r\nConnection: close\r\n"
              "WWW-Authenticate: Basic Realm=\"Ann \\\"the\\\" \\\\ Phone\"\r\n\r\n");
    EXPECT_EQ(webpage::htmlReplyHeader(200, 3, "x", std::string("simple=yes"), kNow),
              "HTTP/1.0 200 OK\r\nDate: Mon, 14 Dec 2026 15:04:05 GMT\r\nServer: TidewaterPRO/3.2.1\r\n"
              "Content-Type: text/html\r\nContent-Length: 3\r\nConnection: close\r\nSet-Cookie: simple=yes; path=/;\r\n\r\n");
    // Expires is the passed time plus the 3600 seconds of max-age, so 15:04:05 becomes 16:04:05.
    // The length is 5 GiB, which does not fit in 32 bits.
    EXPECT_EQ(webpage::fileReplyHeader(404, 5368709120LL, "text/html", kNow - hours(24), std::string("simple=no"), kNow),
              "HTTP/1.0 404 OK\r\nDate: Mon, 14 Dec 2026 15:04:05 GMT\r\nServer: TidewaterPRO/3.2.1\r\n"
              "Last-Modified: Sun, 13 Dec 2026 15:04:05 GMT\r\nContent-Type: text/html\r\nContent-Length: 5368709120\r\n"
              "Connection: close\r\nCache-Control: max-age=3600\r\nExpires: Mon, 14 Dec 2026 16:04:05\r\n"
              "Set-Cookie: simple=no\r\n\r\n");
    const std::pair<int, const char*> reasons[] = {{200, "OK"}, {404, "Not Found"}, {401, "Unauthorized"},
                                                   {411, "Length Required"}, {501, "Not Implemented"}};
    for (const auto& [code, reason] : reasons) EXPECT_EQ(webpage::reasonPhrase(code), reason);
}

TEST(WebServerPage, LogLine) {
    // Blanks before the request and its line end are trimmed, while the %20 stays as sent.
    EXPECT_EQ(webpage::logLine("127.0.0.1", "  GET /a%20b HTTP/1.1\r\n", 200, 5368709120LL, kNow),
              "127.0.0.1 - - [14/Dec/2026:15:04:05 -0000] \"GET /a%20b HTTP/1.1\" 200 5368709120\r\n");
    EXPECT_EQ(webpage::logLine("", "GET /x HTTP/1.0", 404, 14, kNow),
              " - - [14/Dec/2026:15:04:05 -0000] \"GET /x HTTP/1.0\" 404 14\r\n");
    // Control bytes and quotes are written as \x and two hex digits, so a request can neither
    // start a new log line nor close the quoted field and supply its own status.
    EXPECT_EQ(webpage::logLine("10.0.0.2", "GET /a\rb\" 200 1\x1b[31m HTTP/1.0\r\n", 404, 0, kNow),
              "10.0.0.2 - - [14/Dec/2026:15:04:05 -0000] \"GET /a\\x0db\\x22 200 1\\x1b[31m HTTP/1.0\" 404 0\r\n");
}

}  // namespace
}  // namespace tw
