/*
 * Checks what the transfer log screen shows and what it mails, from log text down to the finished
 * message. Most tests launch the application, write log files into globalTempPath as if an earlier
 * run had left them, and only then push the screen and read its text and mail flag. One test calls
 * the password filter directly, with no screen. The peer test replaces the files with a live
 * connection, whose own log reaches the screen through the delegate.
 */
#include <gtest/gtest.h>

#include "_SharedCode/Globals.h"
#include "platform/Sandbox.h"
#include "platform/ui/Driver.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "shell/LogViewController.h"
#include "shell/ShellFixture.h"
#include "support/Peers.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

const std::string kBelow = "Below are the transfer logs from the last time Tidewater was run.\r\n\r\n";
// Stands between the two logs even when one is empty, so a single log still ends or begins with
// it.
const std::string kSeparator = "\r\n\r\n------ Transfers ------\r\n\r\n";
const std::string kPlaceholder =
    "The transfer logs from Tidewater will be shown here.\r\n\r\nThe logs can help find the problem if you are having "
    "trouble connecting to a server.";

// The log screen pushed on the Settings stack, as the settings screen and the page viewer do.
class LogViewTest : public ShellTest {
protected:
    // The pushed screen comes back as a plain reference, which does not own it: use it only while
    // the screen is still on the stack. The cast throws if the delegate made another type, so a
    // test cannot go on with the wrong screen.
    LogViewController& showLog() {
        platform::Driver(delegate->window()).selectTab("Settings");
        auto* screen = delegate->makeLogViewController();
        delegate->navigationControllerSettings()->pushViewController(screen->sharedSelf(), false);
        pumpMain();
        return dynamic_cast<LogViewController&>(*screen);
    }
    void previousRun(const std::string& name, const std::string& bytes) { writeFile(fs::path(globalTempPath) / name, bytes); }
};

// One log longer than ten characters is enough to show both and allow mailing. The lengths are not
// added up: ten and five characters make fifteen, yet the placeholder stays. Length is counted in
// characters, so six accented letters in twelve bytes are too short, and each undecodable byte
// becomes one replacement character.
TEST_F(LogViewTest, PreviousRunsLogFilesAreShownWhenNoConnectionLogsYet) {
    struct Case {
        std::string a, b;  // "Tidewater.log", "Tidewater-2.log"
        std::string shown;
        bool mail;
    };
    const std::string long500(500, 'x');
    const std::vector<Case> cases = {
        {long500, "", kBelow + long500 + kSeparator, true},
        {"", "0123456789A", kBelow + kSeparator + "0123456789A", true},
        {"0123456789", "short", kPlaceholder, false},  // ten characters or fewer
        {"", "", kPlaceholder, false},
        {"220 ok\xff\xfe end", "", kBelow + "220 ok\xEF\xBF\xBD\xEF\xBF\xBD end" + kSeparator, true},  // damaged bytes
        {"éééééé", "", kPlaceholder, false},  // six characters in twelve bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + "|" + c.b);
        launch();
        // Both files are written for each case, also when empty, so that text from the case before
        // does not count.
        previousRun("Tidewater.log", c.a);
        previousRun("Tidewater-2.log", c.b);
        auto& log = showLog();
        EXPECT_EQ(log.title(), "Transfer Log");
        EXPECT_EQ(log.theText()->text(), c.shown);
        EXPECT_EQ(log.emailEnabled(), c.mail);
    }
}

// The FTP log is long enough to be shown by itself, so its absence proves that the connection
// object chose the other file. There is no second SSH log, hence nothing follows the separator.
TEST_F(LogViewTest, AnSFTPConnectionObjectShowsTheSSHLogsInstead) {
    launch();
    previousRun("Tidewater.log", "ftp log of the last run");
    previousRun("Tidewater-SFTP.log", "ssh log of the last run");
    SFTPWrapper sftp;
    delegate->setSftpConnection(&sftp);
    auto& log = showLog();
    EXPECT_EQ(log.theText()->text(), kBelow + "ssh log of the last run" + kSeparator);
    // The delegate was given the address of a local object, so it must let go before that object
    // is destroyed.
    delegate->setSftpConnection(nullptr);
}

// The password is replaced wherever it occurs, also in the server's 530 reply. The empty entry
// must be passed over, since an empty string matches at every position, and a line already hidden
// stays as it is.
TEST_F(LogViewTest, MailedTextHidesEveryPassword) {
    const std::string log = ">>> USER bob\r\n331 Please specify the password.\r\n>>> PASS hunter22\r\nPASS [hidden]\r\n"
                            "530 Login incorrect for hunter22\r\n";
    EXPECT_EQ(LogViewController::withoutPasswords(log, {"hunter22", ""}),
              ">>> USER bob\r\n331 Please specify the password.\r\n>>> PASS [hidden]\r\nPASS [hidden]\r\n"
              "530 Login incorrect for [hidden]\r\n");
}

TEST_F(LogViewTest, WithoutMailAccountTheButtonDoesNothing) {
    launch();
    previousRun("Tidewater.log", std::string(50, 'x'));
    platform::MFMailComposeViewController::setCanSendMailForTesting(false);
    auto& log = showLog();
    log.clickEmail();
    EXPECT_FALSE(delegate->tabBarController()->presentedViewController());
    // The override is static and would outlast this test, so it is taken back here.
    platform::MFMailComposeViewController::setCanSendMailForTesting(std::nullopt);
}

// A login to vsftpd, then its live log mailed: the message parses with Python's email module
// and carries "PASS [hidden]" but never the password.
class LogViewPeer : public LogViewTest {};

TEST_F(LogViewPeer, MailedLogOfARealLoginCarriesNoPassword) {
    launch();
    FTPConnection connection;
    connection.serverAddress = "127.0.0.1:" + std::to_string(requirePeerPort("VSFTPD_PLAIN_PORT"));
    connection.loginUser = requirePeerSetting("PEER_USER");
    connection.loginPass = requirePeerSetting("PEER_PASSWORD");
    connection.mainConnection = true;
    connection.skipSSL = true;
    connection.timing.connect = 10;
    // The first listing shows that the login is over, so the log already holds its PASS line when
    // the screen opens.
    int listed = 0;
    connection.directoryListed = [&](const DirItemList&, const std::string&) { ++listed; };
    delegate->setFtpConnection(&connection);
    connection.changeDirectory("");
    ASSERT_TRUE(waitUntil([&] { return listed > 0; }, 30)) << connection.transferLog();

    auto& log = showLog();
    EXPECT_NE(log.theText()->text().find("PASS [hidden]"), std::string::npos) << log.theText()->text();
    ASSERT_TRUE(log.emailEnabled());
    log.clickEmail();
    // This shared pointer keeps the composer alive after sending dismisses it, so its sent file
    // can still be read.
    auto composer = std::dynamic_pointer_cast<platform::MFMailComposeViewController>(
        delegate->tabBarController()->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->subject(), "Log for Tidewater PRO 3.2.1");
    composer->send();
    pumpMain();
    EXPECT_FALSE(delegate->tabBarController()->presentedViewController());
    ASSERT_TRUE(composer->sentFile());
    // The script searches both the decoded body and the raw file for the password, because a
    // transfer encoding could hide it from a search of the raw bytes alone.
    std::string check = commandOutput(
        "/usr/bin/python3 -c \"import email, sys\n"
        "m = email.message_from_bytes(open(sys.argv[1], 'rb').read())\n"
        "body = m.get_payload(decode=True).decode('utf-8')\n"
        "print(m['Subject'], '|', m['To'], '|', m.get_content_type())\n"
        "print('hidden' if 'PASS [hidden]' in body else 'no PASS line')\n"
        "print('leak' if sys.argv[2] in body or sys.argv[2].encode() in open(sys.argv[1], 'rb').read() else 'clean')\n"
        "print('asks' if body.startswith('Please describe any problems') else 'no intro')\" '" +
        composer->sentFile()->string() + "' '" + requirePeerSetting("PEER_PASSWORD") + "'");
    EXPECT_EQ(check, "Log for Tidewater PRO 3.2.1 | support@tidewater-app.example | text/plain\nhidden\nclean\nasks\n");
    connection.disconnectFromServer();
    delegate->setFtpConnection(nullptr);
}

}  // namespace
}  // namespace tw::test
