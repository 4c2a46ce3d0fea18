#include "protocols/sharing/HTTPMultipartBody.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

// What the sink was told, part by part.
struct Part {
    std::string name;
    std::string bytes;
    enum State { Open, Stored, Abandoned } state = Open;
    bool operator==(const Part&) const = default;
};

void PrintTo(const Part& p, std::ostream* os) {
    *os << "{" << p.name << ", " << p.bytes.size() << " bytes, "
        << (p.state == Part::Stored ? "stored" : p.state == Part::Abandoned ? "abandoned" : "open") << "}";
}

}  // namespace

void PrintTo(HTTPMultipartBody::Status status, std::ostream* os) {
    const char* names[] = {"NeedMore", "Complete", "Malformed", "CutShort"};
    *os << names[static_cast<int>(status)];
}

namespace {

struct Recorder : HTTPMultipartReader::Sink {
    std::vector<Part> parts;
    void partBegin(const std::string& name) override {
        if (!parts.empty()) {
            EXPECT_NE(parts.back().state, Part::Open) << "a part began inside another";
        }
        parts.push_back({name, "", Part::Open});
    }
    void partData(std::string_view bytes) override {
        ASSERT_FALSE(parts.empty());
        ASSERT_EQ(parts.back().state, Part::Open);
        parts.back().bytes.append(bytes);
    }
    void partEnd() override {
        ASSERT_FALSE(parts.empty());
        parts.back().state = Part::Stored;
    }
    void partAbandoned() override {
        ASSERT_FALSE(parts.empty());
        parts.back().state = Part::Abandoned;
    }
};

const std::string kTen = "abcdefghij";
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Binary bytes that hold CR, LF and '-' but never the delimiter.
std::string binary(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    return s;
}

const std::string kData300 = repeat(kTen, 30);  // 300 bytes ending in "hij"
const std::string kBinary380 = binary(380);
// Looks like the delimiter and ends with most of it: only the real one may end the part.
const std::string kNearMisses = "x\r\n--RPbnd123\r\n-\r\n--RPbnd12 --RPbnd1234\r\r\n\r\n--RPbnd12";

struct Body {
    const char* what;
    std::string bytes;
    std::vector<Part> parts;  // when complete
};

std::vector<Body> wholeBodies() {
    return {
        {"one file",
         "--RPbnd1234\r\nContent-Disposition: form-data; name=\"f\"; filename=\"rp.bin\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n" + kData300 + "\r\n--RPbnd1234--\r\n",
         {{"rp.bin", kData300, Part::Stored}}},
        {"a field and two files",
         "--RPbnd1234\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nnot a file\r\n"
         "--RPbnd1234\r\nContent-Disposition: form-data; name=\"a\"; filename=\"near.txt\"\r\n\r\n" + kNearMisses +
             "\r\n--RPbnd1234\r\nContent-Disposition: form-data; name=\"b\"; filename=\"b.bin\"\r\n"
             "Content-Type: application/octet-stream\r\n\r\n" + kBinary380 + "\r\n--RPbnd1234--\r\n",
         {{"near.txt", kNearMisses, Part::Stored}, {"b.bin", kBinary380, Part::Stored}}},
        {"preamble, an empty file, a Windows path, an epilogue",
         "preamble line\r\n--RPbnd1234\r\nContent-Disposition: form-data; name=\"e\"; filename=\"empty.txt\"\r\n\r\n"
         "\r\n--RPbnd1234\r\nContent-Disposition: form-data; name=\"w\"; filename=\"C:\\Users\\me\\w.txt\"\r\n\r\n"
         "windows\r\n--RPbnd1234--\r\nepilogue without a line end",
         {{"empty.txt", "", Part::Stored}, {"w.txt", "windows", Part::Stored}}},
        {"closing delimiter without its line end",
         "--RPbnd1234\r\nContent-Disposition: form-data; name=\"f\"; filename=\"last.txt\"\r\n\r\nlast\r\n--RPbnd1234--",
         {{"last.txt", "last", Part::Stored}}},
    };
}

struct Result {
    HTTPMultipartBody::Status status;
    std::vector<Part> parts;
    int64_t bodyBytesRead;
};

Result parseInPieces(const std::string& body, int64_t contentLength, const std::vector<size_t>& cuts) {
    Recorder sink;
    HTTPMultipartBody form("--RPbnd1234", contentLength, sink);
    size_t from = 0;
    auto status = HTTPMultipartBody::Status::NeedMore;
    for (size_t cut : cuts) {
        status = form.feed(std::string_view(body).substr(from, cut - from));
        from = cut;
    }
    status = form.feed(std::string_view(body).substr(from));
    return {status, sink.parts, form.bodyBytesRead()};
}

using Status = HTTPMultipartBody::Status;

TEST(HTTPMultipartBody, EverySplitPointStoresTheSameFiles) {
    for (const auto& body : wholeBodies()) {
        SCOPED_TRACE(body.what);
        const int64_t length = static_cast<int64_t>(body.bytes.size());
        for (size_t at = 1; at <= body.bytes.size(); ++at) {
            SCOPED_TRACE("split at " + std::to_string(at));
            Result r = parseInPieces(body.bytes, length, {at});
            ASSERT_EQ(r.status, Status::Complete);
            ASSERT_EQ(r.parts, body.parts);
            ASSERT_EQ(r.bodyBytesRead, length);
        }
    }
}

TEST(HTTPMultipartBody, ThreePiecesAndOneByteAtATime) {
    for (const auto& body : wholeBodies()) {
        SCOPED_TRACE(body.what);
        const int64_t length = static_cast<int64_t>(body.bytes.size());
        // A short middle piece at every offset: a delimiter can span three reads.
        for (size_t at = 1; at < body.bytes.size(); ++at)
            for (size_t middle = 1; middle <= 16 && at + middle < body.bytes.size(); ++middle) {
                SCOPED_TRACE("pieces at " + std::to_string(at) + " and " + std::to_string(at + middle));
                Result r = parseInPieces(body.bytes, length, {at, at + middle});
                ASSERT_EQ(r.status, Status::Complete);
                ASSERT_EQ(r.parts, body.parts);
            }
        std::vector<size_t> everyByte;
        for (size_t at = 1; at < body.bytes.size(); ++at) everyByte.push_back(at);
        Result r = parseInPieces(body.bytes, length, everyByte);
        EXPECT_EQ(r.status, Status::Complete);
        EXPECT_EQ(r.parts, body.parts);
    }
}

TEST(HTTPMultipartBody, BytesPastContentLengthAreNotPartOfTheBody) {
    const auto body = wholeBodies()[0];
    std::string sent = body.bytes + "GET / HTTP/1.0\r\n\r\n";
    for (size_t at : {size_t(1), body.bytes.size() - 3, body.bytes.size(), body.bytes.size() + 5}) {
        SCOPED_TRACE(at);
        Result r = parseInPieces(sent, static_cast<int64_t>(body.bytes.size()), {at});
        EXPECT_EQ(r.status, Status::Complete);
        EXPECT_EQ(r.parts, body.parts);
        EXPECT_EQ(r.bodyBytesRead, static_cast<int64_t>(body.bytes.size()));
    }
}

// A body that reaches its Content-Length before the closing delimiter: the part that was still
// open is abandoned, parts ended by their delimiter stay stored.
TEST(HTTPMultipartBody, BodyWithoutItsClosingDelimiterIsCutShort) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Part> parts;
    };
    const std::string head = "--RPbnd1234\r\nContent-Disposition: form-data; name=\"f\"; filename=\"rp.bin\"\r\n\r\n";
    const std::string second = "--RPbnd1234\r\nContent-Disposition: form-data; name=\"g\"; filename=\"two.bin\"\r\n\r\n";
    const Case cases[] = {
        {"data only", head + kData300, {{"rp.bin", kData300, Part::Abandoned}}},
        {"data and CR LF", head + kData300 + "\r\n", {{"rp.bin", kData300 + "\r\n", Part::Abandoned}}},
        {"half the closing delimiter", head + kData300 + "\r\n--RPb", {{"rp.bin", kData300 + "\r\n--RPb", Part::Abandoned}}},
        {"second part cut short", head + "one\r\n" + second + "two",
         {{"rp.bin", "one", Part::Stored}, {"two.bin", "two", Part::Abandoned}}},
        {"delimiter without the closing dashes", head + "one\r\n--RPbnd1234\r\n", {{"rp.bin", "one", Part::Stored}}},
        {"part header cut short", head + "one\r\n--RPbnd1234\r\nContent-Di", {{"rp.bin", "one", Part::Stored}}},
        {"no boundary at all", "just some bytes\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t at = 1; at <= c.bytes.size(); ++at) {
            SCOPED_TRACE("split at " + std::to_string(at));
            Result r = parseInPieces(c.bytes, static_cast<int64_t>(c.bytes.size()), {at});
            ASSERT_EQ(r.status, Status::CutShort);
            ASSERT_EQ(r.parts, c.parts);
        }
    }
}

TEST(HTTPMultipartBody, ConnectionEndingEarlyAbandonsTheOpenPart) {
    const auto body = wholeBodies()[0];
    Recorder sink;
    HTTPMultipartBody form("--RPbnd1234", static_cast<int64_t>(body.bytes.size()), sink);
    EXPECT_EQ(form.feed(std::string_view(body.bytes).substr(0, 200)), Status::NeedMore);
    EXPECT_EQ(form.finish(), Status::CutShort);
    ASSERT_EQ(sink.parts.size(), 1u);
    EXPECT_EQ(sink.parts[0].state, Part::Abandoned);
    EXPECT_EQ(form.feed("more"), Status::CutShort);  // settled
}

// The limit on a part-header line holds the same way whether the line came in one read or many.
TEST(HTTPMultipartBody, OverlongPartHeaderLineIsRefusedWhateverTheSplit) {
    const std::string head = "--RPbnd1234\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\nX-Pad: ";
    const std::string tail = "\r\n\r\nbytes\r\n--RPbnd1234--\r\n";
    // "X-Pad: ", the padding and CR: kMaxHeaderLine bytes before the line feed, then one more.
    const std::string longest = head + std::string(HTTPMultipartReader::kMaxHeaderLine - 8, 'p') + tail;
    const std::string tooLong = head + std::string(HTTPMultipartReader::kMaxHeaderLine - 7, 'p') + tail;
    for (size_t at : {size_t(1), size_t(100), head.size() + 9000, longest.size() - tail.size(), longest.size() - 1}) {
        SCOPED_TRACE(at);
        Result fits = parseInPieces(longest, static_cast<int64_t>(longest.size()), {at});
        EXPECT_EQ(fits.status, Status::Complete);
        EXPECT_EQ(fits.parts, (std::vector<Part>{{"x.bin", "bytes", Part::Stored}}));
        Result refused = parseInPieces(tooLong, static_cast<int64_t>(tooLong.size()), {at});
        EXPECT_EQ(refused.status, Status::Malformed);
        EXPECT_TRUE(refused.parts.empty());
    }
    Result whole = parseInPieces(tooLong, static_cast<int64_t>(tooLong.size()), {});
    EXPECT_EQ(whole.status, Status::Malformed);
}

}  // namespace
}  // namespace tw
