#include <gtest/gtest.h>

#include "support/Peers.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Fills a script template of tests/e2e with the peers' ports and login.
std::string fillTemplate(std::string text) {
    for (const char* key : {"VSFTPD_PORT", "SSHD_PORT", "PEER_USER", "PEER_PASSWORD"}) {
        const std::string mark = std::string("@") + key + "@";
        const std::string value = requirePeerSetting(key);
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    }
    return text;
}

TEST(ConsoleConnectPeer, ConnectsByHandAndFromBookmarksOverExplicitTLSAndSFTP) {
    ScratchDir dir("console-connect");
    fs::path script = dir / "connect.script";
    writeFile(script, fillTemplate(readFile(fs::path(TW_TESTS_DIR) / "e2e/connect-peers.script.in")));
    // The application trusts the peers' self-signed certificate as the engine tests do.
    std::string out = commandOutput("SSL_CERT_FILE='" + requirePeerSetting("PEER_CERT") + "' " + TW_APP_BINARY +
                                    " --home '" + (dir / "home").string() + "' --script '" + script.string() +
                                    "' 2>/dev/null; echo \"rc=$?\"");
    const std::string vsftpd = "127.0.0.1:" + requirePeerSetting("VSFTPD_PORT");
    const std::string sshd = "127.0.0.1:" + requirePeerSetting("SSHD_PORT");
    const std::string user = requirePeerSetting("PEER_USER");
    EXPECT_NE(out.find("-- Recent Connections --\n  4.1. ftps | " + vsftpd + " | " + user + " >"), std::string::npos)
        << out;
    // After both logins: the SFTP login on top, the FTPS one below it, shown under its bookmark's name.
    EXPECT_NE(out.find("4.1. sftp | " + sshd + " | " + user + " >\n  4.2. ftps | Peer FTPS | " + user + " >"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("1. ftps | Peer FTPS | " + user + "\n    2. sftp | Peer SFTP | " + user), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}

}  // namespace
}  // namespace tw::test
