/*
 * Keeps a process-wide count of the local paths that are in use, and picks another name when a
 * wanted path is taken. A Hold adds one to the count for its path and takes it away when released
 * or destroyed. isHeld joins that count with the names kept in Documents and the sources of queued
 * uploads, and the unheld paths are found by asking it about one candidate after another. Paths
 * are compared by heldKey, so different spellings of one place meet.
 */
#include "_SharedCode/HeldLocalFiles.h"

#include <map>
#include <mutex>
#include <utility>

#include "_SharedCode/TransferQueueServices.h"
#include "platform/Sandbox.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

std::mutex holdsMutex;
std::map<std::string, int> holds;  // canonical path -> open holders; guarded by holdsMutex

// Resolves links in the part of the path that exists; if that fails, the absolute path is tidied
// as text instead.
std::string heldKey(const fs::path& path) {
    std::error_code ec;
    const fs::path out = fs::weakly_canonical(path, ec);
    return ec ? fs::absolute(path, ec).lexically_normal().string() : out.string();
}

}  // namespace

HeldLocalFiles::Hold::Hold(std::string path) : path_(heldKey(path)) {
    std::lock_guard lock(holdsMutex);
    ++holds[path_];
}

// The count stays as it is, since the hold only changes hands. The source is left empty, which
// release takes as holding nothing.
HeldLocalFiles::Hold::Hold(Hold&& other) noexcept : path_(std::exchange(other.path_, {})) {}

HeldLocalFiles::Hold& HeldLocalFiles::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

HeldLocalFiles::Hold::~Hold() { release(); }

void HeldLocalFiles::Hold::release() {
    if (path_.empty()) return;
    std::lock_guard lock(holdsMutex);
    // The entry goes with its last holder, because isHeld reads an empty map as no holds at all.
    if (auto it = holds.find(path_); it != holds.end() && --it->second <= 0) holds.erase(it);
    path_.clear();
}

bool HeldLocalFiles::isKeptName(const std::string& name) {
    for (const char* kept : {"Downloads", "Files", "Templates", "iTunes", "WebServer", "Inbox", "bookmarks.sql",
                             "bookmarks.sql-wal", "bookmarks.sql-shm", "bookmarks.sql-journal"})
        if (name == kept) return true;
    return false;
}

bool HeldLocalFiles::isKeptInDocuments(const fs::path& path) {
    // The name is compared first, so the file system is asked only for the few kept names.
    if (!isKeptName(path.filename().string())) return false;
    return heldKey(path.parent_path()) == heldKey(platform::Sandbox::documents());
}

bool HeldLocalFiles::isHeld(const fs::path& path) {
    if (isKeptInDocuments(path)) return true;
    bool anyHeld = false;
    {
        std::lock_guard lock(holdsMutex);
        anyHeld = !holds.empty();
    }
    // The queue is asked with holdsMutex released, and the keys are likewise worked out outside
    // the lock.
    const auto sources = transferQueueServices()->sourcesOfQueuedUploads();
    // Nothing to compare with: the path's real place (a lookup per component) is not needed.
    if (!anyHeld && sources.empty()) return false;
    const std::string file = heldKey(path);
    {
        std::lock_guard lock(holdsMutex);
        if (holds.count(file)) return true;
    }
    for (const auto& source : sources)
        if (heldKey(source) == file) return true;
    return false;
}

bool HeldLocalFiles::hasHold(const fs::path& path) {
    const std::string file = heldKey(path);
    std::lock_guard lock(holdsMutex);
    return holds.count(file) != 0;
}

namespace {

fs::path pathBeside(const fs::path& usual, bool folder) {
    if (!HeldLocalFiles::isHeld(usual)) return usual;
    const std::string stem = usual.stem().string(), extension = usual.extension().string();
    for (int n = 2;; ++n) {
        const fs::path candidate = usual.parent_path() / (stem + "-" + std::to_string(n) + extension);
        std::error_code ec;
        // The link itself is looked at, not its target, so a dangling link still counts as a taken
        // name.
        const auto status = fs::symlink_status(candidate, ec);
        const bool free = !fs::exists(status) || (folder && fs::is_directory(status));
        if (free && !HeldLocalFiles::isHeld(candidate)) return candidate;
    }
}

}  // namespace

fs::path HeldLocalFiles::unheldPath(const fs::path& usual) { return pathBeside(usual, false); }

fs::path HeldLocalFiles::unheldFolderPath(const fs::path& usual) { return pathBeside(usual, true); }

fs::path HeldLocalFiles::importInbox() { return platform::Sandbox::documents() / "Inbox"; }

fs::path HeldLocalFiles::outsideImportInbox(const fs::path& folder) {
    const fs::path inbox = importInbox().lexically_normal();
    const fs::path below = folder.lexically_normal().lexically_relative(inbox);
    // An empty or ".." start means the folder lies elsewhere. Whole components are compared, so a
    // subfolder named "..a" still counts as inside.
    if (below.empty() || *below.begin() == "..") return folder;
    // Inbox is a kept name and so counts as held: Documents/Inbox/a becomes Documents/Inbox-2/a.
    const fs::path beside = unheldFolderPath(inbox);
    return below == "." ? beside : beside / below;
}

}  // namespace tw
