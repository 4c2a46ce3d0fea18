#include "TestSupport.h"

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "Regex.h"
#include "_SharedCode/Keychained.h"
#include "_SharedCode/SecretSettings.h"
#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"

namespace fs = std::filesystem;

namespace tw::test {

ScratchDir::ScratchDir(const std::string& tag) {
    std::string pattern = (fs::temp_directory_path() / ("tw-" + tag + "-XXXXXX")).string();
    char* made = ::mkdtemp(pattern.data());
    path_ = made ? fs::path(made) : fs::temp_directory_path() / ("tw-" + tag);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void SandboxTest::SetUp() {
    platform::Clock::useReal();
    // A keychain write the last test queued must land in its own keychain, not meet this one's.
    Keychained::waitForPendingWrites();
    platform::Sandbox::configure(home());
    platform::Sandbox::prepare();
    platform::Keychain::configure(keychainDir());
    platform::UserDefaults::reloadStandard();
    installSecretSettings();
}

void SandboxTest::TearDown() {
    platform::Clock::useReal();
    pumpMain();
    Keychained::waitForPendingWrites();
}

void SandboxTest::reinstall() {
    std::error_code ec;
    fs::remove_all(home(), ec);
    platform::Sandbox::prepare();
    platform::UserDefaults::reloadStandard();
    installSecretSettings();
}

bool waitUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    return platform::RunLoop::main().runUntil(condition, timeoutSeconds);
}

void pumpMain() { platform::RunLoop::main().runPending(); }

LogCapture::LogCapture() {
    previous_ = platform::setLogSink([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

LogCapture::~LogCapture() { platform::setLogSink(previous_); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(const std::string& part) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = ::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

std::string filledScript(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values)
        for (auto at = text.find("@" + key + "@"); at != std::string::npos; at = text.find("@" + key + "@", at + value.size()))
            text.replace(at, key.size() + 2, value);
    return text;
}

::testing::AssertionResult showsBundlePicture(const platform::UIImagePtr& image, const std::string& name) {
    const auto picture = platform::UIImage::imageNamed(name);
    if (!picture) return ::testing::AssertionFailure() << "the bundle has no picture \"" << name << "\"";
    if (!image) return ::testing::AssertionFailure() << "no picture shown where \"" << name << "\" belongs";
    if (image->pixelWidth() != picture->pixelWidth() || image->pixelHeight() != picture->pixelHeight() ||
        image->pixels() != picture->pixels())
        return ::testing::AssertionFailure() << "the picture shown is not \"" << name << "\"";
    return ::testing::AssertionSuccess();
}

std::string rowNamesOnly(const std::string& out) {
    return std::regex_replace(out, std::regex("(\n  [0-9]+\\. [^|\n]*?) \\| [^\n]*"), "$1");
}

}  // namespace tw::test
