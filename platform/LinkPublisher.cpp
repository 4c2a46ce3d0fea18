/*
 * Puts files under unguessable folder names for a web server and takes them away again after a set
 * lifetime. publish() makes the folder, links or copies the file into it, records token and expiry
 * in the manifest and arms a timer on the main loop. The timer runs sweep(), which removes what
 * has expired and arms the next one for the earliest expiry left. The manifest is read afresh each
 * time, so entries from an earlier run are swept too, and gMutex covers each read and rewrite.
 */
#include "platform/LinkPublisher.h"

#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "platform/FileMoves.h"
#include "platform/RunLoop.h"
#include "platform/web/WebAddress.h"

namespace fs = std::filesystem;

namespace tw::platform {
namespace {

std::mutex gMutex;  // guards gConfig and the manifest file
std::optional<LinkPublisherConfig> gConfig;

struct Entry {
    std::string token;
    int64_t expires = 0;  // seconds since the epoch
};

int64_t epochSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::optional<std::string> randomToken() {
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom() may deliver fewer bytes than asked, so the loop fills the rest. The 16 bytes
    // become 32 hex digits, 0xa7 giving "a7".
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) return std::nullopt;
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

// A manifest that does not exist yet reads as an empty list.
std::vector<Entry> readManifest(const fs::path& file) {
    std::vector<Entry> entries;
    std::ifstream in(file);
    Entry e;
    while (in >> e.token >> e.expires) entries.push_back(e);
    return entries;
}

bool writeManifest(const fs::path& file, const std::vector<Entry>& entries) {
    std::ostringstream out;
    for (const auto& e : entries) out << e.token << ' ' << e.expires << '\n';
    std::string text = out.str();
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    return writeFileAtomically(file, text, 0600);
}

// Caller holds gMutex. Answers the earliest remaining expiry.
std::optional<int64_t> sweepLocked(const LinkPublisherConfig& config) {
    int64_t now = epochSeconds(Clock::wallNow());
    std::vector<Entry> kept;
    std::optional<int64_t> next;
    for (const auto& e : readManifest(config.manifest)) {
        if (e.expires <= now) {
            std::error_code ec;
            fs::remove_all(config.publishFolder / e.token, ec);
            // An entry is dropped only once its folder is gone; after a failed removal it stays
            // listed for a later sweep.
            if (!ec) continue;
        }
        kept.push_back(e);
        if (!next || e.expires < *next) next = e.expires;
    }
    writeManifest(config.manifest, kept);
    return next;
}

// The delay is taken when the timer is armed on the main loop, not when the post was made: a busy
// main loop would otherwise push the removal past the expiry by however long it took.
void scheduleSweep(int64_t at) {
    RunLoop::main().post([at] {
        // Times are cut to whole seconds, so the extra half second makes the timer fire past the
        // mark: at 100.0 for an expiry of 103 it waits 3.5 seconds, and the sweep then sees 103.
        double delay = static_cast<double>(at - epochSeconds(Clock::wallNow())) + 0.5;
        RunLoop::main().after(delay < 0 ? 0 : delay, [] { LinkPublisher::sweep(); });
    });
}

}  // namespace

void LinkPublisher::configure(const LinkPublisherConfig& config) {
    std::lock_guard lock(gMutex);
    // A configuration lacking any of the three places switches publishing off.
    if (config.publishFolder.empty() || config.baseAddress.empty() || config.manifest.empty()) gConfig.reset();
    else gConfig = config;
}

bool LinkPublisher::isConfigured() {
    std::lock_guard lock(gMutex);
    return gConfig.has_value();
}

std::optional<PublishedLink> LinkPublisher::publish(const fs::path& file) {
    std::lock_guard lock(gMutex);
    if (!gConfig) return std::nullopt;
    const LinkPublisherConfig config = *gConfig;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || !fs::is_directory(config.publishFolder, ec)) return std::nullopt;
    auto token = randomToken();
    if (!token) return std::nullopt;
    fs::path folder = config.publishFolder / *token;
    if (!fs::create_directory(folder, ec) || ec) return std::nullopt;
    // Set explicitly because the mode given at creation is narrowed by the process's umask.
    fs::permissions(folder, fs::perms(0755), ec);
    fs::path target = folder / file.filename();
    // A hard link shares the data with the original, so it costs no copying, and later writes in
    // place show through it.
    if (::link(file.c_str(), target.c_str()) != 0) {
        // Another file system: a copy of the data as it is now.
        if (copyFileExclusive(file, target)) {
            fs::remove_all(folder, ec);
            return std::nullopt;
        }
    }
    auto expires = Clock::wallNow() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                          std::chrono::duration<double>(config.lifetimeSeconds));
    auto entries = readManifest(config.manifest);
    entries.push_back({*token, epochSeconds(expires)});
    // Without a manifest entry no sweep would ever find the folder, so it is removed and no link
    // is given out.
    if (!writeManifest(config.manifest, entries)) {
        fs::remove_all(folder, ec);
        return std::nullopt;
    }
    scheduleSweep(epochSeconds(expires));
    std::string base = config.baseAddress;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return PublishedLink{base + "/" + *token + "/" + percentEscapeUnreserved(file.filename().string()), expires};
}

void LinkPublisher::sweep() {
    std::lock_guard lock(gMutex);
    if (!gConfig) return;
    // With no entries left no timer is armed; the next publish() starts the chain again.
    if (auto next = sweepLocked(*gConfig)) scheduleSweep(*next);
}

}  // namespace tw::platform
