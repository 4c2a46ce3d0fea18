#include <gtest/gtest.h>

#include <filesystem>

#include "support/Peers.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// How a person makes the peers' self-signed certificate trusted, as the README tells it: nothing
// (only plain FTP is offered), SSL_CERT_FILE naming it, or a hashed certificate folder, which is
// what update-ca-certificates keeps in /etc/ssl/certs (SSL_CERT_DIR stands in for that folder).
TEST(ConsoleTrustPeer, ASelfSignedFTPSServerIsListedOnlyOnceItsCertificateIsTrusted) {
    ScratchDir dir("console-trust");
    const std::string cert = requirePeerSetting("PEER_CERT");
    fs::create_directories(dir / "certs");
    fs::copy_file(cert, dir / "certs/peer.pem");
    ASSERT_EQ(commandOutput("openssl rehash '" + (dir / "certs").string() + "' 2>&1 && echo ok"), "ok\n");

    struct Case {
        std::string name, environment, shown;
        bool trusted;
    };
    const Case cases[] = {
        {"untrusted", "", "Security Warning", false},
        {"file", "SSL_CERT_FILE='" + cert + "'", "Refresh", true},
        {"folder", "SSL_CERT_DIR='" + (dir / "certs").string() + "'", "Refresh", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path script = dir / (c.name + ".script");
        writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e/ftps-self-signed.script.in"),
                                       {{"VSFTPD_PORT", requirePeerSetting("VSFTPD_PORT")},
                                        {"PEER_USER", requirePeerSetting("PEER_USER")},
                                        {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                                        {"SHOWN", c.shown}}));
        const fs::path home = dir / ("home-" + c.name);
        const std::string out = appOutput("env -u SSL_CERT_FILE -u SSL_CERT_DIR " + c.environment + " " +
                                          TW_APP_BINARY + " --home '" + home.string() + "' --script '" +
                                          script.string() + "'", dir.path());
        EXPECT_EQ(out.find("error:"), std::string::npos) << out;
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        const std::string offer = "An FTPS connection could not be established.  Continue and connect using a "
                                  "normal FTP connection?";
        EXPECT_EQ(out.find(offer) != std::string::npos, !c.trusted) << out;
        EXPECT_EQ(out.find("toolbar: [Refresh]") != std::string::npos, c.trusted) << out;
        // The log names why the secure connection failed.
        const std::string log = readFile(home / "Library/Logs/tidewater.log");
        EXPECT_EQ(log.find("ERR: self-signed certificate") != std::string::npos, !c.trusted) << log;
    }
}

}  // namespace
}  // namespace tw::test
