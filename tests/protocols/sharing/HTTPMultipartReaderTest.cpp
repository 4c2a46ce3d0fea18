#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "protocols/sharing/HTTPMultipartReader.h"

namespace tw {
namespace {

struct Collect : HTTPMultipartReader::Sink {
    std::vector<std::pair<std::string, std::string>> files;
    bool open = false;
    size_t maxChunk = 0;
    void partBegin(const std::string& name) override {
        EXPECT_FALSE(open);
        open = true;
        files.push_back({name, ""});
    }
    void partData(std::string_view bytes) override {
        ASSERT_TRUE(open);
        files.back().second.append(bytes);
        maxChunk = std::max(maxChunk, bytes.size());
    }
    void partEnd() override { open = false; }
    void partAbandoned() override {
        open = false;
        ++abandoned;
    }
    int abandoned = 0;
};

std::string binaryBytes(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 131 + i / 7) & 0xFF));
    return s;
}

std::string formBody(const std::string& boundary, const std::vector<std::pair<std::string, std::string>>& parts) {
    std::string body;
    for (const auto& [disposition, content] : parts)
        body += "--" + boundary + "\r\nContent-Disposition: " + disposition +
                "\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

TEST(HTTPMultipartReader, SplitsFilesWhateverTheReadSizes) {
    const std::string boundary = "----WebKitFormBoundaryx7";
    // Data that contains the boundary text without its CR LF, CR LF alone, and a near-delimiter.
    std::string tricky = "a\r\n------WebKitFormBoundaryx\r\n-" + boundary + "b\r\n\r\n\r";
    std::string big = binaryBytes(300000);
    std::string body = formBody(boundary, {
        {"form-data; name=\"note\"", "plain field, not a file"},
        {"form-data; name=\"f1\"; filename=\"tricky.bin\"", tricky},
        {"form-data; name=\"f2\"; filename=\"C:\\Users\\me\\big.bin\"", big},
        {"form-data; name=\"f3\"; filename=\"\"", "no file chosen"},
        {"form-data; name=\"f4\"; filename=\"empty.txt\"", ""},
    });
    for (size_t step : {size_t(1), size_t(7), size_t(4096), body.size()}) {
        SCOPED_TRACE(step);
        Collect sink;
        HTTPMultipartReader reader("--" + boundary, sink);
        std::string data;
        for (size_t at = 0; at < body.size(); at += step) {
            data.append(body, at, step);
            reader.feed(data);
            // Held back: at most a delimiter's worth of data or one header line.
            EXPECT_LE(data.size(), HTTPMultipartReader::kMaxHeaderLine);
        }
        reader.finish(data);
        EXPECT_TRUE(reader.finished());
        EXPECT_FALSE(reader.malformed());
        EXPECT_EQ(reader.totalBytesRead(), static_cast<int64_t>(body.size()));
        ASSERT_EQ(sink.files.size(), 3u);
        EXPECT_EQ(sink.files[0].first, "tricky.bin");
        EXPECT_EQ(sink.files[0].second, tricky);
        EXPECT_EQ(sink.files[1].first, "big.bin");
        EXPECT_TRUE(sink.files[1].second == big);
        EXPECT_EQ(sink.files[2].first, "empty.txt");
        EXPECT_EQ(sink.files[2].second, "");
        EXPECT_FALSE(sink.open);
        if (step == 4096) { EXPECT_LE(sink.maxChunk, 4096u + 64); }
    }
}

// The bytes that arrived are handed over, but the part is abandoned, not ended: without its
// delimiter it is not the file that was sent.
TEST(HTTPMultipartReader, BodyCutShortAbandonsThePart) {
    Collect sink;
    HTTPMultipartReader reader("--b", sink);
    std::string data = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\nhello\r\n--";
    reader.feed(data);
    EXPECT_EQ(data, "\r\n--");  // could begin the delimiter
    reader.finish(data);
    ASSERT_EQ(sink.files.size(), 1u);
    EXPECT_EQ(sink.files[0].second, "hello\r\n--");
    EXPECT_FALSE(sink.open);
    EXPECT_EQ(sink.abandoned, 1);
    EXPECT_FALSE(reader.finished());
}

TEST(HTTPMultipartReader, EndlessHeaderLineIsMalformed) {
    Collect sink;
    HTTPMultipartReader reader("--b", sink);
    std::string data = "--b\r\nContent-Disposition: " + std::string(HTTPMultipartReader::kMaxHeaderLine + 10, 'x');
    reader.feed(data);
    EXPECT_TRUE(reader.malformed());
    EXPECT_TRUE(sink.files.empty());
}

TEST(HTTPMultipartReader, FileNamesFromDisposition) {
    const std::pair<const char*, const char*> cases[] = {
        {"Content-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n", "a.txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"C:\\dir\\a.txt\"\r\n", "a.txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"/home/me/b c.txt\"\r\n", "b c.txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"../../etc/passwd\"\r\n", "passwd"},
        {"Content-Disposition: form-data; name=\"f\"; filename= \" x \t\r\n", "x"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"caf\xE9.txt\"\r\n", "caf\xC3\xA9.txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"\"\r\n", ""},
        {"Content-Disposition: form-data; name=\"f\"\r\n", ""},
    };
    for (const auto& [line, name] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(fileNameFromContentDisposition(line), name);
    }
}

}  // namespace
}  // namespace tw
