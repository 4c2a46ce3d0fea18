#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

std::string filledTemplate(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values)
        for (auto at = text.find("@" + key + "@"); at != std::string::npos; at = text.find("@" + key + "@"))
            text.replace(at, key.size() + 2, value);
    return text;
}

// The Web View tab at the console against nginx: load, title and links, Download mode, the
// queued file done on Transfers and in Saved Files, byte for byte what curl fetches.
TEST(ConsoleWebPeer, TypedAddressThenADownloadModeLinkLandsInSavedFilesLikeCurl) {
    const std::string folder = "console-web";
    const fs::path root = fs::path(requirePeerSetting("NGINX_ROOT")) / folder;
    writeFile(root / "index.html",
              "<html><head><title>Web E2E Page</title></head><body><a href='dir/file.zip'>the zip</a> "
              "<a href='other.html'>other page</a></body></html>");
    writeFile(root / "dir" / "file.zip", randomBytes(300000, 77));
    for (const fs::path& p : {root, root / "dir"}) fs::permissions(p, fs::perms::all);
    const std::string port = requirePeerSetting("NGINX_PORT");
    ScratchDir dir("console-web");
    const fs::path home = dir / "home", script = dir / "web-view.script";
    writeFile(script, filledTemplate(readFile(fs::path(TW_TESTS_DIR) / "e2e/web-view.script.in"),
                                     {{"NGINX_PORT", port}, {"FOLDER", folder}}));
    const std::string out = commandOutput(std::string(TW_APP_BINARY) + " --home '" + home.string() + "' --script '" +
                                          script.string() + "' 2>&1; echo \"rc=$?\"");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("web: \"Web E2E Page\" <http://127.0.0.1:" + port + "/" + folder + "/index.html>"),
              std::string::npos) << out;
    EXPECT_NE(out.find("link 1. the zip -> http://127.0.0.1:" + port + "/" + folder + "/dir/file.zip"),
              std::string::npos) << out;
    EXPECT_NE(out.find("[Download On]"), std::string::npos) << out;
    const fs::path fetched = dir / "curl.zip";
    commandOutput("curl -sS -o '" + fetched.string() + "' http://127.0.0.1:" + port + "/" + folder + "/dir/file.zip");
    const std::string saved = commandOutput("find '" + (home / "Documents/Files").string() + "' -name file.zip");
    ASSERT_FALSE(saved.empty()) << out;
    EXPECT_EQ(commandOutput("cmp '" + saved.substr(0, saved.find('\n')) + "' '" + fetched.string() + "' && echo same"),
              "same\n");
}

}  // namespace
}  // namespace tw::test
