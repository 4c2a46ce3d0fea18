#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include <map>
#include <optional>
#include <set>

#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "protocols/FTPTextCodec.h"
#include "protocols/SavedFilesLayout.h"
#include "protocols/ftp/FTPListedNames.h"
#include "remote/QueueFixture.h"
#include "support/FTPPeerFixture.h"
#include "support/LoopbackFTPServer.h"
#include "support/NamedPipe.h"
#include "support/Peers.h"
#include "support/PythonHttpServer.h"
#include "support/TcpRelay.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using A = TransferAction;
using test::occurrences;
using test::readFile;
using test::requirePeerPort;
using test::requirePeerSetting;

class BatchRunnerPeer : public test::QueueFixture {
protected:
    void SetUp() override {
        QueueFixture::SetUp();
        InitGlobals();
        user = requirePeerSetting("PEER_USER");
        pass = requirePeerSetting("PEER_PASSWORD");
        for (const char* instance : {"plain", "slow"}) {
            std::error_code ec;
            const auto size = fs::file_size(vsftpdLogFile(instance), ec);
            logStarts[instance] = ec ? 0 : static_cast<std::size_t>(size);
        }
    }
    BatchListView& runQueue() {
        auto& q = openQueue(quickTiming());
        q.connections().configureFTP = [](FTPConnection& c) { c.timing.connect = 10; };
        return q;
    }
    static fs::path vsftpdLogFile(const std::string& instance) {
        return fs::path(requirePeerSetting("VSFTPD_LOG_DIR")) / (instance + ".log");
    }
    // Only what the server logged since the test began: an older session may have had our pid.
    std::string vsftpdLog(const std::string& instance) const {
        const std::string all = readFile(vsftpdLogFile(instance));
        const std::size_t from = logStarts.at(instance);
        return from <= all.size() ? all.substr(from) : all;
    }
    int add(A action, const std::string& name, const std::string& folder, int port, const std::string& protocol,
            const std::string& local, bool kick = false) {
        return queue->addBatchItemAction(action, name, folder, 0, "127.0.0.1", port, user, pass, protocol, local, false,
                                         kick);
    }
    bool waitEmpty(double seconds = 60) {
        return test::waitUntil([&] { return queue->batchItems().empty(); }, seconds);
    }
    bool waitBadge(const std::string& text, double seconds = 60) {
        return test::waitUntil([&] { return queue->lastDoneBadge() == text; }, seconds);
    }
    fs::path saved(const std::string& rel) const { return platform::Sandbox::savedFiles() / rel; }

    std::string user, pass;
    std::map<std::string, std::size_t> logStarts;
    test::TrustPeerCertificate trust;
};

TEST_F(BatchRunnerPeer, ThreeDownloadsAndAnUploadShareOneLogin) {
    test::PeerFolder server;
    const std::string a = test::randomBytes(700000, 1), b = test::randomBytes(1, 2), c = test::randomBytes(0, 3);
    server.put("a.bin", a);
    server.put("b one.bin", b);
    server.put("c.bin", c);
    const std::string up = test::randomBytes(300000, 4);
    fs::create_directories(saved("out"));
    test::writeFile(saved("out/up.bin"), up);
    const int port = requirePeerPort("VSFTPD_PLAIN_PORT");
    test::LogCapture log;
    runQueue();
    const std::string folder = server.path.string();
    add(A::Download, "a.bin", folder, port, "ftp", "/Files/in");
    add(A::Download, "b one.bin", folder, port, "ftp", "/Files/in");
    add(A::Download, "c.bin", folder, port, "ftp", "/Files/in");
    add(A::Upload, "up.bin", folder, port, "ftp", saved("out/up.bin").string(), true);
    ASSERT_TRUE(waitEmpty()) << queue->batchItems().front()->errorMsg;
    ASSERT_TRUE(waitBadge("Transfers\nComplete"));
    EXPECT_EQ(readFile(saved("in/a.bin")), a);
    EXPECT_EQ(readFile(saved("in/b one.bin")), b);
    EXPECT_EQ(readFile(saved("in/c.bin")), c);
    EXPECT_EQ(readFile(server.path / "up.bin"), up);
    // One login moved all four files: the connection's dialogue since its login shows them all,
    // and the server saw each file once.
    const std::string dialogue = queue->ftp()->transferLog();
    EXPECT_EQ(occurrences(dialogue, ">>> USER "), 1) << dialogue;
    EXPECT_EQ(occurrences(dialogue, ">>> RETR "), 3) << dialogue;
    EXPECT_EQ(occurrences(dialogue, ">>> STOR "), 1) << dialogue;
    const std::string sessions = test::vsftpdSessionLines(vsftpdLog("plain"), server.path.string());
    EXPECT_EQ(occurrences(sessions, "OK DOWNLOAD"), 3);
    EXPECT_EQ(occurrences(sessions, "OK UPLOAD"), 1);
    int badges = 0;
    for (const auto& line : log.lines()) badges += line == "Done badge: Transfers\nComplete";
    EXPECT_EQ(badges, 1);
    EXPECT_EQ(table("count(*)"), "0\n");
}

// Names a browser's listing brought in UTF-8 travel with their jobs: the queue's own connection,
// which listed nothing, sends them back as listed, also after a restart reads the jobs from the
// table. vsftpd lists UTF-8 without announcing UTF8; proftpd announces it.
TEST_F(BatchRunnerPeer, NamesListedInUTF8GoBackAsListedFromTheQueue) {
    struct Server {
        const char* portKey;
        const char* protocol;
    };
    for (const Server& s : {Server{"VSFTPD_PLAIN_PORT", "ftp"}, Server{"PROFTPD_PORT", "ftps"}}) {
        SCOPED_TRACE(s.portKey);
        test::PeerFolder server;
        const std::string cjk = "\xE6\x96\x87.txt";  // 文
        server.put("caf\xC3\xA9.txt", "caf\xC3\xA9 bytes");
        server.put(cjk, "cjk bytes");
        server.put("\xC3\xBC" "ber.txt", "old text");
        fs::create_directory(server.path / "d\xC3\xBC");
        fs::permissions(server.path / "d\xC3\xBC", fs::perms::all);
        test::PeerFolder::giveToPeerUser(server.path / "d\xC3\xBC");
        server.put("d\xC3\xBC/inner \xC3\xA9.txt", "inner bytes");
        fs::create_directories(saved("out"));
        test::writeFile(saved("out/up.txt"), "uploaded");
        test::writeFile(saved("out/edit.txt"), "edited text");
        const std::string remote = server.path.string(), inFolder = remote + "/d\xC3\xBC";
        const int port = requirePeerPort(s.portKey);
        auto add = [&](A action, const std::string& name, const std::string& folder, const std::string& local) {
            queue->addListedBatchItemAction(FTPListedNames::kListedUTF8, action, name, folder, 0, "127.0.0.1", port,
                                            user, pass, s.protocol, local, false, false);
        };
        openQueue();
        add(A::Download, "caf\xC3\xA9.txt", remote, "/Files/in");
        add(A::Download, cjk, remote, "/Files/in");
        add(A::FolderDownload, "d\xC3\xBC", inFolder, "");
        add(A::Upload, "up.txt", inFolder, saved("out/up.txt").string());
        // An edit saved back: the upload onto the listed name, with its temporary and backup names.
        add(A::Upload, "\xC3\xBC" "ber.txt", remote, saved("out/edit.txt").string());
        closeQueue();
        runQueue().startAlwaysIfNoneInProgress();
        ASSERT_TRUE(waitEmpty()) << queue->batchItems().front()->errorMsg << queue->ftp()->transferLog();
        EXPECT_EQ(readFile(saved("in/caf\xC3\xA9.txt")), "caf\xC3\xA9 bytes");
        EXPECT_EQ(readFile(saved("in/" + cjk)), "cjk bytes");
        EXPECT_EQ(readFile(saved("d\xC3\xBC/inner \xC3\xA9.txt")), "inner bytes");
        EXPECT_EQ(readFile(server.path / "d\xC3\xBC/up.txt"), "uploaded");
        EXPECT_EQ(readFile(server.path / ("\xC3\xBC" "ber.txt")), "edited text");
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(server.path)) names.insert(entry.path().filename().string());
        // The previous text under the backup name, in the listed bytes too; no look-alike in Latin 1.
        EXPECT_EQ(names, (std::set<std::string>{"caf\xC3\xA9.txt", cjk, "\xC3\xBC" "ber.txt", "\xC3\xBC" "ber.old.txt",
                                                "d\xC3\xBC"}));
        EXPECT_EQ(readFile(server.path / ("\xC3\xBC" "ber.old.txt")), "old text");
        closeQueue();
        fs::remove_all(saved("in"));
        fs::remove_all(saved("d\xC3\xBC"));
    }
}

// Names a server keeps in ISO Latin 1, alone or beside UTF-8 ones on the same path: a job carries
// what the browser's listings said of its folder and name (which came in UTF-8), and the
// queue's connection, after a restart read the jobs from the table, reaches each name by the bytes
// the server listed: the downloads arrive under the names shown, the upload into the folder and
// the upload onto the file (with its backup) act on the listed entries, and no look-alike appears.
// vsftpd announces no UTF8; over SFTP "SFTPEncoding" names the server's character set.
TEST_F(BatchRunnerPeer, NamesStoredInLatin1GoBackAsListedFromTheQueue) {
    struct Case {
        const char* name;
        bool sftp;
        bool utf8Cafe, utf8Folder, utf8Inner;  // else stored in ISO Latin 1
    };
    const Case cases[] = {
        {"FTP, all in Latin 1", false, false, false, false},
        {"FTP, a Latin 1 name in a folder listed in UTF-8", false, false, true, false},
        {"FTP, a UTF-8 name in a Latin 1 folder", false, true, false, true},
        {"SFTP in Latin 1", true, false, false, false},
    };
    auto bytes = [](bool utf8, const std::string& shown) {
        return utf8 ? shown : FTPTextCodec::encode(shown, "ISO-8859-1").value();
    };
    const std::string cafe = "caf\xC3\xA9.txt", folderName = "d\xC3\xBC", inner = "f\xC3\xBCr.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::UserDefaults::standard().setObject(c.sftp ? "5" : "", kSFTPEncodingKey);
        test::PeerFolder server;
        const std::string storedFolder = bytes(c.utf8Folder, folderName), storedInner = bytes(c.utf8Inner, inner);
        server.put(bytes(c.utf8Cafe, cafe), "caf\xC3\xA9 bytes");
        server.put("\xE6\x96\x87.txt", "cjk bytes");  // 文, listed in UTF-8 beside them
        fs::create_directory(server.path / storedFolder);
        fs::permissions(server.path / storedFolder, fs::perms::all);
        test::PeerFolder::giveToPeerUser(server.path / storedFolder);
        server.put(storedFolder + "/" + storedInner, "old text");
        fs::create_directories(saved("out"));
        test::writeFile(saved("out/up.txt"), "uploaded");
        test::writeFile(saved("out/edit.txt"), "edited text");
        const std::string remote = server.path.string(), inFolder = remote + "/" + folderName;
        const int port = requirePeerPort(c.sftp ? "SSHD_PORT" : "VSFTPD_PLAIN_PORT");
        // What the browser's listings of the two folders tell of each job (vsftpd's lines).
        FTPListedNames listed;
        for (const auto& [shown, stored] : {std::pair{cafe, bytes(c.utf8Cafe, cafe)}, {folderName, storedFolder},
                                            {inner, storedInner}})
            listed.note("-rw-r--r--    1 0 0 3 Jan 01  2020 " + stored, shown);
        auto add = [&](A action, const std::string& name, const std::string& folder, const std::string& local) {
            if (c.sftp) action = action == A::Download ? A::SFTPDownload
                                 : action == A::Upload ? A::SFTPUpload
                                                       : A::SFTPFolderDownload;
            queue->addListedBatchItemAction(c.sftp ? 0 : listed.encodingOf(folder, name), action, name, folder, 0,
                                            "127.0.0.1", port, user, pass, c.sftp ? "sftp" : "ftp", local, false,
                                            false);
        };
        openQueue();
        add(A::Download, cafe, remote, "/Files/in");
        add(A::FolderDownload, folderName, c.sftp ? remote : inFolder, "");  // SFTP's names the parent folder
        add(A::Upload, "up.txt", inFolder, saved("out/up.txt").string());
        // An edit saved back: the upload onto the listed name, with its temporary and backup names.
        add(A::Upload, inner, inFolder, saved("out/edit.txt").string());
        closeQueue();
        runQueue().startAlwaysIfNoneInProgress();
        ASSERT_TRUE(waitEmpty()) << queue->batchItems().front()->errorMsg
                                 << (queue->ftp() ? queue->ftp()->transferLog() : "");
        EXPECT_EQ(readFile(saved("in/" + cafe)), "caf\xC3\xA9 bytes");
        // The folder's file as it was when its job ran, before or after the edit's.
        const std::string got = readFile(saved(folderName + "/" + inner));
        EXPECT_TRUE(got == "old text" || got == "edited text") << got;
        EXPECT_EQ(readFile(server.path / storedFolder / "up.txt"), "uploaded");
        EXPECT_EQ(readFile(server.path / storedFolder / storedInner), "edited text");
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(server.path / storedFolder))
            names.insert(entry.path().filename().string());
        // The previous text under the backup name, in the listed bytes too.
        const std::string backup = bytes(c.utf8Inner, "f\xC3\xBCr.old.txt");
        EXPECT_EQ(names, (std::set<std::string>{storedInner, backup, "up.txt"}));
        EXPECT_EQ(readFile(server.path / storedFolder / backup), "old text");
        EXPECT_EQ(std::distance(fs::directory_iterator(server.path), {}), 3);
        closeQueue();
        fs::remove_all(saved("in"));
        fs::remove_all(saved(folderName));
    }
}

// Uploads queued before the browser's first listing carry its address's folder, relative to the
// login folder: each lands there, wherever the job before left the queue's connection.
TEST_F(BatchRunnerPeer, UploadsIntoTheAddressFolderLandThereWhereverThePreviousJobLeftOff) {
    test::PeerFolder server;
    fs::create_directory(server.path / "Docs");
    fs::permissions(server.path / "Docs", fs::perms::all);
    test::PeerFolder::giveToPeerUser(server.path / "Docs");
    fs::create_directories(saved("out"));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) test::writeFile(saved(std::string("out/") + name), name);
    const std::string typed = server.path.filename().string();
    const int port = requirePeerPort("VSFTPD_PLAIN_PORT");
    runQueue();
    add(A::Upload, "a.txt", typed, port, "ftp", saved("out/a.txt").string());
    add(A::Upload, "b.txt", typed + "/Docs", port, "ftp", saved("out/b.txt").string());
    add(A::Upload, "c.txt", typed, port, "ftp", saved("out/c.txt").string(), true);
    ASSERT_TRUE(waitEmpty()) << queue->batchItems().front()->errorMsg << queue->ftp()->transferLog();
    EXPECT_EQ(readFile(server.path / "a.txt"), "a.txt");
    EXPECT_EQ(readFile(server.path / "Docs/b.txt"), "b.txt");
    EXPECT_EQ(readFile(server.path / "c.txt"), "c.txt");
}

TEST_F(BatchRunnerPeer, FailingJobsAreSkippedThenPauseTheQueueUntilResumed) {
    test::PeerFolder server;
    server.put("here.bin", "present");
    const int port = requirePeerPort("VSFTPD_PLAIN_PORT");
    auto& q = runQueue();
    // A job the runner cannot start stays, with its error, and does not hold up the others.
    sqlite("INSERT INTO batchlist (action, filename, server, user) VALUES ('7', 'odd', '127.0.0.1', 'x')");
    q.loadDatabaseData();
    const int missing = add(A::Download, "later.bin", server.path.string(), port, "ftp", "/Files/in");
    add(A::Download, "here.bin", server.path.string(), port, "ftp", "/Files/in", true);
    ASSERT_TRUE(waitBadge("Transfer\nErrors"));
    auto items = q.batchItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->errorMsg, "Unknown transfer type 7");
    EXPECT_EQ(items[1]->primaryKey, missing);
    EXPECT_FALSE(items[1]->errorMsg.empty());
    EXPECT_TRUE(q.isPaused());
    EXPECT_EQ(readFile(saved("in/here.bin")), "present");

    server.put("later.bin", "now here");
    q.clickedResume();
    ASSERT_TRUE(test::waitUntil([&] { return q.batchItems().size() == 1; }, 30));
    EXPECT_EQ(readFile(saved("in/later.bin")), "now here");
    EXPECT_EQ(q.batchItems()[0]->errorMsg, "Unknown transfer type 7");
}

TEST_F(BatchRunnerPeer, FTPSJobNeverFallsBackToPlainFTP) {
    test::PeerFolder server;
    server.put("secret.bin", "x");
    // Even a server remembered as having no TLS gets no login in the clear.
    platform::UserDefaults::standard().setObject("1", "SSL-no-127.0.0.1");
    const int port = requirePeerPort("VSFTPD_PLAIN_PORT");
    auto& q = runQueue();
    const int key = add(A::Download, "secret.bin", server.path.string(), port, "ftps", "/Files/in", true);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto items = q.batchItems();
            return !items.empty() && !items[0]->errorMsg.empty();
        },
        30));
    auto items = q.batchItems();
    EXPECT_EQ(items[0]->primaryKey, key);
    EXPECT_EQ(items[0]->errorMsg, "FTPS Not supported by the server");
    ASSERT_NE(q.ftp(), nullptr);
    const std::string dialogue = q.ftp()->transferLog();
    EXPECT_NE(dialogue.find(">>> AUTH TLS"), std::string::npos) << dialogue;
    EXPECT_EQ(dialogue.find(">>> USER"), std::string::npos) << dialogue;
    EXPECT_FALSE(fs::exists(saved("in/secret.bin")));
}

// The browser's own connection is fetching the file a queued job names: the queue waits.
class BrowserConnectionServices : public test::RecordingAppServices {
public:
    FTPConnection* ftpConnection() override { return browser; }
    FTPConnection* browser = nullptr;
};

TEST_F(BatchRunnerPeer, AJobTheBrowserIsDownloadingWaitsForIt) {
    test::PeerFolder server;
    server.put("movie.bin", test::randomBytes(1200000, 21));
    const int port = requirePeerPort("VSFTPD_SLOW_PORT");
    BrowserConnectionServices app;
    FTPConnection browser;
    browser.serverAddress = "127.0.0.1:" + std::to_string(port);
    browser.loginUser = user;
    browser.loginPass = pass;
    browser.mainConnection = true;
    browser.skipSSL = true;
    app.browser = &browser;
    test::LogCapture log;
    auto& q = runQueue();
    // The browser registers its download as a queue job, not started.
    browser.downloadFile("movie.bin", 0, server.path.string(), false, false, 0, false);
    ASSERT_TRUE(test::waitUntil([&] { return log.contains("Preventing Double-Dipping"); }, 30)) << [&] {
        std::string all;
        for (const auto& l : log.lines())
            if (l.rfind("DB ", 0) != 0 && l.find(":::Line") == std::string::npos) all += l + "\n";
        return all;
    }();
    ASSERT_TRUE(waitEmpty());
    EXPECT_EQ(occurrences(test::vsftpdSessionLines(vsftpdLog("slow"), server.path.string()), "\"RETR movie.bin\""), 1);
    EXPECT_EQ(q.ftp(), nullptr);  // the queue never needed a connection of its own
}

// However the browser's download ends, the next queued job runs.
TEST_F(BatchRunnerPeer, EveryEndingOfABrowserDownloadLetsTheNextJobRun) {
    test::PeerFolder server;
    server.put("small.bin", test::randomBytes(20000, 22));
    server.put("next.bin", test::randomBytes(30000, 23));
    const int port = requirePeerPort("VSFTPD_PLAIN_PORT");
    test::LoopbackFTPServer nowhere(test::passiveNowhere(), 8);
    struct Case {
        const char* what;
        int port;  // 0: the scripted server
        const char* file;
        bool cancel;
    };
    const Case cases[] = {
        {"complete", port, "small.bin", false},
        {"error", port, "missing.bin", false},
        {"data time-out", 0, "never.bin", false},
        {"cancel while logging in", port, "small.bin", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BrowserConnectionServices app;
        auto browser = std::make_unique<FTPConnection>();
        const int at = c.port ? c.port : nowhere.controlPort;
        browser->serverAddress = "127.0.0.1:" + std::to_string(at);
        browser->loginUser = user;
        browser->loginPass = pass;
        browser->mainConnection = true;
        browser->skipSSL = true;
        browser->timing.dataConnect = 1;
        app.browser = browser.get();
        auto& q = openQueue(idleTiming());
        q.connections().configureFTP = [](FTPConnection& f) { f.timing.dataConnect = 1; };
        const std::string folder = c.port ? server.path.string() : "/pub";
        browser->downloadFile(c.file, 0, folder, false, false, 0, true);
        if (c.cancel) {
            browser->disconnectFromServer();
            // Asked for (its job registered) before the disconnect came.
            ASSERT_TRUE(test::waitUntil([&] { return !queue->batchItems().empty(); }, 10));
        }
        // Ended, and the queue no longer takes it for running.
        EXPECT_TRUE(test::waitUntil(
            [&] { return (c.cancel || !browser->isBusy()) && !browser->currentDownload(); }, 20));
        // It did start: the server was asked for the file.
        if (!c.cancel) EXPECT_NE(browser->transferLog().find(std::string(" ") + c.file + "\r\n"), std::string::npos)
            << browser->transferLog();
        // Gone before the queue it could still report to.
        app.browser = nullptr;
        browser.reset();
        closeQueue();
        auto& q2 = runQueue();
        q2.connections().configureFTP = [](FTPConnection& f) {
            f.timing.connect = 10;
            f.timing.dataConnect = 1;
        };
        fs::remove(saved("next/next.bin"));
        add(A::Download, "next.bin", server.path.string(), port, "ftp", "/Files/next", true);
        EXPECT_TRUE(test::waitUntil([&] { return fs::exists(saved("next/next.bin")); }, 40));
        closeQueue();
        sqlite("DELETE FROM batchlist");
    }
}

// The bytes vsftpd logged for each STOR of `name` in the folder, in order ("OK UPLOAD" or
// "FAIL UPLOAD" lines).
std::vector<int64_t> storedBytes(const std::string& sessions, const std::string& name) {
    std::vector<int64_t> out;
    const std::string mark = "/" + name + "\", ";
    for (auto at = sessions.find(mark); at != std::string::npos; at = sessions.find(mark, at + 1))
        out.push_back(std::stoll(sessions.substr(at + mark.size())));
    return out;
}

// Pause cuts the data connection at once: what the kernel still held for the server is dropped.
// Play goes on from what the server's copy holds (REST), or, when the server already took every
// byte, gives that copy its name: the file is never sent from its first byte again.
TEST_F(BatchRunnerPeer, PausedFTPUploadGoesOnFromTheServersCopyOnPlay) {
    test::PeerFolder server;
    const std::string up = test::randomBytes(1200000, 31);
    fs::create_directories(saved("out"));
    test::writeFile(saved("out/up.bin"), up);
    const int port = requirePeerPort("VSFTPD_SLOW_PORT");
    auto& q = runQueue();
    add(A::Upload, "up.bin", server.path.string(), port, "ftp", saved("out/up.bin").string(), true);
    const fs::path part = server.path / "up.upload.bin";
    ASSERT_TRUE(test::waitUntil([&] {
        std::error_code ec;
        return fs::file_size(part, ec) > 350000 && !ec;
    }, 30));
    q.clickedPause();
    std::vector<int64_t> stored;
    ASSERT_TRUE(test::waitUntil([&] {
        stored = storedBytes(test::vsftpdSessionLines(vsftpdLog("slow"), server.path.string()), "up.upload.bin");
        return !stored.empty();
    }, 30));
    const int64_t cut = stored[0];
    ASSERT_LE(cut, static_cast<int64_t>(up.size()));

    q.clickedResume();
    ASSERT_TRUE(waitEmpty()) << q.batchItems().front()->errorMsg;
    EXPECT_TRUE(readFile(server.path / "up.bin") == up);
    const std::string dialogue = q.ftp()->transferLog();
    stored = storedBytes(test::vsftpdSessionLines(vsftpdLog("slow"), server.path.string()), "up.upload.bin");
    if (cut < static_cast<int64_t>(up.size())) {
        EXPECT_NE(dialogue.find(">>> REST " + std::to_string(cut) + "\r\n"), std::string::npos) << dialogue;
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_EQ(stored[1], static_cast<int64_t>(up.size()) - cut);
    } else {
        EXPECT_EQ(stored.size(), 1u) << dialogue;
    }
}

// An FTP upload cut part-way and taken up again, its file replaced meanwhile as a save replaces
// it (a new file renamed over): the server ends with the file as it is now, never old bytes
// before new ones, and only then does "Upload Complete" show.
enum class Resume { pausePlay, failRetry, restart, editorSave };

class BatchUploadResumePeer : public BatchRunnerPeer {
protected:
    void resumesOntoTheFileAsItIsNow(Resume way) {
        enum class Change { none, sameSize, shorter, longer };
        for (const Change change : {Change::none, Change::sameSize, Change::shorter, Change::longer}) {
            SCOPED_TRACE(static_cast<int>(change));
            test::PeerFolder server;
            const fs::path local = saved("out/up.bin");
            fs::create_directories(local.parent_path());
            const std::string before = test::randomBytes(450000, 51);
            test::writeFile(local, before);
            BatchTiming timing = quickTiming();
            timing.saveOffset = 0.2;  // a restart finds an offset past the resume threshold
            auto open = [&]() -> BatchListView& {
                auto& q = openQueue(timing);
                q.connections().configureFTP = [](FTPConnection& c) { c.timing.connect = 10; };
                return q;
            };
            auto& q = open();
            add(A::Upload, "up.bin", server.path.string(), requirePeerPort("VSFTPD_SLOW_PORT"), "ftp", local.string(),
                true);
            const fs::path part = server.path / "up.upload.bin";
            ASSERT_TRUE(test::waitUntil([&] {
                std::error_code ec;
                return fs::file_size(part, ec) > 300000 && !ec;
            }, 30));
            const std::string now = change == Change::none       ? before
                                    : change == Change::sameSize ? test::randomBytes(450000, 52)
                                    : change == Change::shorter  ? test::randomBytes(200000, 53)
                                                                 : test::randomBytes(700000, 54);
            auto save = [&] {
                if (change == Change::none) return;
                test::writeFile(local.string() + ".new", now);
                fs::rename(local.string() + ".new", local);
            };
            auto stopped = [&] {
                return test::waitUntil([&] { return !(queue->ftp() && queue->ftp()->isAnythingInProgress()); }, 30);
            };
            switch (way) {
                case Resume::pausePlay:
                    q.clickedPause();
                    ASSERT_TRUE(stopped());
                    save();
                    q.clickedResume();
                    break;
                case Resume::failRetry:
                    save();
                    q.connections().ftpDisconnect();
                    break;
                case Resume::restart:
                    q.clickedPause();
                    ASSERT_TRUE(stopped());
                    closeQueue();
                    save();
                    open().startAlwaysIfNoneInProgress();
                    break;
                case Resume::editorSave:
                    q.clickedPause();
                    ASSERT_TRUE(stopped());
                    save();
                    add(A::Upload, "up.bin", server.path.string(), requirePeerPort("VSFTPD_SLOW_PORT"), "ftp",
                        local.string(), true);
                    break;
            }
            // A failed attempt pauses the queue of one job; Play tries it again.
            ASSERT_TRUE(test::waitUntil([&] {
                if (queue->isPaused()) queue->clickedResume();
                return queue->batchItems().empty();
            }, 90));
            ASSERT_TRUE(waitBadge("Upload\nComplete", 10));
            EXPECT_TRUE(readFile(server.path / "up.bin") == now) << fs::file_size(server.path / "up.bin");
            closeQueue();
        }
    }
};

TEST_F(BatchUploadResumePeer, PauseAndPlaySendsTheFileAsItIsNow) { resumesOntoTheFileAsItIsNow(Resume::pausePlay); }
TEST_F(BatchUploadResumePeer, RetryAfterAFailureSendsTheFileAsItIsNow) { resumesOntoTheFileAsItIsNow(Resume::failRetry); }
TEST_F(BatchUploadResumePeer, ARestartSendsTheFileAsItIsNow) { resumesOntoTheFileAsItIsNow(Resume::restart); }
TEST_F(BatchUploadResumePeer, AnEditorSaveFoldedIntoTheWaitingJobSendsTheFileAsItIsNow) {
    resumesOntoTheFileAsItIsNow(Resume::editorSave);
}

// What waits under the temporary name before an upload: a copy is renamed into place only when
// this job sent it (its row holds an offset for the file as it is now); any other copy, of the
// same size or not, is sent over. Whenever "Upload Complete" shows, the server has the file.
TEST_F(BatchRunnerPeer, AnUploadTakesOnlyItsOwnTemporaryCopyOnTheServer) {
    enum class Waiting { nothing, ownCutCopy, strangersSameSize, strangersOtherSize };
    const int port = requirePeerPort("VSFTPD_PLAIN_PORT");
    for (const A action : {A::Upload, A::UploadUnlessSameSize}) {
        for (const Waiting waiting :
             {Waiting::nothing, Waiting::ownCutCopy, Waiting::strangersSameSize, Waiting::strangersOtherSize}) {
            SCOPED_TRACE(std::to_string(actionCode(action)) + "/" + std::to_string(static_cast<int>(waiting)));
            test::PeerFolder server;
            const fs::path local = saved("x.txt");
            test::writeFile(local, "NEWNEW");
            if (waiting == Waiting::ownCutCopy) server.put("x.upload.txt", "NEWNEW");
            if (waiting == Waiting::strangersSameSize) server.put("x.upload.txt", "OLDOLD");
            if (waiting == Waiting::strangersOtherSize) server.put("x.upload.txt", "OLDER OLDER");
            openQueue();
            const int key = add(action, "x.txt", server.path.string(), port, "ftp", local.string());
            closeQueue();
            if (waiting == Waiting::ownCutCopy) {
                // As a run cut after its last byte left the row: its offset and its source's facts.
                struct stat st {};
                ASSERT_EQ(::stat(local.c_str(), &st), 0);
                const long long nanos = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
                sqlite("UPDATE batchlist SET start=6, sourcesize=6, sourcetime=" + std::to_string(nanos) +
                       " WHERE pk=" + std::to_string(key));
            }
            runQueue().startAlwaysIfNoneInProgress();
            ASSERT_TRUE(waitEmpty()) << queue->batchItems().front()->errorMsg;
            ASSERT_TRUE(waitBadge("Upload\nComplete", 10));
            EXPECT_EQ(readFile(server.path / "x.txt"), "NEWNEW");
            EXPECT_FALSE(fs::exists(server.path / "x.upload.txt"));
            const std::string dialogue = queue->ftp()->transferLog();
            // Action 10 takes its own whole copy as sent; action 3 resumes only a large one.
            const bool renamed = waiting == Waiting::ownCutCopy && action == A::UploadUnlessSameSize;
            EXPECT_EQ(occurrences(dialogue, ">>> STOR "), renamed ? 0 : 1) << dialogue;
            closeQueue();
        }
    }
}

// A named pipe made in Saved Files by another program and queued for upload has no writer: the
// job fails at once with the reason a missing file gives, and the job after it runs.
TEST_F(BatchRunnerPeer, ANamedPipeQueuedForUploadFailsAtOnceAndTheNextJobRuns) {
    const struct {
        const char* portKey;
        const char* protocol;
        A action;
        const char* reason;
    } engines[] = {
        {"VSFTPD_PLAIN_PORT", "ftp", A::Upload, "The file to upload could not be read."},
        {"SSHD_PORT", "sftp", A::SFTPUpload, "The local file could not be read."},
    };
    for (const auto& e : engines) {
        SCOPED_TRACE(e.protocol);
        test::PeerFolder server;
        const test::NamedPipe pipe(saved("out/p.png"));
        test::writeFile(saved("out/after.txt"), "after");
        const int port = requirePeerPort(e.portKey);
        runQueue();
        const int piped = add(e.action, "p.png", server.path.string(), port, e.protocol, pipe.path().string());
        add(e.action, "after.txt", server.path.string(), port, e.protocol, saved("out/after.txt").string(), true);
        const bool ended = test::waitUntil([&] { return queue->batchItems().size() == 1; }, 20);
        // The old reader waits in open(2) until the pipe is let go: it fails here, not hangs.
        EXPECT_FALSE(pipe.release());
        ASSERT_TRUE(ended);
        const auto left = queue->batchItems();
        EXPECT_EQ(left[0]->primaryKey, piped);
        EXPECT_EQ(left[0]->errorMsg, e.reason);
        EXPECT_EQ(readFile(server.path / "after.txt"), "after");
        EXPECT_FALSE(fs::exists(server.path / "p.png"));
        closeQueue();
        sqlite("DELETE FROM batchlist");  // the next engine's queue starts empty
    }
}

class BatchRunnerSFTPPeer : public BatchRunnerPeer {
protected:
    void SetUp() override {
        BatchRunnerPeer::SetUp();
        port = requirePeerPort("SSHD_PORT");
        // A folder of its own: copies of one test may run side by side.
        remote = folder.emplace().path;
        fs::create_directories(remote / "tree/sub/deeper");
        test::writeFile(remote / "one.bin", test::randomBytes(200000, 7));
        test::writeFile(remote / "two.bin", test::randomBytes(3, 8));
        test::writeFile(remote / "tree/top.txt", "top");
        test::writeFile(remote / "tree/sub/mid.bin", test::randomBytes(100000, 9));
        test::writeFile(remote / "tree/sub/deeper/low.txt", "");
        test::commandOutput("chown -R " + user + ": '" + remote.string() + "'");
    }
    void TearDown() override {
        BatchRunnerPeer::TearDown();
        folder.reset();
    }
    int port = 0;
    std::optional<test::PeerFolder> folder;
    fs::path remote;
};

TEST_F(BatchRunnerSFTPPeer, TwoSFTPJobsShareOneLogin) {
    test::LogCapture log;
    runQueue();
    add(A::SFTPDownload, "one.bin", remote.string(), port, "sftp", "/Files/s");
    add(A::SFTPDownload, "two.bin", remote.string(), port, "sftp", "/Files/s", true);
    ASSERT_TRUE(waitEmpty()) << queue->batchItems().front()->errorMsg;
    EXPECT_EQ(readFile(saved("s/one.bin")), readFile(remote / "one.bin"));
    EXPECT_EQ(readFile(saved("s/two.bin")), readFile(remote / "two.bin"));
    // One SSH login (the adapter logs each one it makes) served both jobs.
    int logins = 0;
    for (const auto& line : log.lines()) logins += line.rfind("Fingerprint: ", 0) == 0;
    EXPECT_EQ(logins, 1);
    EXPECT_TRUE(waitBadge("Download\nComplete"));
}

TEST_F(BatchRunnerSFTPPeer, FolderDownloadArrivesWhole) {
    runQueue();
    add(A::SFTPFolderDownload, "tree", remote.string(), port, "sftp", "", true);
    ASSERT_TRUE(waitEmpty(90)) << queue->batchItems().front()->filename << ": " << queue->batchItems().front()->errorMsg;
    const std::string diff = test::commandOutput("diff -r '" + (remote / "tree").string() + "' '" +
                                                 saved("tree").string() + "' 2>&1; echo rc=$?");
    EXPECT_EQ(diff, "rc=0\n");
}

// "Download All Files & Folders" on a folder with a server-side link queues the link as a folder
// job (links list as folders). Wherever the link leads, that job ends, with its error if it has
// one, and the plain file queued after it arrives: the queue never waits for good. The same over
// SFTP and FTP, whose folder job names the link itself.
TEST_F(BatchRunnerSFTPPeer, AFolderJobOnALinkEndsAndTheNextJobRuns) {
    test::writeFile(remote / "outside.txt", "outside");
    struct Case {
        const char* folder;
        const char* link;
        const char* target;
        bool fails;                              // the folder job ends with an error
        std::vector<std::pair<const char*, const char*>> arrives;  // Saved Files path, contents
        const char* absent;                      // a path the walk must not make
    };
    const std::vector<Case> cases = {
        {"c1", "flink.txt", "../outside.txt", true, {}, "flink.txt"},
        {"c2", "dlink", "../tree", false, {{"dlink/top.txt", "top"}, {"dlink/sub/mid.bin", nullptr}}, ""},
        {"c3", "loop", ".", false, {{"loop/plain.txt", "plain c3"}}, "loop/loop"},
        {"c5", "gone", "missing", true, {}, "gone"},
        // The folder holding all three: the file link comes as a file, the loop is walked once.
        {"c4", "", "", false,
         {{"c4/flink.txt", "outside"}, {"c4/dlink/top.txt", "top"}},
         "c4/loop/loop"},
    };
    for (const auto& c : cases) {
        const fs::path dir = remote / c.folder;
        fs::create_directories(dir);
        test::writeFile(dir / "plain.txt", std::string("plain ") + c.folder);
        if (*c.link) {
            fs::create_symlink(c.target, dir / c.link);
        } else {
            fs::create_symlink("../outside.txt", dir / "flink.txt");
            fs::create_symlink("../tree", dir / "dlink");
            fs::create_symlink(".", dir / "loop");
        }
    }
    test::commandOutput("chown -R " + user + ": '" + remote.string() + "'");
    struct Protocol {
        const char* name;
        A folderAction, fileAction;
        int port;
    };
    const Protocol protocols[] = {{"sftp", A::SFTPFolderDownload, A::SFTPDownload, port},
                                  {"ftp", A::FolderDownload, A::Download, requirePeerPort("VSFTPD_PLAIN_PORT")},
                                  {"ftps", A::FolderDownload, A::Download, requirePeerPort("PROFTPD_PORT")}};
    for (const Protocol& p : protocols) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " " + c.folder);
            const fs::path dir = remote / c.folder;
            auto& q = runQueue();
            const std::string folderJob = *c.link ? c.link : c.folder;
            // An FTP folder job names the folder itself, an SFTP one the folder it is in.
            const fs::path jobPath = p.folderAction == A::FolderDownload ? (*c.link ? dir / c.link : dir)
                                                                         : (*c.link ? dir : remote);
            const std::string next = std::string("next-") + p.name + "-" + c.folder;
            add(p.folderAction, folderJob, jobPath.string(), p.port, p.name, "", true);
            add(p.fileAction, "plain.txt", dir.string(), p.port, p.name, "/Files/" + next, true);
            const bool ended = test::waitUntil(
                [&] { return q.batchItems().empty() || (q.isPaused() && q.lastDoneBadge() == "Transfer\nErrors"); }, 60);
            ASSERT_TRUE(ended) << q.batchItems().front()->filename << " waits: " << q.batchItems().front()->errorMsg;
            EXPECT_EQ(readFile(saved(next + "/plain.txt")), std::string("plain ") + c.folder);
            if (c.fails) {
                ASSERT_EQ(q.batchItems().size(), 1u);
                EXPECT_EQ(q.batchItems()[0]->filename, folderJob);
                EXPECT_FALSE(q.batchItems()[0]->errorMsg.empty());
            } else {
                EXPECT_TRUE(q.batchItems().empty()) << q.batchItems().front()->filename << ": " << q.batchItems().front()->errorMsg;
            }
            for (const auto& [path, bytes] : c.arrives)
                EXPECT_EQ(readFile(saved(path)), bytes ? bytes : readFile(remote / "tree/sub/mid.bin")) << path;
            if (*c.absent) {
                EXPECT_FALSE(fs::exists(saved(c.absent))) << c.absent;
            }
            ASSERT_TRUE(test::waitUntil([&] { return !q.connections().sftpActive(); }, 30));
            closeQueue();
            sqlite("DELETE FROM batchlist");  // the failed job would run again in the next case
            std::error_code ec;
            fs::remove_all(saved(folderJob), ec);
        }
    }
}

// A folder download over FTP and SFTP alike: every real folder and file arrives once under its
// own listed name; a link to a folder is walked as its own copy unless it leads back into the
// tree (the walked folder, or one above it, however the link names it), which is left out and
// named in the log; a link to a file arrives as that file; a link that leads nowhere ends only
// its own entry, as a failed job of its name, while the rest arrives. proftpd lists no link to
// the folder or one above it: the walk never meets those, and brings the same files.
TEST_F(BatchRunnerPeer, AFolderWalkBringsEachRealEntryOnceAndLeavesOutOnlyLinksBack) {
    test::PeerFolder server;
    struct Row {
        const char* folder;
        const char* link;
        std::string target;
        const char* arrives;        // the files in Saved Files, sorted
        bool leftOut;               // the link is not followed, and the log names it
        bool failsAlone;            // the link's own job fails; nothing else does
        bool proftpdLists = true;   // proftpd shows the link in its listing
    };
    const Row rows[] = {
        {"self", "self", ".", "./f.txt\n./inner/g.txt\n", true, false, false},
        {"parent", "up", "..", "./f.txt\n./inner/g.txt\n", true, false, false},
        {"grand", "top", "../..", "./f.txt\n./inner/g.txt\n", true, false, false},
        {"byname", "again", "../byname", "./f.txt\n./inner/g.txt\n", true, false},
        {"absolute", "abs", (server.path / "absolute").string(), "./f.txt\n./inner/g.txt\n", true, false},
        {"before", "aa", "inner", "./aa/g.txt\n./f.txt\n./inner/g.txt\n", false, false},
        {"after", "zz", "inner", "./f.txt\n./inner/g.txt\n./zz/g.txt\n", false, false},
        // A sibling of the walked folder, outside the tree: its own copy.
        {"sibling", "sib", "../shared", "./f.txt\n./inner/g.txt\n./sib/s.txt\n", false, false},
        {"file", "lnk.txt", "f.txt", "./f.txt\n./inner/g.txt\n./lnk.txt\n", false, false},
        {"farfile", "far.txt", "../shared/s.txt", "./f.txt\n./far.txt\n./inner/g.txt\n", false, false},
        {"missing", "gone", "nothing", "./f.txt\n./inner/g.txt\n", false, true},
    };
    struct Protocol {
        const char* name;
        A action;
        int port;
    };
    const Protocol protocols[] = {{"ftp", A::FolderDownload, requirePeerPort("VSFTPD_PLAIN_PORT")},
                                  {"ftps", A::FolderDownload, requirePeerPort("PROFTPD_PORT")},
                                  {"sftp", A::SFTPFolderDownload, requirePeerPort("SSHD_PORT")}};
    test::writeFile(server.path / "shared/s.txt", "s of shared");
    for (const Row& r : rows) {
        const fs::path dir = server.path / r.folder;
        test::writeFile(dir / "f.txt", std::string("f of ") + r.folder);
        test::writeFile(dir / "inner/g.txt", std::string("g of ") + r.folder);
        fs::create_symlink(r.target, dir / r.link);
    }
    test::commandOutput("chmod -R a+rX '" + server.path.string() + "'; chown -R " + user + ": '" +
                        server.path.string() + "'");
    for (const Protocol& p : protocols) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(p.name) + " " + r.folder);
            test::LogCapture log;
            auto& q = runQueue();
            // An FTP folder job names the folder itself, an SFTP one the folder it is in.
            const fs::path job = p.action == A::FolderDownload ? server.path / r.folder : server.path;
            add(p.action, r.folder, job.string(), p.port, p.name, "", true);
            const bool ended = test::waitUntil(
                [&] { return q.batchItems().empty() || (q.isPaused() && q.lastDoneBadge() == "Transfer\nErrors"); }, 60);
            ASSERT_TRUE(ended) << q.batchItems().front()->filename << ": " << q.batchItems().front()->errorMsg;
            EXPECT_EQ(test::commandOutput("cd '" + saved(r.folder).string() + "' && find . -type f | sort"), r.arrives);
            // A link to a file brings the bytes of the file it leads to.
            for (const char* name : {"lnk.txt", "far.txt"})
                if (std::string(r.link) == name)
                    EXPECT_EQ(readFile(saved(r.folder) / name), readFile(server.path / r.folder / name));
            const std::string named = std::string("Link not followed, it leads back into the folder it is in: ") +
                                      r.folder + "/" + r.link;
            const bool logged = q.ftp() && q.ftp()->transferLog().find(named) != std::string::npos;
            const bool listed = r.proftpdLists || std::string(p.name) != "ftps";
            EXPECT_EQ(logged || log.contains(named), r.leftOut && listed) << named;
            const auto left = q.batchItems();
            if (r.failsAlone) {
                ASSERT_EQ(left.size(), 1u);
                EXPECT_EQ(left[0]->filename, r.link);
                EXPECT_FALSE(left[0]->errorMsg.empty());
            } else {
                EXPECT_TRUE(left.empty()) << left.front()->filename << ": " << left.front()->errorMsg;
            }
            closeQueue();
            sqlite("DELETE FROM batchlist");
            std::error_code ec;
            fs::remove_all(saved(r.folder), ec);
        }
    }
}

// A folder download lands below the Saved Files folder shown last when its job starts, Files
// before any was shown, under the folder's own name: over SFTP as over FTP.
TEST_F(BatchRunnerPeer, AFolderDownloadLandsBelowTheFolderShownLast) {
    test::PeerFolder server;
    server.put("tree/leaf.txt", "leaf");
    test::commandOutput("chmod -R a+rX '" + server.path.string() + "'; chown -R " + user + ": '" +
                        server.path.string() + "'");
    const fs::path documents = platform::Sandbox::documents();
    const struct {
        const char* protocol;
        A action;
        const char* portKey;
    } protocols[] = {{"ftp", A::FolderDownload, "VSFTPD_PLAIN_PORT"}, {"sftp", A::SFTPFolderDownload, "SSHD_PORT"}};
    const struct {
        std::optional<std::string> shown;
        const char* lands;  // relative to Documents
    } rows[] = {
        {std::nullopt, "Files/tree/leaf.txt"},
        {"Files/Docs", "Files/Docs/tree/leaf.txt"},
        {"./iTunes", "tree/leaf.txt"},
    };
    for (const auto& p : protocols) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(p.protocol) + " " + r.lands);
            currentLocalFolder = r.shown;
            runQueue();
            // An FTP folder job names the folder itself, an SFTP one the folder it is in.
            const fs::path job = p.action == A::FolderDownload ? server.path / "tree" : server.path;
            add(p.action, "tree", job.string(), requirePeerPort(p.portKey), p.protocol, "", true);
            ASSERT_TRUE(waitEmpty()) << queue->batchItems().front()->errorMsg;
            EXPECT_EQ(readFile(documents / r.lands), "leaf");
            closeQueue();
            std::error_code ec;
            fs::remove_all(documents / fs::path(r.lands).parent_path(), ec);
        }
    }
    currentLocalFolder.reset();
}

// A server that lists links without their targets and answers PWD with the path as it was
// entered: where a link leads cannot be learnt, so the walk goes down no more than its bound of
// such links and the job ends saying so.
TEST_F(BatchRunnerPeer, AWalkThroughLinksOfUnknownPlaceStopsAtItsBoundAndSaysSo) {
    auto cwds = std::make_shared<std::atomic<int>>(0);
    test::LoopbackFTPServer server(test::pwdAsEntered(
        [](const std::string&) { return "lrwxrwxrwx   1 ftp  ftp         1 Mar 01 12:30 up\r\n"; }, cwds));
    auto& q = runQueue();
    add(A::FolderDownload, "deep", "/pub/deep", server.controlPort, "ftp", "", true);
    ASSERT_TRUE(test::waitUntil([&] { return q.isPaused() && q.lastDoneBadge() == "Transfer\nErrors"; }, 60))
        << q.ftp()->transferLog();
    const auto left = q.batchItems();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->errorMsg,
              "Links nested too deep, where the server does not tell where they lead, were not followed: "
              "deep/up/up/up/up/up/up/up/up/up");
    // The walked folder and eight links below it, one below the other.
    EXPECT_EQ(cwds->load(), 9);
    EXPECT_EQ(left[0]->progress, 0);
}

// A folder's files and subfolders queued at once, as "Download All Files & Folders" does: each
// job's end starts the next, never leaving the rest to the periodic check (here never due).
TEST_F(BatchRunnerPeer, FilesAndFoldersQueuedTogetherRunThroughWithoutThePeriodicCheck) {
    test::PeerFolder server;
    for (const char* name : {"x1.txt", "x2.txt", "x3.txt"}) server.put(name, name);
    for (const char* sub : {"d1", "d2"}) {
        fs::create_directories(server.path / sub);
        test::PeerFolder::giveToPeerUser(server.path / sub);
        server.put(std::string(sub) + "/in.txt", sub);
    }
    BatchTiming timing = quickTiming();
    timing.firstKick = timing.kick = 1e6;
    auto& q = openQueue(timing);
    const int port = requirePeerPort("VSFTPD_PLAIN_PORT");
    const std::string folder = server.path.string();
    for (const char* sub : {"d1", "d2"}) add(A::FolderDownload, sub, folder + "/" + sub, port, "ftp", "/Files/all", true);
    for (const char* name : {"x1.txt", "x2.txt", "x3.txt"}) add(A::Download, name, folder, port, "ftp", "/Files/all");
    q.startAlwaysIfNoneInProgress();
    test::LogCapture log;
    ASSERT_TRUE(waitEmpty(30)) << q.batchItems().front()->filename << " waits" << [&] {
        std::string all;
        for (const auto& l : log.lines())
            if (l.rfind("DB ", 0) != 0) all += l + "\n";
        return all;
    }();
    for (const char* name : {"x1.txt", "x2.txt", "x3.txt"}) EXPECT_EQ(readFile(saved(std::string("all/") + name)), name);
    // A folder job's tree goes where the browser's would (Saved Files).
    EXPECT_EQ(readFile(saved("d1/in.txt")), "d1");
    EXPECT_EQ(readFile(saved("d2/in.txt")), "d2");
}

// Pause while a job's bytes are moving, then Play: whatever its engine, the job runs again to
// its end and so does a job added while paused (the queue never waits on a report that the
// stopped engine does not send).
TEST_F(BatchRunnerPeer, PauseThenPlayRunsTheJobAgainOnEveryEngine) {
    struct Case {
        const char* name;
        A action;
        const char* protocol;
        const char* portKey;
    };
    const Case cases[] = {{"ftp-down.bin", A::Download, "ftp", "VSFTPD_SLOW_PORT"},
                          {"ftp-up.bin", A::Upload, "ftp", "VSFTPD_SLOW_PORT"},
                          {"sftp-down.bin", A::SFTPDownload, "sftp", "SSHD_PORT"},
                          {"sftp-up.bin", A::SFTPUpload, "sftp", "SSHD_PORT"},
                          {"big.bin", A::WebDownload, "www", "NGINX_PORT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PeerFolder server;
        server.put("later.bin", "added while paused");
        const bool upload = c.action == A::Upload || c.action == A::SFTPUpload;
        const bool sftp = c.action == A::SFTPDownload || c.action == A::SFTPUpload;
        // The throttled vsftpd takes seconds over a few hundred kB; sshd needs more to be caught.
        const fs::path local = upload ? platform::Sandbox::tmp() / c.name : saved(std::string("got/") + c.name);
        const fs::path source = c.action == A::WebDownload ? fs::path(requirePeerSetting("NGINX_ROOT")) / c.name
                                : upload                  ? local
                                                          : server.path / c.name;
        if (c.action != A::WebDownload) {
            fs::create_directories(source.parent_path());
            test::writeFile(source, test::randomBytes(300000, 31));
            if (sftp) test::commandOutput("truncate -s 96M '" + source.string() + "'");
            if (!upload) test::PeerFolder::giveToPeerUser(source);
        }
        auto& q = runQueue();
        const int key =
            c.action == A::WebDownload
                ? q.addBatchItemAction(A::WebDownload, c.name, "", 0,
                                       "http://127.0.0.1:" + std::to_string(requirePeerPort(c.portKey)) + "/big.bin",
                                       80, "", "", "www", "/Files/got/big.bin", false, true)
                : add(c.action, c.name, server.path.string(), requirePeerPort(c.portKey), c.protocol,
                      upload ? local.string() : "/Files/got", true);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                auto items = q.batchItems();
                return q.inProgressPK() == key && (c.action == A::WebDownload || (!items.empty() && items[0]->start > 0));
            },
            30));
        q.clickedPause();
        EXPECT_TRUE(q.isPaused());
        EXPECT_EQ(q.inProgressPK(), -1);
        ASSERT_TRUE(test::waitUntil(
            [&] { return !(q.ftp() && q.ftp()->isAnythingInProgress()) && !q.connections().sftpActive(); }, 30));
        if (c.action == A::SFTPDownload) EXPECT_TRUE(fs::exists(saved("got/.sftp-down.bin.sftp-part")));
        add(A::Download, "later.bin", server.path.string(), requirePeerPort("VSFTPD_PLAIN_PORT"), "ftp", "/Files/got");
        q.clickedResume();
        ASSERT_TRUE(waitEmpty(120)) << q.batchItems().front()->filename << ": " << q.batchItems().front()->errorMsg;
        const fs::path arrived = upload ? server.path / c.name : saved(std::string("got/") + c.name);
        EXPECT_EQ(test::commandOutput("cmp '" + source.string() + "' '" + arrived.string() + "' && echo same"),
                  "same\n");
        EXPECT_EQ(readFile(saved("got/later.bin")), "added while paused");
        // A paused SFTP download's partial file was replaced by the run after Play.
        EXPECT_EQ(test::commandOutput("find '" + saved("got").string() + "' -name '*.sftp-part'"), "");
        closeQueue();
        std::error_code ec;
        fs::remove_all(saved("got"), ec);
    }
}

// A queue job cut while it lists its folder, downloads or uploads, by Pause or by the server
// going away: after Play (or at once), the job runs again to its end, then the next one, and the
// connection is left free.
// A folder whose place in Saved Files is a link made in a shell that leads out: nothing is
// written there, and the job ends with the reason instead of as done; the next job runs.
TEST_F(BatchRunnerPeer, AFolderDownloadWhosePlaceLeadsOutEndsWithTheReason) {
    test::PeerFolder server;
    server.put("tree/a.txt", "a");
    server.put("later.bin", "the next job");
    test::PeerFolder::giveToPeerUser(server.path / "tree");
    test::ScratchDir outside("outside");
    fs::create_directories(saved(""));
    fs::create_directory_symlink(outside.path(), saved("tree"));
    auto& q = runQueue();
    const int port = requirePeerPort("VSFTPD_PLAIN_PORT");
    add(A::FolderDownload, "tree", (server.path / "tree").string(), port, "ftp", "", true);
    add(A::Download, "later.bin", server.path.string(), port, "ftp", "/Files/next");
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(saved("next/later.bin")) && q.isPaused(); }, 60));
    const auto left = q.batchItems();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->errorMsg, "The download could not be saved: its place would be outside Saved Files");
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

// A paused download goes on only from what it wrote itself: another writer of its usual name
// meanwhile (a same-named file opened from another folder, an editor that held the name when the
// job began) neither becomes the file's start nor loses its own bytes.
TEST_F(BatchRunnerPeer, APausedDownloadResumesOnlyItsOwnPartWhateverElseWroteItsName) {
    enum class Writer { openedDownload, editorAtTheStart };
    for (const Writer writer : {Writer::openedDownload, Writer::editorAtTheStart}) {
        SCOPED_TRACE(writer == Writer::openedDownload ? "an opened download" : "an editor at the start");
        test::PeerFolder server;
        server.put("x.txt", test::randomBytes(750000, 71));
        const fs::path usual = platform::Sandbox::tmp() / "x.txt";
        const std::string other = std::string(225000, 'F');
        std::optional<HeldLocalFiles::Hold> editor;
        if (writer == Writer::editorAtTheStart) {
            test::writeFile(usual, other);
            editor.emplace(usual.string());
        }
        auto& q = runQueue();
        add(A::Download, "x.txt", server.path.string(), requirePeerPort("VSFTPD_SLOW_PORT"), "ftp", "/Files/own", true);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                auto items = q.batchItems();
                return !items.empty() && items[0]->start > 0;
            },
            30));
        q.clickedPause();
        ASSERT_TRUE(test::waitUntil([&] { return !q.ftp()->isAnythingInProgress(); }, 10));
        if (writer == Writer::openedDownload) test::writeFile(usual, other);
        editor.reset();
        q.clickedResume();
        ASSERT_TRUE(waitEmpty(120)) << q.batchItems().front()->errorMsg;
        // Compared whole, not printed: 750 kB.
        EXPECT_TRUE(readFile(saved("own/x.txt")) == readFile(server.path / "x.txt"))
            << readFile(saved("own/x.txt")).substr(0, 16);
        EXPECT_TRUE(readFile(usual) == other);
        closeQueue();
        std::error_code ec;
        fs::remove_all(saved("own"), ec);
        fs::remove(usual, ec);
    }
}

// A paused FTP download goes on from its partial file only while both ends are as it left them:
// the server's copy replaced by another (of any size), or the partial file changed by another
// program, makes it start over, so the file it saves is one version whole, never the start of one
// and the rest of another.
TEST_F(BatchRunnerPeer, AResumedDownloadNeverJoinsTwoVersions) {
    enum class Side { server, partial };
    struct Row {
        const char* what;
        Side side;
        int64_t size;  // the changed copy's size; -1: the partial file cut to its half
        bool restart;  // else Pause and Play
    };
    const Row rows[] = {
        {"server copy longer", Side::server, 900000, false},
        {"server copy shorter", Side::server, 500000, false},
        {"server copy longer, restarted", Side::server, 900000, true},
        {"server copy of the same size", Side::server, 750000, false},
        {"server copy of the same size, restarted", Side::server, 750000, true},
        {"partial file rewritten", Side::partial, 0, false},
        {"partial file rewritten, restarted", Side::partial, 0, true},
        {"partial file added to", Side::partial, 100000, false},
        {"partial file cut", Side::partial, -1, false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ++n;
        test::PeerFolder server;
        const std::string v1 = test::randomBytes(750000, 90 + n);
        server.put("x.bin", v1);
        // An hour old: the copy put in its place is of another time, even to the second.
        fs::last_write_time(server.path / "x.bin", fs::last_write_time(server.path / "x.bin") - std::chrono::hours(1));
        auto& first = runQueue();
        const int key = add(A::Download, "x.bin", server.path.string(), requirePeerPort("VSFTPD_SLOW_PORT"), "ftp",
                            "/Files/own", true);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                auto items = first.batchItems();
                return !items.empty() && items[0]->start > 0;
            },
            30));
        first.clickedPause();
        // Held until the stopped run has let its partial file go and said how it left it.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                auto items = first.batchItems();
                return !first.ftp()->isAnythingInProgress() && !items.empty() && items[0]->sourceSize > 0;
            },
            10));
        if (row.restart) closeQueue();
        const fs::path partial = platform::Sandbox::tmp() / queueDownloadTempName(key, "x.bin");
        const std::string part = readFile(partial);
        ASSERT_GT(part.size(), 0u);
        ASSERT_LT(part.size(), v1.size());
        std::string expected = v1;
        if (row.side == Side::server) {
            // Put in place as a publisher does: another file renamed over the name.
            expected = test::randomBytes(static_cast<std::size_t>(row.size), 190 + n);
            server.put("x.new", expected);
            fs::rename(server.path / "x.new", server.path / "x.bin");
        } else if (row.size == 0) {
            test::writeFile(partial, std::string(part.size(), 'R'));
        } else if (row.size > 0) {
            test::writeFile(partial, part + std::string(static_cast<std::size_t>(row.size), 'A'));
        } else {
            test::writeFile(partial, part.substr(0, part.size() / 2));
        }
        auto& q = row.restart ? runQueue() : first;
        if (!row.restart) q.clickedResume();
        ASSERT_TRUE(waitEmpty(120)) << q.batchItems().front()->errorMsg;
        // Compared whole, not printed: hundreds of kB.
        const std::string got = readFile(saved("own/x.bin"));
        EXPECT_TRUE(got == expected) << got.size() << " bytes, " << expected.size() << " expected";
        closeQueue();
        std::error_code ec;
        fs::remove_all(saved("own"), ec);
    }
}

// A queue job's cut, for the tables below: its name, its action, the cut, and whether it comes
// while the job logs in.
enum class Cut { pause, serverCloses };
struct CutCase {
    const char* name;
    A action;
    Cut cut;
    bool duringLogin = false;
};

TEST_F(BatchRunnerPeer, EveryCutOfAQueueJobHandsItBackToRunAgain) {
    const CutCase cases[] = {{"tree", A::FolderDownload, Cut::pause},   {"tree", A::FolderDownload, Cut::serverCloses},
                          {"down.bin", A::Download, Cut::pause},     {"down.bin", A::Download, Cut::serverCloses},
                          {"up.bin", A::Upload, Cut::pause},         {"up.bin", A::Upload, Cut::serverCloses},
                          {"down.bin", A::Download, Cut::pause, true},
                          {"down.bin", A::Download, Cut::serverCloses, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.cut == Cut::pause ? " paused" : " cut by the server") +
                     (c.duringLogin ? " while logging in" : ""));
        test::PeerFolder server;
        server.put("later.bin", "the next job");
        test::TcpRelay relay(requirePeerPort("VSFTPD_SLOW_PORT"));
        const fs::path upload = platform::Sandbox::tmp() / "up.bin";
        // Seconds long on the throttled server: a listing of long names, or 300 kB.
        if (c.action == A::FolderDownload) {
            fs::create_directories(server.path / "tree");
            test::PeerFolder::giveToPeerUser(server.path / "tree");
            // Long names: the listing takes a second on the throttled server, the files none.
            for (int i = 0; i < 300; ++i) server.put("tree/" + std::string(200, 'n') + std::to_string(i) + ".txt", "");
            server.put("tree/last.txt", "the folder's missing file");
        } else if (c.action == A::Download) {
            server.put("down.bin", test::randomBytes(300000, 61));
        } else {
            test::writeFile(upload, test::randomBytes(300000, 62));
        }
        auto& q = runQueue();
        if (c.duringLogin) relay.hold();  // the server's greeting waits in the relay
        const int key = add(c.action, c.name, server.path.string(), relay.port, "ftp",
                            c.action == A::Upload ? upload.string() : "/Files/cut", true);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                auto* f = q.ftp();
                if (q.inProgressPK() != key || !f) return false;
                if (c.duringLogin) return relay.accepted() > 0 && f->isStreamConnected() && isLoginTask(f->task());
                if (c.action == A::FolderDownload) return f->task() == FTPTask::Listing && f->isStreamConnected();
                auto items = q.batchItems();
                return !items.empty() && items[0]->start > 0;
            },
            30));
        add(A::Download, "later.bin", server.path.string(), requirePeerPort("VSFTPD_PLAIN_PORT"), "ftp", "/Files/cut");
        if (c.cut == Cut::pause) {
            q.clickedPause();
            ASSERT_TRUE(test::waitUntil([&] { return !q.ftp()->isAnythingInProgress(); }, 10));
            q.clickedResume();
        } else {
            relay.cut();
        }
        relay.release();
        if (c.duringLogin && c.cut == Cut::serverCloses) {
            // A login the server ends is the job's error: the next job runs, then the queue waits for Play.
            ASSERT_TRUE(test::waitUntil([&] { return fs::exists(saved("cut/later.bin")) && q.isPaused(); }, 60));
            const auto left = q.batchItems();
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0]->errorMsg, "Server disconnected while logging in.");
            q.clickedResume();
        }
        ASSERT_TRUE(waitEmpty(120)) << q.batchItems().front()->filename << ": " << q.batchItems().front()->errorMsg;
        EXPECT_EQ(readFile(saved("cut/later.bin")), "the next job");
        if (c.action == A::FolderDownload)
            EXPECT_EQ(test::commandOutput("cat $(find '" + saved("").string() + "' -name last.txt)"),
                      "the folder's missing file");
        else if (c.action == A::Download)
            EXPECT_EQ(readFile(saved("cut/down.bin")), readFile(server.path / "down.bin"));
        else
            EXPECT_EQ(readFile(server.path / "up.bin"), readFile(upload));
        EXPECT_FALSE(q.connections().ftpBusy());
        closeQueue();
        std::error_code ec;
        fs::remove_all(saved("cut"), ec);
        fs::remove_all(saved("tree"), ec);
    }
}

// The SFTP twin of the table above: a queued folder download's listing, an upload and the login,
// each held in the relay (mid-listing, once the temporary copy has bytes, before the greeting),
// then paused or cut by the server. Paused: nothing of the job is done or failed and nothing else
// runs until Play. Cut by the server: the job after it runs. Either way the job then runs to its
// end and the connection is left free.
TEST_F(BatchRunnerPeer, EveryCutOfAnSFTPQueueJobHandsItBackToRunAgain) {
    const CutCase cases[] = {{"tree", A::SFTPFolderDownload, Cut::pause},
                          {"tree", A::SFTPFolderDownload, Cut::serverCloses},
                          {"up.bin", A::SFTPUpload, Cut::pause},
                          {"up.bin", A::SFTPUpload, Cut::serverCloses},
                          {"down.bin", A::SFTPDownload, Cut::pause, true},
                          {"down.bin", A::SFTPDownload, Cut::serverCloses, true}};
    const int sshd = requirePeerPort("SSHD_PORT");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.cut == Cut::pause ? " paused" : " cut by the server") +
                     (c.duringLogin ? " while logging in" : ""));
        test::PeerFolder server;
        server.put("later.bin", "the next job");
        test::TcpRelay relay(sshd);
        const fs::path upload = platform::Sandbox::tmp() / "up.bin";
        if (c.action == A::SFTPFolderDownload) {
            fs::create_directories(server.path / "tree");
            test::PeerFolder::giveToPeerUser(server.path / "tree");
            // Long names: the listing is far longer than the login. The files are here already
            // at their size, so only the missing one is queued from the listing.
            for (int i = 0; i < 600; ++i) {
                const std::string name = "tree/" + std::string(200, 'n') + std::to_string(i) + ".txt";
                server.put(name, "x");
                test::writeFile(saved(name), "x");
            }
            server.put("tree/last.txt", "the folder's missing file");
            relay.holdPast(100000);  // the listing's answers wait in the relay
        } else if (c.action == A::SFTPDownload) {
            server.put("down.bin", test::randomBytes(300000, 63));
            relay.hold();  // the server's greeting waits in the relay
        } else {
            test::writeFile(upload, test::randomBytes(3000000, 64));
            // The server's answers wait once its temporary copy holds bytes.
            const fs::path part = server.path / "up.upload.bin";
            relay.holdWhen([part] {
                std::error_code ec;
                const auto size = fs::file_size(part, ec);
                return !ec && size > 0;
            });
        }
        auto& q = runQueue();
        const int key = add(c.action, c.name, server.path.string(), relay.port, "sftp",
                            c.action == A::SFTPUpload           ? upload.string()
                            : c.action == A::SFTPFolderDownload ? ""
                                                                : "/Files/cut",
                            true);
        ASSERT_TRUE(test::waitUntil(
            [&] { return q.inProgressPK() == key && (c.duringLogin ? relay.accepted() > 0 : relay.holding()); }, 30));
        add(A::SFTPDownload, "later.bin", server.path.string(), sshd, "sftp", "/Files/cut");
        if (c.cut == Cut::pause) {
            q.clickedPause();
            relay.release();
            // The cut operation ends; nothing ran meanwhile, and the job is neither done nor failed.
            ASSERT_TRUE(test::waitUntil([&] { return !q.connections().sftpActive(); }, 60));
            test::pumpMain();
            EXPECT_TRUE(q.isPaused());
            EXPECT_FALSE(fs::exists(saved("cut/later.bin")));
            const auto items = q.batchItems();
            ASSERT_EQ(items.size(), 2u);
            EXPECT_EQ(items[0]->primaryKey, key);
            EXPECT_EQ(items[0]->errorMsg, "");
            q.clickedResume();
        } else {
            relay.cut();
            relay.release();
            // The job after it runs; a job the server's going away failed waits for Play.
            ASSERT_TRUE(test::waitUntil([&] { return fs::exists(saved("cut/later.bin")); }, 60))
                << q.batchItems().front()->errorMsg;
            ASSERT_TRUE(test::waitUntil([&] { return q.batchItems().size() <= 1 && !q.connections().sftpActive(); }, 60));
            if (q.isPaused()) q.clickedResume();
        }
        ASSERT_TRUE(waitEmpty(120)) << q.batchItems().front()->filename << ": " << q.batchItems().front()->errorMsg;
        EXPECT_EQ(readFile(saved("cut/later.bin")), "the next job");
        if (c.action == A::SFTPFolderDownload)
            EXPECT_EQ(readFile(saved("tree/last.txt")), "the folder's missing file");
        else if (c.action == A::SFTPDownload)
            EXPECT_EQ(readFile(saved("cut/down.bin")), readFile(server.path / "down.bin"));
        else
            EXPECT_TRUE(readFile(server.path / "up.bin") == readFile(upload));
        // Its last operation's end reaches the main thread after the job's.
        EXPECT_TRUE(test::waitUntil([&] { return !q.connections().sftpBusy(); }, 10));
        closeQueue();
        std::error_code ec;
        fs::remove_all(saved("cut"), ec);
        fs::remove_all(saved("tree"), ec);
    }
}

// The done of an upload skipped for its size comes a second later: the server going away
// meanwhile does not lose it, and the next job runs.
TEST_F(BatchRunnerPeer, ASkippedUploadIsDoneEvenWhenTheServerGoesAwayBeforeItsDone) {
    test::PeerFolder server;
    server.put("same.txt", "already there");
    server.put("later.bin", "the next job");
    test::TcpRelay relay(requirePeerPort("VSFTPD_PLAIN_PORT"));
    const fs::path upload = platform::Sandbox::tmp() / "same.txt";
    test::writeFile(upload, "already there");
    auto& q = runQueue();
    add(A::UploadUnlessSameSize, "same.txt", server.path.string(), relay.port, "ftp", upload.string(), true);
    ASSERT_TRUE(test::waitUntil(
        [&] { return q.ftp() && q.ftp()->transferLog().find("Skipping Upload!") != std::string::npos; }, 30));
    relay.cut();
    add(A::Download, "later.bin", server.path.string(), requirePeerPort("VSFTPD_PLAIN_PORT"), "ftp", "/Files/skip");
    ASSERT_TRUE(waitEmpty(30)) << q.batchItems().front()->filename;
    EXPECT_EQ(readFile(saved("skip/later.bin")), "the next job");
    closeQueue();
}

// Walks through links whose targets go through other links, on FTP servers that answer PWD with
// the real folder (vsftpd, proftpd) and with the path as entered (pyftpdlib, a scripted one), and
// over SFTP (sshd). A link is left out only where the listings (or the server itself) show it
// leads back: "../x" inside a link steps out of where that link leads, which the walk learns from
// the listings of the folders on the way, listing those it has not. Every real folder arrives,
// each file once, nothing fails.
//   pub:  tree4/t.txt, tree4/x -> ../ext2, ext2/e.txt, ext2/back -> ../tree4 (a cycle)
//   rg:   tree/f.txt, tree/l -> ../s, s -> a/b, a/b/b.txt, a/b/sib -> ../tree (the real a/tree),
//         a/tree/data.txt
//   cy:   tree/f.txt, tree/l -> ../s, s -> a/b, a/b/b.txt, a/b/up -> ../../tree (a cycle through
//         a link to a link)
TEST_F(BatchRunnerPeer, AWalkThroughLinksToLinksBringsEachFileOnceAndLeavesOutOnlyTheLinksBack) {
    struct Outcome {
        const char* arrives;                // the files in Saved Files, sorted
        std::vector<const char*> leftOut;  // the links left out as leading back
    };
    struct Tree {
        const char* folder;
        std::vector<const char*> files;
        std::vector<std::pair<std::string, std::string>> links;  // name, target
        const char* walked;
        Outcome outcome;
        // On pyftpdlib, whose PWD repeats the path asked, where the listings cannot place a link.
        std::optional<Outcome> unplaced;
    };
    test::PeerFolder server;
    const std::string disk = server.path.string();
    const Tree trees[] = {
        {"pub", {"tree4/t.txt", "ext2/e.txt"}, {{"tree4/x", "../ext2"}, {"ext2/back", "../tree4"}}, "tree4",
         {"./t.txt\n./x/e.txt\n", {"tree4/x/back"}}, {}},
        {"rg", {"tree/f.txt", "a/b/b.txt", "a/tree/data.txt"},
         {{"tree/l", "../s"}, {"s", "a/b"}, {"a/b/sib", "../tree"}}, "tree",
         {"./f.txt\n./l/b.txt\n./l/sib/data.txt\n", {}}, {}},
        {"cy", {"tree/f.txt", "a/b/b.txt"}, {{"tree/l", "../s"}, {"s", "a/b"}, {"a/b/up", "../../tree"}}, "tree",
         {"./f.txt\n./l/b.txt\n", {"tree/l/up"}}, {}},
        // Through a folder whose name is hidden, hidden names not shown: its listing still tells
        // where the link leads, and the walk brings none of the hidden folder's own entries.
        {"hc", {"tree/f.txt", ".hid/h.txt"}, {{"tree/l", "../.hid"}, {".hid/back", "../tree"}}, "tree",
         {"./f.txt\n./l/h.txt\n", {"tree/l/back"}}, {}},
        // Links back written in the server's disk paths, which pyftpdlib's own paths do not show:
        // taken at their word, each is left out one level down.
        {"ab", {"tree/f.txt"}, {{"tree/b1", disk + "/ab/tree"}, {"tree/b2", disk + "/ab/tree"}}, "tree",
         {"./f.txt\n", {"tree/b1", "tree/b2"}},
         Outcome{"./b1/f.txt\n./b2/f.txt\n./f.txt\n", {"tree/b1/b1", "tree/b1/b2", "tree/b2/b1", "tree/b2/b2"}}},
    };
    for (const Tree& t : trees) {
        for (const char* file : t.files) test::writeFile(server.path / t.folder / file, "f\n");
        for (const auto& [name, target] : t.links) fs::create_symlink(target, server.path / t.folder / name);
    }
    test::commandOutput("chmod -R a+rX '" + server.path.string() + "'; chown -R " + user + ": '" +
                        server.path.string() + "'");
    test::PythonFtpServer pyftpdlib(server.path);
    ASSERT_TRUE(pyftpdlib.started());
    // Lists pub as the cycle's tree does; refuses a CWD of a walk gone round, so that it ends.
    test::LoopbackFTPServer scripted(
        test::pwdAsEntered(
            [](const std::string& folder) -> std::string {
                const std::string last = folder.substr(folder.rfind('/') + 1);
                if (last == "pub")
                    return "drwxr-xr-x   2 ftp  ftp      4096 Mar 01 12:30 ext2\r\n"
                           "drwxr-xr-x   2 ftp  ftp      4096 Mar 01 12:30 tree4\r\n";
                if (last == "tree4" || last == "back")
                    return "-rw-r--r--   1 ftp  ftp         2 Mar 01 12:30 t.txt\r\n"
                           "lrwxrwxrwx   1 ftp  ftp         7 Mar 01 12:30 x -> ../ext2\r\n";
                return "-rw-r--r--   1 ftp  ftp         2 Mar 01 12:30 e.txt\r\n"
                       "lrwxrwxrwx   1 ftp  ftp         8 Mar 01 12:30 back -> ../tree4\r\n";
            },
            nullptr, 60),
        8);
    struct Server {
        const char* name;
        A action;
        int port;
        std::string root;  // where the trees are on it
        std::string user, password, protocol;
    };
    const Server servers[] = {
        {"vsftpd", A::FolderDownload, requirePeerPort("VSFTPD_PLAIN_PORT"), server.path.string(), user, pass, "ftp"},
        {"proftpd", A::FolderDownload, requirePeerPort("PROFTPD_PORT"), server.path.string(), user, pass, "ftps"},
        {"pyftpdlib", A::FolderDownload, pyftpdlib.port(), "", "anonymous", "guest@", "ftp"},
        {"scripted", A::FolderDownload, scripted.controlPort, "", "anonymous", "guest@", "ftp"},
        {"sshd", A::SFTPFolderDownload, requirePeerPort("SSHD_PORT"), server.path.string(), user, pass, "sftp"},
    };
    for (const Server& s : servers) {
        for (const Tree& t : trees) {
            if (std::string(s.name) == "scripted" && std::string(t.folder) != "pub") continue;
            SCOPED_TRACE(std::string(s.name) + " " + t.folder);
            test::LogCapture capture;
            auto& q = runQueue();
            // An FTP folder job names the folder itself, an SFTP one the folder it is in.
            const std::string parent = s.root + "/" + t.folder;
            q.addBatchItemAction(s.action, t.walked, s.action == A::FolderDownload ? parent + "/" + t.walked : parent, 0,
                                 "127.0.0.1", s.port, s.user, s.password, s.protocol, "", false, true);
            const bool ended = test::waitUntil(
                [&] { return q.batchItems().empty() || (q.isPaused() && q.lastDoneBadge() == "Transfer\nErrors"); }, 60);
            ASSERT_TRUE(ended) << (q.ftp() ? q.ftp()->transferLog() : "");
            EXPECT_TRUE(q.batchItems().empty()) << q.batchItems().front()->filename << ": " << q.batchItems().front()->errorMsg;
            const Outcome& outcome = std::string(s.name) == "pyftpdlib" && t.unplaced ? *t.unplaced : t.outcome;
            EXPECT_EQ(test::commandOutput("cd '" + saved(t.walked).string() + "' && find . -type f | sort"),
                      outcome.arrives);
            std::string log = q.ftp() ? q.ftp()->transferLog() : "";
            for (const auto& line : capture.lines()) log += line + "\n";
            const std::string leftOut = "Link not followed, it leads back into the folder it is in: ";
            EXPECT_EQ(occurrences(log, leftOut), static_cast<int>(outcome.leftOut.size())) << log;
            for (const char* named : outcome.leftOut) {
                // The whole name: tree/b1 is not tree/b1/b1.
                const std::string line = leftOut + named;
                EXPECT_EQ(occurrences(log, line + "\r\n") + occurrences(log, line + "\n"), 1) << named << "\n" << log;
            }
            closeQueue();
            sqlite("DELETE FROM batchlist");
            std::error_code ec;
            fs::remove_all(saved(t.walked), ec);
        }
    }
}

}  // namespace
}  // namespace tw
