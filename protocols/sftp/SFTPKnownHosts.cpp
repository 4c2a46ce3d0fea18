#include "protocols/sftp/SFTPKnownHosts.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/Sandbox.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
std::mutex gMutex;  // guards the file between its read and its rewrite

std::string entryKey(const std::string& server, int port) { return server + " " + std::to_string(port); }

std::map<std::string, std::string> readAll() {
    std::map<std::string, std::string> out;
    std::ifstream in(SFTPKnownHosts::defaultPath());
    std::string line;
    while (std::getline(in, line)) {
        // "server port fingerprint"; the fingerprint is the last field
        auto sp = line.rfind(' ');
        if (sp == std::string::npos || sp == 0) continue;
        out[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return out;
}

bool writeAll(const std::map<std::string, std::string>& entries) {
    fs::path path = SFTPKnownHosts::defaultPath();
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fs::path tmp = path;
    tmp += ".tmp";
    fs::remove(tmp, ec);
    int fd = platform::Sandbox::createExclusive(tmp);
    if (fd < 0) return false;
    std::ostringstream text;
    for (const auto& [k, v] : entries) text << k << ' ' << v << '\n';
    std::string s = text.str();
    bool ok = ::write(fd, s.data(), s.size()) == ssize_t(s.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        fs::remove(tmp, ec);
        return false;
    }
    fs::rename(tmp, path, ec);
    return !ec;
}

}  // namespace

fs::path SFTPKnownHosts::defaultPath() { return platform::Sandbox::library() / "SFTPKnownHosts"; }

SFTPKnownHosts::Verdict SFTPKnownHosts::check(const std::string& server, int port, const std::string& fingerprint,
                                              std::string* rememberedOut) {
    std::lock_guard lock(gMutex);
    auto entries = readAll();
    auto it = entries.find(entryKey(server, port));
    if (it != entries.end()) {
        if (rememberedOut) *rememberedOut = it->second;
        return it->second == fingerprint ? Verdict::matches : Verdict::changed;
    }
    entries[entryKey(server, port)] = fingerprint;
    return writeAll(entries) ? Verdict::remembered : Verdict::storeFailed;
}

std::optional<std::string> SFTPKnownHosts::remembered(const std::string& server, int port) {
    std::lock_guard lock(gMutex);
    auto entries = readAll();
    auto it = entries.find(entryKey(server, port));
    if (it == entries.end()) return std::nullopt;
    return it->second;
}

bool SFTPKnownHosts::forget(const std::string& server, int port) {
    std::lock_guard lock(gMutex);
    auto entries = readAll();
    if (!entries.erase(entryKey(server, port))) return true;
    return writeAll(entries);
}

}  // namespace tw
