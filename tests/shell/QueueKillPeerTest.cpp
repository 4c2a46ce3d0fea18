#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "protocols/SavedFilesLayout.h"
#include "remote/QueueFixture.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/Regex.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::commandOutput;
using test::occurrences;
using test::readFile;
using test::requirePeerPort;
using test::requirePeerSetting;

// The application at a console, killed with SIGKILL while its queue moves data, then started
// again on the same home: every job ends once, every file whole.
class QueueKillPeer : public ::testing::Test {
protected:
    void SetUp() override {
        home = scratch.path() / "home";
        fs::create_directories(home / "Documents/Files/web");
        fs::create_directories(home / "Documents/Files/s");
        fifo = scratch / "stdin";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        input = ::open(fifo.c_str(), O_RDWR);  // held open: the console never sees the end of its input
        ASSERT_GE(input, 0);
    }
    void TearDown() override {
        if (app > 0) stop(SIGKILL);
        ::close(input);
    }
    void start() {
        runOutput = (scratch / ("run" + std::to_string(++runs) + ".out")).string();
        const std::string& log = runOutput;
        app = ::fork();
        if (app == 0) {
            ::dup2(input, 0);
            int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execl(TW_APP_BINARY, "tidewater", "--home", home.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    void stop(int signal) {
        ::kill(app, signal);
        int status = 0;
        ::waitpid(app, &status, 0);
        app = -1;
    }
    void quit() {
        ASSERT_EQ(::write(input, "quit\n", 5), 5);
        int status = 0;
        ::waitpid(app, &status, 0);
        app = -1;
        EXPECT_EQ(test::sanitizerReport(readFile(runOutput)), "");
    }
    // The queue's table as an earlier run left it, for rows seeded before the application starts.
    static constexpr const char* kCreateBatchlist =
        "CREATE TABLE 'batchlist' ('pk' integer primary key, 'action' VARCHAR(10) DEFAULT '', 'filename' VARCHAR(120) "
        "DEFAULT '', 'path' VARCHAR(250) DEFAULT '', 'server' VARCHAR(120) DEFAULT '', 'user' VARCHAR(80) DEFAULT '', "
        "'password' VARCHAR(80) DEFAULT '', 'start' integer DEFAULT '0', 'size' integer DEFAULT '0', 'localpath' "
        "VARCHAR(500) DEFAULT '', 'cleanfile' integer DEFAULT '0', 'roworder' integer DEFAULT '9999', 'port' integer "
        "DEFAULT '21', 'protocol' VARCHAR(8) DEFAULT 'ftp');";
    std::string sql(const std::string& statement) const {
        return commandOutput("sqlite3 '" + (home / "Documents/bookmarks.sql").string() + "' \"" + statement + "\"");
    }
    int64_t column(const std::string& what, int pk) const {
        const std::string v = sql("SELECT " + what + " FROM batchlist WHERE pk=" + std::to_string(pk));
        return v.empty() ? -1 : std::stoll(v);
    }
    // Polls at most ten times a second.
    bool waitFor(const std::function<bool()>& condition, double seconds) {
        auto last = std::chrono::steady_clock::time_point{};
        return test::waitUntil(
            [&] {
                if (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(100)) return false;
                last = std::chrono::steady_clock::now();
                return condition();
            },
            seconds);
    }
    // The application's last log lines and the table, for a failure report.
    std::string diagnostics() const {
        std::string log = readFile(home / "Library/Logs/tidewater.log");
        std::string tail;
        for (auto pos = log.size(); pos > 0 && tail.size() < 3000;) {
            auto nl = log.rfind('\n', pos - 1);
            std::string line = log.substr(nl == std::string::npos ? 0 : nl + 1, pos - (nl == std::string::npos ? 0 : nl + 1));
            if (line.rfind("DB ", 0) != 0) tail = line + "\n" + tail;
            if (nl == std::string::npos) break;
            pos = nl;
        }
        return tail + "table:\n" + sql("SELECT pk, action, start, size FROM batchlist");
    }
    static int64_t sizeOf(const fs::path& p) {
        std::error_code ec;
        auto n = fs::file_size(p, ec);
        return ec ? -1 : static_cast<int64_t>(n);
    }

    test::ScratchDir scratch{"kill"};
    fs::path home, fifo;
    int input = -1;
    pid_t app = -1;
    int runs = 0;
    std::string runOutput;  // the file of the last run's stdout and stderr
};

TEST_F(QueueKillPeer, EveryJobResumesAfterSIGKILLAndEndsOnce) {
    test::PeerFolder server;
    const std::string download = test::randomBytes(2000000, 11), upload = test::randomBytes(4000000, 12);
    const std::string sftpBytes = test::randomBytes(400000, 13);
    server.put("slow.bin", download);
    server.put("s.bin", sftpBytes);
    test::writeFile(home / "Documents/Files/up.bin", upload);
    const std::string big = readFile(fs::path(requirePeerSetting("NGINX_ROOT")) / "big.bin");
    // Seeded half-done: the web file has its first megabyte, the SFTP file a stale part.
    test::writeFile(home / "Documents/Files/web/big.bin", big.substr(0, 1000000));
    test::writeFile(home / "Documents/Files/s/.s.bin.sftp-part", std::string(5000, 'z'));
    const std::string user = requirePeerSetting("PEER_USER"), pass = requirePeerSetting("PEER_PASSWORD");
    const std::string slow = std::to_string(requirePeerPort("VSFTPD_SLOW_PORT"));
    const std::string folder = server.path.string();
    sql(std::string(kCreateBatchlist) +
        "INSERT INTO batchlist (action, filename, path, server, user, password, size, localpath, port, protocol) VALUES "
        "('2', 'slow.bin', '" + folder + "', '127.0.0.1', '" + user + "', '" + pass + "', 2000000, '/Files/k', " + slow +
        ", 'ftp'), "
        "('3', 'up.bin', '" + folder + "', '127.0.0.1', '" + user + "', '" + pass + "', 4000000, '/Files/up.bin', " +
        slow + ", 'ftp');"
        "INSERT INTO batchlist (action, filename, path, server, start, localpath, port, protocol) VALUES "
        "('20', 'big.bin', '', 'http://127.0.0.1:" + std::to_string(requirePeerPort("NGINX_PORT")) +
        "/big.bin', 1000000, '/Files/web/big.bin', 80, 'www');"
        "INSERT INTO batchlist (action, filename, path, server, user, password, start, localpath, port, protocol) VALUES "
        "('30', 's.bin', '" + folder + "', '127.0.0.1', '" + user + "', '" + pass + "', 5000, '/Files/s', " +
        std::to_string(requirePeerPort("SSHD_PORT")) + ", 'sftp');");
    const fs::path vsftpdLog = fs::path(requirePeerSetting("VSFTPD_LOG_DIR")) / "slow.log";
    // Only what the server logs from here on counts.
    const std::size_t logStart = readFile(vsftpdLog).size();
    auto serverLog = [&] { return test::vsftpdSessionLines(readFile(vsftpdLog).substr(logStart), folder); };

    // 1: killed while the download moves, once its offset is saved.
    start();
    const fs::path partial = home / "tmp" / queueDownloadTempName(1, "slow.bin");  // job 1's own
    ASSERT_TRUE(waitFor([&] { return column("start", 1) > 0 && sizeOf(partial) > 200000; }, 60)) << diagnostics();
    stop(SIGKILL);
    const int64_t partialLength = sizeOf(partial);
    EXPECT_LT(partialLength, 2000000);
    EXPECT_EQ(sql("SELECT password FROM batchlist WHERE pk=1"), "\n");  // moved to the keychain

    // 2: the download resumes where its file ends; killed once the upload passed the resume threshold.
    start();
    // The killed run's jobs are back on the Transfers screen, in their order.
    // The first start's tutorial question may still be waiting in front.
    const std::string tab = "answer Skip\ntab Transfers\n";
    ASSERT_EQ(::write(input, tab.data(), tab.size()), static_cast<ssize_t>(tab.size()));
    const fs::path screen = scratch / "run2.out";
    EXPECT_TRUE(waitFor([&] { return readFile(screen).find("*Transfers* (") != std::string::npos; }, 30))
        << readFile(screen);
    const std::string shown = readFile(screen);
    EXPECT_NE(shown.find("1. slow.bin | 1.9 MB"), std::string::npos) << shown;
    EXPECT_NE(shown.find("2. up.bin | 3.8 MB"), std::string::npos) << shown;
    // The throttled server reads behind what was sent: its part must be past the threshold too. The
    // upload is large enough (some 40 s at the server's rate) that a loaded machine still sees this
    // long before its last byte.
    auto serverPart = [&] {
        int64_t most = 0;
        for (const auto& entry : fs::directory_iterator(server.path))
            if (entry.path().filename() != "slow.bin" && entry.path().filename() != "s.bin")
                most = std::max<int64_t>(most, sizeOf(entry.path()));
        return most;
    };
    ASSERT_TRUE(waitFor([&] { return column("start", 1) < 0 && column("start", 2) >= 262144 && serverPart() > 300000; },
                        90))
        << diagnostics();
    stop(SIGKILL);
    EXPECT_NE(serverLog().find("\"REST " + std::to_string(partialLength) + "\""), std::string::npos);
    EXPECT_TRUE(readFile(home / "Documents/Files/k/slow.bin") == download);
    // 3: the upload continues at the server's size, the web job asks for the rest, SFTP starts over.
    start();
    ASSERT_TRUE(waitFor([&] { return sql("SELECT count(*) FROM batchlist") == "0\n"; }, 120))
        << diagnostics();
    quit();
    const std::string ftpLog = serverLog();
    // The upload went on from the size the server gave for its part.
    const std::regex rest("\"REST ([0-9]+)\"");
    bool uploadResumed = false;
    for (std::sregex_iterator m(ftpLog.begin(), ftpLog.end(), rest), end; m != end; ++m) {
        const std::string at = (*m)[1];
        if (at == std::to_string(partialLength)) continue;
        EXPECT_GE(std::stoll(at), 262144);
        EXPECT_NE(ftpLog.find("\"213 " + at + "\""), std::string::npos);
        uploadResumed = true;
    }
    EXPECT_TRUE(uploadResumed) << ftpLog;
    EXPECT_TRUE(readFile(server.path / "up.bin") == upload);
    EXPECT_TRUE(readFile(home / "Documents/Files/web/big.bin") == big);
    EXPECT_TRUE(readFile(home / "Documents/Files/s/s.bin") == sftpBytes);
    EXPECT_EQ(occurrences(ftpLog, "OK DOWNLOAD"), 1);
    // The cut session's part counts as an upload on the server; the file took its name once.
    EXPECT_EQ(occurrences(ftpLog, "\"RNTO up.bin\""), 1);
    const std::string appLog = readFile(home / "Library/Logs/tidewater.log");
    EXPECT_NE(appLog.find("bytes=1000000-"), std::string::npos);
    EXPECT_NE(appLog.find("HTTP status 206"), std::string::npos);
    EXPECT_EQ(occurrences(appLog, "DoingBatchAction:30"), 1);
}

// "Upload Selected" queues action 10. Killed while its data moves, the kernel still delivers what
// it had taken, so the server may end up with the whole file under the temporary name: the job
// must then give it its real name (or send it again), never call it done as it is. While it runs,
// its row shows what the server has, not what the kernel took.
TEST_F(QueueKillPeer, ActionTenUploadKilledMidWayEndsUnderItsRealNameWithTrueProgress) {
    test::PeerFolder server;
    const int64_t total = 3000000;
    const std::string bytes = test::randomBytes(static_cast<std::size_t>(total), 14);
    test::writeFile(home / "Documents/Files/up10.bin", bytes);
    const std::string user = requirePeerSetting("PEER_USER"), pass = requirePeerSetting("PEER_PASSWORD");
    const std::string folder = server.path.string();
    sql(std::string(kCreateBatchlist) +
        "INSERT INTO batchlist (action, filename, path, server, user, password, size, localpath, port, protocol) VALUES "
        "('10', 'up10.bin', '" + folder + "', '127.0.0.1', '" + user + "', '" + pass + "', " + std::to_string(total) +
        ", '/Files/up10.bin', " + std::to_string(requirePeerPort("VSFTPD_SLOW_PORT")) + ", 'ftp');");
    const fs::path part = server.path / "up10.upload.bin";
    const fs::path vsftpdLog = fs::path(requirePeerSetting("VSFTPD_LOG_DIR")) / "slow.log";
    const std::size_t logStart = readFile(vsftpdLog).size();

    // 1: the row's bar against the server's copy, a third of the way in; then killed.
    start();
    const std::string tab = "answer Skip\ntab Transfers\n";
    ASSERT_EQ(::write(input, tab.data(), tab.size()), static_cast<ssize_t>(tab.size()));
    ASSERT_TRUE(waitFor([&] { return sizeOf(part) > 400000; }, 60)) << diagnostics();
    const fs::path screen = scratch / "run1.out";
    const std::size_t shownBefore = readFile(screen).size();
    ASSERT_EQ(::write(input, "show\n", 5), 5);
    std::string shown;
    ASSERT_TRUE(waitFor([&] {
        shown = readFile(screen).substr(shownBefore);
        return shown.find("up10.bin | 2.9 MB | ") != std::string::npos;
    }, 10)) << readFile(screen);
    const int64_t onServer = sizeOf(part);
    const auto at = shown.rfind("up10.bin | 2.9 MB | ");
    const int percent = std::stoi(shown.substr(at + 20));
    // The kernel took the whole file at once; the server has well under a third of it. The bar
    // follows what the server acknowledged: ahead of its file by no more than its receive buffer.
    ASSERT_LT(onServer, total / 3);
    EXPECT_LT(percent, 90);
    EXPECT_LE(percent * total / 100, onServer + 1600000) << percent << "% shown, " << onServer << " on the server";
    stop(SIGKILL);
    // What the dead process's kernel still held goes on arriving; wait for the server to be done.
    int64_t last = -1;
    waitFor([&] {
        const int64_t now = sizeOf(part);
        if (now == total) return true;
        const bool still = now == last;
        last = now;
        return still && test::occurrences(test::vsftpdSessionLines(readFile(vsftpdLog).substr(logStart), folder),
                                          "UPLOAD") > 0;
    }, 60);

    // 2: the job ends with the server's file under its own name, byte for byte.
    start();
    ASSERT_TRUE(waitFor([&] { return sql("SELECT count(*) FROM batchlist") == "0\n"; }, 60)) << diagnostics();
    quit();
    EXPECT_TRUE(readFile(server.path / "up10.bin") == bytes);
    EXPECT_EQ(commandOutput("cmp '" + (server.path / "up10.bin").string() + "' '" +
                            (home / "Documents/Files/up10.bin").string() + "' && echo same"),
              "same\n");
    EXPECT_FALSE(fs::exists(part));
    const std::string ftpLog = test::vsftpdSessionLines(readFile(vsftpdLog).substr(logStart), folder);
    EXPECT_EQ(occurrences(ftpLog, "\"RNTO up10.bin\""), 1) << ftpLog;
}

// A web download killed part way while its file on the server is replaced by a longer one with
// other bytes: started again, the application writes the new copy whole, never the old part
// followed by the rest of the new file.
TEST_F(QueueKillPeer, AWebDownloadKilledPartWayGoesNotOnOntoAChangedFile) {
    const fs::path www = requirePeerSetting("NGINX_ROOT");
    const std::string name = "killed-" + std::to_string(::getpid()) + ".bin";
    const std::string first = test::randomBytes(300000, 31), second = test::randomBytes(400000, 32);
    test::writeFile(www / name, first);
    // Sent slowly after its first 64 KB, so the kill comes part way.
    sql(std::string(kCreateBatchlist) +
        "INSERT INTO batchlist (action, filename, path, server, localpath, port, protocol) VALUES ('20', 'big.bin', '', "
        "'http://127.0.0.1:" + std::to_string(requirePeerPort("NGINX_PORT")) + "/paced/" + name +
        "', '/Files/web/big.bin', 80, 'www');");
    const fs::path file = home / "Documents/Files/web/big.bin";
    start();
    ASSERT_TRUE(waitFor([&] { return column("start", 1) > 0 && sizeOf(file) > 70000; }, 60)) << diagnostics();
    stop(SIGKILL);
    ASSERT_LT(sizeOf(file), 300000);
    // Another file put in its place, a little later.
    const auto then = fs::last_write_time(www / name);
    test::writeFile(www / (name + ".new"), second);
    fs::last_write_time(www / (name + ".new"), then + std::chrono::seconds(5));
    fs::rename(www / (name + ".new"), www / name);
    start();
    ASSERT_TRUE(waitFor([&] { return sql("SELECT count(*) FROM batchlist") == "0\n"; }, 60)) << diagnostics();
    quit();
    EXPECT_TRUE(readFile(file) == second) << "a mix of both copies";
    fs::remove(www / name);
}

}  // namespace
}  // namespace tw
