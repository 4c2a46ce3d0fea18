#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <map>
#include <optional>

#include "support/FTPPeerFixture.h"
#include "support/LoopbackFTPServer.h"
#include "support/Peers.h"
#include "support/PythonHttpServer.h"
#include "support/TcpRelay.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

std::string runApp(const fs::path& home, const fs::path& script) {
    return appOutput(std::string(TW_APP_BINARY) + " --home '" + home.string() + "' --script '" + script.string() +
                     "'", home.parent_path());
}

// A template of tests/e2e filled for the peers (and the test's own values), written beside the home.
fs::path peerScript(const ScratchDir& dir, const std::string& name, const std::string& folder,
                    std::map<std::string, std::string> values = {}) {
    const fs::path script = dir / (name + ".script");
    values.insert({{"VSFTPD_SLOW_PORT", requirePeerSetting("VSFTPD_SLOW_PORT")},
                   {"VSFTPD_PORT", requirePeerSetting("VSFTPD_PORT")},
                   {"SSHD_PORT", requirePeerSetting("SSHD_PORT")},
                   {"PEER_USER", requirePeerSetting("PEER_USER")},
                   {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                   {"FOLDER", folder}});
    writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / ("e2e/" + name + ".script.in")), values));
    return script;
}

// The part of the output from the line of this command to the next command.
std::string afterCommand(const std::string& out, const std::string& command, std::size_t from = 0) {
    const auto at = out.find("> " + command + "\n", from);
    if (at == std::string::npos) return "";
    return out.substr(at, out.find("\n> ", at + 1) - at);
}

// The browser's download from a server whose data port never answers ends in the data time-out;
// a download from vsftpd queued afterwards still runs.
TEST(ConsoleQueueScreenPeer, ADownloadQueuedAfterABrowserDownloadTimedOutStillRuns) {
    ScratchDir dir("console-browser-timeout");
    PeerFolder server;
    server.put("next.txt", "the next file\n");
    LoopbackFTPServer fake(passiveNowhere({"never.txt"}), 8);
    const fs::path home = dir / "home";
    const fs::path script = dir / "browser-download-timeout.script";
    writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e/browser-download-timeout.script.in"),
                                   {{"FAKE_PORT", std::to_string(fake.controlPort)},
                                    {"VSFTPD_PORT", requirePeerSetting("VSFTPD_PORT")},
                                    {"PEER_USER", requirePeerSetting("PEER_USER")},
                                    {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                                    {"FOLDER", "/" + server.path.filename().string()}}));
    const std::string out = runApp(home, script);
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    bool found = false;
    for (const auto& entry : fs::recursive_directory_iterator(home / "Documents/Files"))
        found = found || (entry.path().filename() == "next.txt" && readFile(entry.path()) == "the next file\n");
    EXPECT_TRUE(found) << out;
}

// Three jobs seeded through the sqlite3 tool fail on a closed port; moved in edit mode, they
// keep the new order in the table and after a restart.
TEST(ConsoleQueueOrder, ARowMovedInEditModeKeepsItsPlaceAfterARestart) {
    ScratchDir dir("console-queue-order");
    const fs::path home = dir / "home", db = home / "Documents/bookmarks.sql";
    fs::create_directories(home / "Documents/Files");
    const std::string port = std::to_string(freeLoopbackPort());
    commandOutput("sqlite3 '" + db.string() +
                  "' \"CREATE TABLE 'batchlist' ('pk' integer primary key, 'action' VARCHAR(10) DEFAULT '', "
                  "'filename' VARCHAR(120) DEFAULT '', 'path' VARCHAR(250) DEFAULT '', 'server' VARCHAR(120) DEFAULT '', "
                  "'user' VARCHAR(80) DEFAULT '', 'password' VARCHAR(80) DEFAULT '', 'start' integer DEFAULT '0', "
                  "'size' integer DEFAULT '0', 'localpath' VARCHAR(500) DEFAULT '', 'cleanfile' integer DEFAULT '0', "
                  "'roworder' integer DEFAULT '9999', 'port' integer DEFAULT '21', 'protocol' VARCHAR(8) DEFAULT "
                  "'ftp'); INSERT INTO batchlist (action, filename, path, server, user, size, port) VALUES "
                  "('2','one.bin','/pub','127.0.0.1','u',1000," + port + "),('2','two.bin','/pub','127.0.0.1','u',2000," +
                  port + "),('2','three.bin','/pub','127.0.0.1','u',3000," + port + ");\"");
    const std::string out = runApp(home, fs::path(TW_TESTS_DIR) / "e2e/queue-reorder.script");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    const std::string moved = afterCommand(out, "move row 3 to 1");
    EXPECT_NE(moved.find("table: (editing)\n  1. three.bin | "), std::string::npos) << out;
    EXPECT_NE(moved.find("\n  2. one.bin | "), std::string::npos) << moved;
    EXPECT_NE(moved.find("\n  3. two.bin | "), std::string::npos) << moved;
    EXPECT_EQ(commandOutput("sqlite3 '" + db.string() + "' 'SELECT filename, roworder FROM batchlist ORDER BY pk'"),
              "one.bin|1\ntwo.bin|2\nthree.bin|0\n");

    const std::string again = runApp(home, fs::path(TW_TESTS_DIR) / "e2e/queue-reorder-restart.script");
    EXPECT_NE(again.find("rc=0"), std::string::npos) << again;
    const std::string shown = afterCommand(again, "show");
    EXPECT_NE(shown.find("table:\n  1. three.bin | 2.9 KB"), std::string::npos) << again;
    EXPECT_NE(shown.find("\n  2. one.bin | 1.0 KB"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\n  3. two.bin | 2.0 KB"), std::string::npos) << shown;
}

// A console peer test run without its servers says how to start them and ends at once, not at
// CTest's time-out. (The bound only keeps a wrong build from waiting that long.)
TEST(ConsolePeerServers, AConsolePeerTestWithoutItsServersFailsAtOnceSayingHowToStartThem) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string out =
        commandOutput("env -u TW_PEERS_DIR timeout -k 5 120 '" + self.string() +
                      "' --gtest_filter=ConsoleQueueScreenPeer.ADownloadAddedWhilePausedRunsUnderThePauseButton 2>&1; "
                      "echo \"rc=$?\"");
    EXPECT_NE(out.find("the test servers are not started: bash tests/peers/peers.sh start"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=1\n"), std::string::npos) << out;
}

// Paused, then a download added from the browser: the queue runs it and the bar shows [Pause].
TEST(ConsoleQueueScreenPeer, ADownloadAddedWhilePausedRunsUnderThePauseButton) {
    PeerFolder server;
    server.put("big.bin", randomBytes(1048576, 43));
    ScratchDir dir("console-pause-add");
    const fs::path home = dir / "home";
    const std::string out = runApp(home, peerScript(dir, "queue-pause-add", server.path.filename().string()));
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(afterCommand(out, "wait [Play]").find("nav: [Play] \"Transfers\""), std::string::npos) << out;
    const std::string running = afterCommand(out, "wait %");
    EXPECT_NE(running.find("nav: [Pause] \"Transfers\""), std::string::npos) << out;
    EXPECT_NE(running.find("1. big.bin | 1.0 MB | "), std::string::npos) << running;
    EXPECT_EQ(commandOutput("cmp '" + (home / "Documents/Files/big.bin").string() + "' '" +
                            (server.path / "big.bin").string() + "' && echo same"),
              "same\n");
}

// A Saved Files upload to the folder the SFTP browser shows appears in that browser by itself.
TEST(ConsoleQueueScreenPeer, AnSFTPUploadShowsInTheOpenBrowser) {
    PeerFolder server;
    server.put("marker.txt", "m\n");
    ScratchDir dir("console-sftp-upload");
    const fs::path home = dir / "home";
    writeFile(home / "Documents/Files/upme.txt", "uploaded over sftp\n");
    const std::string out =
        rowNamesOnly(runApp(home, peerScript(dir, "sftp-upload-browser", server.path.filename().string())));
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    // The browser's listing before the upload, then with the uploaded file.
    EXPECT_NE(afterCommand(out, "wait 1. marker.txt").find("table:\n  1. marker.txt\ntoolbar:"), std::string::npos) << out;
    EXPECT_NE(afterCommand(out, "wait 2. upme.txt").find("table:\n  1. marker.txt\n  2. upme.txt\n"), std::string::npos)
        << out;
    EXPECT_EQ(readFile(server.path / "upme.txt"), "uploaded over sftp\n");
}

// Pause while the first of two SFTP downloads runs, then Play: both arrive and the queue ends.
TEST(ConsoleQueueScreenPeer, PauseThenPlayOnAnSFTPDownloadFinishesTheQueue) {
    PeerFolder server;
    server.put("small.txt", "small one\n");
    server.put("big.bin", randomBytes(100000, 44));
    // Long enough to be paused while it moves, short enough that its second run, from its start,
    // ends within the console's minute on a loaded machine.
    commandOutput("truncate -s 128M '" + (server.path / "big.bin").string() + "'");
    ScratchDir dir("console-sftp-pause-play");
    const fs::path home = dir / "home";
    const std::string out = runApp(home, peerScript(dir, "sftp-pause-play", server.path.filename().string()));
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(afterCommand(out, "wait [Play]").find("nav: [Play] \"Transfers\""), std::string::npos) << out;
    EXPECT_EQ(commandOutput("cmp '" + (home / "Documents/Files/big.bin").string() + "' '" +
                            (server.path / "big.bin").string() + "' && echo same"),
              "same\n");
    EXPECT_EQ(readFile(home / "Documents/Files/small.txt"), "small one\n");
    EXPECT_EQ(commandOutput("find '" + (home / "Documents").string() + "' -name '*.sftp-part'"), "");
}

// Quit right after an SFTP download is queued: the download the queue's connection was setting
// out on does not run on into the exit, and the next start shows the job waiting.
TEST(ConsoleQueueScreenPeer, QuittingAsAnSFTPDownloadStartsEndsItAndKeepsTheJob) {
    PeerFolder server;
    server.put("big.bin", "");
    commandOutput("truncate -s 128M '" + (server.path / "big.bin").string() + "'");
    ScratchDir dir("console-sftp-quit");
    const fs::path home = dir / "home";
    const std::string out = runApp(home, peerScript(dir, "sftp-quit-download", server.path.filename().string()));
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(home / "Documents/Files/big.bin"));
    const fs::path next = dir / "next.script";
    writeFile(next, "tab Transfers\nshow\n");
    EXPECT_NE(afterCommand(runApp(home, next), "tab Transfers").find("1. big.bin | 128.0 MB"), std::string::npos);
}

// "Download All Files & Folders" on a vsftpd folder: every file of it and of its two subfolders
// arrives without the queue sitting idle in between.
TEST(ConsoleQueueScreenPeer, DownloadAllFilesAndFoldersRunsThrough) {
    PeerFolder server;
    for (const char* name : {"x1.txt", "x2.txt", "x3.txt"}) server.put(name, std::string(name) + "\n");
    for (const char* sub : {"d1", "d2"}) {
        fs::create_directories(server.path / sub);
        PeerFolder::giveToPeerUser(server.path / sub);
        server.put(std::string(sub) + "/in-" + sub + ".txt", std::string(sub) + "\n");
    }
    ScratchDir dir("console-download-all");
    const fs::path home = dir / "home";
    const std::string out = runApp(home, peerScript(dir, "queue-download-all", "/" + server.path.filename().string()));
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    const fs::path files = home / "Documents/Files";
    for (const char* name : {"x1.txt", "x2.txt", "x3.txt"}) EXPECT_EQ(readFile(files / name), std::string(name) + "\n");
    EXPECT_EQ(readFile(files / "d1/in-d1.txt"), "d1\n");
    EXPECT_EQ(readFile(files / "d2/in-d2.txt"), "d2\n");
}

// vsftpd announces no UTF8 and lists each name in the bytes it was stored in: UTF-8, ISO Latin 1,
// or the two mixed in one folder and on one path. The queue's own connection, which listed none
// of them, downloads the file and the folder and uploads into the folder by the bytes listed; the
// local names are the names shown.
TEST(ConsoleQueueScreenPeer, NamesListedInUTF8GoThroughTheQueueAsListed) {
    struct Case {
        const char* name;
        std::string cafe, folder, inner;  // the server's bytes of café.txt, dü and dü/für.txt
    };
    const std::string e = "\xC3\xA9", u = "\xC3\xBC", latinE = "\xE9", latinU = "\xFC";
    const Case cases[] = {
        {"all in UTF-8", "caf" + e + ".txt", "d" + u, "f" + u + "r.txt"},
        {"all in Latin 1", "caf" + latinE + ".txt", "d" + latinU, "f" + latinU + "r.txt"},
        {"a UTF-8 folder holding a Latin 1 name", "caf" + latinE + ".txt", "d" + u, "f" + latinU + "r.txt"},
        {"a Latin 1 folder holding a UTF-8 name", "caf" + e + ".txt", "d" + latinU, "f" + u + "r.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerFolder server;
        server.put(c.cafe, "caf\xC3\xA9\n");
        server.put("\xE6\x96\x87.txt", "cjk\n");
        fs::create_directories(server.path / c.folder);
        PeerFolder::giveToPeerUser(server.path / c.folder);
        server.put(c.folder + "/" + c.inner, "inside\n");
        ScratchDir dir("console-queue-utf8");
        const fs::path home = dir / "home", files = home / "Documents/Files";
        writeFile(files / "up.txt", "uploaded\n");
        const std::string out =
            runApp(home, peerScript(dir, "queue-utf8-names-vsftpd", "/" + server.path.filename().string()));
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        EXPECT_EQ(out.find("error:"), std::string::npos) << out;
        EXPECT_EQ(readFile(files / ("caf" + e + ".txt")), "caf\xC3\xA9\n") << out;
        EXPECT_EQ(readFile(files / ("d" + u + "/f" + u + "r.txt")), "inside\n") << out;
        EXPECT_EQ(readFile(server.path / c.folder / "up.txt"), "uploaded\n") << out;
        // Nothing made beside what the server held: no folder or file under other bytes.
        EXPECT_EQ(std::distance(fs::directory_iterator(server.path), {}), 3);
        EXPECT_EQ(std::distance(fs::directory_iterator(server.path / c.folder), {}), 2);
    }
}

// A Saved Files upload asked while the browser still loads its bookmark's folder goes to that
// folder: the throttled server is still sending the folder's long listing when it is asked.
TEST(ConsoleQueueScreenPeer, AnUploadAskedBeforeTheFirstListingGoesToTheBookmarksFolder) {
    PeerFolder server;
    for (int i = 0; i < 2500; ++i) server.put("listed-file-with-a-long-enough-name-" + std::to_string(i) + ".txt", "");
    ScratchDir dir("console-upload-connecting");
    const fs::path home = dir / "home", login = server.path.parent_path();
    writeFile(home / "Documents/Files/early.txt", "asked while connecting\n");
    const std::string out = runApp(home, peerScript(dir, "upload-while-connecting", server.path.filename().string()));
    const bool inLogin = fs::exists(login / "early.txt");
    fs::remove(login / "early.txt");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_FALSE(inLogin);
    EXPECT_EQ(readFile(server.path / "early.txt"), "asked while connecting\n") << out;
}

// A named pipe put in Saved Files by another program, with no writer: Edit Image and an upload to
// vsftpd each refuse it at once, the upload after it runs, and the application ends with its
// script. Run under a deadline: a reader that waits on the pipe would keep it alive for ever.
TEST(ConsoleQueueScreenPeer, EditImageAndUploadOfANamedPipeRefuseItAtOnce) {
    PeerFolder server;
    server.put("marker.txt", "m\n");
    ScratchDir dir("console-named-pipe");
    const fs::path home = dir / "home", files = home / "Documents/Files";
    writeFile(files / "after.txt", "after\n");
    ASSERT_EQ(::mkfifo((files / "p.png").c_str(), 0644), 0);
    const fs::path script = peerScript(dir, "named-pipe-vsftpd", server.path.filename().string());
    const std::string out =
        appOutput("timeout -s KILL 120 " + std::string(TW_APP_BINARY) + " --home '" + home.string() + "' --script '" +
                      script.string() + "'",
                  dir.path());
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(afterCommand(out, "show").find("== alert \"Cannot Open This Picture\""), std::string::npos) << out;
    EXPECT_NE(afterCommand(out, "show", out.find("> wait [Play]")).find("1. p.png | The file to upload could not be read."),
              std::string::npos)
        << out;
    EXPECT_EQ(readFile(server.path / "after.txt"), "after\n");
    EXPECT_FALSE(fs::exists(server.path / "p.png"));
}

// Paused part-way, its file saved again in the editor, then Play: the server gets the saved file
// whole, not the old part with the new file's tail after it.
TEST(ConsoleQueueScreenPeer, AnUploadPausedThenSavedAgainSendsTheSavedFile) {
    PeerFolder server;
    server.put("marker.txt", "m\n");
    ScratchDir dir("console-upload-changed");
    const fs::path home = dir / "home", local = home / "Documents/Files/fz.txt";
    std::string old;
    for (int i = 0; i < 10000; ++i) old += std::string(79, 'A') + "\n";
    writeFile(local, old);
    const std::string out = runApp(home, peerScript(dir, "upload-changed-vsftpd", server.path.filename().string()));
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_EQ(readFile(local), "SAVED-" + old);
    EXPECT_EQ(commandOutput("cmp '" + local.string() + "' '" + (server.path / "fz.txt").string() + "' && echo same"),
              "same\n");
}

// "Save", then the editor closed at once, over FTP (the throttled vsftpd) and SFTP, with the
// queue busy, idle and paused: the server gets the saved text every time. Downloads are not kept
// in Saved Files here, so the temporary copy is the only one of the edit.
void saveThenCloseLeavesTheQueuedUploadItsFile(const std::string& device) {
    struct Login {
        std::string protocol;
        const char* portKey;
    };
    const Login logins[] = {{"FTP", "VSFTPD_SLOW_PORT"}, {"SFTP", "SSHD_PORT"}};
    enum class Queue { busy, idle, paused };
    for (const Login& login : logins)
        for (const Queue state : {Queue::busy, Queue::idle, Queue::paused}) {
            const std::string name = device + "-" + login.protocol + "-" + std::to_string(static_cast<int>(state));
            SCOPED_TRACE(name);
            PeerFolder server;
            server.put("utf8.txt", "old text\n");
            // Busy for some seconds on either server: the throttled one is slow, sshd is not.
            server.put("big.bin", randomBytes(500000, 61));
            if (login.protocol == "SFTP") commandOutput("truncate -s 64M '" + (server.path / "big.bin").string() + "'");
            ScratchDir dir("console-edit-save-" + name);
            const std::string download = "tap big.bin\ntap Download";
            const std::string before =
                state == Queue::busy     ? download
                : state == Queue::paused ? download + "\ntab Transfers\nwait %\ntap Pause\nwait [Play]\ntab " + login.protocol
                                         : "";
            const fs::path script =
                peerScript(dir, "edit-save-cancel", server.path.filename().string(),
                           {{"PORT", requirePeerSetting(login.portKey)},
                            {"PROTOCOL", login.protocol},
                            {"BEFORE", before},
                            {"CLOSE", device == "tablet" ? "tap Close File" : "tap Cancel"},
                            {"AFTER", ""}});
            const std::string out = appOutput(std::string(TW_APP_BINARY) + " --setting AutoSaveAllDownloads=0 --device " +
                                              device + " --home '" + (dir / "home").string() + "' --script '" +
                                              script.string() + "'", dir.path());
            EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
            EXPECT_EQ(out.find("error:"), std::string::npos) << out;
            EXPECT_EQ(readFile(server.path / "utf8.txt"), "SAVED-old text\n");
        }
}

// A saved edit's upload waits behind a busy queue while another download takes the same local
// name (a same-named file of a subfolder, "utf8.txt.old" beside it, the file itself again, a
// queued download): the download goes beside the edit's copy, and the server gets the saved text.
// Over SFTP the queue's download is held in a relay until those steps are done: an upload that
// ended earlier would reload the listing under their taps.
TEST(ConsoleEditSavePeer, ASameNamedDownloadBeforeTheUploadLeavesItsCopy) {
    struct Writer {
        const char* name;
        const char* device;
        const char* close;
        const char* after;
    };
    const Writer writers[] = {
        {"sub-edit", "phone", "tap Cancel", "tap sub\nwait 1. utf8.txt\ntap utf8.txt\ntap Edit\nwait OTHER FILE"},
        {"old-edit", "phone", "tap Cancel", "tap utf8.txt.old\ntap Edit\nwait OLD COPY"},
        // The row is still selected after the editor: another row's tap first.
        {"same-edit", "phone", "tap Cancel", "tap big.bin\ntap utf8.txt\ntap Edit\nadvance 2"},
        {"sub-queued", "phone", "tap Cancel", "tap sub\nwait 1. utf8.txt\ntap utf8.txt\ntap Download"},
        // The tablet keeps its editor open in its tab meanwhile, back on the browser's tab.
        {"sub-edit-open", "tablet", "", "tap sub\nwait 1. utf8.txt\ntap utf8.txt\ntap Edit\nwait OTHER FILE"},
    };
    struct Login {
        std::string protocol;
        const char* portKey;
        const char* options;
    };
    // Over FTP the edit's copy is the temporary one; over SFTP, kept in Saved Files, it is that.
    for (const Login& login : {Login{"FTP", "VSFTPD_SLOW_PORT", " --setting AutoSaveAllDownloads=0"},
                               Login{"SFTP", "SSHD_PORT", ""}})
        for (const Writer& writer : writers) {
            const std::string name = login.protocol + "-" + writer.name;
            SCOPED_TRACE(name);
            PeerFolder server;
            server.put("utf8.txt", "old text\n");
            server.put("utf8.txt.old", "OLD COPY of the text\n");
            server.put("sub/utf8.txt", "OTHER FILE in sub\n");
            server.put("big.bin", randomBytes(500000, 61));
            // The browser's own exchanges stay far below the held part of big.bin's transfer.
            std::optional<TcpRelay> relay;
            if (login.protocol == "SFTP") relay.emplace(requirePeerPort(login.portKey)).holdPast(100000);
            ScratchDir dir("console-edit-same-name-" + name);
            const fs::path script =
                peerScript(dir, "edit-save-cancel", server.path.filename().string(),
                           {{"PORT", relay ? std::to_string(relay->port) : requirePeerSetting(login.portKey)},
                            {"PROTOCOL", login.protocol},
                            {"BEFORE", "tap big.bin\ntap Download"},
                            {"CLOSE", *writer.close ? writer.close : "tab " + login.protocol},
                            {"AFTER", writer.after}});
            const fs::path shown = dir / "shown.txt";
            auto run = std::async(std::launch::async, [&] {
                return appOutput("(" + std::string(TW_APP_BINARY) + login.options + " --device " + writer.device +
                                     " --home '" + (dir / "home").string() + "' --script '" + script.string() +
                                     "' >'" + shown.string() + "'; status=$?; cat '" + shown.string() +
                                     "'; exit $status)",
                                 dir.path());
            });
            // The steps before the upload's turn are done when the script goes to the queue.
            EXPECT_TRUE(waitUntil([&] { return readFile(shown).find("> tab Transfers\n") != std::string::npos; }, 300));
            if (relay) relay->release();
            const std::string out = run.get();
            // Held, the saved edit's upload was still waiting behind big.bin.
            if (relay) EXPECT_NE(afterCommand(out, "tab Transfers").find("2. utf8.txt | "), std::string::npos) << out;
            EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
            EXPECT_EQ(out.find("error:"), std::string::npos) << out;
            EXPECT_EQ(readFile(server.path / "utf8.txt"), "SAVED-old text\n") << out;
            EXPECT_EQ(readFile(server.path / "sub/utf8.txt"), "OTHER FILE in sub\n");
            EXPECT_EQ(readFile(server.path / "utf8.txt.old"), "OLD COPY of the text\n");
        }
}

TEST(ConsoleEditSavePeer, SaveThenCancelOnThePhoneLeavesTheQueuedUploadItsFile) {
    saveThenCloseLeavesTheQueuedUploadItsFile("phone");
}

TEST(ConsoleEditSavePeer, SaveThenCloseFileOnTheTabletLeavesTheQueuedUploadItsFile) {
    saveThenCloseLeavesTheQueuedUploadItsFile("tablet");
}

}  // namespace
}  // namespace tw::test
