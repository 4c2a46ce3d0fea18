/*
 * Gives tests their surroundings and their tools: scratch folders, a sandbox and keychain per
 * test, captured logs, refused reads, and helpers that run shell commands and check what they
 * print. The sandbox, keychain, clock, log sink and read refusal are process-wide settings, so the
 * fixture and the guard objects set them on entry, and the clock, sink and refusal are put back on
 * exit. The command helpers build on commandOutput(), and appOutput() passes the kept stderr
 * through appErrors() to sanitizerReport(), so a sanitizer's report fails the running test.
 */
#include "TestSupport.h"

#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Regex.h"
#include "_SharedCode/Keychained.h"
#include "_SharedCode/SecretSettings.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/Keychain.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"

namespace fs = std::filesystem;

namespace tw::test {

ScratchDir::ScratchDir(const std::string& tag) {
    // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a mutable
    // string of its own.
    std::string pattern = (fs::temp_directory_path() / ("tw-" + tag + "-XXXXXX")).string();
    char* made = ::mkdtemp(pattern.data());
    path_ = made ? fs::path(made) : fs::temp_directory_path() / ("tw-" + tag);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // With an error code remove_all reports a failed removal instead of throwing, which a
    // destructor must not do.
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
    // Pumping comes before the wait, so a keychain write queued by that last main-loop work is
    // waited for too. Both must be over before scratch_ and its folders go, which happens after
    // TearDown.
    pumpMain();
    Keychained::waitForPendingWrites();
}

void SandboxTest::reinstall() {
    std::error_code ec;
    // The keychain folder lies beside home, not in it, and so survives this.
    fs::remove_all(home(), ec);
    platform::Sandbox::prepare();
    platform::UserDefaults::reloadStandard();
    installSecretSettings();
}

bool waitUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    return platform::RunLoop::main().runUntil(condition, timeoutSeconds);
}

void pumpMain() { platform::RunLoop::main().runPending(); }

RefusedReads::RefusedReads(std::string fileName) {
    platform::failWholeFileReadsForTesting(
        [name = std::move(fileName)](const fs::path& read) { return read.filename() == name ? EACCES : 0; });
}

RefusedReads::~RefusedReads() { platform::failWholeFileReadsForTesting({}); }

LogCapture::LogCapture() {
    // The sink captures this, so it must be replaced before the object dies. Each capture restores
    // the sink it found, so nested captures have to end in reverse order.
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
    // A file that cannot be opened reads as "", the same as an empty one.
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
    // A shell that could not be started gives "", like a command that printed nothing. The exit
    // status is not returned either; a caller that needs it must have the command print it, as
    // appOutput() does.
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = ::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

bool writeLinkChainTar(const fs::path& archive) {
    const std::string script =
        "import tarfile,io,zipfile,sys\n"
        "b=io.BytesIO()\n"
        "with zipfile.ZipFile(b,'w') as z:\n"
        "  z.writestr('pwned.txt','pwned')\n"
        "  z.writestr('home-keychain/device.key','overwritten')\n"
        "t=tarfile.open(sys.argv[1],'w')\n"
        "def add(name,kind,link='',data=b''):\n"
        "  i=tarfile.TarInfo(name); i.type=kind; i.linkname=link; i.size=len(data); t.addfile(i,io.BytesIO(data))\n"
        "add('x',tarfile.DIRTYPE)\n"
        "add('x/up',tarfile.SYMTYPE,'..')\n"
        "add('x/a',tarfile.DIRTYPE)\n"
        "prev='../up'\n"
        "for k in range(1,5):\n"
        "  twin='photos' if k==4 else 't%d'%k\n"
        "  add('x/a/s%d'%k,tarfile.SYMTYPE,prev+'/..')\n"
        "  add('x/a/'+twin,tarfile.LNKTYPE,'x/a/s%d'%k)\n"
        "  prev=twin\n"
        "add('x/a/photos.zip',tarfile.REGTYPE,data=b.getvalue())\n"
        "t.close()\n"
        "print('made')\n";
    std::string quoted = "'";
    // Inside single quotes the shell leaves everything but the quote itself alone, so it's becomes
    // 'it'\''s'.
    for (char c : archive.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // The quoted heredoc mark keeps the shell from expanding anything in the script. "made" is its
    // last statement, so a missing interpreter or an exception on the way gives false.
    return commandOutput("/usr/bin/python3 - " + quoted + " <<'TW_PY'\n" + script + "TW_PY\n") == "made\n";
}

fs::path appErrorsFile(const fs::path& folder) { return folder / "app-stderr.txt"; }

std::string appErrors(const fs::path& folder) {
    const std::string written = readFile(appErrorsFile(folder));
    // ADD_FAILURE records the failure and goes on, so the caller still gets the text.
    if (const std::string report = sanitizerReport(written); !report.empty())
        ADD_FAILURE() << "the application's stderr holds a sanitizer report:\n" << report;
    return written;
}

std::string appOutput(const std::string& command, const fs::path& folder) {
    std::string out = commandOutput(command + " 2>'" + appErrorsFile(folder).string() + "'; echo \"rc=$?\"");
    const std::string written = appErrors(folder);
    // The leading newline asks for a line that is exactly rc=0; a command that printed nothing
    // leaves only "rc=0\n", hence the second comparison.
    if (!out.ends_with("\nrc=0\n") && out != "rc=0\n") out += "--- stderr\n" + written;
    return out;
}

std::string sanitizerReport(const std::string& errors) {
    // npos is the largest value, so the minimum below is the earliest mark found, or npos when
    // none is there.
    std::size_t first = std::string::npos;
    for (const char* mark :
         {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer", ": runtime error: "})
        first = std::min(first, errors.find(mark));
    if (first == std::string::npos) return "";
    // Steps back to the start of the mark's line: in "ok\n==7==ERROR: AddressSanitizer" the mark
    // is at 8 and the newline at 2, so the report starts at 3 and keeps its "==7==".
    const std::size_t line = errors.rfind('\n', first);
    return errors.substr(line == std::string::npos ? 0 : line + 1);
}

std::pair<int, int> freePorts() {
    // Both sockets are bound at the same time, so the ports differ. They are free again once
    // Python exits, and nothing reserves them after that. If it fails, both stay 0.
    const std::string out = commandOutput(
        "/usr/bin/python3 -c \"import socket\ns = [socket.socket() for _ in range(2)]\n"
        "[x.bind(('127.0.0.1', 0)) for x in s]\nprint(*[x.getsockname()[1] for x in s])\"");
    int first = 0, second = 0;
    std::sscanf(out.c_str(), "%d %d", &first, &second);
    return {first, second};
}

std::string filledScript(const std::string& text, const std::map<std::string, std::string>& values) {
    // One pass forward: a value is never searched again, so one holding "@KEY@" cannot loop.
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', from)) {
        out.append(text, from, at - from);
        const auto close = text.find('@', at + 1);
        const auto key = values.find(close == std::string::npos ? "" : text.substr(at + 1, close - at - 1));
        if (key == values.end()) {
            out += '@';
            // Moves past this one "@" only, since the next may open a real key: in "a@b @KEY@" the
            // text "b " is no key, the search resumes at 2, and KEY is then found.
            from = at + 1;
        } else {
            out += key->second;
            from = close + 1;
        }
    }
    return out.append(text, from);
}

::testing::AssertionResult showsBundlePicture(const platform::UIImagePtr& image, const std::string& name) {
    const auto picture = platform::UIImage::imageNamed(name);
    if (!picture) return ::testing::AssertionFailure() << "the bundle has no picture \"" << name << "\"";
    if (!image) return ::testing::AssertionFailure() << "no picture shown where \"" << name << "\" belongs";
    // Sizes are compared too, since equal pixel data could also belong to another shape, such as
    // 2x8 against 4x4.
    if (image->pixelWidth() != picture->pixelWidth() || image->pixelHeight() != picture->pixelHeight() ||
        image->pixels() != picture->pixels())
        return ::testing::AssertionFailure() << "the picture shown is not \"" << name << "\"";
    return ::testing::AssertionSuccess();
}

std::string rowNamesOnly(const std::string& out) {
    // "\n  3. a.txt | 12 KB" becomes "\n  3. a.txt". The match stops before the line's end,
    // leaving that newline to begin the next row's match.
    return std::regex_replace(out, std::regex("(\n  [0-9]+\\. [^|\n]*?) \\| [^\n]*"), "$1");
}

}  // namespace tw::test
