#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/PythonHttpServer.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Runs an e2e template at the console with its values filled, in a home of its own.
std::string runWebScript(const ScratchDir& dir, const std::string& name, const std::map<std::string, std::string>& values,
                         const std::string& options = {}) {
    const fs::path home = dir / "home", script = dir / (name + ".script");
    writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / ("e2e/" + name + ".script.in")), values));
    return appOutput(std::string(TW_APP_BINARY) + " --home '" + home.string() + "' " + options + " --script '" +
                     script.string() + "'", dir.path());
}

// The screen the console printed after a command of the script.
std::string screenAfter(const std::string& out, const std::string& command, std::size_t from = 0) {
    auto at = out.find("> " + command + "\n", from);
    if (at == std::string::npos) return {};
    at += command.size() + 3;
    return out.substr(at, out.find("\n> ", at) - at);
}

// The Web View tab at the console against nginx: load, title and links, the bar's bookmark list
// opened, closed and used, Download mode, the queued file in Saved Files, byte for byte what curl
// fetches.
TEST(ConsoleWebPeer, TypedAddressThenADownloadModeLinkLandsInSavedFilesLikeCurl) {
    const std::string folder = "console-web";
    const fs::path root = fs::path(requirePeerSetting("NGINX_ROOT")) / folder;
    writeFile(root / "index.html",
              "<html><head><title>Web E2E Page</title></head><body><a href='dir/file.zip'>the zip</a> "
              "<a href='other.html'>other page</a></body></html>");
    writeFile(root / "sk-help-ios.php", "<html><head><title>Web Help</title></head><body><p>Help for the page</p></body></html>");
    writeFile(root / "dir" / "file.zip", randomBytes(300000, 77));
    for (const fs::path& p : {root, root / "dir"}) fs::permissions(p, fs::perms::all);
    const std::string port = requirePeerSetting("NGINX_PORT");
    ScratchDir dir("console-web");
    const fs::path home = dir / "home";
    const std::string out = runWebScript(dir, "web-view", {{"NGINX_PORT", port}, {"FOLDER", folder}},
                                         "--setting WebHelpHost=127.0.0.1:" + port + "/" + folder);
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    const std::string opened = screenAfter(out, "tap Bookmarks");
    EXPECT_NE(opened.find("== modal \"Bookmarks\""), std::string::npos) << opened;
    EXPECT_EQ(screenAfter(out, "tap Close").find("== modal"), std::string::npos) << out;
    const std::string chosen = screenAfter(out, "wait Help for the page");
    EXPECT_NE(chosen.find("web: \"Web Help\" <http://127.0.0.1:" + port + "/" + folder + "/sk-help-ios.php?device=iphone>"),
              std::string::npos) << chosen;
    EXPECT_EQ(chosen.find("== modal"), std::string::npos) << chosen;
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

// Download mode where a file of the person's holds the name of the host's folder: the touched
// link is queued, and the queue tells its failure; the file stays as it was.
TEST(ConsoleWebPeer, ADownloadModeLinkWhoseFolderCannotBeMadeIsQueuedAndFailsTold) {
    const std::string folder = "console-web-taken";
    const fs::path root = fs::path(requirePeerSetting("NGINX_ROOT")) / folder;
    writeFile(root / "index.html",
              "<html><head><title>Folder Taken Page</title></head><body><a href='dir/file.zip'>the zip</a></body></html>");
    writeFile(root / "sk-help-ios.php", "<html><head><title>Web Help</title></head><body></body></html>");
    writeFile(root / "dir" / "file.zip", "zip bytes");
    for (const fs::path& p : {root, root / "dir"}) fs::permissions(p, fs::perms::all);
    const std::string port = requirePeerSetting("NGINX_PORT");
    ScratchDir dir("console-web-taken");
    const fs::path taken = dir / "home/Documents/Files/127.0.0.1";
    writeFile(taken, "the person's own file");
    const std::string out =
        runWebScript(dir, "web-download-folder-taken", {{"NGINX_PORT", port}, {"FOLDER", folder}},
                     "--setting WebHelpHost=127.0.0.1:" + port + "/" + folder + " --setting DefaultDownloadFolder=1");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(screenAfter(out, "link 1").find("Transfers (1)"), std::string::npos) << out;
    EXPECT_NE(screenAfter(out, "wait Not a directory").find("1. file.zip | The download could not be written: Not a directory"),
              std::string::npos) << out;
    EXPECT_EQ(readFile(taken), "the person's own file");
}

// The tablet's browser reached from the Web View tab's bookmarks, with suggestions while typing
// and a link's long-press menu opening another browser tab, against nginx.
TEST(ConsoleWebPeer, TheTabletReachesTheBrowserFromTheBookmarksAndItsMenuOpensAnotherTab) {
    const std::string folder = "console-browser";
    const fs::path root = fs::path(requirePeerSetting("NGINX_ROOT")) / folder;
    writeFile(root / "sk-help-ios.php",
              "<html><head><title>Browser Help</title></head><body><h1>Help for the browser</h1>"
              "<a href='index.html'>the e2e page</a></body></html>");
    writeFile(root / "index.html",
              "<html><head><title>Browser E2E Page</title></head><body><p>A page for the browser.</p>"
              "<a href='sk-help-ios.php'>help</a></body></html>");
    fs::permissions(root, fs::perms::all);
    const std::string port = requirePeerSetting("NGINX_PORT");
    const std::string base = "http://127.0.0.1:" + port + "/" + folder;
    ScratchDir dir("console-browser");
    const std::string out = runWebScript(dir, "web-browser-tablet", {{"NGINX_PORT", port}, {"FOLDER", folder}},
                                         "--device tablet --setting WebHelpHost=127.0.0.1:" + port + "/" + folder);
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    // the help bookmark opened a browser tab beside the Web View tab, and the list went
    const std::string help = screenAfter(out, "wait Browser Help");
    EXPECT_NE(help.find("tabs: Web View | *Browser Help*"), std::string::npos) << help;
    EXPECT_NE(help.find("web: \"Browser Help\" <" + base + "/sk-help-ios.php?device=ipad>"), std::string::npos) << help;
    EXPECT_EQ(help.find("== modal"), std::string::npos) << help;
    // typing offers the pages seen before, under the field
    const std::string typing = screenAfter(out, "type URL Address or Search = 127.0.0.1");
    EXPECT_NE(typing.find("[Keyboard] {127.0.0.1} (editing) [Clear text]"), std::string::npos) << typing;
    EXPECT_NE(typing.find("1. Browser Help | " + base + "/sk-help-ios.php?device=ipad"), std::string::npos) << typing;
    EXPECT_NE(screenAfter(out, "wait Browser E2E Page").find("web: \"Browser E2E Page\" <" + base + "/index.html>"),
              std::string::npos) << out;
    // the suggestion chosen loads, the menu offers a new tab, and the new tab shows the link
    EXPECT_NE(screenAfter(out, "longpress 1").find("== sheet \"Address: " + base + "/index.html\": [Open] [Open in New Tab]"),
              std::string::npos) << out;
    const std::string last = screenAfter(out, "wait web: \"Browser E2E Page\"");
    EXPECT_NE(last.find("tabs: Web View | Browser Help | *Browser E2E \xE2\x80\xA6*"), std::string::npos) << last;
    EXPECT_NE(last.find("web: \"Browser E2E Page\" <" + base + "/index.html>"), std::string::npos) << last;
}

// The tablet's ftp links: a host beginning "ftp." that does not resolve fails inside the remote
// browser, and the FTP tab gets its connect screen back; a link that logs in to vsftpd lists its
// folder and is left with Disconnect.
TEST(ConsoleWebPeer, TheTabletsFtpLinksGiveTheFtpTabItsConnectScreenBack) {
    const std::string folder = "console-ftp-link";
    PeerFolder listed;
    listed.put("linked.txt", "x\n");
    const std::string vsftpd = "ftp://" + requirePeerSetting("PEER_USER") + ":" + requirePeerSetting("PEER_PASSWORD") +
                               "@127.0.0.1:" + requirePeerSetting("VSFTPD_PLAIN_PORT") + "/" + listed.path.filename().string() + "/";
    const fs::path root = fs::path(requirePeerSetting("NGINX_ROOT")) / folder;
    writeFile(root / "sk-help-ios.php", "<html><head><title>FTP Link Page</title></head><body>"
                                        "<a href='http://ftp.invalid/pub/'>the mirror</a> <a href='" + vsftpd +
                                            "'>our server</a></body></html>");
    fs::permissions(root, fs::perms::all);
    const std::string port = requirePeerSetting("NGINX_PORT");
    ScratchDir dir("console-ftp-link");
    const std::string out = runWebScript(dir, "web-ftp-link-tablet", {{"FTP_LINK_NAME", "linked.txt"}},
                                         "--device tablet --setting WebHelpHost=127.0.0.1:" + port + "/" + folder);
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    // the failure's answer: the connect screen, no wait left
    const std::string answered = screenAfter(out, "wait Connect ➔");
    EXPECT_NE(answered.find("Connect ➔"), std::string::npos) << answered;
    EXPECT_EQ(answered.find("Connecting to Server..."), std::string::npos) << answered;
    const std::string tab = screenAfter(out, "tab FTP");
    EXPECT_NE(tab.find("Connect ➔"), std::string::npos) << tab;
    EXPECT_EQ(tab.find("(busy)"), std::string::npos) << tab;
    // the link that logged in is left with Disconnect for the connect screen
    EXPECT_NE(screenAfter(out, "wait linked.txt").find("[< Disconnect]"), std::string::npos) << out;
    const std::string left = screenAfter(out, "back");
    EXPECT_NE(left.find("Connect ➔"), std::string::npos) << left;
    EXPECT_EQ(left.find("linked.txt"), std::string::npos) << left;
}

// Reload and Stop tapped at the console while a slow page loads: a Python server on loopback
// that answers each request two seconds late.
TEST(ConsoleWebPeer, ReloadAndStopWorkWhileASlowPageLoads) {
    ScratchDir site("slow-site");
    writeFile(site / "slow.html", "<html><head><title>Slow E2E Page</title></head><body><p>Worth the wait.</p></body></html>");
    PythonHttpServer slow(site.path(), 2.0);
    ASSERT_TRUE(slow.started());
    const std::string port = std::to_string(slow.port());
    const std::string field = "{127.0.0.1:" + port + "/slow.html}";
    ScratchDir dir("console-reload");
    const std::string out = runWebScript(dir, "web-reload-stop", {{"SLOW_PORT", port}, {"DELAY", "2"}});
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    // the tab's first visit goes to the placeholder welcome address: its error reads, once it failed
    EXPECT_NE(screenAfter(out, "wait <about:blank>\\n  | An error occurred:")
                  .find("web: \"\" <about:blank>\n  | An error occurred:\n"),
              std::string::npos)
        << out;
    EXPECT_NE(screenAfter(out, "wait [Stop]").find("(busy) " + field + " [Stop]"), std::string::npos) << out;
    const std::string stopped = screenAfter(out, "tap Stop");
    EXPECT_NE(stopped.find(field + " [Reload]"), std::string::npos) << stopped;
    EXPECT_EQ(stopped.find("(loading)"), std::string::npos) << stopped;
    EXPECT_NE(screenAfter(out, "wait Slow E2E Page").find("web: \"Slow E2E Page\" <http://127.0.0.1:" + port + "/slow.html>\n  | Worth the wait."),
              std::string::npos) << out;
    // a reload of the page shown, stopped: the page stays as it was
    const std::size_t reloaded = out.find("> wait (loading)");
    const std::string again = screenAfter(out, "tap Stop", reloaded);
    EXPECT_NE(again.find(field + " [Reload]"), std::string::npos) << again;
    EXPECT_NE(again.find("web: \"Slow E2E Page\""), std::string::npos) << again;
    EXPECT_EQ(again.find("(loading)"), std::string::npos) << again;
}

}  // namespace
}  // namespace tw::test
