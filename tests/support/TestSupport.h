#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/graphics/UIImage.h"

namespace tw::test {

// A fresh folder under the system temp folder, removed with everything in it.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag = "tw");
    ~ScratchDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Gives every test its own sandbox home and keychain folder, a fresh settings store with the
// password keys declared, and the real clock back afterwards.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path home() const { return scratch_.path() / "home"; }
    std::filesystem::path keychainDir() const { return scratch_.path() / "keychain"; }
    // Wipes the sandbox as a reinstallation would (the keychain stays).
    void reinstall();

    ScratchDir scratch_{"sandbox"};
};

// The one wait of the tests: pumps the main loop until the condition holds or the time-out (real
// seconds) passes, and tells whether it holds. The condition may be met on the main loop or by
// another thread; it is checked at least every 10 ms.
bool waitUntil(const std::function<bool()>& condition, double timeoutSeconds = 10);
void pumpMain();  // runs what is ready now

// While alive, every whole-file read of a file of that name is refused as a file the user may not
// read is (EACCES): the tests run as root, which reads any file whatever its mode.
class RefusedReads {
public:
    explicit RefusedReads(std::string fileName);
    ~RefusedReads();
    RefusedReads(const RefusedReads&) = delete;
    RefusedReads& operator=(const RefusedReads&) = delete;
};

// Collects log lines while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& part) const;

private:
    mutable std::mutex mutex_;  // guards lines_
    std::vector<std::string> lines_;
    platform::LogSink previous_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
// A script template with every "@KEY@" replaced by its value, once: values are not searched
// again. Anything else between two "@" (a mail address) stays as it is.
std::string filledScript(const std::string& text, const std::map<std::string, std::string>& values);
// Runs a shell command (a reference tool) and returns what it printed on stdout.
std::string commandOutput(const std::string& command);
// A hostile TAR made by Python's tarfile: a chain of hard links to symbolic links climbing one
// folder per pair (x/up -> .., x/a/s1 -> ../up/.., x/a/t1 = s1, s2 -> t1/.., t2 = s2, ...), the
// fourth twin named photos, and x/a/photos.zip holding pwned.txt and home-keychain/device.key.
// True when it was made.
bool writeLinkChainTar(const std::filesystem::path& archive);
// Two loopback ports nothing listens on now (the sharing servers' web and FTP ports).
std::pair<int, int> freePorts();
// Runs the application's command line (its stderr kept in the folder's "app-stderr.txt", where an
// abort or a hang leaves its reason) and returns its stdout, an "rc=N" line, and after a failing
// exit code what it wrote on stderr. A sanitizer's report there fails the test whatever the exit
// code: one thread's report can be cut short by another thread ending the process.
std::string appOutput(const std::string& command, const std::filesystem::path& folder);
// The file in the folder where a run of the application keeps its stderr ("app-stderr.txt").
std::filesystem::path appErrorsFile(const std::filesystem::path& folder);
// What that run wrote on stderr; a sanitizer's report there fails the test whatever the exit code.
std::string appErrors(const std::filesystem::path& folder);
// The first sanitizer report (AddressSanitizer, LeakSanitizer, ThreadSanitizer, or
// UndefinedBehaviorSanitizer's "runtime error") in what a program wrote on stderr, and what
// follows it; "" when there is none.
std::string sanitizerReport(const std::string& errors);

// Console output with the remote browser's rows cut to their names (a row also shows its size and
// date line after " | ").
std::string rowNamesOnly(const std::string& out);

// The image shows the bundle picture of that name: the picture exists and its pixels are these.
::testing::AssertionResult showsBundlePicture(const platform::UIImagePtr& image, const std::string& name);

}  // namespace tw::test
