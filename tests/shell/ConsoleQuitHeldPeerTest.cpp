#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TypedConsole.h"
#include "platform/UserDefaults.h"
#include "protocols/SavedFilesLayout.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/TcpRelay.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// However a server or the network behaves, the application ends this soon after it is asked to;
// a run past it is killed and fails the test instead of holding the run.
constexpr double kEndsWithin = 10;
constexpr int kQuit = 0;

std::map<std::string, std::string> sshdValues(const TcpRelay& relay, const PeerFolder& folder) {
    return {{"SSHD_PORT", std::to_string(relay.port)},
            {"PEER_USER", requirePeerSetting("PEER_USER")},
            {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
            {"FOLDER", folder.path.filename().string()}};
}

// Types a template of tests/e2e up to its "quit", which the test does its own way; from a
// "# hold" line the relay keeps the server's answers back. Answers what the console showed, each
// line ("> LINE") before its answer.
std::string typeUntilQuit(TypedConsole& console, const std::string& name, const std::map<std::string, std::string>& values,
                          TcpRelay& relay) {
    std::string shown;
    std::istringstream lines(filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e" / name), values));
    for (std::string line; std::getline(lines, line) && line != "quit";) {
        if (line == "# hold") relay.hold();
        if (line.empty() || line[0] == '#') continue;
        shown += "> " + line + "\n" + console.type(line);
    }
    return shown;
}

// Holds now, checked at most five times a second (a look at the database or the disk).
bool waitFor(const std::function<bool()>& condition, double seconds) {
    auto last = std::chrono::steady_clock::time_point{};
    return waitUntil(
        [&] {
            if (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(200)) return false;
            last = std::chrono::steady_clock::now();
            return condition();
        },
        seconds);
}

// The transfer queue's jobs, as its database holds them.
std::string jobsIn(const ScratchDir& dir) {
    return commandOutput("sqlite3 '" + (dir / "home/Documents/bookmarks.sql").string() +
                         "' 'SELECT count(*) FROM batchlist'");
}

// Starts the application again, waits until its queue has run every job, and quits.
void runTheJobsAtTheNextStart(const ScratchDir& dir) {
    TypedConsole console(dir);
    ASSERT_TRUE(console.started());
    EXPECT_TRUE(waitFor([&] { return jobsIn(dir) == "0\n"; }, 60)) << readFile(dir / "home/Library/Logs/tidewater.log");
    EXPECT_TRUE(console.quit());
}

// The browser's SFTP listing waits on a server that stopped answering without closing: quit,
// Ctrl-C and SIGTERM each end the application at once, as a normal quit, with no sanitizer report.
TEST(ConsoleQuitHeldPeer, QuitOrASignalEndsTheApplicationWhileAnSFTPListingIsHeld) {
    PeerFolder folder;
    fs::create_directories(folder.path / "t1");
    PeerFolder::giveToPeerUser(folder.path / "t1");
    folder.put("t1/inside.txt", "inside\n");
    for (const int ending : {kQuit, SIGINT, SIGTERM}) {
        SCOPED_TRACE(ending == kQuit ? "quit" : ending == SIGINT ? "SIGINT" : "SIGTERM");
        ScratchDir dir("console-quit-held-listing");
        TcpRelay relay(requirePeerPort("SSHD_PORT"));
        TypedConsole console(dir);
        ASSERT_TRUE(console.started());
        const std::string shown = typeUntilQuit(console, "sftp-quit-held-listing.script.in", sshdValues(relay, folder), relay);
        ASSERT_EQ(shown.find("error:"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("inside.txt"), std::string::npos) << shown;  // the listing is still held
        const bool ended = ending == kQuit ? console.quit(kEndsWithin) : console.signal(ending, kEndsWithin);
        EXPECT_TRUE(ended) << shown << readFile(appErrorsFile(dir.path()));
    }
}

// The queue's SFTP download held part-way (the relay keeps the server's bytes past the first part
// back): quit ends the application at once and keeps the job; the next start downloads the whole
// file with its bytes, and no part is left.
TEST(ConsoleQuitHeldPeer, AQueuedSFTPDownloadCutByQuitRunsWholeAtTheNextStart) {
    PeerFolder folder;
    const std::string bytes = randomBytes(2000000, 41);
    folder.put("big.bin", bytes);
    ScratchDir dir("console-quit-held-download");
    const fs::path files = dir / "home/Documents/Files", part = files / partialFileName("big.bin");
    const auto partSize = [&] {
        std::error_code ec;
        const auto n = fs::file_size(part, ec);
        return ec ? std::uintmax_t{0} : n;
    };
    TcpRelay relay(requirePeerPort("SSHD_PORT"));
    relay.holdPast(600000);
    {
        TypedConsole console(dir);
        ASSERT_TRUE(console.started());
        const std::string shown =
            typeUntilQuit(console, "sftp-quit-held-download.script.in", sshdValues(relay, folder), relay);
        ASSERT_EQ(shown.find("error:"), std::string::npos) << shown;
        ASSERT_TRUE(waitFor([&] { return partSize() > 200000; }, 60)) << shown;
        EXPECT_TRUE(console.quit(kEndsWithin)) << readFile(appErrorsFile(dir.path()));
    }
    EXPECT_FALSE(fs::exists(files / "big.bin"));
    EXPECT_EQ(jobsIn(dir), "1\n");
    relay.release();
    runTheJobsAtTheNextStart(dir);
    EXPECT_TRUE(readFile(files / "big.bin") == bytes);
    EXPECT_FALSE(fs::exists(part));
}

// The queue's FTP download from the throttled vsftpd, cut by quit part-way; before the next start
// the server's file is replaced by another of the same size, as a publisher puts a new version in
// place: the next start downloads the new copy whole, not the first run's part joined to the rest
// of the new one.
TEST(ConsoleQuitHeldPeer, AQueuedFTPDownloadCutByQuitStartsOverWhenTheServersCopyWasReplaced) {
    PeerFolder folder;
    const std::string first = randomBytes(2000000, 44), second = randomBytes(2000000, 45);
    folder.put("big.bin", first);
    // An hour old: the new copy's time differs even to the second.
    fs::last_write_time(folder.path / "big.bin", fs::last_write_time(folder.path / "big.bin") - std::chrono::hours(1));
    ScratchDir dir("console-quit-ftp-download");
    const fs::path files = dir / "home/Documents/Files";
    const auto stored = [&] {
        return commandOutput("sqlite3 '" + (dir / "home/Documents/bookmarks.sql").string() +
                             "' 'SELECT start > 0 FROM batchlist'");
    };
    TcpRelay relay(requirePeerPort("VSFTPD_SLOW_PORT"));
    {
        TypedConsole console(dir);
        ASSERT_TRUE(console.started());
        const std::map<std::string, std::string> values{{"PORT", std::to_string(relay.port)},
                                                        {"PEER_USER", requirePeerSetting("PEER_USER")},
                                                        {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                                                        {"FOLDER", folder.path.filename().string()}};
        const std::string shown = typeUntilQuit(console, "ftp-quit-download.script.in", values, relay);
        ASSERT_EQ(shown.find("error:"), std::string::npos) << shown;
        // Part-way, with the offset kept with the job (after the server copy's time, which comes
        // before the first byte).
        ASSERT_TRUE(waitFor([&] { return stored() == "1\n"; }, 60)) << shown;
        EXPECT_TRUE(console.quit(kEndsWithin)) << readFile(appErrorsFile(dir.path()));
    }
    ASSERT_FALSE(fs::exists(files / "big.bin"));
    ASSERT_EQ(jobsIn(dir), "1\n");
    folder.put("big.new", second);
    fs::rename(folder.path / "big.new", folder.path / "big.bin");
    runTheJobsAtTheNextStart(dir);
    // Compared whole, not printed: 2 MB.
    EXPECT_TRUE(readFile(files / "big.bin") == second) << readFile(dir / "home/Library/Logs/tidewater.log");
}

// The queue's upload ended between its temporary copy and its name (the relay keeps the server's
// answers back at one of the renaming steps), by quit or by the server going away (the relay ends
// the connection on both sides, then quit): quit ends the application at once, and neither ending
// stores anything about the server; the job stays, and the next start sends the file through the
// temporary name again. Wherever it ended, the file the upload replaces ends as the backup and no
// temporary copy is left.
TEST(ConsoleQuitHeldPeer, AQueuedUploadCutByQuitAtItsRenamesKeepsTheReplacedFileAsTheBackupAtTheNextStart) {
    const std::string bytes = randomBytes(600000, 43);
    struct Case {
        const char* protocol;
        const char* script;
        const char* peerPort;
        const char* noRenamingKey;
        const char* held;
        std::function<bool(const fs::path& folder)> heldOnce;  // the server's state once the step is done
        bool serverGoes = false;
    };
    const auto backupRemoved = [](const fs::path& f) { return !fs::exists(f / "up.old.bin"); };
    const auto nameMoved = [](const fs::path& f) { return !fs::exists(f / "up.bin"); };
    const auto uploadNamed = [&](const fs::path& f) {
        std::error_code ec;
        return fs::file_size(f / "up.bin", ec) == bytes.size();
    };
    const std::vector<Case> cases = {
        {"sftp", "sftp-quit-held-upload.script.in", "SSHD_PORT", "sftp-no-renaming-127.0.0.1-", "the backup removed",
         backupRemoved},
        {"sftp", "sftp-quit-held-upload.script.in", "SSHD_PORT", "sftp-no-renaming-127.0.0.1-",
         "the name renamed to the backup", nameMoved},
        {"sftp", "sftp-quit-held-upload.script.in", "SSHD_PORT", "sftp-no-renaming-127.0.0.1-",
         "the temporary copy renamed to the name", uploadNamed},
        {"sftp", "sftp-quit-held-upload.script.in", "SSHD_PORT", "sftp-no-renaming-127.0.0.1-",
         "the backup removed, the server gone", backupRemoved, true},
        {"sftp", "sftp-quit-held-upload.script.in", "SSHD_PORT", "sftp-no-renaming-127.0.0.1-",
         "the temporary copy renamed to the name, the server gone", uploadNamed, true},
        {"ftp", "ftp-quit-held-upload.script.in", "VSFTPD_PLAIN_PORT", "no-renaming-127.0.0.1-",
         "the backup removed", backupRemoved},
        {"ftp", "ftp-quit-held-upload.script.in", "VSFTPD_PLAIN_PORT", "no-renaming-127.0.0.1-",
         "the name renamed to the backup", nameMoved},
        {"ftp", "ftp-quit-held-upload.script.in", "VSFTPD_PLAIN_PORT", "no-renaming-127.0.0.1-",
         "the temporary copy renamed to the name", uploadNamed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + ": " + c.held);
        PeerFolder folder;
        folder.put("up.bin", "PREVIOUS");
        folder.put("up.old.bin", "OLDER");
        ScratchDir dir("console-quit-held-upload");
        const fs::path files = dir / "home/Documents/Files";
        fs::create_directories(files);
        writeFile(files / "up.bin", bytes);
        const auto noRenaming = [&] {
            platform::UserDefaults settings(dir / "home/Library/Preferences/app.tidewater.Tidewater.plist");
            return settings.stringForKey(c.noRenamingKey + requirePeerSetting("PEER_USER"));
        };
        TcpRelay relay(requirePeerPort(c.peerPort));
        relay.holdWhen([&] { return c.heldOnce(folder.path); });
        {
            TypedConsole console(dir);
            ASSERT_TRUE(console.started());
            auto values = sshdValues(relay, folder);
            values["PORT"] = std::to_string(relay.port);
            const std::string shown = typeUntilQuit(console, c.script, values, relay);
            ASSERT_EQ(shown.find("error:"), std::string::npos) << shown;
            ASSERT_TRUE(waitFor([&] { return relay.holding(); }, 60)) << shown;
            if (c.serverGoes) {
                const fs::path log = dir / "home/Library/Logs/tidewater.log";
                relay.cut();
                EXPECT_TRUE(waitFor([&] { return readFile(log).find("UpError:") != std::string::npos; }, 60))
                    << readFile(log);
            }
            EXPECT_TRUE(console.quit(kEndsWithin)) << readFile(appErrorsFile(dir.path()));
        }
        EXPECT_EQ(jobsIn(dir), "1\n");
        EXPECT_EQ(noRenaming(), "");
        relay.release();
        runTheJobsAtTheNextStart(dir);
        EXPECT_TRUE(readFile(folder.path / "up.bin") == bytes);
        EXPECT_TRUE(readFile(folder.path / "up.old.bin") == "PREVIOUS") << "the backup is not the replaced file";
        EXPECT_FALSE(fs::exists(folder.path / "up.upload.bin"));
        EXPECT_EQ(noRenaming(), "");
    }
}

// Pause while the queue's SFTP folder download waits for its listing part way (held in the
// relay), then the listing comes in: the folder's job stays under [Play], nothing is queued from
// it and nothing else runs; Play lists the folder again and fetches the one missing file.
TEST(ConsoleQuitHeldPeer, AnSFTPFolderDownloadPausedWhileItListsStaysUnderPlayAndRunsOnPlay) {
    PeerFolder folder;
    ScratchDir dir("console-sftp-pause-folder");
    const fs::path files = dir / "home/Documents/Files";
    fs::create_directories(folder.path / "tree");
    PeerFolder::giveToPeerUser(folder.path / "tree");
    // Long names: the listing is far longer than the logins. The files are here already.
    for (int i = 0; i < 600; ++i) {
        const std::string name = "tree/" + std::string(200, 'n') + std::to_string(i) + ".txt";
        folder.put(name, "x");
        writeFile(files / name, "x");
    }
    folder.put("tree/last.txt", "the one file to fetch\n");
    TcpRelay relay(requirePeerPort("SSHD_PORT"));
    const fs::path log = dir / "home/Library/Logs/tidewater.log";
    TypedConsole console(dir);
    ASSERT_TRUE(console.started());
    std::string shown;
    std::istringstream lines(filledScript(
        readFile(fs::path(TW_TESTS_DIR) / "e2e/sftp-pause-held-folder.script.in"), sshdValues(relay, folder)));
    for (std::string line; std::getline(lines, line);) {
        // Past the browser's own login and listing: the queue's listing is held part way.
        if (line == "# hold") relay.holdPast(100000);
        if (line == "# held") ASSERT_TRUE(waitFor([&] { return relay.holding(); }, 60)) << shown;
        if (line == "# release") {
            relay.release();
            // The held listing is in, and what the walk did with it is done.
            ASSERT_TRUE(waitFor([&] { return readFile(log).find("containsFiles:601") != std::string::npos; }, 60))
                << shown;
        }
        if (line.empty() || line[0] == '#') continue;
        shown += "> " + line + "\n" + console.type(line);
    }
    EXPECT_TRUE(console.quit());
    EXPECT_EQ(shown.find("error:"), std::string::npos) << shown;
    // Paused and the listing in: the folder's job alone, under [Play].
    const auto paused = shown.find("> show\n");
    ASSERT_NE(paused, std::string::npos) << shown;
    const std::string screen = shown.substr(paused, shown.find("> tap Play") - paused);
    EXPECT_NE(screen.find("nav: [Play] \"Transfers\""), std::string::npos) << screen;
    EXPECT_NE(screen.find("1. tree"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("last.txt"), std::string::npos) << screen;
    EXPECT_EQ(readFile(files / "tree/last.txt"), "the one file to fetch\n") << shown;
    // Play listed the folder again: the listing the pause cut was the job's first run, not its end.
    EXPECT_EQ(occurrences(readFile(log), "containsFiles:601"), 2) << readFile(log);
}

}  // namespace
}  // namespace tw::test
