/*
 * Runs a queued web download of w.bin against a loopback server whose replies come from a table of
 * cases, and checks how each one ends. Each case starts its own server, puts one item into a
 * paused queue, sets the item's start position in the database while the queue is closed, then
 * reopens the queue so that the item runs. The server's handler passes the asked range start and
 * the request's number to the case's reply function. The outcome is read from the queue's list,
 * the file on disk and the request count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "_SharedCode/Globals.h"
#include "remote/QueueFixture.h"
#include "support/LoopbackFTPServer.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using A = TransferAction;
using test::LoopbackFTPServer;

// Cycles through 23 characters from first, so 'a' gives a to w and 'A' gives A to W. The two files
// therefore share no byte, and since 1000 % 23 is 11, a part written 1000 bytes off does not match
// either.
std::string fileOf(std::size_t size, char first) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(first + i % 23);
    return bytes;
}

// Both ends are inclusive, as in HTTP: 0 to 999 sends 1000 bytes. The total is only stated in the
// header and need not fit the file, which the changing-total cases use.
std::string partial(const std::string& file, int64_t from, int64_t to, int64_t total) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) +
           "/" + std::to_string(total) + "\r\nContent-Length: " + std::to_string(to - from + 1) +
           "\r\nConnection: close\r\n\r\n" + file.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from + 1));
}

// Web replies no real server gives, from a scripted one: each download ends with the whole file or
// with a told failure, after a few requests, never in a loop.
class BatchWebReplies : public test::QueueFixture {
protected:
    fs::path local() const { return platform::Sandbox::savedFiles() / "w.bin"; }
};

TEST_F(BatchWebReplies, EndWholeOrInAToldFailure) {
    InitGlobals();
    const std::string v1 = fileOf(2048, 'a'), v2 = fileOf(3000, 'A');
    using Reply = std::function<std::string(int64_t start, int request)>;
    struct Case {
        const char* what;
        int64_t resumeAt;  // bytes of v1 already on disk
        Reply reply;
        const std::string* whole;  // the file it ends with; none: a told failure
    };
    const Case cases[] = {
        {"short 206 parts", 0,
         [&](int64_t s, int) { return partial(v1, s, std::min<int64_t>(s + 999, 2047), 2048); }, &v1},
        {"the same short part whatever is asked", 0, [&](int64_t, int) { return partial(v1, 0, 999, 2048); }, nullptr},
        {"a range elsewhere", 1000, [&](int64_t, int) { return partial(v1, 5, 1004, 2048); }, nullptr},
        {"206 without Content-Range", 1000,
         [&](int64_t s, int) {
             return "HTTP/1.1 206 Partial Content\r\nContent-Length: 10\r\nConnection: close\r\n\r\n" + v1.substr(s, 10);
         },
         nullptr},
        {"200 after a Range", 1000,
         [&](int64_t, int) { return "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\nConnection: close\r\n\r\n" + v2; }, &v2},
        {"200 without a length", 0, [&](int64_t, int) { return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + v1; }, &v1},
        {"a total that changes", 0,
         [&](int64_t s, int request) {
             // Starting over once request 1 shows the new total takes 1 + 1 + 3 requests for the
             // 3000 bytes, which just meets the limit of 5 checked below.
             return request == 0 ? partial(v1, 0, 999, 2048) : partial(v2, s, std::min<int64_t>(s + 999, 2999), 3000);
         },
         &v2},
        {"a total that keeps changing", 0,
         [&](int64_t s, int request) { return partial(v2, s, s + 99, 2000 + request); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> requests{0};
        LoopbackFTPServer server(
            [&](LoopbackFTPServer& s, int fd) {
                // Stays -1 when the request has no Range line.
                int64_t start = -1;
                while (auto line = s.nextCommand(fd)) {
                    if (line->empty()) break;
                    long long n = 0;
                    if (std::sscanf(line->c_str(), "Range: bytes=%lld-", &n) == 1) start = n;
                }
                LoopbackFTPServer::say(fd, c.reply(start, requests++));
            },
            12);
        fs::remove(local());
        if (c.resumeAt > 0) test::writeFile(local(), v1.substr(0, static_cast<std::size_t>(c.resumeAt)));
        auto& q = openQueue(idleTiming());
        q.clickedPause();
        const int key = q.addBatchItemAction(A::WebDownload, "w.bin", "", 0,
                                             "http://127.0.0.1:" + std::to_string(server.controlPort) + "/w.bin", 80, "",
                                             "", "www", "/Files/w.bin", false, false);
        ASSERT_GE(key, 0);
        closeQueue();
        // No WHERE is needed: the table holds this case's single row, because each case empties it
        // at its end.
        sqlite("UPDATE batchlist SET start=" + std::to_string(c.resumeAt));
        openQueue(quickTiming());
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // A finished item leaves the list and a failed one stays with its message, so
                // either ends the wait.
                auto items = queue->batchItems();
                return items.empty() || !items[0]->errorMsg.empty();
            },
            20));
        const auto items = queue->batchItems();
        if (c.whole) {
            EXPECT_TRUE(items.empty()) << items[0]->errorMsg;
            EXPECT_TRUE(test::readFile(local()) == *c.whole);
        } else {
            ASSERT_EQ(items.size(), 1u);
            EXPECT_NE(items[0]->errorMsg, "");
        }
        EXPECT_LE(requests.load(), 5);
        closeQueue();
        sqlite("DELETE FROM batchlist");
    }
}

}  // namespace
}  // namespace tw
