/*
 * Runs the FTP sharing server against real clients (curl, lftp, wget and Python's ftplib) and
 * compares their output and the files left on disk with what is expected. Under the fixture the
 * server lives on the test's own main loop, so a client is started from a worker thread while the
 * test thread pumps that loop. The process tests instead run this same binary again as the server
 * and talk to it through files in a shared folder: port once it is ready, stop when it should end.
 * Line parsing and listing rows are checked by direct calls.
 */
#include "protocols/sharing/FTPServer.h"

#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SecretSettings.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Keychain.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "protocols/sharing/WebServer.h"
#include "protocols/sharing/WebServerFiles.h"
#include "support/NamedPipe.h"
#include "support/RecordingServices.h"
#include "support/Regex.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <iostream>
#include <optional>
#include <set>

namespace tw {
namespace {

namespace fs = std::filesystem;

// A sharing listener on a free loopback port with recording shell services; clients run as
// separate processes while the test pumps the main loop.
class FTPServerTest : public test::SandboxTest {
protected:
    // The sandbox has to exist before its Saved Files path is asked for. Delegate and address are
    // set before start, so that no connection arrives without a handler, and the port is read
    // after it because it is not known earlier.
    void SetUp() override {
        SandboxTest::SetUp();
        root = platform::Sandbox::savedFiles();
        fs::create_directories(root);
        listener.setDelegate(&host);
        listener.setBindAddress(asio::ip::make_address_v4("127.0.0.1"));
        ASSERT_TRUE(listener.start());
        port = std::to_string(listener.port());
    }
    // The timing values are shared by the whole process, so a shortened idle time-out must not
    // reach the next test. Connections go before the listener, and the loop is pumped once more so
    // that work still queued can run while host and listener exist.
    void TearDown() override {
        FTPServer::timing() = {};
        host.disconnectAll();
        listener.stop();
        test::pumpMain();
        SandboxTest::TearDown();
    }
    // The name is stored plain and the password in encrypted form. Tests call this after the
    // listener has started, so the server has to read the settings at login time. Without this
    // call no login is configured and any name gets in.
    void configureLogin(const std::string& user, const std::string& password) {
        auto& settings = platform::UserDefaults::standard();
        settings.setObject(user, kFileShareUserKey);
        settings.setObject(myEncryptString1(password), kFileSharePassKey);
    }
    // Runs a shell command while serving; returns its output followed by "EXIT=<status>".
    std::string runClient(const std::string& command, double timeoutSeconds = 60) {
        // The command blocks its own thread because the server needs this one: the main loop runs
        // only while waitUntil is pumping it. Waiting for the client here directly would leave
        // both sides waiting for each other.
        auto future = std::async(std::launch::async, [command] {
            return test::commandOutput("cd '" + std::string(fs::temp_directory_path()) + "' && " + command +
                                       " 2>&1; echo EXIT=$?");
        });
        bool done = test::waitUntil(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeoutSeconds);
        EXPECT_TRUE(done) << "client still running: " << command;
        // get() waits for the client to end even after the time-out above was recorded, so a
        // command passed in should carry a time limit of its own, as the curl and ftplib calls
        // here do.
        return future.get();
    }
    // "EXIT=0\n" is 7 characters, so its last occurrence must start at size() - 7. The length is
    // tested first because for 6 characters size() - 7 wraps round to npos, which is also what a
    // failed rfind returns, and the two would compare equal.
    static bool succeeded(const std::string& output) { return output.size() >= 7 && output.rfind("EXIT=0\n") == output.size() - 7; }
    static void requireTool(const char* tool) {
        if (test::commandOutput(std::string("command -v ") + tool).empty())
            GTEST_SKIP() << tool << " is not installed (scripts/setup --peers)";
    }
    // The login in the URL matches configureLogin("tw", "pw"). The path is inserted as it stands,
    // so the caller has to write a space as %20.
    std::string url(const std::string& path = "/") const { return "ftp://tw:pw@127.0.0.1:" + port + path; }

    // Members are destroyed in reverse order: the listener goes before the host that is its
    // delegate, and both go before the recording services.
    test::RecordingAppServices app;
    test::RecordingLocalFileServices files;
    FTPServerHost host;
    TCPServer listener;
    fs::path root;
    std::string port;
};

TEST_F(FTPServerTest, CommandTableRepliesExactly) {
    // The space and the non-ASCII letter have to come unchanged through the shell quotes, the
    // encrypted setting and the control connection.
    configureLogin("tw", "pw 1é");
    // One link leads to the root of the file system and one to the PrivateKeys folder, which puts
    // both within reach under another name. The key is read back after the run to show that no
    // command changed it.
    fs::create_symlink("/", root / "to-slash");
    fs::create_directories(root / "PrivateKeys");
    test::writeFile(root / "PrivateKeys/key", "secret");
    fs::create_symlink("PrivateKeys", root / "pk");
    std::string out = runClient("/usr/bin/python3 " TW_TESTS_DIR "/protocols/sharing/scripts/ftpserver_commands.py 127.0.0.1 " +
                                port + " tw 'pw 1é' '" + root.string() + "'");
    EXPECT_TRUE(succeeded(out)) << out;
    EXPECT_EQ(test::readFile(root / "PrivateKeys/key"), "secret");
    // The count of bad logins is exact. The other two are lower bounds, so commands can be added
    // to the script without changing them.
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
    // ++at steps past the start of the last hit; without it find would return the same place again
    // and the loop would not end. Eleven wrong passwords and one wrong name make 12.
    for (size_t at = 0; (at = out.find("530 Login incorrect.", at)) != std::string::npos; ++at) ++refused;
    EXPECT_EQ(refused, 12u) << out;
    // The last attempt has the right name and password and must still get in: the twelve refusals
    // before it do not lock the user out.
    EXPECT_NE(out.find("LOGGED IN"), std::string::npos) << out;
    EXPECT_EQ(app.count("incrementBadLogins"), 12);
}

TEST_F(FTPServerTest, OpenSharingLetsAnyoneInAndLogsEveryTransfer) {
    platform::UserDefaults::standard().setObject("1", kWebServerLogsKey);
    test::writeFile(root / "a.txt", "hello");
    // The capture has to exist before the client runs, or the login message would already be gone.
    test::LogCapture log;
    // No login is configured here. The first curl sends a made-up name and password and the second
    // sends none of its own, and both must be let in. Each is a separate connection, so each adds
    // its own login line to the log.
    std::string out = runClient("curl -sS --max-time 20 ftp://anyone:x@127.0.0.1:" + port +
                                "/a.txt -o /dev/null && curl -sS --max-time 20 -T /etc/hostname ftp://127.0.0.1:" +
                                port + "/up.txt");
    ASSERT_TRUE(succeeded(out)) << out;
    EXPECT_TRUE(log.contains("no login required"));
    std::string ftpLog = test::readFile(root / "Logs/ftp_log");
    const std::regex line(R"re(127\.0\.0\.1 - - \[\d\d/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/\d{4}:\d\d:\d\d:\d\d -0000\] "([^"]*)"\r\n)re");
    std::vector<std::string> texts;
    // Group 1 of the expression is the month name, so the quoted text is group 2.
    for (std::sregex_iterator it(ftpLog.begin(), ftpLog.end(), line), end; it != end; ++it) texts.push_back((*it)[2]);
    std::vector<std::string> want = {"no login required", "RETR a.txt  (CWD /)", "no login required",
                                     "STOR up.txt  (CWD /)"};
    EXPECT_EQ(texts, want) << ftpLog;
    // The iterator silently skips text that does not match, so the list above would not notice a
    // malformed line. The lengths of the matches add up to the size of the log only if nothing
    // lies before, between or after them.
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
    // b'' means the server closed the connection in an orderly way without sending anything. A
    // reset or a time-out would raise OSError in the script and print other text.
    EXPECT_NE(out.find("stranger got b''"), std::string::npos) << out;
    EXPECT_NE(out.find("client got b'data'"), std::string::npos) << out;
    EXPECT_NE(out.find("226 Transfer complete."), std::string::npos) << out;
}

TEST_F(FTPServerTest, AWriteErrorDuringAnUploadIsReportedNotAcknowledged) {
    configureLogin("tw", "pw");
    // The file-size limit makes the server's writes fail past 64 KiB, as a full disk would.
    signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process. Only the soft limit is lowered, because a lowered hard limit could not be raised
    // again without privilege.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The client sends 1000000 bytes against a limit of 65536. The server may close the data
    // connection while sendall is still running, so an OSError there is expected and ignored; the
    // reply on the control connection is what counts. NOOP at the end shows that this connection
    // outlives the failed store.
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
    // The limit holds for the whole process, so it is put back before the checks, or later tests
    // would fail on their own large files.
    setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_TRUE(succeeded(out)) << out;
    EXPECT_NE(out.find("150 OK to send 'big.bin'."), std::string::npos) << out;
    EXPECT_NE(out.find("452 Error writing file."), std::string::npos) << out;
    // A 226 reply in any form would tell the client that its file was stored whole.
    EXPECT_EQ(out.find("226"), std::string::npos) << out;
    EXPECT_NE(out.find("200 Command OK."), std::string::npos) << out;
}

TEST_F(FTPServerTest, CurlListsGetsPutsAndResumes) {
    requireTool("curl");
    configureLogin("tw", "pw");
    // The 17 extra bytes make the size, 3145745, no multiple of a usual block size, so the last
    // read and write are partial ones.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    // The cast keeps the low 8 bits after the shift, so the bytes depend on the position: 0, 221,
    // 187 for i = 0, 1, 2. The sequence repeats only after 2048 bytes, so a resumed copy joined
    // one byte off does not compare equal.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    test::writeFile(root / "big file.bin", big);
    fs::create_directories(root / "sub");
    test::ScratchDir local("curl");
    const std::string curl = "curl -sS --max-time 30 ";

    std::string out = runClient(curl + "'" + url("/") + "'");
    ASSERT_TRUE(succeeded(out)) << out;
    // The name appears in the row with its space as it is, not encoded. A row that starts with
    // drwx is that of a folder.
    EXPECT_NE(out.find(" big file.bin"), std::string::npos) << out;
    EXPECT_NE(out.find("\ndrwx"), std::string::npos) << out;

    // Download: a partial copy is resumed to the full file.
    test::writeFile(local / "got.bin", big.substr(0, 1000000));
    // With -C - curl takes the offset from the local file: 1000000 bytes are there, so 2145745 are
    // still to come. The comparison covers both parts and the join between them.
    out = runClient(curl + "-C - -o '" + (local / "got.bin").string() + "' '" + url("/big%20file.bin") + "'");
    ASSERT_TRUE(succeeded(out)) << out;
    EXPECT_TRUE(test::readFile(local / "got.bin") == big);

    // Upload: a partial upload is continued from the server's size.
    test::writeFile(local / "up.bin", big);
    test::writeFile(root / "sub/up.bin", big.substr(0, 777777));
    // For an upload, -C - makes curl ask the server for the size of its copy, 777777, and append
    // the remaining 2367968 bytes. A wrong size reply would therefore show up as a gap or a
    // repeated stretch in the stored file.
    out = runClient(curl + "-C - -T '" + (local / "up.bin").string() + "' '" + url("/sub/up.bin") + "'");
    ASSERT_TRUE(succeeded(out)) << out;
    EXPECT_TRUE(test::readFile(root / "sub/up.bin") == big);
    // This name is new on the server and needs no resuming. curl decodes %20 to a space and sends
    // the é as its UTF-8 bytes, and the file has to appear on disk under exactly that name.
    out = runClient(curl + "-T '" + (local / "up.bin").string() + "' '" + url("/sub/fresh%20é.bin") + "'");
    ASSERT_TRUE(succeeded(out)) << out;
    EXPECT_TRUE(test::readFile(root / "sub/fresh é.bin") == big);
}

TEST_F(FTPServerTest, UploadsOverAnExistingFileLeaveExactlyWhatWasSent) {
    configureLogin("tw", "pw");
    const std::string old(5000, 'o');
    // Each command gets its own 5000-byte file of 'o', while the client sends 'n', so any old byte
    // left behind is easy to tell from a new one.
    for (const char* name : {"shorter.bin", "longer.bin", "rest.bin", "beyond.bin", "appe.bin", "abor.bin", "empty.bin"})
        test::writeFile(root / name, old);
    // The cases cover an upload shorter and one longer than the old file, one starting inside it,
    // one starting past its end, an append, an empty upload and one broken off by ABOR. The last
    // is done by hand over PASV, because storbinary would not return before the transfer is
    // complete.
    std::string script =
        "import ftplib, io, socket\n"
        "f = ftplib.FTP(); f.connect('127.0.0.1', " + port + ", timeout=10); f.login('tw', 'pw')\n"
        "def put(cmd, data, rest=None): print(f.storbinary(cmd, io.BytesIO(data), rest=rest))\n"
        "put('STOR shorter.bin', b'n' * 1000)\n"
        "put('STOR longer.bin', b'n' * 9000)\n"
        "put('STOR rest.bin', b'n' * 1000, rest=2000)\n"
        "put('STOR beyond.bin', b'n' * 10, rest=6000)\n"
        "put('APPE appe.bin', b'n' * 10)\n"
        "put('STOR empty.bin', b'')\n"
        "f.voidcmd('TYPE I')\n"
        "r = f.sendcmd('PASV'); n = r[r.index('(')+1:r.index(')')].split(',')\n"
        "d = socket.create_connection(('127.0.0.1', int(n[4]) * 256 + int(n[5])), timeout=10)\n"
        "print(f.sendcmd('STOR abor.bin'))\n"
        "d.sendall(b'n' * 1000)\n"
        "print(f.sendcmd('ABOR'))\n"
        "d.close()\n"
        "print(f.sendcmd('NOOP'))\n";
    test::writeFile(scratch_ / "replace.py", script);
    std::string out = runClient("/usr/bin/python3 " + (scratch_ / "replace.py").string());
    ASSERT_TRUE(succeeded(out)) << out;
    // The number in the reply is the size of the file afterwards, not the bytes sent: 1000 bytes
    // at offset 2000 give 3000, 10 bytes at offset 6000 give 6010, and 10 bytes appended to 5000
    // give 5010.
    for (const char* reply : {"226 File Received OK, (1000 bytes).", "226 File Received OK, (9000 bytes).",
                              "226 File Received OK, (3000 bytes).", "226 File Received OK, (6010 bytes).",
                              "226 File Received OK, (5010 bytes).", "226 File Received OK, (0 bytes).",
                              "226 Transfer interrupted.", "200 Command OK."})
        EXPECT_NE(out.find(reply), std::string::npos) << reply << "\n" << out;
    EXPECT_EQ(test::readFile(root / "shorter.bin"), std::string(1000, 'n'));
    EXPECT_EQ(test::readFile(root / "longer.bin"), std::string(9000, 'n'));
    // Bytes before the offset are kept and the old tail after the new data is cut off, so 2000 old
    // and 1000 new bytes remain of what was a 5000-byte file.
    EXPECT_EQ(test::readFile(root / "rest.bin"), std::string(2000, 'o') + std::string(1000, 'n'));
    // The old file ends at 5000 and the new data starts at 6000, so the 1000 bytes between them
    // read as zeros.
    EXPECT_EQ(test::readFile(root / "beyond.bin"), old + std::string(1000, '\0') + std::string(10, 'n'));
    EXPECT_EQ(test::readFile(root / "appe.bin"), old + std::string(10, 'n'));
    EXPECT_EQ(test::readFile(root / "empty.bin"), "");
    // Cut short: what arrived of the new bytes, none of the old ones after them.
    const std::string aborted = test::readFile(root / "abor.bin");
    // Data and ABOR travel on two connections, so how many of the 1000 bytes were taken before the
    // abort depends on timing. Only the upper bound and the content can be checked.
    EXPECT_LE(aborted.size(), 1000u);
    EXPECT_EQ(aborted, std::string(aborted.size(), 'n'));
}

// Written in place, the copy an open editor saves into or the source of a queued upload would
// change under its holder: a store or an append of that name is refused as busy.
TEST_F(FTPServerTest, AStoreOfANameInUseHereIsRefusedAsBusy) {
    configureLogin("tw", "pw");
    // A name can be in use in two ways here: as a source in the upload queue, or through a hold
    // like the editor's. Both must lead to the same reply.
    test::RecordingTransferQueue queue;
    queue.uploadSources = {(root / "queued.bin").string()};
    test::writeFile(root / "queued.bin", "the upload's source");
    test::writeFile(root / "open.bin", "the editor's copy");
    // The hold is tied to this object, which therefore has to live until the client has finished.
    HeldLocalFiles::Hold editor((root / "open.bin").string());
    // error_temp is what ftplib raises for replies from 400 to 499. A permanent 5xx refusal would
    // not be caught, and the script would end with another exit status. free.bin is the
    // counter-example: the refusals before it must not affect a name that nobody holds.
    std::string script =
        "import ftplib, io\n"
        "f = ftplib.FTP(); f.connect('127.0.0.1', " + port + ", timeout=10); f.login('tw', 'pw')\n"
        "for cmd in ['STOR open.bin', 'APPE open.bin', 'STOR queued.bin', 'STOR free.bin']:\n"
        "    try: print(cmd, '|', f.storbinary(cmd, io.BytesIO(b'sent')))\n"
        "    except ftplib.error_temp as e: print(cmd, '|', e)\n";
    test::writeFile(scratch_ / "busy.py", script);
    std::string out = runClient("/usr/bin/python3 " + (scratch_ / "busy.py").string());
    ASSERT_TRUE(succeeded(out)) << out;
    EXPECT_EQ(out,
              "STOR open.bin | 450 File busy: open in the editor or waiting to upload.\n"
              "APPE open.bin | 450 File busy: open in the editor or waiting to upload.\n"
              "STOR queued.bin | 450 File busy: open in the editor or waiting to upload.\n"
              "STOR free.bin | 226 File Received OK, (4 bytes).\n"
              "EXIT=0\n");
    // The refusal must come before the file is opened for writing, since opening it with
    // truncation would already empty the copy.
    EXPECT_EQ(test::readFile(root / "open.bin"), "the editor's copy");
    EXPECT_EQ(test::readFile(root / "queued.bin"), "the upload's source");
    EXPECT_EQ(test::readFile(root / "free.bin"), "sent");
}

TEST_F(FTPServerTest, RemovingAFolderThatHoldsPrivateKeysIsRefused) {
    configureLogin("tw", "pw");
    // The keys lie directly below kp and kp2 but three levels down in deep, so the search for them
    // has to go through the whole tree. plain holds no keys and may go.
    test::writeFile(root / "kp/PrivateKeys/id.pem", "key");
    test::writeFile(root / "kp2/PrivateKeys/id.pem", "key");
    test::writeFile(root / "deep/a/b/PrivateKeys/k", "key");
    test::writeFile(root / "deep/notes.txt", "n");
    test::writeFile(root / "plain/sub/file.txt", "f");
    fs::create_symlink("kp", root / "kp-link");
    // The same rule is tried with an absolute path, with relative ones, from inside another
    // working folder, and through DELE as well as RMD, since DELE removes folders too.
    std::string script =
        "import ftplib\n"
        "f = ftplib.FTP(); f.connect('127.0.0.1', " + port + ", timeout=10); f.login('tw', 'pw')\n"
        "for line in ['RMD /kp', 'DELE kp2', 'RMD deep', 'CWD deep', 'RMD a', 'DELE a/b', 'CWD /',\n"
        "             'RMD kp-link', 'RMD plain', 'DELE deep/notes.txt']:\n"
        "    try:\n"
        "        print(line, '|', f.sendcmd(line))\n"
        "    except ftplib.all_errors as e:\n"
        "        print(line, '|', e)\n";
    test::writeFile(scratch_ / "rmd.py", script);
    std::string out = runClient("/usr/bin/python3 " + (scratch_ / "rmd.py").string());
    // The last command deletes deep/notes.txt with success, so the file was still there: the
    // refused RMD deep had removed nothing before it met the keys.
    EXPECT_EQ(out,
              "RMD /kp | 550 Error deleting folder.\n"
              "DELE kp2 | 550 Error deleting file.\n"
              "RMD deep | 550 Error deleting folder.\n"
              "CWD deep | 250 CWD command successful.\n"
              "RMD a | 550 Error deleting folder.\n"
              "DELE a/b | 550 Error deleting file.\n"
              "CWD / | 250 CWD command successful.\n"
              "RMD kp-link | 250 Deleted.\n"  // the link goes, not what it points at
              "RMD plain | 250 Deleted.\n"
              "DELE deep/notes.txt | 250 Deleted.\n"
              "EXIT=0\n");
    EXPECT_EQ(test::readFile(root / "kp/PrivateKeys/id.pem"), "key");
    EXPECT_EQ(test::readFile(root / "kp2/PrivateKeys/id.pem"), "key");
    EXPECT_EQ(test::readFile(root / "deep/a/b/PrivateKeys/k"), "key");
    // symlink_status looks at the link itself. Plain exists would follow it, and would give the
    // same answer for a link that is there but dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "kp-link")));
    EXPECT_FALSE(fs::exists(root / "plain"));
}

TEST_F(FTPServerTest, IdleClientIsToldAndClosedButSlowTransfersAreNot) {
    configureLogin("tw", "pw");
    // The upload sends ten blocks 0.3 s apart, about 3 s or two idle periods. The download of
    // 8388608 bytes takes at least 128 reads of up to 65536 with 0.02 s between them, so 2.56 s or
    // more. A time-out counted from the last command alone would cut both off.
    FTPServer::timing().idleTimeout = 1.5;
    std::string big(8 * 1024 * 1024, '\0');
    // The content varies with the position. The small receive buffer in the script keeps the
    // system from taking in the whole file at once, so the server really has to send at the
    // reader's pace.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
    test::writeFile(root / "big.bin", big);
    // Each transfer lasts several idle periods while its data keeps moving.
    std::string script =
        "import ftplib, socket, time\n"
        "def login():\n"
        "    f = ftplib.FTP(); f.connect('127.0.0.1', " + port + ", timeout=10); f.login('tw', 'pw'); return f\n"
        "def data(f, rcvbuf=None):\n"
        "    r = f.sendcmd('PASV'); n = r[r.index('(')+1:r.index(')')].split(',')\n"
        "    d = socket.socket()\n"
        "    if rcvbuf: d.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)\n"
        "    d.settimeout(10); d.connect(('127.0.0.1', int(n[4]) * 256 + int(n[5]))); return d\n"
        "f = login(); t = time.time()\n"
        "print(f.getline(), f.sock.recv(10), 1.4 < time.time() - t < 10)\n"
        "f = login(); d = data(f); print(f.sendcmd('STOR slow.bin')); t = time.time()\n"
        "for i in range(10):\n"
        "    d.sendall(b'u' * 65536); time.sleep(0.3)\n"
        "d.close(); print(f.getresp(), time.time() - t > 2.5)\n"
        "f.sendcmd('TYPE I'); d = data(f, 65536); print(f.sendcmd('RETR big.bin')); n = 0; t = time.time()\n"
        "while True:\n"
        "    b = d.recv(65536)\n"
        "    if not b: break\n"
        "    n += len(b); time.sleep(0.02)\n"
        "print(n, f.getresp(), time.time() - t > 2)\n"
        "print(f.getline(), f.sock.recv(10))\n";
    test::writeFile(scratch_ / "idle.py", script);
    std::string out = runClient("/usr/bin/python3 " + (scratch_ / "idle.py").string());
    // The first and last rows belong together: a connection without commands is told 421 and
    // closed, and the same happens again once a transfer is over, so the transfer only suspends
    // the time-out. Ten blocks of 65536 make the 655360 bytes.
    EXPECT_EQ(out,
              "421 Timeout. b'' True\n"
              "150 OK to send 'slow.bin'.\n"
              "226 File Received OK, (655360 bytes). True\n"
              "150 Opening BINARY mode data connection for 'big.bin' (8388608 bytes).\n"
              "8388608 226 Transfer complete. True\n"
              "421 Timeout. b''\n"
              "EXIT=0\n");
    EXPECT_EQ(fs::file_size(root / "slow.bin"), 655360u);
}

// A download whose file another program cuts while it is sent ends short of the size its 150 reply
// announced: a read error, never "226 Transfer complete." for a cut file. The client holds its
// reading (a small receive window) and changes the file once so many bytes have arrived, while the
// server's reading is still far from the file's end.
TEST_F(FTPServerTest, ADownloadCutWhileSentEndsAsAReadError) {
    configureLogin("tw", "pw");
    // kBig has to be well above what socket buffers can hold, so that the server is still reading
    // when the client changes the file.
    constexpr int64_t kBig = 32 << 20, kMB = 1 << 20;
    const struct {
        const char* name;
        int64_t size;
        int64_t rest;
        const char* change;  // at 2 MB arrived: "cut" to `to` bytes, "grow" by `to` bytes
        // In both cut rows the new end lies before what the server has already read: 2 MB received
        // from offset 0 is past 1 MB, and 2 MB received from offset 4 MB is past 5 MB. The next
        // read then finds the end of the file, which must not be taken for a normal finish.
        int64_t to;
        const char* reply;
        int64_t received;  // -1: fewer bytes than the file had
    } cases[] = {
        {"cut.bin", kBig, 0, "cut", kMB, "451 Error reading file.", -1},
        {"cut-after-rest.bin", kBig, 4 * kMB, "cut", 5 * kMB, "451 Error reading file.", -1},
        {"grown.bin", kBig, 0, "grow", kMB, "226 Transfer complete.", kBig + kMB},
        {"rest-beyond.bin", 1000, 5000, "", 0, "226 Transfer complete.", 0},
    };
    // The other two rows mark the limits of the error. A file that grows is sent to its new end,
    // 33 MB after 32 were announced. An offset of 5000 in a file of 1000 bytes sends nothing and
    // is still a success, because that file was not cut.
    std::string rows;
    for (const auto& c : cases) {
        std::error_code ec;
        test::writeFile(root / c.name, "");
        // Growing an empty file gives zeros without writing them, which keeps the 32 MB files
        // cheap. The content does not matter here, only the number of bytes.
        fs::resize_file(root / c.name, static_cast<uintmax_t>(c.size), ec);
        ASSERT_FALSE(ec) << ec.message();
        // Each case becomes one Python tuple in the script's list, for example ('cut.bin', 0,
        // 'cut', 1048576), with a comma at its end, which Python accepts after the last element
        // too.
        rows += "('" + std::string(c.name) + "', " + std::to_string(c.rest) + ", '" + c.change + "', " +
                std::to_string(c.to) + "),";
    }
    // The change is made once, by clearing change afterwards; otherwise the growing file would
    // grow with each block received. The script runs on the same machine, so it can reach the
    // shared file by its path.
    std::string script =
        "import ftplib, os, socket\n"
        "f = ftplib.FTP(); f.connect('127.0.0.1', " + port + ", timeout=30); f.login('tw', 'pw'); f.voidcmd('TYPE I')\n"
        "for name, rest, change, to in [" + rows + "]:\n"
        "    r = f.sendcmd('PASV'); n = r[r.index('(')+1:r.index(')')].split(',')\n"
        "    d = socket.socket(); d.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536); d.settimeout(30)\n"
        "    d.connect(('127.0.0.1', int(n[4]) * 256 + int(n[5])))\n"
        "    if rest: f.sendcmd('REST %d' % rest)\n"
        "    opening = f.sendcmd('RETR ' + name); got = 0\n"
        "    while True:\n"
        "        b = d.recv(65536)\n"
        "        if not b: break\n"
        "        got += len(b)\n"
        "        if change and got >= 2 << 20:\n"
        "            path = os.path.join('" + root.string() + "', name)\n"
        "            if change == 'cut': os.truncate(path, to)\n"
        "            else: open(path, 'ab').write(b'g' * to)\n"
        "            change = ''\n"
        "    d.close()\n"
        "    try: end = f.getresp()\n"
        "    except ftplib.all_errors as e: end = str(e)\n"
        "    print(name, '|', opening, '|', got, '|', end)\n"
        "print(f.sendcmd('NOOP'))\n";
    test::writeFile(scratch_ / "cut.py", script);
    const std::string out = runClient("/usr/bin/python3 " + (scratch_ / "cut.py").string());
    ASSERT_TRUE(succeeded(out)) << out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::smatch m;
        // The announced size is that of the whole file, also after REST: cut-after-rest.bin starts
        // at 4 MB and is still announced with 33554432 bytes.
        const std::string opening = "150 Opening BINARY mode data connection for '" + std::string(c.name) + "' (" +
                                    std::to_string(c.size) + " bytes).";
        // A printed row holds the name, the opening reply, the byte count and the closing reply,
        // with bars between them. The three groups are the last three of these.
        ASSERT_TRUE(std::regex_search(out, m, std::regex(std::string(c.name) + " \\| (.*) \\| (\\d+) \\| (.*)\n"))) << out;
        EXPECT_EQ(m[1].str(), opening);
        EXPECT_EQ(m[3].str(), c.reply);
        const int64_t got = std::stoll(m[2]);
        // How much of a cut file still gets out depends on timing, so only a bound is checked:
        // less than the 32 MB, or 28 MB after the offset, that the client would have received from
        // the uncut file.
        if (c.received >= 0)
            EXPECT_EQ(got, c.received);
        else
            EXPECT_LT(got, c.size - c.rest);
    }
    EXPECT_NE(out.find("200 Command OK."), std::string::npos) << out;
}

// A file replaced under its name while a computer stores it (the editor's Save renames its text
// over it) or removed then: what arrived is in no file, so the store ends in an error, never in
// "226 File Received OK"; the replacement stays as it was.
TEST_F(FTPServerTest, AStoreWhoseFileIsReplacedOrRemovedWhileItArrivesIsNoSuccess) {
    configureLogin("tw", "pw");
    // The change falls between two halves of 100000 bytes. The NOOP reply shows that the server's
    // loop has run again after the first half was sent. kept.txt goes the same way without a
    // change, so the errors of the other two come from the change and not from the pause.
    const std::string script =
        "import ftplib, os, socket\n"
        "f = ftplib.FTP(); f.connect('127.0.0.1', " + port + ", timeout=30); f.login('tw', 'pw'); f.voidcmd('TYPE I')\n"
        "for name, change in [('kept.txt', ''), ('saved.txt', 'replace'), ('gone.txt', 'remove')]:\n"
        "    path = os.path.join('" + root.string() + "', name)\n"
        "    r = f.sendcmd('PASV'); n = r[r.index('(')+1:r.index(')')].split(',')\n"
        "    d = socket.socket(); d.settimeout(30); d.connect(('127.0.0.1', int(n[4]) * 256 + int(n[5])))\n"
        "    opening = f.sendcmd('STOR ' + name)\n"
        "    d.sendall(b'a' * 100000)\n"
        "    f.sendcmd('NOOP')\n"
        "    if change == 'replace':\n"
        "        open(path + '.new', 'wb').write(b'EDITED'); os.rename(path + '.new', path)\n"
        "    elif change == 'remove': os.remove(path)\n"
        "    d.sendall(b'b' * 100000); d.close()\n"
        "    try: end = f.getresp()\n"
        "    except ftplib.all_errors as e: end = str(e)\n"
        "    print(name, '|', end)\n";
    test::writeFile(scratch_ / "replaced.py", script);
    const std::string out = runClient("/usr/bin/python3 " + (scratch_ / "replaced.py").string());
    ASSERT_TRUE(succeeded(out)) << out;
    // On POSIX systems a write through an open descriptor still succeeds after its file was
    // renamed over or removed, so the results of the writes alone would not reveal the loss.
    EXPECT_NE(out.find("kept.txt | 226 File Received OK, (200000 bytes)."), std::string::npos) << out;
    EXPECT_NE(out.find("saved.txt | 452 Error writing file."), std::string::npos) << out;
    EXPECT_NE(out.find("gone.txt | 452 Error writing file."), std::string::npos) << out;
    // The replacement must hold none of the 'b' bytes, and the removed file must not come back:
    // the second half may not be written by opening the name again.
    EXPECT_EQ(test::readFile(root / "saved.txt"), "EDITED");
    EXPECT_FALSE(fs::exists(root / "gone.txt"));
}

// A named pipe made among the Saved Files by another program: a store or an append onto it is
// refused at once, as onto a folder, instead of the main loop waiting in open(2) for a reader, and
// the server goes on serving.
TEST_F(FTPServerTest, AStoreOrAppendOntoANamedPipeIsRefusedAtOnce) {
    configureLogin("tw", "pw");
    const test::NamedPipe pipe(root / "p.txt");
    for (const std::string verb : {"STOR", "APPE"}) {
        SCOPED_TRACE(verb);
        // error_perm covers replies from 500 to 599, so a refusal as merely busy would not be
        // caught. The second store goes over the same control connection and shows that it is
        // still in order.
        const std::string script =
            "import ftplib, io\n"
            "f = ftplib.FTP(); f.connect('127.0.0.1', " + port + ", timeout=30); f.login('tw', 'pw')\n"
            "try: print(f.storbinary('" + verb + " p.txt', io.BytesIO(b'sent')))\n"
            "except ftplib.error_perm as e: print(e)\n"
            "print(f.storbinary('STOR after.txt', io.BytesIO(b'sent')))\n";
        test::writeFile(scratch_ / "pipe.py", script);
        // The reader is set up before the client starts, so that a server stuck in open(2) finally
        // meets one and the test ends with a failure instead of hanging.
        test::ReaderAfterDeadline reader(pipe);
        const std::string out = runClient("/usr/bin/python3 " + (scratch_ / "pipe.py").string());
        EXPECT_FALSE(reader.answered()) << "the server waited in open(2) for the pipe's reader";
        EXPECT_EQ(out, "550 Error opening file.\n226 File Received OK, (4 bytes).\nEXIT=0\n");
        // The name must still be the pipe: replacing it with an ordinary file would also avoid the
        // wait, but would destroy what the other program made.
        EXPECT_TRUE(fs::is_fifo(pipe.path()));
        EXPECT_EQ(test::readFile(root / "after.txt"), "sent");
    }
}

// Connects a plain TCPServer to the web server by passing each accepted socket on. The socket is
// moved, so its ownership goes to WebServer::serve, and nothing is kept here.
struct WebAcceptor : TCPServerDelegate {
    void didAcceptConnectionForServer(TCPServer* server, asio::ip::tcp::socket socket) override {
        WebServer::serve(server, std::move(socket));
    }
};

// The HTTP sharing server beside the FTP one, with the logs of both on.
class SharingLogsTest : public FTPServerTest {
protected:
    // The base fixture comes first because it sets up the sandbox and the settings that the lines
    // below work with. The installer is registered before the copy is asked for. The one log
    // setting covers both servers; the FTP tests above use the same key for ftp_log.
    void SetUp() override {
        FTPServerTest::SetUp();
        globalUserDefaults = &platform::UserDefaults::standard();
        registerWebServerFilesInstaller();
        CopyWebServerFiles();
        globalUserDefaults->setObject("1", kWebServerLogsKey);
        web.setDelegate(&webAcceptor);
        web.setBindAddress(asio::ip::make_address_v4("127.0.0.1"));
        ASSERT_TRUE(web.start(platform::RunLoop::main()));
    }
    // Stopping the listener does not by itself end connections already accepted, so the loop is
    // pumped until none is left, for at most 10 s. Only then does the base fixture take the
    // sandbox down.
    void TearDown() override {
        web.stop();
        test::waitUntil([] { return WebServer::liveConnections() == 0; }, 10);
        setWebServerFilesInstaller(nullptr);
        FTPServerTest::TearDown();
    }

    // Declared before the listener, so that the delegate outlives it.
    WebAcceptor webAcceptor;
    TCPServer web;
};

// A log in Saved Files/Logs that leads out of the application's folders, or that is a named pipe
// another program made, is never written: nothing outside changes or appears, no server waits in
// open(2) for a pipe's reader, and every request is answered.
TEST_F(SharingLogsTest, ALogLeadingOutOrThatIsAPipeIsNeverWritten) {
    const fs::path outside = scratch_ / "outside";
    test::writeFile(root / "a.txt", "shared");
    // The values are used as indexes into kindNames, so both lists have to keep the same order.
    enum Kind { linkToFile, linkToMissingName, pipe, folderLink };
    const char* const kindNames[] = {"a link to an outside file", "a link to a missing outside name", "a named pipe",
                                     "a link to an outside folder"};
    struct Case {
        std::string log;  // the log in Logs, or "" for Logs itself
        Kind kind;
    };
    // Three logs in three kinds, and one case where the Logs folder itself is the link, make ten
    // cases.
    std::vector<Case> cases;
    for (const char* log : {"access_log", "error_log", "ftp_log"})
        for (Kind kind : {linkToFile, linkToMissingName, pipe}) cases.push_back({log, kind});
    cases.push_back({"", folderLink});
    for (const auto& c : cases) {
        SCOPED_TRACE((c.log.empty() ? "Logs" : c.log) + ": " + kindNames[c.kind]);
        // Both folders are built anew for each case, so that a file made in one cannot show up in
        // the checks of the next. remove_all deletes a symbolic link itself and does not follow
        // it.
        fs::remove_all(outside);
        test::writeFile(outside / "kept.log", "outside\n");
        fs::remove_all(root / "Logs");
        fs::create_directories(root / "Logs");
        // Filled only in the pipe cases. The reader below is declared later and so is destroyed
        // first, while its pipe still exists.
        std::optional<test::NamedPipe> fifo;
        switch (c.kind) {
            case linkToFile: fs::create_symlink(outside / "kept.log", root / "Logs" / c.log); break;
            // Opening this link for writing with O_CREAT would make made.log in the outside
            // folder, where the list of names below would show it.
            case linkToMissingName: fs::create_symlink(outside / "made.log", root / "Logs" / c.log); break;
            case pipe: fifo.emplace(root / "Logs" / c.log); break;
            case folderLink:
                // Logs was created empty just above, so a plain remove is enough to make room for
                // the link.
                fs::remove(root / "Logs");
                fs::create_directory_symlink(outside, root / "Logs");
                break;
        }
        std::optional<test::ReaderAfterDeadline> reader;
        if (fifo) reader.emplace(*fifo);
        // A page (access_log), a missing file (error_log), and a download over FTP (ftp_log).
        const std::string http = "curl -sS --max-time 30 -o /dev/null -w '%{http_code}\\n' http://127.0.0.1:" +
                                 std::to_string(web.port());
        // shared has no newline of its own, so the closing echo ends that line. It also makes the
        // exit status its own, so EXIT=0 says nothing about the curl calls; they are judged by the
        // two status codes and the text.
        const std::string out =
            runClient(http + "/ && " + http + "/missing.txt; curl -sS --max-time 30 ftp://127.0.0.1:" + port + "/a.txt; echo");
        if (reader) { EXPECT_FALSE(reader->answered()) << "a server waited in open(2) for the pipe's reader"; }
        EXPECT_EQ(out, "200\n404\nshared\nEXIT=0\n");
        // The content of kept.log alone would not show a new file beside it, so the names are
        // compared as well.
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(outside)) names.insert(e.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>{"kept.log"});
        EXPECT_EQ(test::readFile(outside / "kept.log"), "outside\n");
        if (fifo) { EXPECT_TRUE(fs::is_fifo(fifo->path())); }
    }
}

// The sharing server in a process of its own (FTPServerBench below), so that what is measured
// of it, resident memory and descriptors, is its alone.
class ServerProcess {
public:
    // env holds NAME=value strings for the child, and a maxFiles of 0 leaves its descriptor limit
    // alone. If the server is not ready within 60 seconds, port() stays empty, so callers check it
    // before they connect.
    ServerProcess(const fs::path& dir, const std::vector<std::string>& env, rlim_t maxFiles = 0) : dir_(dir) {
        std::vector<std::string> args = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                         "--gtest_filter=FTPServerBench.DISABLED_ServeForBenchmark"};
        std::vector<std::string> environment = {"TW_BENCH_DIR=" + dir.string()};
        // Settings with the TW_BENCH_ prefix that this process inherited are left out, so the
        // child sees only the folder given here and what the caller passes in env.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("TW_BENCH_", 0) != 0) environment.push_back(*e);
        environment.insert(environment.end(), env.begin(), env.end());
        // These arrays point into the strings of args and environment, so neither vector may
        // change from here on: adding to one could move its strings. execve needs a null pointer
        // at the end of each.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        for (auto& e : environment) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        // Built before the fork, like the arrays above. In the child of a process with threads
        // only async-signal-safe calls are allowed before execve, and allocating memory is not one
        // of them.
        std::string logPath = (dir / "log").string();
        pid_ = ::fork();
        // The child returns from this block in no case: either execve replaces it, or _exit ends
        // it with 127 without running the exit handlers of the copied test program.
        if (pid_ == 0) {
            int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(log, 1);
            ::dup2(log, 2);
            // Descriptors inherited from the test would count against the child's limit and in
            // measurements of it. The log stays open through 1 and 2, so its first descriptor can
            // go as well.
            for (int fd = 3; fd < 4096; ++fd) ::close(fd);
            // Both the soft and the hard limit are set, so the server cannot raise its own. The
            // limit stays in force across execve.
            if (maxFiles) {
                rlimit limit{maxFiles, maxFiles};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (test::waitUntil([&] { return fs::exists(dir / "port"); }, 60)) port_ = test::readFile(dir / "port");
    }
    // Asks the server to end through the stop file and collects it with waitpid, so that no zombie
    // is left; after 30 seconds it is killed and then collected. The guard matters when fork
    // failed: pid_ is then -1, and kill(-1) would signal all processes this user may signal.
    ~ServerProcess() {
        if (pid_ <= 0) return;
        test::writeFile(dir_ / "stop", "");
        int status = 0;
        if (!test::waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 30)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    pid_t pid() const { return pid_; }
    const std::string& port() const { return port_; }
    // Read from disk at each call, so it holds what the server has printed up to that moment.
    std::string log() const { return test::readFile(dir_ / "log"); }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    std::string port_;
};

TEST(FTPServerProcess, ClientThatNeverReadsRepliesCannotGrowTheServer) {
    test::ScratchDir dir("ftpflood");
    // home is the child's sandbox home, and Documents/Files below it is the folder it shares. The
    // size of a.bin returns in the last line expected below.
    test::writeFile(dir / "home/Documents/Files/a.bin", std::string(300000, 'a'));
    ServerProcess server(dir.path(), {});
    ASSERT_FALSE(server.port().empty()) << server.log();
    // The script gets the process id besides the port, since the memory it reports is that of the
    // server process and not its own.
    std::string out = test::commandOutput("/usr/bin/python3 " TW_TESTS_DIR "/protocols/sharing/scripts/ftpserver_flood.py " +
                                          server.port() + " " + std::to_string(server.pid()) + " 10 64 a.bin 2>&1");
    std::cout << out;
    std::smatch peak;
    // The growth is printed with one decimal and may be negative, when the process holds less
    // memory at its peak than at the start of the measurement. If the line is missing, the script
    // did not get that far.
    ASSERT_TRUE(std::regex_search(out, peak, std::regex("resident memory grew (-?\\d+\\.\\d) MB"))) << out;
    EXPECT_LT(std::stod(peak[1]), 64.0) << out;
    // A newline on both sides makes these whole lines, so a reply with anything before or after it
    // does not match.
    for (const char* line : {"\n220 Tidewater PRO v3.2.1 ready...\n", "\n230 Login successful.\n", "\n200 Command OK.\n",
                             "\n226 Transfer complete.\n", "\ngot 300000 bytes\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// With at most 64 descriptors, the held connections use them up and further accepts fail. Each
// connection that times out after 3 seconds gives one back, and the listener has to go on
// accepting by itself from there.
TEST(FTPServerProcess, HeldConnectionsTimeOutAndTheListenerRecovers) {
    test::ScratchDir dir("ftpheld");
    fs::create_directories(dir / "home/Documents/Files");
    // Long enough for the listener to take all it can before the first of them times out.
    ServerProcess server(dir.path(), {"TW_BENCH_FTP_IDLE_TIMEOUT=3"}, 64);
    ASSERT_FALSE(server.port().empty()) << server.log();
    std::string out = test::commandOutput("/usr/bin/python3 " TW_TESTS_DIR "/protocols/sharing/scripts/ftpserver_held.py " +
                                          server.port() + " " + std::to_string(server.pid()) + " 64 20 30 2>&1");
    // The greeting and the login at the end belong to a client that is served after the held ones
    // are gone. The whole output is compared, so any further complaint from the script fails the
    // test.
    EXPECT_EQ(out,
              "every held connection was welcomed, timed out and closed\n"
              "220 Tidewater PRO v3.2.1 ready...\n"
              "230 Login successful.\n");
    // One line for the one burst of failed accepts, however often the listener retried and
    // took a connection in between.
    std::string log = server.log();
    size_t bursts = 0;
    for (size_t at = 0; (at = log.find("Accepting connections failed", at)) != std::string::npos; ++at) ++bursts;
    EXPECT_EQ(bursts, 1u) << log;
}

// Brings together what a transfer can easily get wrong: spaces and non-ASCII letters in names, an
// empty folder, an empty file and files of some size. A run of \xe9 bytes is not valid UTF-8, so
// it would change if the recoding meant for names were applied to contents.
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
    // The single quote opened after -e is closed by the caller after quit, so the local paths in
    // between stand in double quotes. One try and short time-outs make a failure end the run
    // instead of being repeated.
    std::string lftp = "timeout 60 lftp -u tw,pw -p " + port +
                       " -e 'set net:max-retries 1; set net:timeout 10; set ftp:passive-mode on; ";
    std::string out = runClient(lftp + "mirror tree \"" + (local / "down").string() + "\"; quit' 127.0.0.1");
    ASSERT_TRUE(succeeded(out)) << out;
    // diff -r ends with a status other than 0 for a differing byte as well as for a file or folder
    // present on one side only, so the exit status is the whole check.
    std::string diff = runClient("diff -r '" + (root / "tree").string() + "' '" + (local / "down").string() + "'");
    EXPECT_TRUE(succeeded(diff)) << diff;

    makeTree(local / "up");
    // -R turns the mirror round, from the local folder to the server, where it has to create the
    // folders before it stores into them. The tree is uploaded under a new name, so nothing from
    // the download can hide a missing file.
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
    // -nH leaves out the folder wget would name after the host, so the files land directly in tree
    // below the local folder.
    std::string out = runClient("timeout 60 wget -q -r -nH --tries=1 --timeout=10 -P '" + local.path().string() +
                                "' 'ftp://tw:pw@127.0.0.1:" + port + "/tree/'");
    ASSERT_TRUE(succeeded(out)) << out;
    // wget may leave its own .listing files behind, which are not part of the shared tree. The one
    // at the top is removed here, and -x makes diff pass over those further down.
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
    // The NUL row gives its lengths because a plain literal would end at the NUL: seven characters
    // go in, five come out including the NUL, and two remain. "NOOP" has no line end yet, so it
    // stays in the buffer. The Telnet row is split before ABOR because A and B are hex digits and
    // would be read as part of the escape.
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
        // Takes the first complete line off the front of the buffer and returns it with its
        // terminator. An empty result means that no line is complete, and the buffer must then be
        // unchanged, so that the next data can be added to it.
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
    // Sets access and modification time alike to the given number of seconds before now, so the
    // expected form of the date does not depend on the day the test runs.
    auto setAge = [](const fs::path& p, long seconds) {
        timeval times[2];
        gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= seconds;
        times[1] = times[0];
        utimes(p.c_str(), times);
    };
    // One day is within the year and shows the time of day; 400 days are beyond it and show the
    // year.
    setAge(root / "recent.txt", 86400);
    setAge(root / "old.txt", 400L * 86400);
    chmod((root / "recent.txt").c_str(), 0640);
    // Listing rows can be made without a connection, so a server object on its own is enough.
    auto server = FTPServer::create();

    // As the checks below show, the third argument asks for the bare name and the fourth lets dot
    // names into the full form. The mode 0640 set above gives rw-r----- after the leading dash.
    std::string recent = server->getDirectoryLISTItem("recent.txt", root / "recent.txt", false, false);
    EXPECT_TRUE(std::regex_match(recent, std::regex(R"(-rw-r-----    1 \S.{7} \S.{7}         5 [A-Z][a-z]{2} \d\d \d\d:\d\d recent\.txt\r\n)")))
        << recent;
    std::string old = server->getDirectoryLISTItem("old.txt", root / "old.txt", false, false);
    // Two spaces stand before the year because it has four digits where hh:mm has five characters,
    // so the names stay in line.
    EXPECT_TRUE(std::regex_match(old, std::regex(R"(-.{9}    1 .{8} .{8} +1 [A-Z][a-z]{2} \d\d  \d{4} old\.txt\r\n)"))) << old;
    EXPECT_EQ(server->getDirectoryLISTItem("folder", root / "folder", false, false).substr(0, 1), "d");
    // A dot name is left out of the full listing unless the last argument is true, while the bare
    // form two lines down gives it regardless.
    EXPECT_EQ(server->getDirectoryLISTItem(".dot", root / ".dot", false, false), "");
    EXPECT_NE(server->getDirectoryLISTItem(".dot", root / ".dot", false, true), "");
    EXPECT_EQ(server->getDirectoryLISTItem(".dot", root / ".dot", true, false), ".dot\r\n");
    // A file that does not exist gives no row at all, so one that vanishes while its folder is
    // being listed simply drops out.
    EXPECT_EQ(server->getDirectoryLISTItem("gone", root / "gone", false, true), "");
    // Each octal digit gives three letters: 7 is rwx, 5 is r-x and 4 is r--.
    EXPECT_EQ(FTPServer::dirAttribString(0754, false), "-rwxr-xr--");
    EXPECT_EQ(FTPServer::dirAttribString(0777, true), "drwxrwxrwx");
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Not a test: serves a shared folder in a process of its own, for bench/ftpserver.sh and the
// FTPServerProcess tests. TW_BENCH_DIR holds the sandbox home ("home"); the port is written to
// TW_BENCH_DIR/port and serving ends when TW_BENCH_DIR/stop appears (or after ten minutes).
// TW_BENCH_FTP_IDLE_TIMEOUT shortens the idle time-out.
TEST(FTPServerBench, DISABLED_ServeForBenchmark) {
    const char* dir = std::getenv("TW_BENCH_DIR");
    if (!dir) GTEST_SKIP() << "run by bench/ftpserver.sh";
    fs::path base(dir);
    // The sandbox is pointed at its home before anything else, and the settings are reloaded after
    // it, so that they come from this home and not from that of the user who runs the tests.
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
    // Set before the port file appears, so a client that waits for the port meets the shortened
    // time-out from its first connection on.
    if (const char* idle = std::getenv("TW_BENCH_FTP_IDLE_TIMEOUT")) FTPServer::timing().idleTimeout = std::atof(idle);
    // Written under another name and then renamed, because ServerProcess reads port as soon as it
    // exists. A rename shows the file complete, whereas a direct write could be seen while it is
    // still empty.
    test::writeFile(base / "port.tmp", std::to_string(listener.port()));
    fs::rename(base / "port.tmp", base / "port");
    // This wait is what does the serving: it pumps the main loop, which accepts the connections
    // and answers them, until the stop file is there.
    test::waitUntil([&] { return fs::exists(base / "stop"); }, 600);
    host.disconnectAll();
    listener.stop();
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Folder rows leading out of the shared folder (a link made in a shell, and one a move re-aimed
// at the folder holding the home): no command reads, writes, lists or deletes through them.
TEST_F(FTPServerTest, NothingGoesThroughAFolderLeadingOut) {
    configureLogin("tw", "pw");
    test::writeFile(scratch_ / "outside" / "secret", "keep");
    fs::create_directory_symlink(scratch_.path(), root / "out");
    fs::create_directories(root / "d");
    // The target is resolved from d, so the first .. is the shared folder and the fourth is the
    // folder that holds the home. From there d/l/outside is the same place as out/outside.
    fs::create_directory_symlink("../../../..", root / "d" / "l");
    // Seven attempts are made through each of the two links. Only a permanent refusal passes in
    // silence; anything else prints a line or ends the script with an error. The lambdas read p
    // when they are called, which is still within the same turn of the loop.
    std::string script =
        "import ftplib, io\n"
        "f = ftplib.FTP(); f.connect('127.0.0.1', " + port + ", timeout=10); f.login('tw', 'pw')\n"
        "for row in ['out', 'd/l']:\n"
        "    p = row + '/outside/'\n"
        "    tries = [lambda: f.retrbinary('RETR ' + p + 'secret', print), lambda: f.storbinary('STOR ' + p + 'new', io.BytesIO(b'x')),\n"
        "             lambda: f.sendcmd('MKD ' + p + 'made'), lambda: f.sendcmd('DELE ' + p + 'secret'),\n"
        "             lambda: f.sendcmd('RNFR ' + p + 'secret'), lambda: f.retrlines('LIST ' + p, print), lambda: f.sendcmd('CWD ' + p)]\n"
        "    for attempt in tries:\n"
        "        try:\n"
        "            print('went through:', attempt())\n"
        "        except ftplib.error_perm as e:\n"
        "            pass\n";
    test::writeFile(scratch_ / "out.py", script);
    // Data that came through would be printed as well, so the bare exit line shows that all
    // fourteen attempts were refused.
    EXPECT_EQ(runClient("/usr/bin/python3 " + (scratch_ / "out.py").string()), "EXIT=0\n");
    EXPECT_EQ(test::readFile(scratch_ / "outside" / "secret"), "keep");
    // Only secret may be there. A stored new or a folder made would raise the count, even if the
    // script had been told that the command failed.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(scratch_ / "outside")) ++entries;
    EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace tw
