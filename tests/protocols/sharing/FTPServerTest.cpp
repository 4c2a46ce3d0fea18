#include "protocols/sharing/FTPServer.h"

#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SecretSettings.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Keychain.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <csignal>
#include <future>
#include <regex>

namespace tw {
namespace {

namespace fs = std::filesystem;

// A sharing listener on a free loopback port with recording shell services; clients run as
// separate processes while the test pumps the main loop.
class FTPServerTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        root = platform::Sandbox::savedFiles();
        fs::create_directories(root);
        listener.setDelegate(&host);
        listener.setBindAddress(asio::ip::make_address_v4("127.0.0.1"));
        ASSERT_TRUE(listener.start());
        port = std::to_string(listener.port());
    }
    void TearDown() override {
        host.disconnectAll();
        listener.stop();
        test::pumpMain();
        SandboxTest::TearDown();
    }
    void configureLogin(const std::string& user, const std::string& password) {
        auto& settings = platform::UserDefaults::standard();
        settings.setObject(user, kFileShareUserKey);
        settings.setObject(myEncryptString1(password), kFileSharePassKey);
    }
    // Runs a shell command while serving; returns its output followed by "EXIT=<status>".
    std::string runClient(const std::string& command, double timeoutSeconds = 60) {
        auto future = std::async(std::launch::async, [command] {
            return test::commandOutput("cd '" + std::string(fs::temp_directory_path()) + "' && " + command +
                                       " 2>&1; echo EXIT=$?");
        });
        bool done = test::waitUntil(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeoutSeconds);
        EXPECT_TRUE(done) << "client still running: " << command;
        return future.get();
    }
    static bool succeeded(const std::string& output) { return output.size() >= 7 && output.rfind("EXIT=0\n") == output.size() - 7; }
    static void requireTool(const char* tool) {
        if (test::commandOutput(std::string("command -v ") + tool).empty())
            GTEST_SKIP() << tool << " is not installed (scripts/setup --peers)";
    }
    std::string url(const std::string& path = "/") const { return "ftp://tw:pw@127.0.0.1:" + port + path; }

    test::RecordingAppServices app;
    test::RecordingLocalFileServices files;
    FTPServerHost host;
    TCPServer listener;
    fs::path root;
    std::string port;
};

TEST_F(FTPServerTest, CommandTableRepliesExactly) {
    configureLogin("tw", "pw 1é");
    fs::create_symlink("/", root / "to-slash");
    fs::create_directories(root / "PrivateKeys");
    test::writeFile(root / "PrivateKeys/key", "secret");
    fs::create_symlink("PrivateKeys", root / "pk");
    std::string out = runClient("/usr/bin/python3 " TW_TESTS_DIR "/protocols/sharing/scripts/ftpserver_commands.py 127.0.0.1 " +
                                port + " tw 'pw 1é' '" + root.string() + "'");
    EXPECT_TRUE(succeeded(out)) << out;
    EXPECT_EQ(test::readFile(root / "PrivateKeys/key"), "secret");
    EXPECT_EQ(app.count("incrementBadLogins"), 1);
    EXPECT_GT(app.count("serverIsActive"), 10);
    EXPECT_GT(files.count("loadFolderData"), 3);
}

TEST_F(FTPServerTest, EveryWrongLoginCountsAsABadLogin) {
    configureLogin("tw", "pw");
    // Eleven wrong passwords, then a wrong name with the right password: each one counts.
    std::string script =
        "import ftplib\n"
        "def attempt(user, password):\n"
        "    f = ftplib.FTP(); f.connect('127.0.0.1', " + port + ", timeout=10)\n"
        "    try:\n"
        "        f.login(user, password); print('LOGGED IN')\n"
        "    except ftplib.error_perm as e:\n"
        "        print(e)\n"
        "for i in range(11): attempt('tw', 'wrong%d' % i)\n"
        "attempt('nobody', 'pw')\n"
        "attempt('tw', 'pw')\n";
    test::writeFile(scratch_ / "bad.py", script);
    std::string out = runClient("/usr/bin/python3 " + (scratch_ / "bad.py").string());
    EXPECT_TRUE(succeeded(out)) << out;
    size_t refused = 0;
    for (size_t at = 0; (at = out.find("530 Login incorrect.", at)) != std::string::npos; ++at) ++refused;
    EXPECT_EQ(refused, 12u) << out;
    EXPECT_NE(out.find("LOGGED IN"), std::string::npos) << out;
    EXPECT_EQ(app.count("incrementBadLogins"), 12);
}

TEST_F(FTPServerTest, OpenSharingLetsAnyoneInAndLogsEveryTransfer) {
    platform::UserDefaults::standard().setObject("1", kWebServerLogsKey);
    test::writeFile(root / "a.txt", "hello");
    test::LogCapture log;
    std::string out = runClient("curl -sS --max-time 20 ftp://anyone:x@127.0.0.1:" + port +
                                "/a.txt -o /dev/null && curl -sS --max-time 20 -T /etc/hostname ftp://127.0.0.1:" +
                                port + "/up.txt");
    ASSERT_TRUE(succeeded(out)) << out;
    EXPECT_TRUE(log.contains("no login required"));
    std::string ftpLog = test::readFile(root / "Logs/ftp_log");
    const std::regex line(R"re(127\.0\.0\.1 - - \[\d\d/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/\d{4}:\d\d:\d\d:\d\d -0000\] "([^"]*)"\r\n)re");
    std::vector<std::string> texts;
    for (std::sregex_iterator it(ftpLog.begin(), ftpLog.end(), line), end; it != end; ++it) texts.push_back((*it)[2]);
    std::vector<std::string> want = {"no login required", "RETR a.txt  (CWD /)", "no login required",
                                     "STOR up.txt  (CWD /)"};
    EXPECT_EQ(texts, want) << ftpLog;
    size_t total = 0;
    for (std::sregex_iterator it(ftpLog.begin(), ftpLog.end(), line), end; it != end; ++it) total += it->length();
    EXPECT_EQ(total, ftpLog.size()) << "every line has the log format:\n" << ftpLog;
}

TEST_F(FTPServerTest, DataConnectionFromAnotherAddressIsRefused) {
    configureLogin("tw", "pw");
    test::writeFile(root / "a.txt", "data");
    std::string script =
        "import ftplib, socket\n"
        "f = ftplib.FTP(); f.connect('127.0.0.1', " + port + ", timeout=10); f.login('tw', 'pw')\n"
        "r = f.sendcmd('PASV'); n = r[r.index('(')+1:r.index(')')].split(',')\n"
        "port = int(n[4]) * 256 + int(n[5])\n"
        "s = socket.socket(); s.bind(('127.0.0.2', 0)); s.settimeout(10); s.connect(('127.0.0.1', port))\n"
        "try:\n"
        "    print('stranger got', s.recv(10))\n"
        "except OSError as e:\n"
        "    print('stranger got', e)\n"
        "s.close()\n"
        "d = socket.create_connection(('127.0.0.1', port), timeout=10)\n"
        "print(f.sendcmd('RETR a.txt'))\n"
        "print('client got', d.recv(100)); d.close(); print(f.getresp())\n";
    test::writeFile(scratch_ / "race.py", script);
    std::string out = runClient("/usr/bin/python3 " + (scratch_ / "race.py").string());
    EXPECT_TRUE(succeeded(out)) << out;
    EXPECT_NE(out.find("stranger got b''"), std::string::npos) << out;
    EXPECT_NE(out.find("client got b'data'"), std::string::npos) << out;
    EXPECT_NE(out.find("226 Transfer complete."), std::string::npos) << out;
}

TEST_F(FTPServerTest, AWriteErrorDuringAnUploadIsReportedNotAcknowledged) {
    configureLogin("tw", "pw");
    // The file-size limit makes the server's writes fail past 64 KiB, as a full disk would.
    signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string script =
        "import ftplib, socket\n"
        "f = ftplib.FTP(); f.connect('127.0.0.1', " + port + ", timeout=10); f.login('tw', 'pw')\n"
        "r = f.sendcmd('PASV'); n = r[r.index('(')+1:r.index(')')].split(',')\n"
        "d = socket.create_connection(('127.0.0.1', int(n[4]) * 256 + int(n[5])), timeout=10)\n"
        "print(f.sendcmd('STOR big.bin'))\n"
        "try:\n"
        "    d.sendall(b'x' * 1000000)\n"
        "except OSError:\n"
        "    pass\n"
        "d.close()\n"
        "try:\n"
        "    print(f.getresp())\n"
        "except ftplib.all_errors as e:\n"
        "    print(e)\n"
        "print(f.sendcmd('NOOP'))\n";
    test::writeFile(scratch_ / "full.py", script);
    std::string out = runClient("/usr/bin/python3 " + (scratch_ / "full.py").string());
    setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_TRUE(succeeded(out)) << out;
    EXPECT_NE(out.find("150 OK to send 'big.bin'."), std::string::npos) << out;
    EXPECT_NE(out.find("452 Error writing file."), std::string::npos) << out;
    EXPECT_EQ(out.find("226"), std::string::npos) << out;
    EXPECT_NE(out.find("200 Command OK."), std::string::npos) << out;
}

TEST_F(FTPServerTest, CurlListsGetsPutsAndResumes) {
    requireTool("curl");
    configureLogin("tw", "pw");
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    test::writeFile(root / "big file.bin", big);
    fs::create_directories(root / "sub");
    test::ScratchDir local("curl");
    const std::string curl = "curl -sS --max-time 30 ";

    std::string out = runClient(curl + "'" + url("/") + "'");
    ASSERT_TRUE(succeeded(out)) << out;
    EXPECT_NE(out.find(" big file.bin"), std::string::npos) << out;
    EXPECT_NE(out.find("\ndrwx"), std::string::npos) << out;

    // Download: a partial copy is resumed to the full file.
    test::writeFile(local / "got.bin", big.substr(0, 1000000));
    out = runClient(curl + "-C - -o '" + (local / "got.bin").string() + "' '" + url("/big%20file.bin") + "'");
    ASSERT_TRUE(succeeded(out)) << out;
    EXPECT_TRUE(test::readFile(local / "got.bin") == big);

    // Upload: a partial upload is continued from the server's size.
    test::writeFile(local / "up.bin", big);
    test::writeFile(root / "sub/up.bin", big.substr(0, 777777));
    out = runClient(curl + "-C - -T '" + (local / "up.bin").string() + "' '" + url("/sub/up.bin") + "'");
    ASSERT_TRUE(succeeded(out)) << out;
    EXPECT_TRUE(test::readFile(root / "sub/up.bin") == big);
    out = runClient(curl + "-T '" + (local / "up.bin").string() + "' '" + url("/sub/fresh%20é.bin") + "'");
    ASSERT_TRUE(succeeded(out)) << out;
    EXPECT_TRUE(test::readFile(root / "sub/fresh é.bin") == big);
}

void makeTree(const fs::path& base) {
    fs::create_directories(base / "folder with spaces/ünïcödé 文件夹");
    fs::create_directories(base / "empty folder");
    test::writeFile(base / "top.txt", "top\n");
    test::writeFile(base / "folder with spaces/a b c.txt", std::string(100000, 'x'));
    test::writeFile(base / "folder with spaces/ünïcödé 文件夹/naïve résumé.bin", std::string(300000, '\xe9'));
    test::writeFile(base / "folder with spaces/ünïcödé 文件夹/zero", "");
}

TEST_F(FTPServerTest, LftpMirrorsATreeBothWaysByteForByte) {
    requireTool("lftp");
    configureLogin("tw", "pw");
    makeTree(root / "tree");
    test::ScratchDir local("lftp");
    std::string lftp = "timeout 60 lftp -u tw,pw -p " + port +
                       " -e 'set net:max-retries 1; set net:timeout 10; set ftp:passive-mode on; ";
    std::string out = runClient(lftp + "mirror tree \"" + (local / "down").string() + "\"; quit' 127.0.0.1");
    ASSERT_TRUE(succeeded(out)) << out;
    std::string diff = runClient("diff -r '" + (root / "tree").string() + "' '" + (local / "down").string() + "'");
    EXPECT_TRUE(succeeded(diff)) << diff;

    makeTree(local / "up");
    out = runClient(lftp + "mirror -R \"" + (local / "up").string() + "\" uploaded; quit' 127.0.0.1");
    ASSERT_TRUE(succeeded(out)) << out;
    diff = runClient("diff -r '" + (local / "up").string() + "' '" + (root / "uploaded").string() + "'");
    EXPECT_TRUE(succeeded(diff)) << diff;
}

TEST_F(FTPServerTest, WgetFetchesTheTreeRecursively) {
    requireTool("wget");
    configureLogin("tw", "pw");
    makeTree(root / "tree");
    test::ScratchDir local("wget");
    std::string out = runClient("timeout 60 wget -q -r -nH --tries=1 --timeout=10 -P '" + local.path().string() +
                                "' 'ftp://tw:pw@127.0.0.1:" + port + "/tree/'");
    ASSERT_TRUE(succeeded(out)) << out;
    fs::remove(local / "tree/.listing");
    std::string diff = runClient("diff -r -x .listing '" + (root / "tree").string() + "' '" +
                                 (local / "tree").string() + "'");
    EXPECT_TRUE(succeeded(diff)) << diff;
}

TEST(FTPServerLines, ControlLinesEndAtLineFeedOrNul) {
    struct Case {
        std::string buffer;
        std::string line;
        std::string rest;
    };
    const Case cases[] = {
        {"USER a\r\nPASS b\r\n", "USER a\r\n", "PASS b\r\n"},
        {"NOOP", "", "NOOP"},
        {std::string("LIST\0x\n", 7), std::string("LIST\0", 5), "x\n"},
        {"RETR caf\xe9\r\n", "RETR caf\xc3\xa9\r\n", ""},          // Latin-1 becomes UTF-8
        {"RETR café\r\n", "RETR café\r\n", ""},
        {"\xff\xf4\xff\xf2" "ABOR\r\n", "ABOR\r\n", ""},          // Telnet interrupt before ABOR
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffer);
        std::string buffer = c.buffer;
        EXPECT_EQ(FTPServer::popLineFromData(buffer), c.line);
        EXPECT_EQ(buffer, c.rest);
    }
}

class FTPServerListing : public test::SandboxTest {};

TEST_F(FTPServerListing, LinesShowTimeWithinAYearAndTheYearBeyond) {
    fs::path root = platform::Sandbox::savedFiles();
    fs::create_directories(root / "folder");
    test::writeFile(root / "recent.txt", "12345");
    test::writeFile(root / "old.txt", "x");
    test::writeFile(root / ".dot", "x");
    auto setAge = [](const fs::path& p, long seconds) {
        timeval times[2];
        gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= seconds;
        times[1] = times[0];
        utimes(p.c_str(), times);
    };
    setAge(root / "recent.txt", 86400);
    setAge(root / "old.txt", 400L * 86400);
    chmod((root / "recent.txt").c_str(), 0640);
    auto server = FTPServer::create();

    std::string recent = server->getDirectoryLISTItem("recent.txt", root / "recent.txt", false, false);
    EXPECT_TRUE(std::regex_match(recent, std::regex(R"(-rw-r-----    1 \S.{7} \S.{7}         5 [A-Z][a-z]{2} \d\d \d\d:\d\d recent\.txt\r\n)")))
        << recent;
    std::string old = server->getDirectoryLISTItem("old.txt", root / "old.txt", false, false);
    EXPECT_TRUE(std::regex_match(old, std::regex(R"(-.{9}    1 .{8} .{8} +1 [A-Z][a-z]{2} \d\d  \d{4} old\.txt\r\n)"))) << old;
    EXPECT_EQ(server->getDirectoryLISTItem("folder", root / "folder", false, false).substr(0, 1), "d");
    EXPECT_EQ(server->getDirectoryLISTItem(".dot", root / ".dot", false, false), "");
    EXPECT_NE(server->getDirectoryLISTItem(".dot", root / ".dot", false, true), "");
    EXPECT_EQ(server->getDirectoryLISTItem(".dot", root / ".dot", true, false), ".dot\r\n");
    EXPECT_EQ(server->getDirectoryLISTItem("gone", root / "gone", false, true), "");
    EXPECT_EQ(FTPServer::dirAttribString(0754, false), "-rwxr-xr--");
    EXPECT_EQ(FTPServer::dirAttribString(0777, true), "drwxrwxrwx");
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Not a test: serves a shared folder for bench/ftpserver.sh. TW_BENCH_DIR holds the sandbox
// home ("home"); the port is written to TW_BENCH_DIR/port and serving ends when
// TW_BENCH_DIR/stop appears (or after ten minutes).
TEST(FTPServerBench, DISABLED_ServeForBenchmark) {
    const char* dir = std::getenv("TW_BENCH_DIR");
    if (!dir) GTEST_SKIP() << "run by bench/ftpserver.sh";
    fs::path base(dir);
    platform::Sandbox::configure(base / "home");
    platform::Sandbox::prepare();
    platform::Keychain::configure(base / "keychain");
    platform::UserDefaults::reloadStandard();
    installSecretSettings();
    FTPServerHost host;
    TCPServer listener;
    listener.setDelegate(&host);
    listener.setBindAddress(asio::ip::make_address_v4("127.0.0.1"));
    ASSERT_TRUE(listener.start());
    test::writeFile(base / "port.tmp", std::to_string(listener.port()));
    fs::rename(base / "port.tmp", base / "port");
    test::waitUntil([&] { return fs::exists(base / "stop"); }, 600);
    host.disconnectAll();
    listener.stop();
}

}  // namespace
}  // namespace tw
