#include <gtest/gtest.h>

#include <filesystem>

#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Cloud Files end to end at the console: the row in Saved Files, the editor, a copy into Saved
// Files and an upload to vsftpd, checked on disk and with cmp.
TEST(ConsoleCloudFilesPeer, EditCopyAndUploadFromTheCloudStore) {
    PeerFolder server;
    server.put("marker.txt", "m");
    ScratchDir dir("console-cloud");
    const fs::path home = dir / "home", cloud = dir / "shared-cloud", store = cloud / "Documents";
    writeFile(store / "notes.txt", "written in the cloud\n");
    writeFile(store / "copy-me.txt", "copied once\n");
    writeFile(store / "data.bin", randomBytes(300000, 5));
    const fs::path script = dir / "cloud-files.script";
    writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e/cloud-files.script.in"),
                                        {{"VSFTPD_PORT", requirePeerSetting("VSFTPD_PORT")},
                                         {"PEER_USER", requirePeerSetting("PEER_USER")},
                                         {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                                         {"FOLDER", "/" + server.path.filename().string()}}));
    const std::string out = appOutput(std::string(TW_APP_BINARY) + " --home '" + home.string() + "' --cloud '" +
                                      cloud.string() + "' --script '" + script.string() +
                                      "'", dir.path());
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_NE(out.find("table:\n  1. Cloud Files | Files Shared Between All Your Devices\n"
                       "  2. Shared with iTunes | in iTunes: Device→ Apps Tab→ File Sharing\n"),
              std::string::npos)
        << out;
    // A Cloud row prints its size and date as a Saved Files row does.
    EXPECT_NE(out.find(". data.bin | 293.0 KB | "), std::string::npos) << out;
    EXPECT_NE(out.find("> wait written in the cloud\nstack: Saved Files > Cloud Files > notes.txt"), std::string::npos);
    EXPECT_EQ(readFile(home / "Documents" / "Files" / "copy-me.txt"), "copied once\n");
    EXPECT_EQ(readFile(store / "copy-me.txt"), "copied once\n");
    EXPECT_EQ(commandOutput("cmp '" + (store / "data.bin").string() + "' '" + (server.path / "data.bin").string() +
                            "' && echo same"),
              "same\n");
    // The About document went into the store once, for this account.
    EXPECT_TRUE(fs::exists(store / "About-Cloud-Files.rtf"));
}

}  // namespace
}  // namespace tw::test
