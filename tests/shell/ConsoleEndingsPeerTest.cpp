#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/FTPPeerFixture.h"
#include "support/LoopbackFTPServer.h"
#include "support/Peers.h"
#include "support/PythonHttpServer.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Runs a template of tests/e2e filled with the peers' login and the test's own values.
std::string runTemplate(const ScratchDir& dir, const std::string& name, std::map<std::string, std::string> values,
                        const std::string& environment = "") {
    const fs::path script = dir / (name + ".script");
    values.insert({{"PEER_USER", requirePeerSetting("PEER_USER")},
                   {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                   {"VSFTPD_SLOW_PORT", requirePeerSetting("VSFTPD_SLOW_PORT")}});
    writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / ("e2e/" + name + ".script.in")), values));
    return appOutput(environment + " " + TW_APP_BINARY + " --home '" + (dir / "home").string() + "' --script '" +
                     script.string() + "'", dir.path());
}

// Pause while the queue lists the folder it downloads, Play: the queue lists it again and
// fetches the one file missing here (the others are here already, at their size).
TEST(ConsoleEndingsPeer, PlayAfterAPauseDuringAFolderListingRunsTheFolderAgain) {
    PeerFolder server;
    ScratchDir dir("console-pause-folder");
    const fs::path local = dir / "home/Documents/Files/tree";
    fs::create_directories(server.path / "tree");
    PeerFolder::giveToPeerUser(server.path / "tree");
    fs::create_directories(local);
    for (int i = 0; i < 2500; ++i) {
        const std::string name = "tree/listed-file-with-a-long-enough-name-" + std::to_string(i) + ".txt";
        server.put(name, "");
        writeFile(dir / "home/Documents/Files" / name, "");
    }
    server.put("tree/last.txt", "the one file to fetch\n");
    const std::string out = runTemplate(dir, "queue-pause-folder", {{"FOLDER", server.path.filename().string()}});
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_EQ(readFile(local / "last.txt"), "the one file to fetch\n") << out;
}

// A call comes in while a file opened from the browser downloads: once it is in, its row goes and
// the download queued next runs.
TEST(ConsoleEndingsPeer, AResignDuringABrowserDownloadLeavesNothingBlockingTheQueue) {
    PeerFolder server;
    server.put("song.mp3", randomBytes(300000, 66));
    server.put("next.txt", "queued after the call\n");
    ScratchDir dir("console-play-resign");
    const std::string out = runTemplate(dir, "browser-play-resign", {{"FOLDER", server.path.filename().string()}});
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_EQ(readFile(dir / "home/Documents/Files/next.txt"), "queued after the call\n") << out;
    EXPECT_EQ(out.find("song.mp3 | ", out.rfind("> show")), std::string::npos) << out;
}

// Help on each alert of a failed connect opens the help page: nothing listens; the server hangs
// up after the user name; an FTPS server whose certificate is not trusted.
TEST(ConsoleEndingsPeer, HelpOnAConnectErrorOpensItsPage) {
    LoopbackFTPServer hangsUp([](LoopbackFTPServer& server, int control) {
        LoopbackFTPServer::say(control, "220 hello\r\n");
        // Refuses what comes before the user name (TLS), and answers the user name by closing.
        while (auto command = server.nextCommand(control)) {
            if (command->rfind("USER", 0) == 0) return;
            LoopbackFTPServer::say(control, "500 not here\r\n");
        }
    });
    struct Case {
        std::string name, port, protocol, alert;
    };
    const Case cases[] = {
        {"nothing-listens", std::to_string(freeLoopbackPort()), "FTP", "Error Connecting to FTP Server"},
        {"hangs-up", std::to_string(hangsUp.controlPort), "FTP", "Error from FTP Server"},
        {"untrusted", requirePeerSetting("VSFTPD_PORT"), "FTPS", "Security Warning"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("console-help-" + c.name);
        const std::string out =
            runTemplate(dir, "connect-error-help", {{"PORT", c.port}, {"PROTOCOL", c.protocol}, {"ALERT", c.alert}},
                        "env -u SSL_CERT_FILE -u SSL_CERT_DIR");
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        EXPECT_EQ(out.find("error:"), std::string::npos) << out;
        EXPECT_NE(out.find("\"Tidewater Help\"", out.rfind("> show")), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace tw::test
