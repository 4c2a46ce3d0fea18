#include <gtest/gtest.h>

#include "protocols/sharing/HTTPBasicAuth.h"
#include "protocols/sharing/HTTPRequestParser.h"

namespace tw {
namespace {

using Status = HTTPRequestParser::Status;

struct HeaderCase {
    const char* raw;
    Status status;
    const char* operation;
    const char* object;
    const char* cgi;
    int64_t contentLength;  // -1: none
    const char* boundary;
};

const HeaderCase kHeaders[] = {
    {"GET / HTTP/1.0\r\n\r\n", Status::Complete, "GET", "/", "", -1, ""},
    {"GET /a%20b/c%26d.txt HTTP/1.1\r\nHost: x\r\n\r\n", Status::Complete, "GET", "/a b/c&d.txt", "", -1, ""},
    // The query is split before decoding: an escaped "?" belongs to the name.
    {"GET /what%3F.txt?simple=yes?x HTTP/1.0\r\n\r\n", Status::Complete, "GET", "/what?.txt", "simple=yes", -1, ""},
    {"GET /bad%zz%4 HTTP/1.0\r\n\r\n", Status::Complete, "GET", "/bad%zz%4", "", -1, ""},
    {"\r\nHEAD /x HTTP/1.0\n\n", Status::Complete, "HEAD", "/x", "", -1, ""},
    {"POST /up/ HTTP/1.1\r\ncontent-length: 5368709120\r\nContent-Type: multipart/form-data; boundary=----abc\r\n\r\n",
     Status::Complete, "POST", "/up/", "", 5368709120LL, "------abc"},
    {"POST / HTTP/1.1\r\nContent-Length: 10\r\nContent-Type: multipart/form-data; boundary=\"q b\"; charset=x\r\n\r\n",
     Status::Complete, "POST", "/", "", 10, "--q b"},
    {"POST / HTTP/1.1\r\nContent-Length: -3\r\n\r\n", Status::Malformed, "POST", "/", "", -1, ""},
    {"POST / HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", Status::Malformed, "POST", "/", "", -1, ""},
    {"POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n", Status::Malformed, "POST", "/", "", 4, ""},
    {"GARBAGE\r\n\r\n", Status::Malformed, "", "", "", -1, ""},
    {"GET / HTTP/1.0\r\nHost: x\r\n", Status::NeedMore, "GET", "/", "", -1, ""},
};

TEST(HTTPRequestParser, HeaderTable) {
    for (const auto& c : kHeaders) {
        SCOPED_TRACE(c.raw);
        // Fed whole and byte by byte: the result must not depend on how reads split the header.
        for (bool bytewise : {false, true}) {
            HTTPRequestParser parser;
            std::string data, raw = c.raw;
            Status s = Status::NeedMore;
            if (bytewise) {
                for (char ch : raw) {
                    if (s != Status::NeedMore) break;
                    data.push_back(ch);
                    s = parser.feed(data);
                }
            } else {
                data = raw;
                s = parser.feed(data);
            }
            EXPECT_EQ(s, c.status);
            const auto& r = parser.request();
            EXPECT_EQ(r.httpOperation, c.operation);
            if (c.status == Status::Malformed && std::string(c.operation).empty()) continue;
            EXPECT_EQ(r.httpObject, c.object);
            EXPECT_EQ(r.httpCGI, c.cgi);
            EXPECT_EQ(r.contentLength.value_or(-1), c.contentLength);
            EXPECT_EQ(r.multipartBoundary, c.boundary);
        }
    }
}

TEST(HTTPRequestParser, KeepsRawHeaderLinesAndLeavesTheBody) {
    HTTPRequestParser parser;
    std::string data =
        "GET /f HTTP/1.1\r\nauthorization: Basic dTpw\r\nUser-Agent: Mozilla (iPhone OS 4)\r\nCookie: simple=yes\r\n\r\nBODY";
    ASSERT_EQ(parser.feed(data), Status::Complete);
    EXPECT_EQ(parser.request().httpOperationLine, "GET /f HTTP/1.1\r\n");
    EXPECT_EQ(parser.request().authLine, "authorization: Basic dTpw\r\n");
    EXPECT_EQ(parser.request().userAgent, "User-Agent: Mozilla (iPhone OS 4)\r\n");
    EXPECT_EQ(parser.request().cookieLine, "Cookie: simple=yes\r\n");
    EXPECT_EQ(data, "BODY");
}

TEST(HTTPRequestParser, BoundsTheHeader) {
    HTTPRequestParser parser;
    std::string data = "GET / HTTP/1.0\r\nX: " + std::string(HTTPRequestParser::kMaxHeaderBytes, 'a');
    EXPECT_EQ(parser.feed(data), Status::TooLarge);
    HTTPRequestParser lines;
    std::string many = "GET / HTTP/1.0\r\n";
    for (int i = 0; i < 10000; ++i) many += "X-Filler: 0123456789\r\n";
    EXPECT_EQ(lines.feed(many), Status::TooLarge);
}

TEST(HTTPRequestParser, LinesAndTextDecoding) {
    std::string buffer("one\r\ntwo\0three", 14);
    EXPECT_EQ(popLineFromData(buffer).value(), "one\r\n");
    EXPECT_EQ(popLineFromData(buffer).value(), std::string("two\0", 4));
    EXPECT_FALSE(popLineFromData(buffer).has_value());
    EXPECT_EQ(buffer, "three");

    EXPECT_EQ(textFromBytes("caf\xC3\xA9"), "caf\xC3\xA9");      // UTF-8 stays
    EXPECT_EQ(textFromBytes("caf\xE9"), "caf\xC3\xA9");          // Latin-1 becomes UTF-8
    EXPECT_EQ(textFromBytes("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xC2\x80");  // a surrogate is not UTF-8
}

struct AuthCase {
    const char* line;
    bool decodes;
    const char* user;
    const char* password;
};

const AuthCase kAuth[] = {
    {"Authorization: Basic dXNlcjpwYXNz\r\n", true, "user", "pass"},
    {"authorization:   basic   dXNlcjpwYTpzcw==\r\n", true, "user", "pa:ss"},  // colon inside the password
    {"Authorization: Basic SsO8cmdlbjpnZWhlaW0=\r\n", true, "J\xC3\xBCrgen", "geheim"},  // UTF-8
    {"Authorization: Basic SvxyZ2VuOmdlaGVpbQ==\r\n", true, "J\xC3\xBCrgen", "geheim"},  // Latin-1
    {"Authorization: Basic dXNlcg==\r\n", false, "", ""},                                  // no colon
    {"Authorization: Basic dXNl*jpwYXNz\r\n", false, "", ""},
    {"Authorization: Basic dXNlcjpwYXN\r\n", false, "", ""},
    {"Authorization: Basic dTo=cA==\r\n", false, "", ""},  // padding before the end
    {"Authorization: Basic dTpwY===\r\n", false, "", ""},  // three pads
    {"Authorization: Basic dTpw----\r\n", false, "", ""},
    {"Authorization: Basic dTpw\xC3\xA4Nz\r\n", false, "", ""},
    {"Authorization: Bearer dXNlcjpwYXNz\r\n", false, "", ""},
    {"Cookie: Basic dXNlcjpwYXNz\r\n", false, "", ""},
    {"", false, "", ""},
};

TEST(HTTPBasicAuth, DecodingTable) {
    for (const auto& c : kAuth) {
        SCOPED_TRACE(c.line);
        auto creds = decodeBasicAuthorization(c.line);
        ASSERT_EQ(creds.has_value(), c.decodes);
        if (!creds) continue;
        EXPECT_EQ(creds->user, c.user);
        EXPECT_EQ(creds->password, c.password);
        EXPECT_TRUE(basicAuthorizationMatches(c.line, c.user, c.password));
        EXPECT_FALSE(basicAuthorizationMatches(c.line, c.user, std::string(c.password) + "x"));
        EXPECT_FALSE(basicAuthorizationMatches(c.line, std::string(c.user) + "x", c.password));
    }
    // Nothing sent never matches, not even an empty pair.
    EXPECT_FALSE(basicAuthorizationMatches("", "", ""));
    EXPECT_FALSE(basicAuthorizationMatches("", "\x01", ""));
}

}  // namespace
}  // namespace tw
