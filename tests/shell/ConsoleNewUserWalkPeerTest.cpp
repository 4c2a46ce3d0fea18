#include <gtest/gtest.h>

#include <cstdio>

#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The section of the output a command answered, up to the next command.
std::string answerTo(const std::string& out, const std::string& command) {
    const auto at = out.find("> " + command + "\n");
    if (at == std::string::npos) return {};
    return out.substr(at, out.find("\n> ", at + 1) - at);
}

// A new user's walk with only the commands help and the README name: connect to vsftpd,
// browse into a folder, download, rename in Saved Files by the row's button, switch web sharing
// on and read its page in the Web View tab, then a page of nginx.
TEST(ConsoleNewUserWalkPeer, ConnectBrowseDownloadRenameShareAndBrowseTheWeb) {
    ScratchDir dir("console-walk");
    PeerFolder folder;
    fs::create_directory(folder.path / "docs");
    fs::permissions(folder.path / "docs", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    PeerFolder::giveToPeerUser(folder.path / "docs");
    folder.put("docs/readme.txt", "hello from the server\n");
    folder.put("other.txt", "x\n");
    const std::string page = "console-walk/index.html";
    writeFile(fs::path(requirePeerSetting("NGINX_ROOT")) / page,
              "<html><head><title>Walk Page</title></head><body><p>Hello walker</p></body></html>");
    const auto [web, ftp] = freePorts();
    const fs::path script = dir / "new-user-walk.script";
    writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e/new-user-walk.script.in"),
                                   {{"VSFTPD_PLAIN_PORT", requirePeerSetting("VSFTPD_PLAIN_PORT")},
                                    {"PEER_USER", requirePeerSetting("PEER_USER")},
                                    {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                                    {"FOLDER", "/" + folder.path.filename().string()},
                                    {"WEB_PORT", std::to_string(web)},
                                    {"NGINX_PORT", requirePeerSetting("NGINX_PORT")},
                                    {"PAGE", page}}));
    const std::string out = appOutput(std::string(TW_APP_BINARY) + " --home '" + (dir / "home").string() +
                                      "' --sharing-ports " + std::to_string(web) + "," + std::to_string(ftp) +
                                      " --script '" + script.string() + "'", dir.path());
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    // The download, renamed by the menu of its row, holds the server's bytes.
    EXPECT_EQ(readFile(dir / "home/Documents/Files/readme-1.txt"), "hello from the server\n");
    EXPECT_FALSE(fs::exists(dir / "home/Documents/Files/readme.txt"));
    EXPECT_NE(answerTo(out, "tap row 3 button").find("== menu\nFile: readme.txt\n"), std::string::npos) << out;
    // Sharing on: the Settings row shows the port, and the sharing server's own page lists the file.
    EXPECT_NE(answerTo(out, "wait Web:").find(" : " + std::to_string(web) + "\n"), std::string::npos) << out;
    const auto typed = out.find("> type URL or Search = 127.0.0.1:" + std::to_string(web) + "\n");
    ASSERT_NE(typed, std::string::npos) << out;
    const std::string shared = answerTo(out.substr(typed), "wait readme-1.txt");
    EXPECT_NE(shared.find("<http://127.0.0.1:" + std::to_string(web) + "/>"), std::string::npos) << shared;
    EXPECT_NE(shared.find("readme-1.txt"), std::string::npos) << shared;
    EXPECT_NE(answerTo(out, "wait Hello walker")
                  .find("web: \"Walk Page\" <http://127.0.0.1:" + requirePeerSetting("NGINX_PORT") + "/" + page + ">"),
              std::string::npos)
        << out;
}

}  // namespace
}  // namespace tw::test
