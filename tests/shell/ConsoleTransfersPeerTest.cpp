#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/PythonHttpServer.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The whole way at the console: a bookmark, the browser on the throttled vsftpd, the Transfers
// tab with Pause and Play, the player, the same download over SFTP, and the web sharing server.
TEST(ConsoleTransfersPeer, BookmarkBrowseDownloadPlaySFTPAndTheWebSharingServer) {
    PeerFolder server;
    const std::string big = randomBytes(1048576, 41);
    server.put("big.bin", big);
    server.put("song.mp3", randomBytes(3000, 42));
    ScratchDir dir("console-transfers");
    const fs::path home = dir / "home", script = dir / "transfers-browse.script";
    const int webPort = freeLoopbackPort();
    writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e/transfers-browse.script.in"),
                             {{"VSFTPD_SLOW_PORT", requirePeerSetting("VSFTPD_SLOW_PORT")},
                              {"SSHD_PORT", requirePeerSetting("SSHD_PORT")},
                              {"PEER_USER", requirePeerSetting("PEER_USER")},
                              {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                              {"FOLDER", server.path.filename().string()}}));
    auto run = std::async(std::launch::async, [&] {
        return appOutput(std::string(TW_APP_BINARY) + " --home '" + home.string() + "' --sharing-ports " +
                         std::to_string(webPort) + ",0 --script '" + script.string() + "'", dir.path());
    });
    // The folder page of our web server, fetched while the script keeps the application running.
    std::string page;
    const bool served = waitUntil(
        [&] {
            if (run.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return false;
            page = commandOutput("curl -sS --max-time 2 http://127.0.0.1:" + std::to_string(webPort) + "/ 2>/dev/null");
            return page.find("big.bin") != std::string::npos;
        },
        300);
    const std::string out = run.get();
    EXPECT_TRUE(served) << page;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("*Transfers* (1)"), std::string::npos) << out;
    EXPECT_NE(out.find("[Play] \"Transfers\""), std::string::npos) << out;
    const std::string saved = commandOutput("find '" + (home / "Documents/Files").string() + "' -name big.bin");
    ASSERT_FALSE(saved.empty()) << out;
    EXPECT_EQ(commandOutput("cmp '" + saved.substr(0, saved.find('\n')) + "' '" + (server.path / "big.bin").string() +
                            "' && echo same"),
              "same\n");
    const std::string log = readFile(home / "Library/Logs/tidewater.log");
    EXPECT_NE(log.find("PlayFile: "), std::string::npos);
    EXPECT_NE(log.find("DoingBatchAction:2"), std::string::npos);
    EXPECT_NE(log.find("DoingBatchAction:30"), std::string::npos);
}

// Saved Files › Docs shown last, an SFTP download lands in Docs; then the folder shown last is a
// link leading out of Saved Files: over SFTP and FTP the job fails with its reason, nothing is
// shown complete, nothing is written outside and FTP's temporary copy stays for a retry.
TEST(ConsoleTransfersPeer, DownloadsGoToTheFolderShownLastAndARefusedOneFailsToldAndKept) {
    PeerFolder server;
    server.put("dl.txt", "download me\n");
    ScratchDir dir("console-shown-folder");
    const fs::path home = dir / "home", files = home / "Documents" / "Files", outside = dir / "outside";
    fs::create_directories(files / "Docs");
    fs::create_directories(files / "out");
    fs::create_directories(outside);
    const fs::path script = dir / "downloads-shown-folder.script", shownFile = dir / "shown.txt";
    writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e/downloads-shown-folder.script.in"),
                                   {{"SSHD_PORT", requirePeerSetting("SSHD_PORT")},
                                    {"VSFTPD_PORT", requirePeerSetting("VSFTPD_PORT")},
                                    {"PEER_USER", requirePeerSetting("PEER_USER")},
                                    {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                                    {"FOLDER", server.path.filename().string()}}));
    auto run = std::async(std::launch::async, [&] {
        return commandOutput(std::string(TW_APP_BINARY) + " --home '" + home.string() + "' --script '" + script.string() +
                             "' >'" + shownFile.string() + "' 2>'" + (dir / "err.txt").string() + "'; echo \"rc=$?\"");
    });
    // The folder shown last leads out from now on: a folder entered is never entered through a
    // link leading out, so only a link re-aimed while it is shown gets there.
    const bool entered = waitUntil([&] { return readFile(shownFile).find("> tap out") != std::string::npos; }, 300);
    fs::remove(files / "out");
    fs::create_directory_symlink(outside, files / "out");
    const std::string rc = run.get();
    const std::string out = readFile(shownFile) + rc + readFile(dir / "err.txt");
    EXPECT_EQ(sanitizerReport(readFile(dir / "err.txt")), "");
    EXPECT_TRUE(entered) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(readFile(files / "Docs" / "dl.txt"), "download me\n");
    EXPECT_FALSE(fs::exists(files / "dl.txt"));
    // The last screen: both refused jobs with their reason, none shown complete.
    const auto last = out.rfind("> show");
    ASSERT_NE(last, std::string::npos) << out;
    const std::string shown = out.substr(last);
    EXPECT_EQ(shown.find("Complete"), std::string::npos) << shown;
    for (const char* row : {"1. dl.txt", "2. dl.txt"})
        EXPECT_NE(shown.find(std::string(row) + " | 12 B | The download could not be saved: its place would be outside "
                                                "Saved Files"),
                  std::string::npos)
            << shown;
    EXPECT_TRUE(fs::is_empty(outside));
    // The queue job's temporary copy, under the name of its own.
    std::string kept;
    for (const auto& entry : fs::directory_iterator(home / "tmp"))
        if (entry.path().filename().string().rfind(".queue-", 0) == 0) kept += readFile(entry.path());
    EXPECT_EQ(kept, "download me\n");
}

// The edit's copy in Saved Files stays the edit's while its upload waits: sshd refuses the
// upload (a folder without write rights), a Download mode link to another lf.txt on nginx lands
// beside the copy, and at the next start, the folder writable again, Play sends the edit.
TEST(ConsoleTransfersPeer, AWebDownloadLeavesTheCopyAWaitingEditsUploadSends) {
    PeerFolder server;
    server.put("lf.txt", "server lf\n");
    fs::permissions(server.path / "lf.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(server.path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string web = "console-held-copy";
    const fs::path webRoot = fs::path(requirePeerSetting("NGINX_ROOT")) / web;
    writeFile(webRoot / "index.html",
              "<html><head><title>Held Copy Page</title></head><body><a href='lf.txt'>lf</a></body></html>");
    writeFile(webRoot / "lf.txt", "WEB LF\n");
    fs::permissions(webRoot, fs::perms::all);
    ScratchDir dir("console-held-copy");
    const fs::path home = dir / "home", files = home / "Documents" / "Files";
    auto run = [&](const std::string& name, const std::string& text) {
        const fs::path script = dir / (name + ".script");
        writeFile(script, filledScript(text, {{"SSHD_PORT", requirePeerSetting("SSHD_PORT")},
                                              {"NGINX_PORT", requirePeerSetting("NGINX_PORT")},
                                              {"PEER_USER", requirePeerSetting("PEER_USER")},
                                              {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                                              {"FOLDER", server.path.filename().string()},
                                              {"WEB", web}}));
        return appOutput(std::string(TW_APP_BINARY) + " --home '" + home.string() + "' --script '" +
                         script.string() + "'", dir.path());
    };
    const std::string first = run("held-copy-web-sshd", readFile(fs::path(TW_TESTS_DIR) / "e2e/held-copy-web-sshd.script.in"));
    EXPECT_EQ(first.find("error:"), std::string::npos) << first;
    EXPECT_NE(first.find("rc=0"), std::string::npos) << first;
    EXPECT_EQ(readFile(files / "lf.txt"), "EDIT-server lf\n");
    EXPECT_EQ(readFile(files / "lf-2.txt"), "WEB LF\n");
    EXPECT_EQ(readFile(server.path / "lf.txt"), "server lf\n");

    fs::permissions(server.path, fs::perms::all);
    fs::permissions(server.path / "lf.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    const std::string again =
        run("held-copy-web-sshd-again", readFile(fs::path(TW_TESTS_DIR) / "e2e/held-copy-web-sshd-again.script"));
    EXPECT_EQ(again.find("error:"), std::string::npos) << again;
    EXPECT_NE(again.find("rc=0"), std::string::npos) << again;
    EXPECT_EQ(readFile(server.path / "lf.txt"), "EDIT-server lf\n");
    EXPECT_EQ(readFile(files / "lf-2.txt"), "WEB LF\n");
}

}  // namespace
}  // namespace tw::test
