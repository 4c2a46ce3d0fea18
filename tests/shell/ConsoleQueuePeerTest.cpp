/*
 * Runs the application binary on a console script against vsftpd, with one download already
 * waiting in its database. The peer folder supplies the file, and the sqlite3 tool writes the
 * job's row before the application starts, so the queue has to pick it up from disk. The test then
 * judges the run by the printed screens, the bytes that arrived and the rows left in the table.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The application at the console on a script, over a queue seeded through the sqlite3 tool.
TEST(ConsoleQueuePeer, TransfersTabShowsTheDownloadPausesResumesAndEndsWithTheServersBytes) {
    PeerFolder server;
    server.put("slow.bin", randomBytes(1048576, 31));
    ScratchDir dir("console-queue");
    const fs::path home = dir / "home";
    // The sqlite3 tool creates a missing database file but not its folders, so they must exist
    // first.
    fs::create_directories(home / "Documents/Files");
    const std::string user = requirePeerSetting("PEER_USER"), pass = requirePeerSetting("PEER_PASSWORD");
    // The size must match slow.bin: 1048576 bytes is 1024 * 1024, listed below as 1.0 MB. Columns
    // left out take their defaults, such as start 0.
    commandOutput("sqlite3 '" + (home / "Documents/bookmarks.sql").string() +
                  "' \"CREATE TABLE 'batchlist' ('pk' integer primary key, 'action' VARCHAR(10) DEFAULT '', "
                  "'filename' VARCHAR(120) DEFAULT '', 'path' VARCHAR(250) DEFAULT '', 'server' VARCHAR(120) DEFAULT '', "
                  "'user' VARCHAR(80) DEFAULT '', 'password' VARCHAR(80) DEFAULT '', 'start' integer DEFAULT '0', "
                  "'size' integer DEFAULT '0', 'localpath' VARCHAR(500) DEFAULT '', 'cleanfile' integer DEFAULT '0', "
                  "'roworder' integer DEFAULT '9999', 'port' integer DEFAULT '21', 'protocol' VARCHAR(8) DEFAULT "
                  "'ftp'); INSERT INTO batchlist (action, filename, path, server, user, password, size, localpath, port, "
                  "protocol) VALUES ('2', 'slow.bin', '" + server.path.string() + "', '127.0.0.1', '" + user + "', '" +
                  pass + "', 1048576, '/Files/k', " + std::to_string(requirePeerPort("VSFTPD_SLOW_PORT")) +
                  ", 'ftp');\"");
    const std::string out =
        appOutput(std::string(TW_APP_BINARY) + " --home '" + home.string() + "' --script '" + TW_TESTS_DIR +
                  "/e2e/transfers-queue.script'", home.parent_path());
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("1. slow.bin | 1.0 MB"), std::string::npos) << out;
    EXPECT_NE(out.find("Transfers (1)"), std::string::npos) << out;
    EXPECT_NE(out.find("[Play]"), std::string::npos) << out;
    // cmp is silent on equal files and echo runs only if it succeeds, so a missing or differing
    // copy cannot give "same".
    EXPECT_EQ(commandOutput("cmp '" + (home / "Documents/Files/k/slow.bin").string() + "' '" +
                            (server.path / "slow.bin").string() + "' && echo same"),
              "same\n");
    // A finished job leaves no row behind.
    EXPECT_EQ(commandOutput("sqlite3 '" + (home / "Documents/bookmarks.sql").string() +
                            "' 'SELECT count(*) FROM batchlist'"),
              "0\n");
}

}  // namespace
}  // namespace tw::test
