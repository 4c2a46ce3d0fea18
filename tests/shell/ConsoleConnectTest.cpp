#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


#include "platform/UserDefaults.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/Regex.h"
#include "support/TcpRelay.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Fills a script template of tests/e2e with the peers' ports and login, and the test's own values.
std::string fillTemplate(const std::string& text, const std::string& folder = "",
                         std::map<std::string, std::string> values = {}) {
    values["FOLDER"] = folder;
    for (const char* key : {"VSFTPD_PORT", "VSFTPD_PLAIN_PORT", "VSFTPD_SLOW_PORT", "SSHD_PORT", "PEER_USER", "PEER_PASSWORD"})
        values[key] = requirePeerSetting(key);
    return filledScript(text, values);
}

// Runs a filled script of tests/e2e in a fresh home (with the application's options, as
// "--device tablet"); answers its output and exit code line.
std::string runScript(const ScratchDir& dir, const std::string& name, const std::string& folder,
                      const std::string& options = "", const std::map<std::string, std::string>& values = {}) {
    fs::path script = dir / (name + ".script");
    writeFile(script, fillTemplate(readFile(fs::path(TW_TESTS_DIR) / ("e2e/" + name + ".script.in")), folder, values));
    return appOutput("SSL_CERT_FILE='" + requirePeerSetting("PEER_CERT") + "' " + TW_APP_BINARY + " " + options +
                     " --home '" + (dir / "home").string() + "' --script '" + script.string() + "'", dir.path());
}

// The server folder the browse scripts expect: two files of different sizes, a subfolder and a
// file to delete.
void fillBrowseFolder(const PeerFolder& folder) {
    folder.put("a.txt", "alpha, eleven bytes and more\n");
    folder.put("b.txt", "beta, the largest file of the folder\n");
    folder.put("gone.txt", "x\n");
    fs::create_directory(folder.path / "sub");
    fs::permissions(folder.path / "sub", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    PeerFolder::giveToPeerUser(folder.path / "sub");
    folder.put("sub/c.txt", "inside\n");
}

// What every browse script must show and leave: the subfolder listed, the folder sorted by size,
// the filtered list, the download in Saved Files with the server's bytes, the delete on the server.
void expectBrowsed(const std::string& shown, const ScratchDir& dir, const PeerFolder& folder, const std::string& filtered) {
    // The sizes that the sort by size went by show on the rows.
    EXPECT_TRUE(std::regex_search(shown, std::regex("\n  2\\. gone\\.txt \\| 2 B \\| [^\n]+\n  3\\. a\\.txt \\| 29 B \\| ")))
        << shown;
    const std::string out = rowNamesOnly(shown);
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("table:\n  1. c.txt\n"), std::string::npos) << out;
    EXPECT_NE(out.find("table:\n  1. sub\n  2. gone.txt\n  3. a.txt\n  4. b.txt\n"), std::string::npos) << out;
    EXPECT_NE(out.find("table:\n" + filtered + "toolbar:"), std::string::npos) << out;
    EXPECT_NE(out.find("table:\n  1. Shared with iTunes\n  2. a.txt\n"), std::string::npos) << out;
    EXPECT_EQ(readFile(dir / "home/Documents/Files/a.txt"), "alpha, eleven bytes and more\n");
    EXPECT_FALSE(fs::exists(folder.path / "gone.txt"));
    EXPECT_TRUE(fs::exists(folder.path / "b.txt"));
    // The last listing, after the delete.
    EXPECT_NE(out.rfind("table:\n  1. sub\n  2. a.txt\n  3. b.txt\ntoolbar: [Refresh]"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}

TEST(ConsoleConnectPeer, ConnectsByHandAndFromBookmarksOverExplicitTLSAndSFTP) {
    ScratchDir dir("console-connect");
    fs::path script = dir / "connect.script";
    writeFile(script, fillTemplate(readFile(fs::path(TW_TESTS_DIR) / "e2e/connect-peers.script.in")));
    // The application trusts the peers' self-signed certificate as the engine tests do.
    std::string out = appOutput("SSL_CERT_FILE='" + requirePeerSetting("PEER_CERT") + "' " + TW_APP_BINARY +
                                " --home '" + (dir / "home").string() + "' --script '" + script.string() +
                                "'", dir.path());
    const std::string vsftpd = "127.0.0.1:" + requirePeerSetting("VSFTPD_PORT");
    const std::string sshd = "127.0.0.1:" + requirePeerSetting("SSHD_PORT");
    const std::string user = requirePeerSetting("PEER_USER");
    EXPECT_NE(out.find("-- Recent Connections --\n  4.1. ftps | " + vsftpd + " | " + user + " >"), std::string::npos)
        << out;
    // After both logins: the SFTP login on top, the FTPS one below it, shown under its bookmark's name.
    EXPECT_NE(out.find("4.1. sftp | " + sshd + " | " + user + " >\n  4.2. ftps | Peer FTPS | " + user + " >"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("1. ftps | Peer FTPS | " + user + "\n    2. sftp | Peer SFTP | " + user), std::string::npos) << out;
    const auto keys = out.find("> tap Keys Help");
    ASSERT_NE(keys, std::string::npos) << out;
    EXPECT_NE(out.find("nav: [< Back] \"SFTP Private Keys\"", keys), std::string::npos) << out.substr(keys);
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}

TEST(ConsoleConnectPeer, ALinkFillsTheConnectScreenOnTopAndAWrongPasswordIsLoggedHidden) {
    ScratchDir dir("console-link");
    std::string out = runScript(dir, "link-login", "");
    std::erase(out, '\r');  // the log keeps the exchange's line ends
    const std::string vsftpd = "127.0.0.1:" + requirePeerSetting("VSFTPD_PLAIN_PORT");
    const std::string user = requirePeerSetting("PEER_USER");
    // Right after the link: the fields on screen, the password masked.
    const std::string filled = "  1.1. {" + vsftpd + "}\n  (Include optional Port and Path:  ftp.example.com:21/path/)\n"
                               "  -- Login Details --\n  2.1. {" + user + "}\n  2.2. {" +
                               std::string(requirePeerSetting("PEER_PASSWORD").size(), '*') + "}\n";
    const auto open = out.find("> open ftp://");
    ASSERT_NE(open, std::string::npos) << out;
    const std::string afterLink = out.substr(open, out.find("\n> ", open) - open);
    EXPECT_NE(afterLink.find(filled), std::string::npos) << afterLink;
    EXPECT_NE(out.find("toolbar: [Refresh]"), std::string::npos) << out;
    EXPECT_NE(out.find("stack: (untitled) > / > Tidewater Help"), std::string::npos) << out;
    EXPECT_NE(out.find(">>> USER " + user + "\n331 Please specify the password.\n>>> PASS [hidden]\n530 Login incorrect.\n"),
              std::string::npos)
        << out;
    const auto typed = out.find("type Password = wrong");
    ASSERT_NE(typed, std::string::npos);
    EXPECT_EQ(out.find("wrong", typed + 21), std::string::npos) << "the password shows only where it was typed";
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}

// Runs a filled script of tests/e2e whose @SILENT_PORT@ takes connections into its backlog and
// never answers: a client waits there for the server's banner.
std::string runWithSilentPort(const ScratchDir& dir, const std::string& name, const std::string& folder) {
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(silent, 4) != 0) {
        ::close(silent);
        return "error: no silent port";
    }
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    const fs::path script = dir / (name + ".script");
    writeFile(script, filledScript(fillTemplate(readFile(fs::path(TW_TESTS_DIR) / ("e2e/" + name + ".script.in")), folder),
                                   {{"SILENT_PORT", std::to_string(ntohs(address.sin_port))}}));
    const std::string out = appOutput(std::string(TW_APP_BINARY) + " --home '" + (dir / "home").string() +
                                      "' --script '" + script.string() + "'", dir.path());
    ::close(silent);
    return out;
}

// A host of the test's own in place of a link's host: greets as an FTP server, asks for a
// password, refuses every login and records every byte it receives. Its loop polls in short
// steps and ends with the object.
class RecordingListener {
public:
    RecordingListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RecordingListener() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    int connections() {
        std::lock_guard lock(mutex_);
        return connections_;
    }
    int port = 0;

private:
    void serve() {
        std::map<int, std::string> clients;  // descriptor, bytes not yet a whole line
        const auto say = [](int fd, const std::string& line) { (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL); };
        while (!stop_) {
            std::vector<pollfd> polled{{listener_, POLLIN, 0}};
            for (const auto& client : clients) polled.push_back({client.first, POLLIN, 0});
            if (::poll(polled.data(), polled.size(), 50) <= 0) continue;
            if (polled[0].revents & POLLIN) {
                const int fd = ::accept(listener_, nullptr, nullptr);
                if (fd >= 0) {
                    say(fd, "220 listener\r\n");
                    clients[fd];
                    std::lock_guard lock(mutex_);
                    ++connections_;
                }
            }
            for (std::size_t i = 1; i < polled.size(); ++i) {
                if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const int fd = polled[i].fd;
                char bytes[4096];
                const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
                if (n <= 0) {
                    ::close(fd);
                    clients.erase(fd);
                    continue;
                }
                {
                    std::lock_guard lock(mutex_);
                    received_.append(bytes, static_cast<std::size_t>(n));
                }
                std::string& pending = clients[fd];
                pending.append(bytes, static_cast<std::size_t>(n));
                for (auto end = pending.find("\r\n"); end != std::string::npos; end = pending.find("\r\n")) {
                    const std::string verb = pending.substr(0, std::min(pending.find(' '), end));
                    pending.erase(0, end + 2);
                    say(fd, verb == "USER" ? "331 password please\r\n" : verb == "PASS" ? "530 Login incorrect.\r\n"
                                                                                    : "500 not here\r\n");
                }
            }
        }
        for (const auto& client : clients) ::close(client.first);
    }
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::string received_;
    int connections_ = 0;
};

// A link without a password, after a login with one, never carries that password to the link's
// host: with the connect screen on top, while the browser is on top (the screen shows it later),
// and at the next start (--open). Each time the field shows empty and the host gets no password.
TEST(ConsoleConnectPeer, ALinkWithoutAPasswordNeverTakesTheOneTypedForAnotherHost) {
    ScratchDir dir("console-link-password");
    RecordingListener listener;
    const std::string password = requirePeerSetting("PEER_PASSWORD");
    const fs::path first = dir / "first.script";
    writeFile(first, filledScript(fillTemplate(readFile(fs::path(TW_TESTS_DIR) / "e2e/link-without-password.script.in")),
                                  {{"LISTENER_PORT", std::to_string(listener.port)}}));
    const std::string run = std::string(TW_APP_BINARY) + " --home '" + (dir / "home").string() + "' ";
    const std::string out = appOutput(run + "--script '" + first.string() + "'", dir.path());
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    const std::string listenerHost = "127.0.0.1:" + std::to_string(listener.port);
    // Both links shown with their own host and user and an empty password field (its placeholder).
    for (const std::string& user : {std::string("User Name"), std::string("someone")}) {
        SCOPED_TRACE(user);
        EXPECT_NE(out.find("  1.1. {" + listenerHost + "}\n  (Include optional Port and Path:  ftp.example.com:21/path/)\n"
                           "  -- Login Details --\n  2.1. {" + user + "}\n  2.2. {Password}\n"),
                  std::string::npos)
            << out;
    }
    const std::string launch = appOutput(run + "--open 'ftp://" + listenerHost + "/pub/' --script '" + TW_TESTS_DIR +
                                         "/e2e/link-without-password-launch.script'", dir.path());
    EXPECT_NE(launch.find("rc=0"), std::string::npos) << launch;
    EXPECT_NE(launch.find("  1.1. {" + listenerHost + "}\n"), std::string::npos) << launch;
    EXPECT_NE(launch.find("  2.1. {User Name}\n  2.2. {Password}\n"), std::string::npos) << launch;
    ASSERT_TRUE(waitUntil([&] { return listener.connections() == 3 && listener.received().find("PASS") != std::string::npos; }));
    const std::string received = listener.received();
    EXPECT_EQ(received.find(password), std::string::npos) << received;
    EXPECT_NE(received.find("USER someone\r\n"), std::string::npos) << received;
    EXPECT_EQ(listener.connections(), 3) << received;
}

// An SFTP login given up (a server that never answers, Disconnect) and one to sshd after it: the
// browser keeps its listing, the first one's failure page does not cover it.
TEST(ConsoleConnectPeer, AnAbandonedSFTPLoginSaysNothingOverTheNextConnection) {
    ScratchDir dir("console-abandoned");
    PeerFolder folder;
    folder.put("m1.txt", "m1\n");
    const std::string out = runWithSilentPort(dir, "sftp-abandoned-login", folder.path.filename().string());
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const auto last = out.rfind("> show");
    ASSERT_NE(last, std::string::npos) << out;
    const std::string shown = out.substr(last);
    EXPECT_NE(shown.find("m1.txt"), std::string::npos) << shown;
    EXPECT_EQ(out.find("Could not reach the SFTP server"), std::string::npos) << out;
}

// The background after an FTP login, while an SFTP browser connects to a host slow to answer: it
// cuts the FTP connection the connect screen keeps, and the SFTP browser keeps its status toolbar.
TEST(ConsoleConnectPeer, TheBackgroundLeavesAConnectingSFTPBrowsersStatusToolbar) {
    ScratchDir dir("console-background-other");
    PeerFolder folder;
    folder.put("m1.txt", "m1\n");
    const std::string out = runWithSilentPort(dir, "background-other-connection", "/" + folder.path.filename().string());
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const auto away = out.find("> background");
    ASSERT_NE(away, std::string::npos) << out;
    const std::string shown = out.substr(away, out.find("> foreground", away) - away);
    EXPECT_NE(shown.find("Connecting"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("[Refresh]"), std::string::npos) << shown;
}

TEST(ConsoleBrowsePeer, BrowsesSortsFiltersDownloadsAndDeletesOnVsftpd) {
    ScratchDir dir("console-browse-ftp");
    PeerFolder folder;
    fillBrowseFolder(folder);
    // The address's path is taken from the login folder.
    const std::string out = runScript(dir, "browse-vsftpd", "/" + folder.path.filename().string());
    expectBrowsed(out, dir, folder, "  1. gone.txt\n  2. a.txt\n  3. b.txt\n");
}

TEST(ConsoleBrowsePeer, BrowsesSortsFiltersDownloadsAndDeletesOverSFTP) {
    ScratchDir dir("console-browse-sftp");
    PeerFolder folder;
    fillBrowseFolder(folder);
    const std::string out = runScript(dir, "browse-sshd", folder.path.filename().string());
    expectBrowsed(out, dir, folder, "  1. a.txt\n");
    EXPECT_NE(out.find("tabs: *SFTP* |"), std::string::npos) << out;
}

// Sorted by size, then into a subfolder: the subfolder keeps the order (smallest first, which
// by name would be last) and the server's remembered column is not reset to the name's "0".
void expectSortKept(const std::string& name, const std::string& folderInAddress) {
    ScratchDir dir("console-" + name);
    PeerFolder folder;
    folder.put("small.txt", "s\n");
    folder.put("big.txt", std::string(300, 'b'));
    fs::create_directory(folder.path / "deep");
    fs::permissions(folder.path / "deep", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
    PeerFolder::giveToPeerUser(folder.path / "deep");
    folder.put("deep/tiny.txt", "t");
    folder.put("deep/mid.txt", std::string(50, 'm'));
    folder.put("deep/huge.txt", std::string(900, 'h'));
    const std::string out = rowNamesOnly(runScript(dir, name, folderInAddress + folder.path.filename().string()));
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("table:\n  1. deep\n  2. small.txt\n  3. big.txt\n"), std::string::npos) << out;
    EXPECT_NE(out.rfind("table:\n  1. tiny.txt\n  2. mid.txt\n  3. huge.txt\n"), std::string::npos) << out;
    platform::UserDefaults settings(dir / "home/Library/Preferences/app.tidewater.Tidewater.plist");
    EXPECT_EQ(settings.stringForKey("Sort-127.0.0.1"), "1");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}

// sshd lists names with their own line breaks whole: each prints as its own row, its line break
// written out, and a tap by the printed name opens that file, not one that looks like it.
TEST(ConsoleBrowsePeer, NamesEndingInALineBreakPrintApartAndOpenTheirOwnFile) {
    ScratchDir dir("console-names-line-breaks");
    PeerFolder folder;
    folder.put("dup.txt", "plain file\n");
    folder.put("dup.txt\n", "lf file\n");
    folder.put("dup.txt\r\n", "crlf file\n");
    const std::string out = runScript(dir, "names-line-breaks-sshd", folder.path.filename().string());
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const std::string rows = rowNamesOnly(out);
    EXPECT_NE(rows.find("table:\n  1. dup.txt\n  2. dup.txt\\n\n  3. dup.txt\\r\\n\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("table:\n  1. dup.txt\\r\\n\n  2. dup.txt\\n\n  3. dup.txt\n"), std::string::npos) << rows;
    // Each tap opened the file it named: the editor that the wait found shows that file's text.
    for (const std::string text : {"crlf file", "lf file", "plain file"}) {
        const auto at = out.find("> wait text: \"" + text + "\n");
        ASSERT_NE(at, std::string::npos) << text << out;
        EXPECT_NE(out.substr(at, out.find("\n> ", at + 1) - at).find("text: \"" + text + "\n\""), std::string::npos)
            << text << out;
    }
}

TEST(ConsoleBrowsePeer, SortBySizeIsKeptInASubfolderOnVsftpd) { expectSortKept("sort-kept-vsftpd", "/"); }

TEST(ConsoleBrowsePeer, SortBySizeIsKeptInASubfolderOverSFTP) { expectSortKept("sort-kept-sshd", ""); }

// No folder in the server text, and a sort column stored for the server (by size): the root lists
// by it, and the next level's back button carries the server's name (cut after 8 characters),
// for a folder and, over FTP, for the Move prompt; on the phone and the tablet.
TEST(ConsoleBrowsePeer, TheRootTakesItsServersNameForTheBackButtonAndTheStoredSort) {
    struct Case {
        const char* script;
        const char* device;
        bool move;
    };
    const Case cases[] = {
        {"root-named-vsftpd", "phone", true},
        {"root-named-vsftpd", "tablet", true},
        {"root-named-sshd", "phone", false},
    };
    const std::string back = "nav: [< 127.0.0.\u2026] \"";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.script) + " " + c.device);
        ScratchDir dir("console-root-named");
        PeerFolder folder;
        folder.put("inside.txt", "in\n");
        const std::string name = folder.path.filename().string();
        const std::string out =
            runScript(dir, c.script, name, std::string(" --device ") + c.device + " --setting Sort-127.0.0.1=1");
        EXPECT_EQ(out.find("error:"), std::string::npos) << out;
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        EXPECT_NE(out.find("[Sort by Size (3,2,1)]"), std::string::npos) << out;
        EXPECT_NE(out.find(back + name + "\""), std::string::npos) << out;
        if (c.move) EXPECT_NE(out.find(back + "Move "), std::string::npos) << out;
    }
}

TEST(ConsoleEditPeer, EditsAVsftpdFileFromTheBrowserAndSavesItBack) {
    ScratchDir dir("console-edit-ftp");
    PeerFolder folder;
    folder.put("page.html", "<p>old</p>\n");
    const std::string out = runScript(dir, "edit-vsftpd", "/" + folder.path.filename().string());
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    // The editor showed the server's text, asked before uploading and stayed open after "Save".
    EXPECT_NE(out.find("text: \"<h1>new</h1><p>old</p>\n\""), std::string::npos) << out;
    EXPECT_NE(out.find("== alert \"Confirm File Save\""), std::string::npos) << out;
    EXPECT_NE(out.find("Upload\\nComplete\ntabs: FTP | Saved Files | Web View | *Transfers* |"), std::string::npos) << out;
    const std::string edited = "<h1>new</h1><p>old</p>\n";
    EXPECT_EQ(readFile(folder.path / "page.html"), edited);
    EXPECT_EQ(commandOutput("curl -s --user '" + requirePeerSetting("PEER_USER") + ":" +
                            requirePeerSetting("PEER_PASSWORD") + "' ftp://127.0.0.1:" +
                            requirePeerSetting("VSFTPD_PORT") + "/" + folder.path.filename().string() + "/page.html"),
              edited);
}

// The server's names of a folder, sorted.
std::vector<std::string> serverNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// vsftpd lists "café.txt" in the bytes it was stored in (UTF-8 or ISO Latin 1) without announcing
// UTF8: the saved edit goes into that file, its backup under the same bytes, and no look-alike in
// the other encoding appears beside it.
TEST(ConsoleEditPeer, AnEditOfANameListedInUTF8IsSavedIntoTheListedFile) {
    for (const std::string e : {"\xC3\xA9", "\xE9"}) {
        SCOPED_TRACE(e.size() == 2 ? "UTF-8" : "Latin 1");
        ScratchDir dir("console-edit-utf8");
        PeerFolder folder;
        folder.put("caf" + e + ".txt", "old text\n");
        const std::string out = runScript(dir, "edit-utf8-vsftpd", "/" + folder.path.filename().string());
        EXPECT_EQ(out.find("error:"), std::string::npos) << out;
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        EXPECT_EQ(serverNames(folder.path), (std::vector<std::string>{"caf" + e + ".old.txt", "caf" + e + ".txt"}))
            << out;
        EXPECT_EQ(readFile(folder.path / ("caf" + e + ".txt")), "NEWold text\n");
        EXPECT_EQ(readFile(folder.path / ("caf" + e + ".old.txt")), "old text\n");
    }
}

// Editing "cfg.old" beside "cfg" saves into "cfg.old", its previous text kept as "cfg.old.old":
// "cfg" keeps its bytes.
TEST(ConsoleEditPeer, EditingCfgOldSavesIntoItAndLeavesCfgAlone) {
    ScratchDir dir("console-edit-dots");
    PeerFolder folder;
    folder.put("cfg", "CFG ORIGINAL\n");
    folder.put("cfg.old", "OLD VERSION\n");
    const std::string out = runScript(dir, "edit-dots-vsftpd", "/" + folder.path.filename().string());
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(readFile(folder.path / "cfg.old"), "EDITEDOLD VERSION\n");
    EXPECT_EQ(readFile(folder.path / "cfg"), "CFG ORIGINAL\n");
    EXPECT_EQ(readFile(folder.path / "cfg.old.old"), "OLD VERSION\n");
    EXPECT_EQ(serverNames(folder.path), (std::vector<std::string>{"cfg", "cfg.old", "cfg.old.old"}));
}

// Save, another encoding, Save again: the server's file is never emptied and ends holding the
// text shown, in the chosen encoding, the same bytes as the kept Saved Files copy.
TEST(ConsoleEditPeer, AnotherEncodingAfterSaveNeverEmptiesTheServerFile) {
    struct Case {
        const char* script;
        bool relativeFolder;
    };
    const Case cases[] = {{"edit-encoding-vsftpd", false}, {"edit-encoding-sshd", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ScratchDir dir("console-edit-encoding");
        PeerFolder folder;
        folder.put("page.html", "<p>\x93\xFA\x96\x7B</p>\n");  // "日本" in Shift JIS
        const std::string name = folder.path.filename().string();
        const std::string out = runScript(dir, c.script, c.relativeFolder ? name : "/" + name);
        EXPECT_EQ(out.find("error:"), std::string::npos) << out;
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        EXPECT_NE(out.find("text: \"A<p>日本</p>\n\""), std::string::npos) << out;
        const std::string sent = "A<p>\x93\xFA\x96\x7B</p>\n";
        EXPECT_EQ(readFile(folder.path / "page.html"), sent);
        EXPECT_EQ(commandOutput("cmp '" + (folder.path / "page.html").string() + "' '" +
                                (dir / "home/Documents/Files/page.html").string() + "' && echo same"),
                  "same\n");
    }
}

// An SFTP edit saved and closed keeps its Saved Files copy, and a later connection to another
// server does not bring the closed edit back.
TEST(ConsoleEditPeer, AClosedSFTPEditKeepsItsSavedCopyAndStaysClosedOnAnotherServer) {
    ScratchDir dir("console-edit-closed");
    PeerFolder folder;
    folder.put("page.html", "<p>old</p>\n");
    const std::string out = runScript(dir, "edit-closed-sshd", folder.path.filename().string());
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(readFile(folder.path / "page.html"), "<h1>new</h1><p>old</p>\n");
    EXPECT_EQ(commandOutput("cmp '" + (folder.path / "page.html").string() + "' '" +
                            (dir / "home/Documents/Files/page.html").string() + "' && echo same"),
              "same\n");
    // From the FTP connection on: the browser's list, never an editor.
    const auto ftp = out.find("> tap Connect ➔", out.find("> type Server = 127.0.0.1:" + requirePeerSetting("VSFTPD_PORT")));
    ASSERT_NE(ftp, std::string::npos) << out;
    // (The connect screen itself is "(untitled)"; an editor would stand above the browser.)
    EXPECT_EQ(out.find(" > (untitled)", ftp), std::string::npos) << out;
    EXPECT_EQ(out.find("text: ", ftp), std::string::npos) << out;
    EXPECT_EQ(out.find("nav: [Cancel]", ftp), std::string::npos) << out;
    EXPECT_NE(out.find("tabs: *FTP* |", ftp), std::string::npos) << out;
}

// A tablet's file tab saves over the login its file came by, whatever the left pane logs in to
// after it: an FTPS file goes back over TLS, to a server that demands it and to one that takes
// the clear too (reached through a relay that shows how each login began); an SFTP file goes back
// to sshd though its connection was let go, and another file's tab opens after it.
TEST(ConsoleEditPeer, ATabletTabSavesOverTheLoginItsFileCameBy) {
    const int tlsForced = requirePeerPort("VSFTPD_TLS_FORCED_PORT");
    const int plain = requirePeerPort("VSFTPD_PLAIN_PORT");
    const int sshd = requirePeerPort("SSHD_PORT");
    const std::string user = "USER " + requirePeerSetting("PEER_USER");
    struct Case {
        const char* name;
        const char* fileProtocol;
        int filePort;  // 0: the relay to a vsftpd that takes TLS and the clear
        const char* laterProtocol;
        int laterPort;  // 0: the same relay
        std::vector<std::string> openings;  // the relay's logins in order: the browser's two, the save's
    };
    const Case cases[] = {
        {"FTPS file, then FTP to another server", "FTPS", tlsForced, "FTP", plain, {}},
        {"FTPS file, then FTP to the same server", "FTPS", 0, "FTP", 0, {"AUTH TLS", user, "AUTH TLS"}},
        {"SFTP file, then FTP to another server", "SFTP", sshd, "FTP", plain, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("console-edit-tab-login");
        PeerFolder folder;
        folder.put("page.html", "<p>old</p>\n");
        folder.put("other.js", "var a;\n");
        TcpRelay relay(requirePeerPort("VSFTPD_PORT"));
        ASSERT_NE(relay.port, 0);
        const auto server = [&](int port) {
            return "127.0.0.1:" + std::to_string(port ? port : relay.port) + "/" + folder.path.filename().string();
        };
        const std::string out =
            runScript(dir, "edit-tab-later-login", "", "--device tablet",
                      {{"FILE_SERVER", server(c.filePort)}, {"FILE_PROTOCOL", c.fileProtocol},
                       {"LATER_SERVER", server(c.laterPort)}, {"LATER_PROTOCOL", c.laterProtocol}});
        EXPECT_EQ(out.find("error:"), std::string::npos) << out;
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        EXPECT_EQ(out.find("530 "), std::string::npos) << out;
        EXPECT_EQ(readFile(folder.path / "page.html"), "S-<p>old</p>\n");
        EXPECT_NE(out.find("tabs: *other.js*"), std::string::npos) << out;
        EXPECT_EQ(relay.openings(), c.openings);
    }
}

// An SFTP edit left unsaved when the application ended is continued at the next start: the
// editor opens on the file, not an error about the file's path as a folder, and saves it back.
TEST(ConsoleEditPeer, AContinuedSFTPEditReopensTheEditorOnItsFile) {
    ScratchDir dir("console-edit-restart");
    PeerFolder folder;
    folder.put("kept.js", "var k;\n");
    const std::string first = runScript(dir, "edit-restart-sshd", folder.path.filename().string());
    EXPECT_EQ(first.find("error:"), std::string::npos) << first;
    const std::string out = runScript(dir, "edit-restart-sshd-again", folder.path.filename().string());
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("Error Opening Directory!"), std::string::npos) << out;
    EXPECT_EQ(readFile(folder.path / "kept.js"), "k = 1;var k;\n");
}

// A vsftpd edit continued at the next start, in a folder vsftpd lists in UTF-8: the folder is
// entered as it was listed, and the browser the editor opens over is titled by it, not "/".
TEST(ConsoleEditPeer, AContinuedFTPEditsBrowserIsTitledByItsFolder) {
    ScratchDir dir("console-edit-restart-ftp");
    PeerFolder folder;
    fs::create_directories(folder.path / "d\xC3\xBC");
    PeerFolder::giveToPeerUser(folder.path / "d\xC3\xBC");
    folder.put("d\xC3\xBC/kept.js", "var k;\n");
    const std::string name = folder.path.filename().string();
    const std::string first = runScript(dir, "edit-restart-vsftpd", name);
    EXPECT_EQ(first.find("error:"), std::string::npos) << first;
    const std::string out = runScript(dir, "edit-restart-vsftpd-again", name);
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const auto reopened = out.rfind("> wait var k;");
    ASSERT_NE(reopened, std::string::npos) << out;
    const std::string shown = out.substr(reopened);
    EXPECT_NE(shown.find(name + "/d\xC3\xBC > kept.js\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(" > / > kept.js"), std::string::npos) << shown;
    EXPECT_EQ(out.find("550 Failed to change directory."), std::string::npos) << out;
}

TEST(ConsoleViewPeer, AVsftpdFileIsViewedFromTheTemporaryFolderAndDeletedOnClose) {
    ScratchDir dir("console-view-ftp");
    PeerFolder folder;
    folder.put("report.pdf", "%PDF-1.4\n%%EOF\n");
    const std::string out = runScript(dir, "view-vsftpd", "/" + folder.path.filename().string());
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const fs::path temp = dir / "home" / "tmp";
    const auto shown = out.find("web: \"report.pdf\" <file://" + temp.string() + "/");
    ASSERT_NE(shown, std::string::npos) << out;
    const auto closed = out.find("> tap Done", shown);
    ASSERT_NE(closed, std::string::npos) << out;
    EXPECT_EQ(out.find("web: ", closed), std::string::npos) << out;
    // The download is gone from the temporary folder and the record of the viewed file is cleared.
    for (const auto& entry : fs::recursive_directory_iterator(temp))
        EXPECT_NE(entry.path().filename(), "report.pdf") << entry.path();
    const std::string prefs = commandOutput("grep -rh -A1 '<key>ViewingFile</key>' '" + (dir / "home").string() + "'");
    EXPECT_NE(prefs.find("<key>ViewingFile</key>"), std::string::npos) << prefs;
    EXPECT_EQ(prefs.find("report.pdf"), std::string::npos) << prefs;
    EXPECT_TRUE(fs::exists(folder.path / "report.pdf"));
}

// A file the server refuses to send, opened with Edit over SFTP: the alert shows the refusal,
// then the folder toolbar is back with Refresh.
TEST(ConsoleBrowsePeer, AnSFTPFileTheServerRefusesShowsItsAlertThenTheFolderToolbar) {
    ScratchDir dir("console-refused-sftp");
    PeerFolder folder;
    folder.put("secret.txt", "for no one\n");
    fs::permissions(folder.path / "secret.txt", fs::perms::none);
    const std::string out = runScript(dir, "refused-open-sshd", folder.path.filename().string());
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const auto alert = out.find("== alert \"", out.find("> tap Edit"));
    ASSERT_NE(alert, std::string::npos) << out;
    EXPECT_NE(out.find("Permission denied", alert), std::string::npos) << out;
    const auto answered = out.find("> answer OK", alert);
    ASSERT_NE(answered, std::string::npos) << out;
    EXPECT_NE(out.find("[Refresh]", answered), std::string::npos) << out;
    EXPECT_EQ(out.find("== alert", answered), std::string::npos) << out;
}

// A file edited twice while the queue is busy downloading: the upload of the first save still
// waits when the reopened file's second save comes, and the server ends with the second one.
TEST(ConsoleEditPeer, ASecondSaveOfAReopenedFileIsTheOneTheServerEndsWith) {
    ScratchDir dir("console-edit-twice");
    PeerFolder folder;
    folder.put("utf8.txt", "caf\xC3\xA9 text\n");
    folder.put("big.bin", randomBytes(1000000, 81));  // ten seconds on the throttled server
    const std::string out = runScript(dir, "edit-twice-queue-busy-vsftpd", "/" + folder.path.filename().string());
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(readFile(folder.path / "utf8.txt"), "SECOND-caf\xC3\xA9 text\n");
}

}  // namespace
}  // namespace tw::test
