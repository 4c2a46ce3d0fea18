// Console sessions of the application shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Keychain.h"
#include "shell/Console.h"
#include "shell/KeychainWrapper.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

std::string app(const ScratchDir& dir, const std::string& options, const std::string& script) {
    return commandOutput(std::string(TW_APP_BINARY) + " --home '" + (dir / "home").string() + "' " + options +
                         " --script '" + TW_TESTS_DIR + "/e2e/" + script + "' 2>/dev/null; echo \"rc=$?\"");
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

}  // namespace
}  // namespace tw::test
