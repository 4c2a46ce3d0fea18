#include <gtest/gtest.h>

#include <filesystem>

#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The application at home runs the e2e script template `name`, filled for vsftpd and the
// server's folder; its output, with "rc=" and its exit status at the end.
std::string runScript(const ScratchDir& dir, const fs::path& home, const std::string& name, const PeerFolder& server) {
    const fs::path script = dir / (name + ".script");
    writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e" / (name + ".script.in")),
                                   {{"VSFTPD_PORT", requirePeerSetting("VSFTPD_PORT")},
                                    {"VSFTPD_SLOW_PORT", requirePeerSetting("VSFTPD_SLOW_PORT")},
                                    {"PEER_USER", requirePeerSetting("PEER_USER")},
                                    {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                                    {"FOLDER", "/" + server.path.filename().string()}}));
    return appOutput(std::string(TW_APP_BINARY) + " --home '" + home.string() + "' --script '" + script.string() +
                     "'", dir.path());
}

// The console's Saved Files actions end to end: checked on disk, and on vsftpd with curl.
TEST(ConsoleSavedFilesActionsPeer, RenameCopyZipUnzipFolderMoveAndAFolderUpload) {
    PeerFolder server;
    server.put("marker.txt", "m");
    ScratchDir dir("console-fileops");
    const fs::path home = dir / "home", files = home / "Documents" / "Files";
    writeFile(files / "notes.txt", "notes\n");
    writeFile(files / "Docs" / "a.txt", "alpha\n");
    fs::create_directories(files / "Docs" / "e");
    writeFile(dir / "src" / "sub" / "x.txt", "x\n");
    commandOutput("cd '" + (dir / "src").string() + "' && zip -qr '" + (files / "photos.zip").string() + "' sub");
    const std::string out = runScript(dir, home, "saved-files-actions", server);
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;

    EXPECT_FALSE(fs::exists(files / "notes.txt"));
    EXPECT_EQ(readFile(files / "Made" / "renamed.txt"), "notes\n");
    EXPECT_EQ(readFile(files / "Made" / "copy.txt"), "notes\n");
    EXPECT_TRUE(fs::is_directory(files / "Made" / "Deeper"));
    EXPECT_EQ(commandOutput("zipinfo -1 '" + (files / "copy.zip").string() + "'"), "copy.txt\n");
    EXPECT_EQ(readFile(files / "photos" / "sub" / "x.txt"), "x\n");

    const std::string base = "ftp://127.0.0.1:" + requirePeerSetting("VSFTPD_PORT") + "/" +
                             server.path.filename().string() + "/";
    const std::string login = " -u '" + requirePeerSetting("PEER_USER") + ":" + requirePeerSetting("PEER_PASSWORD") + "'";
    EXPECT_EQ(commandOutput("curl -s -l" + login + " '" + base + "Docs/' | sort"), "a.txt\ne\n");
    EXPECT_EQ(commandOutput("curl -s" + login + " '" + base + "Docs/a.txt'"), "alpha\n");
    EXPECT_EQ(commandOutput("curl -s -l" + login + " '" + base + "' | sort"), "About-Saved-Files.rtf\nDocs\ncopy.zip\nmarker.txt\nphotos.zip\n");

    // vsftpd's protocol log: the folder is made before its file is stored, and the second
    // "Upload All Files" stores nothing (the server's files have the local sizes).
    const std::string log = readFile(fs::path(requirePeerSetting("VSFTPD_LOG_DIR")) / "main.log");
    const std::string folder = server.path.string();
    const auto made = log.find("OK MKDIR: Client \"127.0.0.1\", \"" + folder + "/Docs\"");
    const auto stored = log.find("OK UPLOAD: Client \"127.0.0.1\", \"" + folder + "/Docs/a.upload.txt\"");
    ASSERT_NE(made, std::string::npos) << log;
    ASSERT_NE(stored, std::string::npos) << log;
    EXPECT_LT(made, stored);
    // Both passes ran: a.txt once, then the three root files twice.
    EXPECT_EQ(occurrences(readFile(home / "Library/Logs/tidewater.log"), "DoingBatchAction:10"), 7);
    EXPECT_EQ(occurrences(log, "OK UPLOAD: Client \"127.0.0.1\", \"" + folder + "/copy.upload.zip\""), 1) << log;
    EXPECT_EQ(occurrences(log, "OK UPLOAD: Client \"127.0.0.1\", \"" + folder + "/photos.upload.zip\""), 1) << log;
}

// A stranger's copy under the upload's temporary name, as large as the file: "Upload Complete"
// shows only once the file itself was sent and the server's file holds its bytes.
// A file the queue is sending prints a mark where its row view hides the size, so it does not
// read as the empty file beside it. The slow vsftpd keeps the upload running past the script's end.
TEST(ConsoleSavedFilesActionsPeer, AFileBeingUploadedIsMarkedInItsRow) {
    PeerFolder server;
    server.put("marker.txt", "m");
    ScratchDir dir("console-intransfer");
    const fs::path home = dir / "home", files = home / "Documents" / "Files";
    writeFile(files / "big.bin", std::string(20'000'000, 'b'));
    writeFile(files / "empty.bin", "");
    const std::string out = runScript(dir, home, "saved-files-in-transfer", server);
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const auto chosen = out.find("> tap big.bin\n");
    ASSERT_NE(chosen, std::string::npos) << out;
    EXPECT_NE(out.find(". big.bin | 19.1 MB | ", chosen), std::string::npos) << out;
    const auto marked = out.find("> wait (in transfer)\n");
    ASSERT_NE(marked, std::string::npos) << out;
    const std::string shown = out.substr(marked);
    EXPECT_NE(shown.find(". big.bin | (in transfer) | "), std::string::npos) << shown;
    const auto empty = shown.find(". empty.bin | ");
    ASSERT_NE(empty, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(empty, shown.find('\n', empty) - empty).find("(in transfer)"), std::string::npos) << shown;
}

TEST(ConsoleSavedFilesActionsPeer, UploadAllFilesSendsTheFileOverAStrangersTemporaryCopy) {
    PeerFolder server;
    server.put("x.upload.txt", "OLDOLD");
    ScratchDir dir("console-stale-temporary");
    const fs::path home = dir / "home";
    writeFile(home / "Documents" / "Files" / "x.txt", "NEWNEW");
    const std::string out = runScript(dir, home, "upload-stale-temporary", server);
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_NE(out.find("Complete"), std::string::npos) << out;
    EXPECT_EQ(readFile(server.path / "x.txt"), "NEWNEW");
    EXPECT_FALSE(fs::exists(server.path / "x.upload.txt"));
}

}  // namespace
}  // namespace tw::test
