#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "platform/ui/UIApplication.h"
#include "remote/QueueFixture.h"
#include "support/FTPPeerFixture.h"
#include "support/LoopbackFTPServer.h"
#include "support/Peers.h"
#include "support/PythonHttpServer.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using A = TransferAction;
using test::readFile;
using test::requirePeerPort;
using test::requirePeerSetting;

class BatchWebPeer : public test::QueueFixture {
protected:
    void SetUp() override {
        QueueFixture::SetUp();
        InitGlobals();
        big = readFile(fs::path(requirePeerSetting("NGINX_ROOT")) / "big.bin");
        ASSERT_EQ(big.size(), 3000000u);
        fs::create_directories(local().parent_path());
    }
    fs::path local() const { return platform::Sandbox::savedFiles() / "web" / "big.bin"; }
    std::string nginx(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(requirePeerPort("NGINX_PORT")) + path;
    }
    // A job saved by an earlier run that got start bytes far.
    int seedJob(const std::string& url, int64_t start) {
        auto& q = openQueue(quickTiming());
        q.clickedPause();
        const int key =
            q.addBatchItemAction(A::WebDownload, "big.bin", "", 0, url, 80, "", "", "www", "/Files/web/big.bin", false, false);
        closeQueue();
        sqlite("UPDATE batchlist SET start=" + std::to_string(start));
        return key;
    }
    bool runToEnd() {
        openQueue(quickTiming());
        return endedOrFailed();
    }
    // Until the queue is empty or its first job failed.
    bool endedOrFailed() {
        return test::waitUntil(
            [&] {
                auto items = queue->batchItems();
                return items.empty() || !items[0]->errorMsg.empty();
            },
            30);
    }
    // Until the first job is part way: past nginx's unpaced first 64 KB.
    bool partWay() {
        return test::waitUntil(
            [&] {
                auto items = queue->batchItems();
                return !items.empty() && items[0]->start > 70000;
            },
            30);
    }
    std::string big;
};

TEST_F(BatchWebPeer, ResumesWithARangeAndNginxContinues) {
    test::writeFile(local(), big.substr(0, 1000));
    seedJob(nginx("/big.bin"), 1000);
    test::LogCapture log;
    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(queue->batchItems().empty()) << queue->batchItems()[0]->errorMsg;
    EXPECT_TRUE(log.contains("bytes=1000-"));
    EXPECT_TRUE(log.contains("HTTP status 206"));
    EXPECT_TRUE(readFile(local()) == big);
}

TEST_F(BatchWebPeer, ANewDownloadAsksFromZero) {
    test::LogCapture log;
    openQueue(quickTiming()).addBatchItemAction(A::WebDownload, "big.bin", "", 0, nginx("/big.bin"), 80, "", "", "www",
                                                local().string(), false, true);
    ASSERT_TRUE(test::waitUntil([&] { return queue->batchItems().empty(); }, 30)) << [&] {
        std::string all;
        for (const auto& l : log.lines()) all += l.rfind("DB ", 0) == 0 ? "" : l + "\n";
        return all;
    }();
    EXPECT_TRUE(log.contains("bytes=0-"));
    EXPECT_TRUE(readFile(local()) == big);
    EXPECT_TRUE(test::waitUntil([&] { return queue->lastDoneBadge() == "Download\nComplete"; }, 5));
}

TEST_F(BatchWebPeer, AWholeFileAnswered416Finishes) {
    test::writeFile(local(), big);
    seedJob(nginx("/big.bin"), 3000000);
    test::LogCapture log;
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(queue->batchItems().empty());
    EXPECT_TRUE(log.contains("HTTP status 416"));
    EXPECT_TRUE(readFile(local()) == big);
}

TEST_F(BatchWebPeer, AServerIgnoringTheRangeRestartsTheFile) {
    test::ScratchDir www("www");
    fs::permissions(www.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    test::writeFile(www / "big.bin", big);
    test::PythonHttpServer server(www.path());
    ASSERT_TRUE(server.started());
    test::writeFile(local(), std::string(5000, 'x'));  // not even the server's bytes
    seedJob(server.url("/big.bin"), 5000);
    test::LogCapture log;
    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(queue->batchItems().empty()) << queue->batchItems()[0]->errorMsg;
    EXPECT_TRUE(log.contains("bytes=5000-"));
    EXPECT_TRUE(log.contains("HTTP status 200"));
    EXPECT_TRUE(readFile(local()) == big);
}

// A web server with no validator at all, answering ranges of whatever copy it holds at the
// moment. Its first reply stops after holdAt bytes and waits for the client to go, so that a
// download can be paused part way.
class RangeServer {
public:
    RangeServer(std::string content, int64_t holdAt) : content_(std::move(content)), holdAt_(holdAt) {}
    void replace(std::string content) {
        std::lock_guard lock(mutex_);
        content_ = std::move(content);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.controlPort) + "/f.bin"; }

private:
    void serve(test::LoopbackFTPServer& s, int fd) {
        int64_t from = 0;
        while (auto line = s.nextCommand(fd)) {
            if (line->empty()) break;
            long long n = 0;
            if (std::sscanf(line->c_str(), "Range: bytes=%lld-", &n) == 1) from = n;
        }
        std::string body;
        {
            std::lock_guard lock(mutex_);
            body = content_;
        }
        const auto size = static_cast<int64_t>(body.size());
        if (from >= size) {
            test::LoopbackFTPServer::say(fd, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                                                 std::to_string(size) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        test::LoopbackFTPServer::say(fd, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) +
                                             "-" + std::to_string(size - 1) + "/" + std::to_string(size) +
                                             "\r\nContent-Length: " + std::to_string(size - from) +
                                             "\r\nConnection: close\r\n\r\n");
        const int64_t end = std::exchange(holdAt_, size);
        test::LoopbackFTPServer::say(fd, body.substr(static_cast<std::size_t>(from),
                                                     static_cast<std::size_t>(std::max<int64_t>(0, std::min(end, size) - from))));
        // Held until the client lets go, for at most 30 s.
        for (int second = 0; end < size && second < 30; ++second) {
            char byte;
            if (test::LoopbackFTPServer::readable(fd, 1000) && ::recv(fd, &byte, 1, 0) <= 0) break;
        }
    }

    std::mutex mutex_;  // guards content_
    std::string content_;
    int64_t holdAt_;  // the server's thread only
    test::LoopbackFTPServer server_{[this](test::LoopbackFTPServer& s, int fd) { serve(s, fd); }, 16};
};

// A web download stopped part way (Pause, or the application ending) goes on only onto the copy of
// the file it began from: the same size, and the server agreeing through If-Range to the ETag or
// Last-Modified date it gave. Any change (longer, shorter, other bytes of the same length) ends
// with the new copy whole, never a mix; an unchanged file goes on where it stopped. Without a
// validator only a new length shows the change.
TEST_F(BatchWebPeer, AResumeContinuesOnlyTheCopyItBegan) {
    enum class Server { nginx, nginxWithoutETag, noValidator };
    enum class Change { none, longer, shorter, sameLength };
    struct Row {
        const char* what;
        Server server;
        Change change;
        bool restart;  // else Pause and Play
    };
    const Row rows[] = {
        {"unchanged, paused", Server::nginx, Change::none, false},
        {"unchanged, restarted", Server::nginx, Change::none, true},
        {"longer, paused", Server::nginx, Change::longer, false},
        {"longer, restarted", Server::nginx, Change::longer, true},
        {"shorter, paused", Server::nginx, Change::shorter, false},
        {"shorter, restarted", Server::nginx, Change::shorter, true},
        {"ETag changed, paused", Server::nginx, Change::sameLength, false},
        {"ETag changed, restarted", Server::nginx, Change::sameLength, true},
        {"Last-Modified unchanged, restarted", Server::nginxWithoutETag, Change::none, true},
        {"Last-Modified changed, paused", Server::nginxWithoutETag, Change::sameLength, false},
        {"Last-Modified changed, restarted", Server::nginxWithoutETag, Change::sameLength, true},
        {"no validator, unchanged, paused", Server::noValidator, Change::none, false},
        {"no validator, longer, paused", Server::noValidator, Change::longer, false},
        {"no validator, shorter, restarted", Server::noValidator, Change::shorter, true},
    };
    const fs::path www = requirePeerSetting("NGINX_ROOT");
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ++n;
        const std::string v1 = test::randomBytes(200000, 40 + n);
        const std::string v2 = test::randomBytes(row.change == Change::longer    ? 260000
                                                 : row.change == Change::shorter ? 120000
                                                                                 : 200000,
                                                 80 + n);
        const std::string name = "resume-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".bin";
        std::unique_ptr<RangeServer> scripted;
        std::string url;
        if (row.server == Server::noValidator) {
            scripted = std::make_unique<RangeServer>(v1, 100000);
            url = scripted->url();
        } else {
            test::writeFile(www / name, v1);
            url = nginx((row.server == Server::nginx ? "/paced/" : "/paced-noetag/") + name);
        }
        // The server's copy replaced as a publisher does: another file put in its place, a little later.
        auto change = [&] {
            if (row.change == Change::none) return;
            if (scripted) return scripted->replace(v2);
            const auto then = fs::last_write_time(www / name);
            test::writeFile(www / (name + ".new"), v2);
            fs::last_write_time(www / (name + ".new"), then + std::chrono::seconds(5));
            fs::rename(www / (name + ".new"), www / name);
        };
        fs::remove(local());
        auto& q = openQueue(quickTiming());
        q.addBatchItemAction(A::WebDownload, "big.bin", "", 0, url, 80, "", "", "www", "/Files/web/big.bin", false, true);
        ASSERT_TRUE(partWay());
        q.clickedPause();
        ASSERT_LT(test::readFile(local()).size(), v1.size());
        if (row.restart) closeQueue();
        change();
        test::LogCapture log;
        if (row.restart) openQueue(quickTiming());
        else q.clickedResume();
        ASSERT_TRUE(endedOrFailed());
        ASSERT_TRUE(queue->batchItems().empty()) << queue->batchItems()[0]->errorMsg;
        EXPECT_TRUE(readFile(local()) == (row.change == Change::none ? v1 : v2)) << "a mix of both copies";
        if (row.change == Change::none) {
            EXPECT_TRUE(log.contains("HTTP status 206"));
            EXPECT_FALSE(log.contains("bytes=0-")) << "started again though nothing changed";
        }
        closeQueue();
        fs::remove(www / name);
    }
}

TEST_F(BatchWebPeer, AMissingPageIsAnErrorAndTheFileStaysAsItWas) {
    test::writeFile(local(), "keep me");
    seedJob(nginx("/no-such.bin"), 7);
    ASSERT_TRUE(runToEnd());
    auto items = queue->batchItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->errorMsg, "HTTP 404");
    EXPECT_EQ(readFile(local()), "keep me");
}

// A file holds the name of the download's folder: the job fails with the reason, the file
// stays as it was.
TEST_F(BatchWebPeer, AFolderThatCannotBeMadeFailsTheJobWithItsReason) {
    const fs::path taken = platform::Sandbox::savedFiles() / "taken";
    test::writeFile(taken, "mine");
    openQueue(quickTiming()).addBatchItemAction(A::WebDownload, "big.bin", "", 0, nginx("/big.bin"), 80, "", "", "www",
                                                "/Files/taken/big.bin", false, true);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto items = queue->batchItems();
            return items.empty() || !items[0]->errorMsg.empty();
        },
        30));
    auto items = queue->batchItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->errorMsg, "The download could not be written: Not a directory");
    EXPECT_EQ(readFile(taken), "mine");
}

TEST_F(BatchWebPeer, OnlyHttpAddressesAreFetched) {
    openQueue(quickTiming()).addBatchItemAction(A::WebDownload, "p", "", 0, "file:///etc/passwd", 80, "", "", "www",
                                                "/Files/web/p", false, true);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto items = queue->batchItems();
            return !items.empty() && !items[0]->errorMsg.empty();
        },
        10));
    EXPECT_EQ(queue->batchItems()[0]->errorMsg, "unsupported URL");
    EXPECT_FALSE(fs::exists(platform::Sandbox::savedFiles() / "web/p"));
}

// A stopped web download goes on only from bytes it wrote itself, at the name it writes: another
// writer of that name meanwhile (a same-named server file opened for editing) makes it start over,
// and a job that went beside a held copy keeps that name once the hold ends, after a restart too.
// Its file ends whole, and no partial file is left without its job.
TEST_F(BatchWebPeer, AResumeContinuesOnlyItsOwnBytesAtItsOwnName) {
    enum class Meanwhile { replaced, heldThenFreed };
    struct Row {
        const char* what;
        Meanwhile meanwhile;
        bool restart;  // else Pause and Play
    };
    const Row rows[] = {
        {"replaced, paused", Meanwhile::replaced, false},
        {"replaced, restarted", Meanwhile::replaced, true},
        {"beside a held copy, paused", Meanwhile::heldThenFreed, false},
        {"beside a held copy, restarted", Meanwhile::heldThenFreed, true},
    };
    const fs::path www = requirePeerSetting("NGINX_ROOT");
    const fs::path folder = local().parent_path();
    const std::string other = "0123456789";
    auto names = [&] {
        std::set<std::string> all;
        for (const auto& entry : fs::directory_iterator(folder)) all.insert(entry.path().filename().string());
        return all;
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ++n;
        const std::string web = test::randomBytes(200000, 90 + n);
        const std::string name = "own-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".bin";
        test::writeFile(www / name, web);
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::optional<HeldLocalFiles::Hold> editor;
        if (row.meanwhile == Meanwhile::heldThenFreed) {
            test::writeFile(local(), other);
            editor.emplace(local().string());
        }
        auto& q = openQueue(quickTiming());
        q.addBatchItemAction(A::WebDownload, "big.bin", "", 0, nginx("/paced/" + name), 80, "", "", "www",
                             "/Files/web/big.bin", false, true);
        ASSERT_TRUE(partWay());
        q.clickedPause();
        if (row.restart) closeQueue();
        if (row.meanwhile == Meanwhile::replaced) test::writeFile(local(), other);
        editor.reset();
        if (row.restart) openQueue(quickTiming());
        else q.clickedResume();
        ASSERT_TRUE(endedOrFailed());
        ASSERT_TRUE(queue->batchItems().empty()) << queue->batchItems()[0]->errorMsg;
        if (row.meanwhile == Meanwhile::replaced) {
            EXPECT_TRUE(readFile(local()) == web) << "a mix: " << readFile(local()).substr(0, 10);
            EXPECT_EQ(names(), std::set<std::string>{"big.bin"});
        } else {
            EXPECT_TRUE(readFile(folder / "big-2.bin") == web) << "not the web file whole beside the held copy";
            EXPECT_EQ(readFile(local()).substr(0, 10), other);
            EXPECT_EQ(names(), (std::set<std::string>{"big.bin", "big-2.bin"}));
        }
        closeQueue();
        fs::remove(www / name);
    }
}

// A run cut by a kill leaves no record of how it left its file. The next run records the file as
// it finds it, so one that fails before writing (the server away) still keeps another writer's
// later bytes from being continued.
TEST_F(BatchWebPeer, ARunThatFailsBeforeWritingStillKnowsItsOwnBytes) {
    const fs::path www = requirePeerSetting("NGINX_ROOT");
    const std::string web = test::randomBytes(200000, 97);
    const std::string name = "found-" + std::to_string(::getpid()) + ".bin";
    test::writeFile(www / name, web);
    auto& q = openQueue(quickTiming());
    q.addBatchItemAction(A::WebDownload, "big.bin", "", 0, nginx("/paced/" + name), 80, "", "", "www",
                         "/Files/web/big.bin", false, true);
    ASSERT_TRUE(partWay());
    q.clickedPause();
    closeQueue();
    // As a kill leaves the row: part way, with no record of the file.
    sqlite("UPDATE batchlist SET sourcesize=-1, sourcetime=0");
    fs::rename(www / name, www / (name + ".away"));
    auto& again = openQueue(quickTiming());
    ASSERT_TRUE(endedOrFailed());
    ASSERT_FALSE(again.batchItems().empty());
    test::writeFile(local(), "0123456789");
    fs::rename(www / (name + ".away"), www / name);
    again.clickedResume();
    ASSERT_TRUE(test::waitUntil([&] { return again.batchItems().empty(); }, 30))
        << again.batchItems()[0]->errorMsg;
    EXPECT_TRUE(readFile(local()) == web) << "a mix: " << readFile(local()).substr(0, 10);
    closeQueue();
    fs::remove(www / name);
}

// Downloads marked clean-when-done unpack where they landed.
class BatchCleanWhenDonePeer : public test::QueueFixture {
protected:
    void SetUp() override {
        QueueFixture::SetUp();
        InitGlobals();
    }
    test::TrustPeerCertificate trust;
};

TEST_F(BatchCleanWhenDonePeer, ArchivesUnpackBesideThemAndNothingLeavesSavedFiles) {
    test::PeerFolder server;
    test::ScratchDir work("arch");
    fs::create_directories(work / "tree/sub");
    test::writeFile(work / "tree/a.txt", "alpha");
    test::writeFile(work / "tree/sub/b.bin", test::randomBytes(50000, 3));
    test::commandOutput("cd '" + work.path().string() + "' && zip -qr pack.zip tree && tar czf pack.tar.gz tree");
    // Entries that climb out of the folder they unpack into.
    test::commandOutput("cd '" + work.path().string() +
                        "' && /usr/bin/python3 -c \"import zipfile; z=zipfile.ZipFile('evil.zip','w'); "
                        "z.writestr('../../../escaped.txt','x'); z.writestr('fine.txt','ok'); z.close()\"");
    for (const char* name : {"pack.zip", "pack.tar.gz", "evil.zip"}) server.put(name, readFile(work / name));
    auto& q = openQueue(quickTiming());
    // Over SFTP as over FTP.
    for (const auto& [action, protocol, portKey] : {std::tuple{A::Download, "ftp", "VSFTPD_PLAIN_PORT"},
                                                    std::tuple{A::SFTPDownload, "sftp", "SSHD_PORT"}}) {
        SCOPED_TRACE(protocol);
        const std::string folder = std::string("got-") + protocol;
        for (const char* name : {"pack.zip", "pack.tar.gz", "evil.zip"})
            q.addBatchItemAction(action, name, server.path.string(), 0, "127.0.0.1", requirePeerPort(portKey),
                                 requirePeerSetting("PEER_USER"), requirePeerSetting("PEER_PASSWORD"), protocol,
                                 "/Files/" + folder, true, true);
        ASSERT_TRUE(test::waitUntil([&] { return q.batchItems().empty(); }, 60)) << q.batchItems()[0]->errorMsg;
        const fs::path got = platform::Sandbox::savedFiles() / folder;
        auto diff = [&](const fs::path& a) {
            return test::commandOutput("diff -r '" + (work / "tree").string() + "' '" + a.string() + "' 2>&1; echo rc=$?");
        };
        EXPECT_EQ(diff(got / "pack/tree"), "rc=0\n");
        EXPECT_EQ(diff(got / "pack.tar/tree"), "rc=0\n");
        EXPECT_EQ(readFile(got / "evil/fine.txt"), "ok");
    }
    EXPECT_EQ(test::commandOutput("find '" + test::QueueFixture::home().string() + "' '" +
                                  scratch_.path().string() + "' -name escaped.txt"),
              "");
}

// An upload's clean-when-done takes its copy from the temporary folder, never a Saved File: an
// editor saving a file opened over SFTP uploads the Saved Files copy itself.
TEST_F(BatchCleanWhenDonePeer, UploadsDeleteOnlyTheirTemporaryCopy) {
    test::PeerFolder server;
    struct Case {
        A action;
        const char* protocol;
        const char* portKey;
        bool savedFile;
    };
    const Case cases[] = {{A::Upload, "ftp", "VSFTPD_PLAIN_PORT", true},
                          {A::SFTPUpload, "sftp", "SSHD_PORT", true},
                          {A::Upload, "ftp", "VSFTPD_PLAIN_PORT", false},
                          {A::SFTPUpload, "sftp", "SSHD_PORT", false}};
    auto& q = openQueue(quickTiming());
    for (const auto& c : cases) {
        const std::string name = std::string(c.protocol) + (c.savedFile ? "-saved.txt" : "-temp.txt");
        SCOPED_TRACE(name);
        const fs::path local = (c.savedFile ? platform::Sandbox::savedFiles() : platform::Sandbox::tmp()) / name;
        test::writeFile(local, "edited " + name);
        // Over SFTP the path is the login folder's relative one.
        const std::string folder = c.action == A::SFTPUpload ? server.path.filename().string() : server.path.string();
        q.addBatchItemAction(c.action, name, folder, 0, "127.0.0.1", requirePeerPort(c.portKey),
                             requirePeerSetting("PEER_USER"), requirePeerSetting("PEER_PASSWORD"), c.protocol,
                             local.string(), true, true);
        ASSERT_TRUE(test::waitUntil([&] { return q.batchItems().empty(); }, 60)) << q.batchItems()[0]->errorMsg;
        EXPECT_EQ(readFile(server.path / name), "edited " + name);
        EXPECT_EQ(fs::exists(local), c.savedFile);
    }
}

// A file saved again while its upload runs folds into the running job (the same file to the same
// place): the job sends the newest save before its temporary copy goes, even when that save has
// the size of the one the server got (an upload otherwise skipped at the same size).
TEST_F(BatchCleanWhenDonePeer, ASaveDuringItsUploadIsSentBeforeTheCopyGoes) {
    struct Case {
        A action;
        bool sameSize;
    };
    for (const Case c : {Case{A::Upload, false}, Case{A::UploadUnlessSameSize, true}}) {
        SCOPED_TRACE(actionCode(c.action));
        test::PeerFolder server;
        const fs::path local = platform::Sandbox::tmp() / "edited.txt";
        const std::string first = test::randomBytes(400000, 12);
        const std::string second = c.sameSize ? test::randomBytes(400000, 13) : "the second save";
        ASSERT_TRUE(platform::writeFileAtomically(local, first));
        auto& q = openQueue(quickTiming());
        auto save = [&] {
            return q.addBatchItemAction(c.action, "edited.txt", server.path.string(), 0, "127.0.0.1",
                                        requirePeerPort("VSFTPD_SLOW_PORT"), requirePeerSetting("PEER_USER"),
                                        requirePeerSetting("PEER_PASSWORD"), "ftp", local.string(), true, true);
        };
        const int key = save();
        ASSERT_TRUE(test::waitUntil(
            [&] {
                auto items = q.batchItems();
                return !items.empty() && items[0]->start > 0;
            },
            30));
        // As the editor saves: a new file put in the old one's place.
        ASSERT_TRUE(platform::writeFileAtomically(local, second));
        EXPECT_EQ(save(), key);
        ASSERT_TRUE(test::waitUntil([&] { return q.batchItems().empty(); }, 60)) << q.batchItems()[0]->errorMsg;
        EXPECT_TRUE(readFile(server.path / "edited.txt") == second) << "the server has the first save";
        EXPECT_FALSE(fs::exists(local));
        closeQueue();
    }
}

// The background rules, on the manual clock, with a real download running from the slow server.
class BatchBackgroundPeer : public test::QueueFixture {
protected:
    void SetUp() override {
        QueueFixture::SetUp();
        InitGlobals();
        platform::UIApplication::resetForTesting();
    }
    BatchListView& runQueue() {
        auto& q = openQueue(quickTiming());
        // The engine's idle limit counts manual seconds here; the server keeps sending anyway.
        q.connections().configureFTP = [](FTPConnection& c) { c.timing.idle = 1e6; };
        return q;
    }
    // Moves the clock in steps while the transfer goes on, so the engine's own timers keep up.
    void advance(double seconds) {
        for (double done = 0; done < seconds; done += 5) {
            platform::Clock::advance(std::min(5.0, seconds - done));
            test::waitUntil([] { return false; }, 0.01);
        }
    }
    test::TrustPeerCertificate trust;
};

TEST_F(BatchBackgroundPeer, RunsOnUntilNinetySecondsAreLeftAndStaysPaused) {
    test::PeerFolder server;
    server.put("slow.bin", test::randomBytes(2000000, 5));
    auto& q = runQueue();
    q.addBatchItemAction(A::Download, "slow.bin", server.path.string(), 0, "127.0.0.1",
                         requirePeerPort("VSFTPD_SLOW_PORT"), requirePeerSetting("PEER_USER"),
                         requirePeerSetting("PEER_PASSWORD"), "ftp", "/Files/bg", false, true);
    ASSERT_TRUE(test::waitUntil([&] { return q.inProgressPK() >= 0 && q.ftp() && q.ftp()->isFileTransferInProgress(); }, 20));
    platform::Clock::useManual();
    auto& app = platform::UIApplication::sharedApplication();
    app.enterBackground();
    q.enterBackground();
    EXPECT_TRUE(q.runningInTheBackground());
    EXPECT_EQ(app.applicationIconBadgeNumber(), 1);
    EXPECT_EQ(app.openBackgroundTasks(), 1u);
    advance(500);  // 100 s left
    EXPECT_FALSE(q.isPaused());
    EXPECT_TRUE(q.ftp()->isFileTransferInProgress());
    advance(10);  // 90 s left
    EXPECT_TRUE(q.isPaused());
    EXPECT_FALSE(q.runningInTheBackground());
    EXPECT_EQ(app.openBackgroundTasks(), 0u);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    // No start while so little time is left, and back in front the queue stays paused.
    q.startIfNoneInProgress();
    EXPECT_EQ(q.inProgressPK(), -1);
    app.enterForeground();
    q.resumeFromBackground();
    advance(30);
    EXPECT_TRUE(q.isPaused());
    EXPECT_EQ(q.batchItems().size(), 1u);
}

}  // namespace
}  // namespace tw

