#include <gtest/gtest.h>

#include <filesystem>

#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Documents/Inbox is the import's alone: a person's folder Inbox is not moved there, Create File
// does not take the name, folder downloads made while the Documents view was shown last go beside
// it (FTP and SFTP alike), and "Open In" twice after all that empties nothing of the person's.
TEST(ConsoleInboxPeer, NothingAPersonPutsInDocumentsIsEmptiedWithTheInbox) {
    PeerFolder server;
    server.put("Inbox/server.txt", "server\n");
    server.put("Templates/t.txt", "template\n");
    commandOutput("chmod -R a+rX '" + server.path.string() + "'; chown -R " + requirePeerSetting("PEER_USER") + ": '" +
                  server.path.string() + "'");
    ScratchDir dir("console-inbox");
    const fs::path home = dir / "home", documents = home / "Documents", files = documents / "Files";
    writeFile(files / "Inbox" / "mine.txt", "mine\n");
    writeFile(dir / "hand.txt", "hand\n");
    writeFile(dir / "hand2.txt", "hand2\n");
    const fs::path script = dir / "inbox-kept.script";
    writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e/inbox-kept.script.in"),
                                   {{"VSFTPD_PORT", requirePeerSetting("VSFTPD_PORT")},
                                    {"SSHD_PORT", requirePeerSetting("SSHD_PORT")},
                                    {"PEER_USER", requirePeerSetting("PEER_USER")},
                                    {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                                    {"FOLDER", server.path.filename().string()},
                                    {"HAND", (dir / "hand.txt").string()},
                                    {"HAND2", (dir / "hand2.txt").string()}}));
    const std::string out =
        appOutput(std::string(TW_APP_BINARY) + " --home '" + home.string() + "' --script '" + script.string() + "'",
                  dir.path());
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    // The name alert for the move, and again for Create File.
    const std::string alert = "== alert \"File Name Error\": A file with that name already exists in the folder.";
    const auto createFile = out.find("> choose Create File");
    ASSERT_NE(createFile, std::string::npos) << out;
    EXPECT_NE(out.substr(0, createFile).find(alert), std::string::npos) << out;
    EXPECT_NE(out.find(alert, createFile), std::string::npos) << out;

    EXPECT_EQ(readFile(files / "Inbox" / "mine.txt"), "mine\n");
    EXPECT_EQ(readFile(documents / "Inbox-2" / "server.txt"), "server\n");
    EXPECT_EQ(readFile(documents / "Templates-2" / "t.txt"), "template\n");
    EXPECT_EQ(readFile(files / "hand.txt"), "hand\n");
    EXPECT_EQ(readFile(files / "hand2.txt"), "hand2\n");
    EXPECT_TRUE(fs::is_directory(documents / "Inbox"));
    EXPECT_TRUE(fs::is_empty(documents / "Inbox"));
    // The Documents view after both imports: the downloads' folders, never the import's own.
    const auto last = out.rfind("stack: Saved Files > iTunes");
    ASSERT_NE(last, std::string::npos) << out;
    const std::string shown = out.substr(last, out.find("toolbar:", last) - last);
    EXPECT_NE(shown.find(". Inbox-2 | "), std::string::npos) << shown;
    EXPECT_EQ(shown.find(". Inbox | "), std::string::npos) << shown;
}

}  // namespace
}  // namespace tw::test
