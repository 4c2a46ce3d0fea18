/*
 * Logs FTPConnection in against vsftpd and ProFTPD peers and compares its transfer log with the
 * expected commands and replies. A test makes a connection, and runLogin() connects it and pumps
 * the main loop until it is logged in, an error page is shown or an alert is raised. The test then
 * reads the log, the recorded service calls and the alerts. The failure tests cover a wrong
 * password, an untrusted certificate, a refused AUTH and a silent listener. Recorded calls and
 * alerts outlast one connection, so the loops clear what they count.
 */
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "protocols/ftp/FTPConnection.h"

namespace tw {
namespace {

// The commands a transfer log shows, in order (">>> " lines without their line ends).
std::vector<std::string> commandsIn(const std::string& log) {
    // For ">>> PWD\r\n" at position 0 the line end is at 7, so substr(4, 3) gives "PWD". A last
    // line without a line end is taken up to the end of the log, and the search then stops because
    // pos is npos.
    std::vector<std::string> out;
    std::size_t pos = 0;
    while ((pos = log.find(">>> ", pos)) != std::string::npos) {
        auto end = log.find("\r\n", pos);
        out.push_back(log.substr(pos + 4, end - pos - 4));
        pos = end;
    }
    return out;
}

// The login's commands: up to its PWD (the listing of the folder follows).
std::vector<std::string> loginCommandsIn(const std::string& log) {
    auto commands = commandsIn(log);
    // Without a PWD the list comes back whole, so a login that broke off still shows what it sent.
    if (auto pwd = std::find(commands.begin(), commands.end(), "PWD"); pwd != commands.end())
        commands.erase(pwd + 1, commands.end());
    return commands;
}

// A login as the browser makes it, and what it showed.
class FTPLogin : public test::FTPPeerFixture {
protected:
    // Pumps the main loop until the login ended one way or the other.
    bool runLogin() {
        // True means only that the login ended, perhaps with an error page or an alert, so callers
        // check fIsLoggedIn() as well. False means that none of these came within 20 s.
        connection->connect();
        return test::waitUntil([&] { return connection->fIsLoggedIn() || shownPages() > 0 || !alertsEmpty(); }, 20);
    }
    // Counts by the call's name alone, whichever page follows it.
    int shownPages() const { return services.count("showErrorForTopFtpTab"); }
    std::string logFile() const { return test::readFile(platform::Sandbox::tmp() / "Tidewater.log"); }
};

// The commands are compared as a whole and in order up to PWD, while logLines are fragments that
// may occur anywhere in the log.
struct LoginCase {
    const char* name;
    const char* portKey;
    bool tls;
    bool implicit;
    std::vector<std::string> commands;
    std::vector<std::string> logLines;
};

// Expected lines name the test user as "$USER": the peers' user differs between machines.
std::vector<std::string> withPeerUser(std::vector<std::string> lines) {
    // The name is put in while a test runs, because the cases themselves are built before any test
    // starts. Only the first "$USER" of a line is replaced; 5 is its length.
    const std::string user = test::requirePeerSetting("PEER_USER");
    for (auto& line : lines)
        if (auto at = line.find("$USER"); at != std::string::npos) line.replace(at, 5, user);
    return lines;
}

class FTPLoginPeer : public FTPLogin, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(FTPLoginPeer, LogsInWithTheTransferLogOfEachStep) {
    const auto& c = GetParam();
    auto& conn = make(test::requirePeerPort(c.portKey), c.tls, c.implicit);
    ASSERT_TRUE(runLogin());
    const std::string log = conn.transferLog();
    SCOPED_TRACE(log);
    ASSERT_TRUE(conn.fIsLoggedIn());
    EXPECT_TRUE(conn.didConnectOK());
    EXPECT_EQ(loginCommandsIn(log), withPeerUser(c.commands));
    for (const auto& line : withPeerUser(c.logLines)) EXPECT_NE(log.find(line), std::string::npos) << line;
    // The password must not occur anywhere in the log, which shows "PASS [hidden]" in its place.
    EXPECT_EQ(log.find(test::requirePeerSetting("PEER_PASSWORD")), std::string::npos);
    EXPECT_EQ(log.rfind("*** Tidewater PRO 3.2.1 (", 0), 0u);
    // The browser's connection writes the same lines to its file (a listing's later lines only there).
    const std::string login = log.substr(0, log.find("\r\n", log.find("\r\n257 ") + 2) + 2);
    // The compared part ends with the 257 line: the inner search finds where that reply starts,
    // the outer one its line end, and the last + 2 keeps that line end. Whatever the listing adds
    // to the file later is left out.
    EXPECT_EQ(logFile().substr(0, login.size()), login);
    EXPECT_EQ(FTPConnectionTestAccess::secureLoginAndData(conn), std::make_pair(c.tls, c.tls));
    EXPECT_FALSE(conn.cwd().empty());
    // Explicit TLS secures the login too, but only the implicit cases report a change of protocol.
    EXPECT_EQ(services.count("setProtocol FTPS"), c.implicit ? 1 : 0);
}

const std::vector<std::string> kPlainLog = {"*** Connected to Server\r\n", "220 ", "230 ", ">>> USER $USER\r\n",
                                            ">>> PASS [hidden]\r\n", "257 "};

// The explicit cases send PBSZ and PROT before USER; the implicit ones send them after PASS, since
// TLS is already up when the dialogue begins. The ProFTPD cases add the two UTF-8 commands, and
// only the explicit one of them sends MODE Z. The names returned by the lambda become part of the
// test names and so must be unique.
INSTANTIATE_TEST_SUITE_P(
    Servers, FTPLoginPeer,
    ::testing::Values(
        LoginCase{"vsftpdPlain", "VSFTPD_PORT", false, false,
                  {"USER $USER", "PASS [hidden]", "SYST", "FEAT", "CLNT Tidewater-3.2.1", "PWD"}, kPlainLog},
        LoginCase{"vsftpdExplicitTLS", "VSFTPD_PORT", true, false,
                  {"AUTH TLS", "PBSZ 0", "PROT P", "USER $USER", "PASS [hidden]", "SYST", "FEAT", "CLNT Tidewater-3.2.1",
                   "PWD"},
                  {"234 ", "!!! Cert:/CN=127.0.0.1 Bits:256\r\n", "200 PBSZ", "200 PROT"}},
        LoginCase{"vsftpdImplicitTLS", "VSFTPD_IMPLICIT_PORT", true, true,
                  {"USER $USER", "PASS [hidden]", "PBSZ 0", "PROT P", "SYST", "FEAT", "CLNT Tidewater-3.2.1", "PWD"},
                  {"!!! Cert:/CN=127.0.0.1 Bits:256\r\n", "200 PBSZ"}},
        LoginCase{"proftpdExplicitTLSWithModeZ", "PROFTPD_PORT", true, false,
                  {"AUTH TLS", "PBSZ 0", "PROT P", "USER $USER", "PASS [hidden]", "SYST", "FEAT", "CLNT Tidewater-3.2.1",
                   "UTF8", "OPTS UTF8 ON", "MODE Z", "PWD"},
                  {"234 ", "!!! Cert:/CN=127.0.0.1 Bits:256\r\n"}},
        LoginCase{"proftpdImplicitTLS", "PROFTPD_IMPLICIT_PORT", true, true,
                  {"USER $USER", "PASS [hidden]", "PBSZ 0", "PROT P", "SYST", "FEAT", "CLNT Tidewater-3.2.1", "UTF8",
                   "OPTS UTF8 ON", "PWD"},
                  {"!!! Cert:/CN=127.0.0.1 Bits:256\r\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

class FTPLoginFailurePeer : public FTPLogin {};

TEST_F(FTPLoginFailurePeer, WrongPasswordShowsTheLoginRefusedPage) {
    for (const char* key : {"VSFTPD_PORT", "PROFTPD_PORT"}) {
        SCOPED_TRACE(key);
        services.clear();
        auto& conn = make(test::requirePeerPort(key), true);
        conn.loginPass = "not-the-password";
        ASSERT_TRUE(runLogin());
        EXPECT_EQ(services.count("showErrorForTopFtpTab error-530.html"), 1);
        EXPECT_FALSE(conn.fIsLoggedIn());
        EXPECT_FALSE(conn.isBusy());
        EXPECT_NE(conn.transferLog().find("530 "), std::string::npos);
        EXPECT_EQ(test::occurrences(conn.transferLog(), "*** Connect To"), 1);  // no retry of any kind
    }
}

// A refusal that comes before the main loop has shown the browser (the connect screen pushes it
// after asking the connect) still shows its page once the browser is there; with the connect
// screen on top when it would show (the person went back), nothing shows. The screen is asked
// on the main thread only.
TEST_F(FTPLoginFailurePeer, ARefusalBeforeTheBrowserShowsIsShownWhenTheBrowserIsThere) {
    for (const bool browserShown : {true, false}) {
        SCOPED_TRACE(browserShown ? "browser shown by then" : "connect screen on top");
        services.clear();
        auto& conn = make(test::requirePeerPort("VSFTPD_PORT"), false);
        conn.loginPass = "not-the-password";
        // Atomic because the callback could be run by the connection's thread, which is what
        // askedElsewhere is there to catch.
        std::atomic<bool> connectScreenOnTop{true}, askedElsewhere{false};
        const auto mainThread = std::this_thread::get_id();
        conn.isConnectScreenOnTop = [&] {
            if (std::this_thread::get_id() != mainThread) askedElsewhere = true;
            return connectScreenOnTop.load();
        };
        conn.connect();
        // The main loop is not run: the refusal is handled on the connection's thread first.
        for (int i = 0; i < 2000 && (conn.isBusy() || conn.transferLog().find("530 ") == std::string::npos); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The loop above gives up after 2000 sleeps of 10 ms, about 20 s. This check tells a
        // refusal that never came from a page that was not shown.
        ASSERT_NE(conn.transferLog().find("530 "), std::string::npos);
        // Set before the main loop runs again, because the screen is asked only when the waiting
        // page is about to show.
        connectScreenOnTop = !browserShown;
        // The result is ignored because one round expects no page: its wait runs the full second,
        // which gives a wrong page time to appear.
        test::waitUntil([&] { return shownPages() > 0; }, browserShown ? 10 : 1);
        EXPECT_EQ(services.count("showErrorForTopFtpTab error-530.html"), browserShown ? 1 : 0);
        EXPECT_FALSE(askedElsewhere);
        EXPECT_FALSE(conn.isBusy());
    }
}

TEST_F(FTPLoginFailurePeer, UntrustedCertificateIsRefusedWithoutAClearTextRetry) {
    unsetenv("SSL_CERT_FILE");  // the peers' self-signed certificate is trusted by nothing now
    for (bool warn : {false, true}) {
        for (bool implicit : {false, true}) {
            SCOPED_TRACE(std::string(warn ? "warnIfNoSSL " : "") + (implicit ? "implicit" : "explicit"));
            services.clear();
            {
                std::lock_guard lock(mutex);
                alerts.clear();
            }
            auto& conn = make(test::requirePeerPort(implicit ? "VSFTPD_IMPLICIT_PORT" : "VSFTPD_PORT"), true, implicit);
            conn.warnIfNoSSL = warn;
            ASSERT_TRUE(runLogin());
            // Runs what is still queued on the main loop, so that a second alert would be there
            // before the alerts are counted.
            test::pumpMain();
            const std::string log = conn.transferLog();
            SCOPED_TRACE(log);
            EXPECT_FALSE(conn.fIsLoggedIn());
            EXPECT_EQ(test::occurrences(log, "*** Connect To"), 1);
            EXPECT_EQ(log.find(">>> USER"), std::string::npos);
            std::lock_guard lock(mutex);
            ASSERT_EQ(alerts.size(), 1u);
            // Only an explicit login with warnIfNoSSL gets the question about going on without
            // TLS. An implicit one fails outright even with the flag set.
            if (warn && !implicit) {
                EXPECT_EQ(alerts[0].kind, FTPAlertKind::errorNoSSL);
                EXPECT_EQ(alerts[0].title, "Security Warning");
            } else {
                EXPECT_EQ(alerts[0].kind, FTPAlertKind::errorFatal);
                EXPECT_NE(alerts[0].message.find("CN=127.0.0.1"), std::string::npos) << alerts[0].message;
                EXPECT_NE(alerts[0].message.find("self-signed"), std::string::npos) << alerts[0].message;
            }
            // Nothing may be stored for the host here: this key holds "1" after a user chose "Yes,
            // Connect", and a refused certificate is no such consent.
            EXPECT_EQ(platform::UserDefaults::standard().objectForKey("SSL-no-127.0.0.1"), std::nullopt);
        }
    }
}

TEST_F(FTPLoginFailurePeer, RefusedAuthWarnsFirstWhenAskedTo) {
    const int port = test::requirePeerPort("VSFTPD_PLAIN_PORT");

    // Without the warning the login goes on in clear text on the same connection.
    auto& quiet = make(port, true);
    ASSERT_TRUE(runLogin());
    EXPECT_TRUE(quiet.fIsLoggedIn());
    // at() throws when too few commands were logged, so a short log fails the test instead of
    // being read past its end.
    EXPECT_EQ(commandsIn(quiet.transferLog()).at(0), "AUTH TLS");
    EXPECT_EQ(commandsIn(quiet.transferLog()).at(1), "AUTH SSL");
    EXPECT_EQ(commandsIn(quiet.transferLog()).at(2), "USER " + test::requirePeerSetting("PEER_USER"));
    EXPECT_EQ(test::occurrences(quiet.transferLog(), "*** Connect To"), 1);

    // With it, nothing more is sent until the user agrees.
    auto& asking = make(port, true);
    asking.warnIfNoSSL = true;
    ASSERT_TRUE(runLogin());
    test::pumpMain();
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].kind, FTPAlertKind::errorNoSSL);
        EXPECT_EQ(alerts[0].message,
                  "An FTPS connection could not be established.  Continue and connect using a normal FTP connection?");
        EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Cancel", "Yes, Connect", "Help"}));
    }
    EXPECT_EQ(commandsIn(asking.transferLog()), (std::vector<std::string>{"AUTH TLS", "AUTH SSL"}));
    // The connection is down while the question is open, so agreeing to it has to open a new one.
    EXPECT_FALSE(asking.isStreamConnected());

    // The index counts from zero in the button list checked above, where "Cancel" is 0.
    asking.alertViewClickedButtonAtIndex(FTPAlertKind::errorNoSSL, 1);  // "Yes, Connect"
    ASSERT_TRUE(test::waitUntil([&] { return asking.fIsLoggedIn(); }, 20)) << asking.transferLog();
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("SSL-no-127.0.0.1"), "1");
    EXPECT_EQ(services.count("setProtocol FTP"), 1);
}

// No real server stays silent after accepting: a listener that never answers stands in.
class FTPLoginSilentServer : public FTPLogin {};

TEST_F(FTPLoginSilentServer, ShowsTheTimeoutPageWhenNothingAnswers) {
    // Declared first so that its loop outlives the acceptor and the socket, which both use its
    // context.
    platform::LoopThread server("silent");
    asio::ip::tcp::acceptor acceptor(server.loop().context(),
                                     asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // Keeps the accepted connection open, so the client sees neither a welcome nor a close.
    asio::ip::tcp::socket held(server.loop().context());
    server.loop().post([&] { acceptor.async_accept(held, [](std::error_code) {}); });
    auto& conn = make(acceptor.local_endpoint().port(), false);
    // Far below the 20 s that runLogin() waits, so the time-out page comes first.
    conn.timing.connect = 0.5;
    ASSERT_TRUE(runLogin());
    EXPECT_EQ(shownPages(), 1);
    EXPECT_EQ(services.count("showErrorForTopFtpTab error-timeout.html"), 1);
    EXPECT_FALSE(conn.fIsConnected());
    EXPECT_FALSE(conn.isStreamConnected());
    // Closed on the loop's own thread, since an asio socket must not be used from two threads at
    // once, and waited for, because the lambda refers to locals of this test.
    server.loop().postAndWait([&] {
        std::error_code ec;
        held.close(ec);
        acceptor.close(ec);
    });
}

}  // namespace
}  // namespace tw
