#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/FTPPeerFixture.h"
#include "support/Peers.h"
#include "support/TcpRelay.h"
#include "support/TestSupport.h"
#include "TypedConsole.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// A typed session: each line typed and what the console showed for it.
struct TypedSession {
    std::vector<std::pair<std::string, std::string>> answers;
    // As a script run prints it: each line ("> LINE") before its answer.
    std::string text() const {
        std::string all;
        for (const auto& [line, answer] : answers) all += "> " + line + "\n" + answer;
        return all;
    }
    // The answer to the first line typed as `line`.
    std::string answerTo(const std::string& line) const {
        for (const auto& [typed, answer] : answers)
            if (typed == line) return answer;
        return "";
    }
    // The answer to the last line typed as `line`.
    std::string lastAnswerTo(const std::string& line) const {
        for (auto it = answers.rbegin(); it != answers.rend(); ++it)
            if (it->first == line) return it->second;
        return "";
    }
};

// Types a script of tests/e2e, its "@KEY@"s filled, with a relay in front of the server: from a
// "# hold" line the relay keeps the server's answers back, at "# release" it lets them go.
TypedSession typeScript(const ScratchDir& dir, const std::string& name, const std::map<std::string, std::string>& values,
                        TcpRelay& relay) {
    TypedSession session;
    TypedConsole console(dir);
    if (!console.started()) {
        session.answers.push_back({"", "error: the console did not start\n"});
        return session;
    }
    std::istringstream lines(filledScript(readFile(fs::path(TW_TESTS_DIR) / "e2e" / name), values));
    for (std::string line; std::getline(lines, line);) {
        if (line == "# hold") relay.hold();
        if (line == "# release") relay.release();
        if (line.empty() || line[0] == '#') continue;
        session.answers.push_back({line, console.type(line)});
    }
    if (!console.quit()) session.answers.push_back({"quit", "error: the console did not end by itself\n"});
    return session;
}

// A file the server refuses to delete, confirmed and then left with Back before the refusal
// arrives: the refusal shows over the folder above, which keeps its own list; the server keeps
// the file, and the folder opened again lists it.
TEST(ConsoleLeftFolderPeer, ADeleteRefusedAfterBackIsToldOverTheFolderAbove) {
    ScratchDir dir("console-left-folder");
    PeerFolder folder;
    folder.put("top.txt", "x\n");
    const fs::path ro = folder.path / "ro";
    fs::create_directories(ro / "sub");
    PeerFolder::giveToPeerUser(ro / "sub");
    folder.put("ro/a.txt", "alpha\n");
    PeerFolder::giveToPeerUser(ro);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
    TcpRelay relay(requirePeerPort("SSHD_PORT"));
    const std::string name = folder.path.filename().string();
    const TypedSession session = typeScript(dir, "refused-delete-left-sshd.script.in",
                                            {{"SSHD_PORT", std::to_string(relay.port)},
                                             {"PEER_USER", requirePeerSetting("PEER_USER")},
                                             {"PEER_PASSWORD", requirePeerSetting("PEER_PASSWORD")},
                                             {"FOLDER", name}},
                                            relay);
    const std::string shown = session.text();
    EXPECT_EQ(shown.find("error:"), std::string::npos) << shown;
    const std::string above = "stack: (untitled) > " + name + "\n";
    const std::string back = session.answerTo("back");
    EXPECT_NE(back.find(above), std::string::npos) << shown;
    EXPECT_EQ(back.find("== alert"), std::string::npos) << shown;
    const std::string told = session.answerTo("wait == alert");
    EXPECT_NE(told.find(above), std::string::npos) << shown;
    EXPECT_NE(told.find("== alert \"Error Deleting File!\": Permission denied"), std::string::npos) << shown;
    const std::string answered = session.answerTo("answer OK");
    EXPECT_NE(answered.find("table:\n  1. ro | "), std::string::npos) << shown;
    EXPECT_NE(answered.find("\n  2. top.txt | "), std::string::npos) << shown;
    EXPECT_EQ(answered.find("== alert"), std::string::npos) << shown;
    EXPECT_NE(session.lastAnswerTo("wait a.txt").find("\n  2. a.txt | "), std::string::npos) << shown;
    EXPECT_TRUE(fs::exists(ro / "a.txt"));
}

}  // namespace
}  // namespace tw::test
