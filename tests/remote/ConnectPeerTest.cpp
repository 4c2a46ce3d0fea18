/*
 * Logs in through the connect screen to the FTP and SSH servers named by the peer settings, and
 * counts a login as good when a browser lists a marker file. SetUp writes that file into the
 * account's home before the screen is built, connectAndList fills in the form and waits, and
 * TearDown removes the file. The tests go back to the connect screen between logins, so the
 * engine, the saved settings and the recent list carry over from one login to the next within a
 * test.
 */
#include <gtest/gtest.h>

#include "_SharedCode/Scrambler.h"
#include "remote/ConnectFixture.h"
#include "support/Peers.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

class ConnectPeer : public ConnectFixture {
protected:
    void SetUp() override {
        ConnectFixture::SetUp();
        fs::path home = requirePeerSetting("PEER_HOME");
        // The process id keeps two runs that share the home apart: process 4321 looks for
        // connect-peer-4321.txt and removes just that one.
        marker = "connect-peer-" + std::to_string(::getpid()) + ".txt";
        writeFile(home / marker, "x");
        makeScreen();
    }
    void TearDown() override {
        // With the error_code form, a marker that is already gone does not throw and the fixture's
        // own TearDown still runs.
        std::error_code ec;
        fs::remove(fs::path(requirePeerSetting("PEER_HOME")) / marker, ec);
        ConnectFixture::TearDown();
    }
    // Types the form as a person would and presses Connect; true once the browser shows the listing.
    bool connectAndList(const std::string& server, std::vector<std::shared_ptr<BrowserDouble>>& browsers) {
        // Browsers of earlier logins stay in the list, so the wait below needs the old size;
        // otherwise the previous browser's listing would end it at once.
        std::size_t before = browsers.size();
        connect->serverName()->setText(server);
        connect->loginUser()->setText(requirePeerSetting("PEER_USER"));
        connect->loginPass()->setText(requirePeerSetting("PEER_PASSWORD"));
        if (!driver->tap("Connect ➔")) return false;
        // The size is compared first, which keeps back() from being called on an empty list.
        if (!waitUntil([&] { return browsers.size() > before && browsers.back()->hasListed(); }, 30)) {
            if (connect->theConnection()) ADD_FAILURE() << connect->theConnection()->transferLog();
            return false;
        }
        // The marker proves that the listing is the account's home, and the second test that this
        // browser is the screen in front.
        return browsers.back()->shows(marker) && top() == browsers.back().get();
    }
    // Reads the stored list with Python's plistlib, a second reader that shares no code with the
    // writer.
    std::string recentAsPlistlibSees() {
        // Keychain writes may still be under way; reading before they finish could return the list
        // without its newest record.
        Keychained::waitForPendingWrites();
        fs::path file = home() / "recent.b64";
        writeFile(file, Keychained::keychainedObjectForKey(kRecentKeychainKey).value_or(""));
        return commandOutput("python3 -c 'import plistlib,base64,sys;"
                             "print([r[\"Server\"] for r in plistlib.loads(base64.b64decode(open(sys.argv[1]).read()))])' '" +
                             file.string() + "'");
    }
    std::string marker;
    TrustPeerCertificate trust_;
};

TEST_F(ConnectPeer, FTPLoginsListReuseTheEngineAndKeepTheNewestFiveRecent) {
    const std::string plain = std::to_string(requirePeerPort("VSFTPD_PLAIN_PORT"));
    const std::string tls = std::to_string(requirePeerPort("VSFTPD_PORT"));
    // Explicit TLS first: the FTPS segment of the form.
    ASSERT_TRUE(driver->tap("FTPS")) << driver->lastError();
    ASSERT_TRUE(connectAndList("127.0.0.1:" + tls, ftpBrowsers)) << driver->render();
    EXPECT_EQ(settings().stringForKey(kAlwaysTrySSLKey), "1");
    FTPConnection* engine = connect->theConnection();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(waitUntil([&] { return connect->recent().size() == 1; }));
    ASSERT_TRUE(driver->back());

    ASSERT_TRUE(driver->tap("FTP")) << driver->lastError();
    // The five spellings reach the same server but differ as text, so they become five records.
    // With the TLS login before them that makes six.
    const std::vector<std::string> servers = {"127.0.0.1:" + plain,        "localhost:" + plain,
                                              "127.0.0.1:" + plain + "/",  "localhost:" + plain + "/",
                                              "127.0.0.1:" + plain + "/."};
    for (const auto& s : servers) {
        SCOPED_TRACE(s);
        ASSERT_TRUE(connectAndList(s, ftpBrowsers)) << driver->render();
        EXPECT_EQ(settings().stringForKey(kSecurityWarningKey), "0");
        EXPECT_EQ(connect->theConnection(), engine);  // one engine for the run
        ASSERT_TRUE(waitUntil([&] { return !connect->recent().empty() && connect->recent().front().server == s; }));
        ASSERT_TRUE(driver->back());
    }
    // Newest first, so the loop's order is reversed, and the TLS login is missing because it was
    // the oldest of six. The line break at the end comes from Python's print.
    EXPECT_EQ(recentAsPlistlibSees(), "['127.0.0.1:" + plain + "/.', 'localhost:" + plain + "/', '127.0.0.1:" + plain +
                                          "/', 'localhost:" + plain + "', '127.0.0.1:" + plain + "']\n");
}

TEST_F(ConnectPeer, ImplicitTLSThroughTheEngineMaker) {
    // Replaced before the first login, because the engine is made while connecting and then kept
    // for later logins.
    connect->makeFTPConnection = [] {
        auto engine = std::make_unique<FTPConnection>();
        engine->useImplicitTLS = true;
        return engine;
    };
    ASSERT_TRUE(driver->tap("FTPS"));
    ASSERT_TRUE(connectAndList("127.0.0.1:" + std::to_string(requirePeerPort("VSFTPD_IMPLICIT_PORT")), ftpBrowsers))
        << driver->render();
}

TEST_F(ConnectPeer, SFTPConnectsOnAWorkerAndANewAdapterAfterComingBack) {
    const std::string server = "sftp://127.0.0.1:" + std::to_string(requirePeerPort("SSHD_PORT"));
    ASSERT_TRUE(connectAndList(server, sftpBrowsers)) << driver->render();
    // No segment was tapped: the scheme in the text moved the form to SFTP, and the saved name
    // below has lost that scheme.
    EXPECT_EQ(connect->protocolType()->selectedSegmentIndex(), 2);
    EXPECT_EQ(settings().stringForKey(kServerNameKey), "127.0.0.1:" + std::to_string(requirePeerPort("SSHD_PORT")));
    EXPECT_TRUE(waitUntil([&] { return connect->recent().size() == 1 && connect->recent().front().protocol == 2; }));
    ASSERT_TRUE(driver->back());
    pumpMain();
    EXPECT_FALSE(connect->sftpConnection());  // dropped when the connect screen shows again
    // Connects with whatever the form now holds, not with the first text.
    ASSERT_TRUE(connectAndList(connect->serverName()->text(), sftpBrowsers)) << driver->render();
    EXPECT_EQ(sftpBrowsers.size(), 2u);
}

TEST_F(ConnectPeer, PickedBookmarkConnectsAtOnceWithItsPassword) {
    const std::string server = "127.0.0.1:" + std::to_string(requirePeerPort("VSFTPD_PLAIN_PORT"));
    // A bookmark holds its password scrambled, so the plain peer password is encrypted before it
    // is stored.
    Bookmarker::sharedBookmarks().rootBookmarks()->push_back(BookmarkNode::bookmark(
        "Peer", server, requirePeerSetting("PEER_USER"), myEncryptString1(requirePeerSetting("PEER_PASSWORD")), "", "ftp"));
    ASSERT_TRUE(driver->tap("Bookmarks")) << driver->lastError();
    ASSERT_TRUE(driver->tap("row 1")) << driver->render();
    // Connect is never pressed here; picking the row must start the login by itself.
    ASSERT_TRUE(waitUntil([&] { return !ftpBrowsers.empty() && ftpBrowsers.back()->hasListed(); }, 30)) << driver->render();
    EXPECT_TRUE(ftpBrowsers.back()->shows(marker));
}

}  // namespace
}  // namespace tw::test
