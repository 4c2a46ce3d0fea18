#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "remote/QueueFixture.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Saved Files A/x.txt uploaded to the throttled vsftpd while the queue downloads, then B/x.txt to
// proftpd on another port of the same host, same user and folder: two jobs, each server gets the
// file asked for it, and the application ends cleanly.
TEST(ConsoleUploadDestinationsPeer, TheSamePathToTwoPortsOfOneHostGoesToEach) {
    PeerFolder server;
    // About 20 s on the throttled server: the first upload waits behind it.
    server.put("big.bin", randomBytes(2000000, 87));
    ScratchDir dir("console-upload-two-ports");
    const fs::path home = dir / "home";
    const std::string first = "A's x\n", later = "B's later x\n";
    writeFile(home / "Documents/Files/A/x.txt", first);
    writeFile(home / "Documents/Files/B/x.txt", later);
    const fs::path script = dir / "upload-two-ports.script";
    writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e/upload-two-ports.script.in"),
                                   {{"VSFTPD_SLOW_PORT", requirePeerSetting("VSFTPD_SLOW_PORT")},
                                    {"PROFTPD_PORT", requirePeerSetting("PROFTPD_PORT")},
                                    {"PEER_USER", requirePeerSetting("PEER_USER")},
                                    {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                                    {"FOLDER", server.path.filename().string()}}));
    const std::string out =
        appOutput(std::string(TW_APP_BINARY) + " --home '" + home.string() + "' --script '" + script.string() + "'",
                  dir.path());
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_EQ(vsftpdStores("slow", server.path, "x.txt"), std::vector<int64_t>{static_cast<int64_t>(first.size())})
        << out;
    EXPECT_EQ(proftpdStores(server.path, "x.txt"), std::vector<int64_t>{static_cast<int64_t>(later.size())}) << out;
    // proftpd's job ran second.
    EXPECT_EQ(readFile(server.path / "x.txt"), later);
}

}  // namespace
}  // namespace tw::test
