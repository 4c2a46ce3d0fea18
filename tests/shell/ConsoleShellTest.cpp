// Console sessions of the application shell.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Keychain.h"
#include "shell/AddressIpLists.h"
#include "shell/Console.h"
#include "shell/KeychainWrapper.h"
#include "support/LoopbackFTPServer.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

std::string app(const ScratchDir& dir, const std::string& options, const std::string& script) {
    return appOutput(std::string(TW_APP_BINARY) + " --home '" + (dir / "home").string() + "' " + options +
                     " --script '" + TW_TESTS_DIR + "/e2e/" + script + "'", dir.path());
}

// What the application answered to each command of a script, in order ("> command" lines).
std::vector<std::pair<std::string, std::string>> answers(const std::string& out) {
    std::vector<std::pair<std::string, std::string>> list;
    std::size_t at = out.find("> ");
    while (at != std::string::npos) {
        std::size_t eol = out.find('\n', at);
        std::size_t next = out.find("\n> ", eol);
        std::string command = out.substr(at + 2, eol - at - 2);
        std::size_t end = next == std::string::npos ? out.size() : next + 1;
        list.emplace_back(command, out.substr(eol + 1, end - eol - 1));
        at = next == std::string::npos ? next : next + 1;
    }
    return list;
}

// The answers to every run of one command, in order.
std::vector<std::string> answersTo(const std::vector<std::pair<std::string, std::string>>& list,
                                   const std::string& command) {
    std::vector<std::string> shown;
    for (const auto& [c, answer] : list)
        if (c == command) shown.push_back(answer);
    return shown;
}

// An installed home whose lock password is "pw", with notes.txt in Saved Files.
void installWithLock(const ScratchDir& dir, const std::string& device) {
    app(dir, "--device " + device, "phone-tabs.script");
    platform::Keychain::configure(Console::keychainFolderFor(dir / "home"));
    KeychainWrapper().setObject(std::string("pw"), kSecValueData);
    writeFile(dir / "home" / "Documents" / "Files" / "notes.txt", "notes\n");
}

// The application run while another program listens on one of the sharing ports (the web one or
// the FTP one); the first line of the output is "taken PORT".
std::string appWithPortTaken(const ScratchDir& dir, bool web, const std::string& options, const std::string& script) {
    return appOutput(
        "/usr/bin/python3 -c \"import socket,subprocess,sys\ns = socket.socket()\ns.bind(('0.0.0.0', 0))\ns.listen()\n"
        "port = s.getsockname()[1]\nprint('taken', port, flush=True)\nsys.exit(subprocess.call(sys.argv[1:] + "
        "['--sharing-ports', '" + std::string(web ? "%d,0" : "0,%d") + "' % port]))\" " +
        std::string(TW_APP_BINARY) + " --home '" + (dir / "home").string() + "' " + options + " --script '" +
        TW_TESTS_DIR + "/e2e/" + script + "'", dir.path());
}

TEST(ConsoleShell, LockBypassFailsOnPhoneAndTablet) {
    for (const char* device : {"tablet", "phone"}) {
        SCOPED_TRACE(device);
        ScratchDir dir("console");
        app(dir, "--device " + std::string(device), "phone-tabs.script");  // installs
        platform::Keychain::configure(Console::keychainFolderFor(dir / "home"));
        KeychainWrapper().setObject(std::string("pw"), kSecValueData);
        const std::string out = app(dir, "--device " + std::string(device), "lock-bypass.script");
        auto list = answers(out);
        ASSERT_EQ(list.size(), 17u) << out;
        // Both attempts end at the cover or the lock: no Settings, no lock row.
        for (std::size_t i : {0u, 7u, 8u}) {
            SCOPED_TRACE(list[i].first);
            EXPECT_EQ(list[i].second.rfind("error:", 0), 0u) << list[i].second;
        }
        EXPECT_NE(list[10].second.find("Enter Password to Unlock:"), std::string::npos) << list[10].second;
        EXPECT_NE(list[13].second.find("Enter Password to Unlock:"), std::string::npos) << "another password keeps the lock\n"
                                                                               << list[13].second;
        EXPECT_NE(list[16].second.find("*Settings*"), std::string::npos) << list[16].second;
        EXPECT_EQ(list[16].second.find("Password Locked!"), std::string::npos) << list[16].second;
        EXPECT_EQ(KeychainWrapper().objectForKey(kSecValueData), "pw");
    }
}

TEST(ConsoleShell, RatingQuestionComesOnTheSixthReturnToTheForeground) {
    ScratchDir dir("console");
    app(dir, "", "phone-tabs.script");  // installs, and answers the first start's question
    const std::string out = app(dir, "", "rating-prompt.script");
    auto list = answers(out);
    ASSERT_EQ(list.size(), 20u) << out;
    // Every third command is the second after a return: only the sixth shows the question.
    for (std::size_t run = 1; run <= 6; ++run) {
        const std::string& shown = list[3 * run].second;
        SCOPED_TRACE(run);
        EXPECT_EQ(shown.find("Enjoying Tidewater PRO?") != std::string::npos, run == 6) << shown;
    }
    EXPECT_NE(list[18].second.find("== alert \"Enjoying Tidewater PRO?\": If so, please rate with 5 stars in the App "
                                   "Store so we can keep the updates coming!"),
              std::string::npos)
        << list[18].second;
    EXPECT_NE(list[18].second.find("[Don't Ask Again] [\u2605 Yes, Rate It \u2605] [Remind me Later]"), std::string::npos)
        << list[18].second;
    EXPECT_EQ(list[19].second.find("Enjoying"), std::string::npos) << list[19].second;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}

TEST(ConsoleShell, PortTakenLeavesTheSwitchOffWithTheAlertAndSettingsShowTheRealAddress) {
    const std::string address = addressIpLists();
    if (address.empty()) GTEST_SKIP() << "ip is not installed";
    ScratchDir dir("console");
    app(dir, "", "phone-tabs.script");
    // Another program listens on the FTP sharing port for the whole session.
    const std::string out =
        appWithPortTaken(dir, false, "--setting WebServer=1 --setting FTPServer=1", "sharing-port-taken.script");
    const std::string port = out.substr(6, out.find('\n') - 6);
    auto list = answers(out);
    ASSERT_EQ(list.size(), 3u) << out;
    EXPECT_NE(list[0].second.find("== alert \"Wi-Fi Sharing\": The FTP server could not start on port " + port +
                                  ": Address already in use"),
              std::string::npos)
        << list[0].second;
    EXPECT_EQ(list[0].second.find("more waiting"), std::string::npos) << "one alert\n" << list[0].second;
    const std::string& settings = list[2].second;
    EXPECT_NE(settings.find("Enable Web Server | (on)"), std::string::npos) << settings;
    EXPECT_NE(settings.find("Enable FTP Server | (off)"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("FTP: "), std::string::npos) << "switched off, no address row\n" << settings;
    EXPECT_NE(settings.find("Web: " + (address == "unknown" ? address : address + " : ")), std::string::npos)
        << address << "\n" << settings;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}

// A switch that a taken port kept off is off in the settings too: at the next start, the port free,
// the server the person last saw off stays off.
TEST(ConsoleShell, SharingSwitchKeptOffByATakenPortStaysOffAfterARestart) {
    ScratchDir dir("console");
    app(dir, "", "phone-tabs.script");
    const std::string out = appWithPortTaken(dir, true, "", "sharing-switch-port-taken.script");
    const std::string port = out.substr(6, out.find('\n') - 6);
    auto list = answers(out);
    ASSERT_EQ(list.size(), 4u) << out;
    EXPECT_NE(list[1].second.find("== alert \"Wi-Fi Sharing\": The Web server could not start on port " + port),
              std::string::npos)
        << list[1].second;
    EXPECT_NE(list[3].second.find("Enable Web Server | (off)"), std::string::npos) << list[3].second;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;

    const std::string next = app(dir, "--sharing-ports 0,0", "sharing-after-restart.script");
    const std::string settings = answers(next).at(0).second;
    EXPECT_NE(settings.find("Enable Web Server | (off)"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("Web: "), std::string::npos) << settings;
}

// The lock stays in front of a phone turned with the Web View or the text editor in front, and
// only the owner's password opens it.
TEST(ConsoleShell, TurningThePhoneNeverRemovesTheLock) {
    ScratchDir dir("console");
    installWithLock(dir, "phone");
    const std::string out = app(dir, "", "lock-rotation.script");
    auto list = answers(out);
    const auto shown = answersTo(list, "show");
    ASSERT_EQ(shown.size(), 4u) << out;
    for (std::size_t i : {0u, 2u}) EXPECT_NE(shown[i].find("Enter Password to Unlock:"), std::string::npos) << shown[i];
    EXPECT_EQ(shown[1].rfind("stack: Web View\n", 0), 0u) << shown[1];
    EXPECT_EQ(shown[3].rfind("stack: Saved Files > notes.txt\n", 0), 0u) << shown[3];
    for (std::size_t i : {1u, 3u}) EXPECT_EQ(shown[i].find("Password Locked!"), std::string::npos) << shown[i];
    for (const auto& answer : answersTo(list, "tab Settings")) EXPECT_EQ(answer.rfind("error:", 0), 0u) << answer;
    EXPECT_EQ(KeychainWrapper().objectForKey(kSecValueData), "pw");
}

// An alert, a menu or a popover left open when the application left stays beneath the lock: nothing
// of it acts past the lock, nothing answers it, and after the password it is there, on a phone or a
// tablet.
TEST(ConsoleShell, WhatWasLeftOpenNeverActsPastTheLockAndIsThereAfterIt) {
    for (const char* device : {"phone", "tablet"}) {
        SCOPED_TRACE(device);
        ScratchDir dir("console");
        installWithLock(dir, device);
        const std::string out = app(dir, "--device " + std::string(device) + " --installed viewer", "lock-left-open.script");
        auto list = answers(out);
        for (const char* past : {"tap Open In...", "answer Delete", "choose Sort by Size"}) {
            const auto answer = answersTo(list, past);
            ASSERT_EQ(answer.size(), 1u) << out;
            EXPECT_EQ(answer[0].rfind("error: ", 0), 0u) << past << "\n" << answer[0];
            EXPECT_NE(answer[0].find("\"Password Locked!\" covers the application"), std::string::npos) << answer[0];
        }
        for (const auto& answer : answersTo(list, "advance 1"))
            if (answer.find("Password Locked!") != std::string::npos)
                for (const char* floating : {"== alert", "== sheet", "== popover", "== menu", "notes.txt"})
                    EXPECT_EQ(answer.find(floating), std::string::npos) << answer;
        // Each unlock finds what was left open: the file's menu, the question, the sort menu.
        const auto unlocked = answersTo(list, "return");
        ASSERT_EQ(unlocked.size(), 4u) << out;
        EXPECT_NE(unlocked[1].find("Open In..."), std::string::npos) << unlocked[1];
        EXPECT_NE(unlocked[2].find("== alert \"Delete File\""), std::string::npos) << unlocked[2];
        EXPECT_NE(unlocked[3].find("\"Sort Folder\""), std::string::npos) << unlocked[3];
        EXPECT_EQ(list.back().second.find("Sort Folder"), std::string::npos) << list.back().second;
        EXPECT_EQ(out.find("opened in viewer"), std::string::npos) << out;
        EXPECT_TRUE(fs::exists(dir / "home" / "Documents" / "Files" / "notes.txt"));
        EXPECT_NE(out.find("rc=1"), std::string::npos) << "the refused commands are errors\n" << out;
    }
}

// The answers from the lock's coming (the command that makes the application active) to the
// owner's password, each checked to show nothing of what lies beneath.
void expectNothingBeneathTheLock(const std::vector<std::pair<std::string, std::string>>& list,
                                 const std::vector<std::string>& beneath) {
    const auto from = std::find_if(list.begin(), list.end(), [](const auto& a) { return a.first == "active"; });
    ASSERT_NE(from, list.end());
    const auto to = std::find_if(from, list.end(), [](const auto& a) { return a.first == "type Password = pw"; });
    ASSERT_NE(to, list.end());
    for (auto it = from; it != to; ++it) {
        SCOPED_TRACE(it->first);
        EXPECT_NE(it->second.find("Password Locked!"), std::string::npos) << it->second;
        for (const auto& hidden : beneath) EXPECT_EQ(it->second.find(hidden), std::string::npos) << it->second;
        if (it->first.rfind("advance", 0) != 0 && it->first != "show" && it->first != "active") {
            EXPECT_EQ(it->second.rfind("error:", 0), 0u) << it->second;
            EXPECT_NE(it->second.find("\"Password Locked!\" covers the application"), std::string::npos) << it->second;
        }
    }
}

// The open editor beneath the lock prints nothing of its file, and no command reaches it.
TEST(ConsoleShell, TheEditorUnderTheLockPrintsNothingOfTheFile) {
    ScratchDir dir("console");
    installWithLock(dir, "phone");
    writeFile(dir / "home" / "Documents" / "Files" / "n.txt", "secret text");
    const std::string out = app(dir, "", "lock-editor-hidden.script");
    auto list = answers(out);
    expectNothingBeneathTheLock(list, {"secret", "n.txt", "tabs:", "stack:"});
    const auto shown = answersTo(list, "show");
    ASSERT_EQ(shown.size(), 2u) << out;
    EXPECT_NE(shown[1].find("secret text"), std::string::npos) << shown[1];
    EXPECT_EQ(shown[1].find("Password Locked!"), std::string::npos) << shown[1];
    EXPECT_EQ(readFile(dir / "home" / "Documents" / "Files" / "n.txt"), "secret text");
}

// The question whether to delete every occurrence of the text, open when the lock came, is
// answered by no one: after the password it is there, and the text is as it was.
TEST(ConsoleShell, TheBlankReplaceQuestionLeftOpenUnderTheLockKeepsTheText) {
    ScratchDir dir("console");
    installWithLock(dir, "phone");
    writeFile(dir / "home" / "Documents" / "Files" / "n.txt", "secret text");
    const std::string out = app(dir, "", "lock-blank-replace.script");
    auto list = answers(out);
    expectNothingBeneathTheLock(list, {"secret", "Replace With Text"});
    const auto shown = answersTo(list, "show");
    ASSERT_EQ(shown.size(), 3u) << out;
    EXPECT_NE(shown[1].find("== alert \"\"Replace With Text\" is Blank\""), std::string::npos) << shown[1];
    for (std::size_t i : {1u, 2u}) EXPECT_NE(shown[i].find("\"secret text"), std::string::npos) << shown[i];
    EXPECT_EQ(shown[2].find("== alert"), std::string::npos) << shown[2];
    EXPECT_EQ(readFile(dir / "home" / "Documents" / "Files" / "n.txt"), "secret text");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}

// A tablet's folder menu open when the lock came is there after the password, and the screen's
// menus open again once it is closed.
TEST(ConsoleShell, ATabletMenuOpenWhenTheLockCameIsThereAfterItAndMenusOpenAgain) {
    ScratchDir dir("console");
    installWithLock(dir, "tablet");
    const std::string out = app(dir, "--device tablet", "lock-tablet-menu.script");
    auto list = answers(out);
    expectNothingBeneathTheLock(list, {"Folder Commands", "notes.txt"});
    const auto shown = answersTo(list, "show");
    ASSERT_EQ(shown.size(), 2u) << out;
    EXPECT_NE(shown[1].find("== popover \"Folder Commands\""), std::string::npos) << shown[1];
    const auto menu = answersTo(list, "tap Menu");
    ASSERT_EQ(menu.size(), 2u) << out;
    EXPECT_NE(menu[1].find("== popover \"Folder Commands\""), std::string::npos) << menu[1];
    const auto row = answersTo(list, "tap row 3 button");
    ASSERT_EQ(row.size(), 1u) << out;
    EXPECT_NE(row[0].find("Open In..."), std::string::npos) << row[0];
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}

// An FTPS connection started before the lock is refused TLS only once the lock is up (the scripted
// server greets a second late): the Security Warning waits beneath the lock, unanswerable, and
// nothing logs in until the owner's password; then it shows.
TEST(ConsoleShell, ASecurityWarningRaisedUnderTheLockWaitsForThePassword) {
    ScratchDir dir("console");
    installWithLock(dir, "phone");
    std::mutex mutex;
    std::vector<std::string> commands;  // guarded by mutex
    LoopbackFTPServer server([&](LoopbackFTPServer& s, int control) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        LoopbackFTPServer::say(control, "220 slow server ready");
        while (auto command = s.nextCommand(control)) {
            {
                std::lock_guard lock(mutex);
                commands.push_back(*command);
            }
            if (command->rfind("AUTH", 0) == 0) LoopbackFTPServer::say(control, "500 AUTH not understood");
            else if (command->rfind("QUIT", 0) == 0) return LoopbackFTPServer::say(control, "221 Goodbye");
            else LoopbackFTPServer::say(control, "530 Not logged in");
        }
    });
    const fs::path script = dir / "lock-security-warning.script";
    writeFile(script, filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e/lock-security-warning.script.in"),
                                   {{"PORT", std::to_string(server.controlPort)}}));
    const std::string out = appOutput(std::string(TW_APP_BINARY) + " --home '" + (dir / "home").string() +
                                      "' --script '" + script.string() + "'", dir.path());
    auto list = answers(out);
    expectNothingBeneathTheLock(list, {"Security Warning", "Yes, Connect"});
    const auto warning = answersTo(list, "wait Security Warning");
    ASSERT_EQ(warning.size(), 1u) << out;
    EXPECT_NE(warning[0].find("== alert \"Security Warning\""), std::string::npos) << warning[0];
    std::lock_guard lock(mutex);
    ASSERT_FALSE(commands.empty()) << out;
    EXPECT_EQ(commands.front().rfind("AUTH", 0), 0u) << commands.front();
    for (const auto& command : commands) EXPECT_NE(command.rfind("USER", 0), 0u) << command;
}

// A phone unlocked within half a second of its start shows no second lock.
TEST(ConsoleShell, OneLockPerActivationEvenWhenUnlockedAtOnce) {
    ScratchDir dir("console");
    installWithLock(dir, "phone");
    const std::string out = app(dir, "", "lock-once.script");
    auto list = answers(out);
    ASSERT_EQ(list.size(), 4u) << out;
    EXPECT_NE(list[3].second.find("*Settings*"), std::string::npos) << list[3].second;
    EXPECT_EQ(list[3].second.find("Password Locked!"), std::string::npos) << list[3].second;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}

// A lock set at the console is turned off there too: both Password boxes emptied, the set-up
// screen left, and neither the next call nor the next start shows the lock.
TEST(ConsoleShell, EmptyingBothPasswordBoxesRemovesTheLock) {
    ScratchDir dir("console");
    const std::string out = app(dir, "", "lock-clear.script");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    auto list = answers(out);
    const auto locked = answersTo(list, "advance 1");
    ASSERT_EQ(locked.size(), 2u) << out;
    EXPECT_NE(locked[0].find("Password Locked!"), std::string::npos) << "the lock set first shows\n" << locked[0];
    EXPECT_EQ(locked[1].find("Password Locked!"), std::string::npos) << locked[1];
    const auto emptied = answersTo(list, "type Confirm Password =");
    ASSERT_EQ(emptied.size(), 1u) << out;
    EXPECT_NE(emptied[0].find("Password:\n{}\nConfirm Password:\n{} (editing)\n"), std::string::npos) << emptied[0];
    EXPECT_NE(list.back().second.find("*Saved Files*"), std::string::npos) << list.back().second;
    platform::Keychain::configure(Console::keychainFolderFor(dir / "home"));
    EXPECT_EQ(KeychainWrapper().objectForKey(kSecValueData), "");
    const std::string again = app(dir, "", "lock-cleared.script");
    EXPECT_NE(again.find("rc=0"), std::string::npos) << again;
    EXPECT_EQ(again.find("Password Locked!"), std::string::npos) << again;
    EXPECT_NE(again.find("*Saved Files*"), std::string::npos) << again;
}

// Under an alert the keyboard is the alert's: typing and return reach no field behind it.
TEST(ConsoleShell, TypingAndReturnUnderAnAlertAreRefused) {
    ScratchDir dir("console");
    const std::string out = app(dir, "", "keyboard-under-alert.script");
    auto list = answers(out);
    for (const char* key : {"type zz", "return"}) {
        const auto answer = answersTo(list, key);
        ASSERT_EQ(answer.size(), 1u) << out;
        EXPECT_EQ(answer[0], "error: an alert is open (\"No Name Entered\", offering [OK]: answer BUTTON); the field "
                             "being edited is behind it\n");
    }
    const auto swiped = answersTo(list, "swipe left");
    ASSERT_EQ(swiped.size(), 1u) << out;
    EXPECT_EQ(swiped[0].rfind("error: an alert is open (\"No Name Entered\"", 0), 0u) << swiped[0];
    EXPECT_FALSE(fs::exists(dir / "home" / "Documents" / "Files" / "zz"));
    EXPECT_EQ(list.back().second.rfind("stack: Saved Files\n", 0), 0u) << list.back().second;
}

// Quitting while a transition archive unpacks: the unpack stops before the application ends,
// leaving the entries finished before whole and no partial one, the archive stays in Inbox, and
// the next start takes the import up again to its last entry.
TEST(ConsoleShell, QuitWhileUnpackingLeavesNoPartialEntryAfterTheNextStart) {
    ScratchDir dir("console");
    app(dir, "", "phone-tabs.script");
    const fs::path archive = dir / "TransitionSavedFiles.zip";
    constexpr int kEntries = 24, kSize = 8 << 20;
    ASSERT_EQ(commandOutput("/usr/bin/python3 -c \"import zipfile,sys\nz = zipfile.ZipFile(sys.argv[1], 'w', "
                            "zipfile.ZIP_DEFLATED)\nfor i in range(" + std::to_string(kEntries) +
                            "): z.writestr('big/part%02d.bin' % i, bytes(" + std::to_string(kSize) +
                            "))\nz.close()\nprint('ok')\" '" + archive.string() + "'"),
              "ok\n");
    const fs::path documents = dir / "home" / "Documents";
    auto partials = [&] {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(documents))
            if (e.path().filename().string().rfind(".tw-unzip-", 0) == 0) ++n;
        return n;
    };
    auto whole = [&] {
        int n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(documents / "Files" / "big", ec)) {
            SCOPED_TRACE(e.path().string());
            if (e.path().filename().string().rfind(".tw-unzip-", 0) == 0) continue;
            EXPECT_EQ(fs::file_size(e.path()), static_cast<std::uintmax_t>(kSize));
            ++n;
        }
        return n;
    };
    auto inInbox = [&] { return fs::exists(documents / "Inbox" / archive.filename()); };
    const std::string first = app(dir, "--open '" + archive.string() + "'", "quit-while-unpacking.script");
    EXPECT_NE(first.find("rc=0"), std::string::npos) << first;
    // The case itself: the quit came before the last entry.
    ASSERT_LT(whole(), kEntries) << "the unpack ended before the quit";
    EXPECT_EQ(partials(), 0);
    EXPECT_TRUE(inInbox());
    const std::string second = app(dir, "", "after-quit.script");
    EXPECT_NE(second.find("rc=0"), std::string::npos) << second;
    EXPECT_EQ(partials(), 0);
    EXPECT_EQ(whole(), kEntries) << second;
    EXPECT_FALSE(inInbox());
}

struct StoppedRun {
    bool started = false;  // the condition held before the signal
    bool ended = false;
    int status = 0;
};

constexpr int kTypedQuit = 0;

// The application run on a script in the background (its output into `out`) and sent `signal`
// once `when` holds (or after a minute); killed when it has not ended a minute later. With
// kTypedQuit the script's lines are typed at the console instead, and "quit" after them.
StoppedRun stopApp(const ScratchDir& dir, const fs::path& script, const std::function<bool()>& when, int signal,
                   const fs::path& out = "/dev/null") {
    const std::string app = TW_APP_BINARY, home = (dir / "home").string(), path = script.string();
    std::vector<char*> argv = {const_cast<char*>(app.c_str()), const_cast<char*>("--home"), const_cast<char*>(home.c_str())};
    if (signal != kTypedQuit) argv.insert(argv.end(), {const_cast<char*>("--script"), const_cast<char*>(path.c_str())});
    argv.push_back(nullptr);
    int typed[2] = {-1, -1};
    // A socket, not a pipe: a write after an early exit fails instead of killing the test.
    if (signal == kTypedQuit && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, typed) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (signal == kTypedQuit) posix_spawn_file_actions_adddup2(&actions, typed[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string errors = appErrorsFile(dir.path()).string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, app.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    StoppedRun run;
    if (typed[0] >= 0) ::close(typed[0]);
    const auto type = [&](const std::string& text) {
        return ::send(typed[1], text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    };
    if (spawned && signal == kTypedQuit && !type(readFile(script))) ::kill(pid, SIGKILL);
    if (spawned) {
        run.started = waitUntil(when, 60);
        if (signal == kTypedQuit) type("quit\n");
        else ::kill(pid, signal);
        run.ended = waitUntil([&] { return ::waitpid(pid, &run.status, WNOHANG) == pid; }, 60);
        if (!run.ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &run.status, 0);
        }
        appErrors(dir.path());
    }
    if (typed[1] >= 0) ::close(typed[1]);
    return run;
}

fs::path e2eScript(const std::string& name) { return fs::path(TW_TESTS_DIR) / "e2e" / name; }

// SIGTERM, or "quit" typed at the console, while a folder is compressed on the main thread: the
// archive walk stops at its next step, the application ends, and neither the archive nor its
// unfinished copy is left.
TEST(ConsoleShell, SigtermOrQuitEndsTheApplicationDuringALongArchive) {
    for (const int ending : {SIGTERM, kTypedQuit}) {
        SCOPED_TRACE(ending);
        ScratchDir dir("console-sigterm");
        const fs::path files = dir / "home" / "Documents" / "Files";
        fs::create_directories(files / "Big");
        {
            std::ofstream sparse(files / "Big" / "zeros.bin");
        }
        fs::resize_file(files / "Big" / "zeros.bin", std::uintmax_t{4} << 30);  // sparse: nothing on the disk
        const auto unfinished = [&] {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(files, ec))
                if (e.path().filename().string().rfind(".tw-zip-", 0) == 0) return true;
            return false;
        };
        const auto [started, ended, status] =
            stopApp(dir, e2eScript("terminate-while-compressing.script"), unfinished, ending);
        EXPECT_TRUE(started);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_FALSE(unfinished());
        EXPECT_FALSE(fs::exists(files / "Big.zip"));
    }
}

// SIGTERM or SIGINT while a script lets ten minutes pass: the application ends at once, as it does
// during `wait`.
TEST(ConsoleShell, ASignalEndsTheApplicationDuringAdvance) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ScratchDir dir("console-advance-signal");
        const fs::path script = dir / "advance.script", out = dir / "out.txt";
        writeFile(script, "advance 1.1\nanswer Skip\nadvance 600\nshow\n");
        // The line before is printed once it is done; the next one starts at once.
        const auto advancing = [&] { return readFile(out).find("> answer Skip") != std::string::npos; };
        const auto [started, ended, status] = stopApp(dir, script, advancing, signal, out);
        EXPECT_TRUE(started);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(readFile(out).find("> show"), std::string::npos);  // the ten minutes were not waited for
    }
}

// UnTar of a TAR whose second member is large, stopped while that member is written: by
// SIGTERM, by SIGKILL, and by an archive that breaks off inside it ("Error Opening"). The first
// member is whole; under the large one's name stands nothing or the whole member; after the
// next start no hidden part is left either.
TEST(ConsoleShell, AnUnTarStoppedPartWayLeavesNoHalfMember) {
    ScratchDir made("console-untar-archives");
    // A repeated line packs small: a large member from a small archive, written long enough to stop.
    const auto pack = [&](const std::string& name, long long size, long long cutAt) {
        const fs::path archive = made / name;
        const std::string out = commandOutput(
            "/usr/bin/python3 -c \"import tarfile,io,sys\n"
            "class Lines(io.RawIOBase):\n"
            "  def __init__(s, n): s.n = n; s.block = b'0123456789abcde\\n' * 4096\n"
            "  def readable(s): return True\n"
            "  def readinto(s, b):\n"
            "    k = min(len(b), s.n, len(s.block)); b[:k] = s.block[:k]; s.n -= k; return k\n"
            "t = tarfile.open(sys.argv[1], 'w:gz', compresslevel=1)\n"
            "i = tarfile.TarInfo('small.txt'); i.size = 6; t.addfile(i, io.BytesIO(b'small\\n'))\n"
            "i = tarfile.TarInfo('big.bin'); i.size = " + std::to_string(size) + "; t.addfile(i, Lines(i.size))\n"
            "t.close()\n"
            "if " + std::to_string(cutAt) + ": open(sys.argv[1], 'r+b').truncate(" + std::to_string(cutAt) + ")\n"
            "print('ok')\" '" + archive.string() + "'");
        EXPECT_EQ(out, "ok\n");
        return archive;
    };
    // A member under its name has every line (a stop after its end may leave it whole).
    const auto absentOrWhole = [](const fs::path& file, long long size) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(file, ec))) return true;
        if (fs::file_size(file, ec) != static_cast<std::uintmax_t>(size)) return false;
        std::ifstream in(file, std::ios::binary);
        std::string block(1 << 20, '\0');
        const std::string line = "0123456789abcde\n";
        while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
            for (std::streamsize i = 0; i < in.gcount(); i += 16)
                if (block.compare(static_cast<std::size_t>(i), 16, line) != 0) return false;
        }
        return true;
    };
    const fs::path whole = pack("whole.tar.gz", 512LL << 20, 0), cut = pack("cut.tar.gz", 64LL << 20, 30000);
    struct Case {
        const char* name;
        int signal;  // 0 with cut: the archive breaks off
        bool cut;
    };
    for (const Case& c : {Case{"SIGTERM", SIGTERM, false}, Case{"SIGKILL", SIGKILL, false},
                          Case{"quit typed", kTypedQuit, false}, Case{"cut", 0, true}}) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("console-untar");
        const fs::path files = dir / "home" / "Documents" / "Files", out = files / "pack.tar";
        fs::create_directories(files);
        fs::copy_file(c.cut ? cut : whole, files / "pack.tar.gz");
        // small.txt's own hidden part is a part with bytes too: the stop waits for its name.
        const auto halfWritten = [&] {
            std::error_code ec;
            if (!fs::exists(out / "small.txt", ec)) return false;
            for (const auto& e : fs::directory_iterator(out, ec)) {
                std::error_code gone;  // the hidden part is renamed or removed as we look
                const auto size = fs::file_size(e.path(), gone);
                if (e.path().filename() != "small.txt" && !gone && size > 0) return true;
            }
            return false;
        };
        const auto hiddenParts = [&] {
            int n = 0;
            for (const auto& e : fs::recursive_directory_iterator(dir / "home" / "Documents"))
                if (e.path().filename().string().rfind(".tw-untar-", 0) == 0) ++n;
            return n;
        };
        if (!c.cut) {
            // Typed, the UnTar is the last line: a quit after it has nothing waiting before it.
            const fs::path typed = dir / "untar-typed.script";
            writeFile(typed, "advance 1.1\nanswer Skip\ntab Saved Files\ntap pack.tar.gz\ntap UnTar\n");
            const fs::path script = c.signal == kTypedQuit ? typed : e2eScript("untar-stopped.script");
            const auto [started, ended, status] = stopApp(dir, script, halfWritten, c.signal);
            EXPECT_TRUE(started);
            ASSERT_TRUE(ended);
            if (c.signal != SIGKILL) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            }
        } else {
            const std::string shown = app(dir, "", "untar-stopped.script");
            EXPECT_NE(shown.find("Error Opening"), std::string::npos) << shown;
        }
        EXPECT_EQ(readFile(out / "small.txt"), "small\n");
        EXPECT_TRUE(absentOrWhole(out / "big.bin", c.cut ? 64LL << 20 : 512LL << 20));
        if (c.signal == SIGKILL) {
            EXPECT_EQ(hiddenParts(), 1);
        }
        EXPECT_NE(app(dir, "", "restart.script").find("rc=0"), std::string::npos);
        EXPECT_EQ(hiddenParts(), 0);
        EXPECT_TRUE(absentOrWhole(out / "big.bin", c.cut ? 64LL << 20 : 512LL << 20));
    }
}

}  // namespace
}  // namespace tw::test
