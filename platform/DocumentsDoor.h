#pragma once

#include "platform/FileMoves.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tw::platform {

// A descriptor closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    int release();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// One entry of a folder as the door sees it.
struct DoorEntry {
    std::string name;
    struct stat info {};     // the entry itself, never followed
    bool isLink = false;
    bool leadsOut = false;   // a link whose target resolves outside the door's folder
    bool isFolder = false;   // a folder itself, or a link to one that stays inside
};

// Every open, create, delete, rename, listing and walk below one folder (Documents) goes
// through here and is resolved beneath it at the moment of use, component by component, so
// no link leads out whoever made or moved it: openat2 with RESOLVE_BENEATH, and where the
// kernel refuses that call, a walk of O_NOFOLLOW opens from a handle of the folder that
// follows a link only while it stays beneath. Paths are absolute paths below the folder or
// relative to it; one that leads out fails with EXDEV (see leadsOutError).
class DocumentsDoor {
public:
    explicit DocumentsDoor(const std::filesystem::path& root);
    static DocumentsDoor documents();  // the sandbox's Documents
    // The Documents door for a path below Documents; elsewhere an unconfined one (the file
    // system as it is), for the folders the application owns outside Documents.
    static DocumentsDoor containing(const std::filesystem::path& path);

    const std::filesystem::path& root() const { return root_; }

    // A door for one folder below this one, reached beneath now and held open: the steps on
    // that folder's files (a remove, a copy, a rename) start from its handle instead of each
    // resolving the whole path again. Names given to it are relative to that folder.
    DocumentsDoor folder(const std::filesystem::path& path, std::error_code& ec) const;

    // open(2) flags and mode; links inside are followed, O_NOFOLLOW refuses one at the end.
    UniqueFd open(const std::filesystem::path& path, int flags, mode_t mode, std::error_code& ec) const;
    // A plain file to read, its descriptor blocking as usual. Whatever else stands at the name (a
    // named pipe, a device, a socket) is refused at once with EINVAL, a folder with EISDIR: it is
    // opened without waiting for a writer and never read.
    UniqueFd openForReading(const std::filesystem::path& path, std::error_code& ec) const;
    // A plain file to write, by open(2) flags and mode (O_WRONLY or O_RDWR, O_CREAT, O_APPEND,
    // O_TRUNC...), its descriptor blocking as usual. The open never waits either: a named pipe,
    // a device or a socket at the name is refused at once with EINVAL (nothing written to it, the
    // pipe left as it is), a folder with EISDIR, and O_TRUNC cuts a plain file only.
    UniqueFd openForWriting(const std::filesystem::path& path, int flags, mode_t mode, std::error_code& ec) const;
    // A new file that must not exist yet, or (replace) one truncated in place.
    UniqueFd create(const std::filesystem::path& path, bool replace, mode_t mode, std::error_code& ec) const;

    std::error_code makeFolder(const std::filesystem::path& path, mode_t mode = 0755) const;
    // A file, a link (never its target) or an empty folder.
    std::error_code remove(const std::filesystem::path& path) const;
    // A whole tree; a link inside it is removed as a link, never entered.
    std::error_code removeAll(const std::filesystem::path& path) const;
    // Both ends stay beneath; an existing target fails with EEXIST unless `replace`.
    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to,
                           bool replace = false) const;
    // Copies a regular file's bytes into a new file (EEXIST when it exists); a failed copy
    // leaves nothing at the target.
    std::error_code copyFile(const std::filesystem::path& from, const std::filesystem::path& to) const;
    // The same from a file the application keeps outside (its temporary folder).
    std::error_code copyFileIn(const std::filesystem::path& outsideSource, const std::filesystem::path& to,
                               CopySync sync = CopySync::synced) const;
    // Moves such a file to `to` in one step, replacing what is there; only a regular file, never
    // through a link. EXDEV when the two lie on different file systems, as for a target leading
    // out; nothing is moved on any failure.
    std::error_code moveFileIn(const std::filesystem::path& outsideSource, const std::filesystem::path& to) const;
    // A folder and the folders above it that are missing.
    std::error_code makeFolders(const std::filesystem::path& path, mode_t mode = 0755) const;

    std::error_code stat(const std::filesystem::path& path, struct stat& info) const;
    std::error_code lstat(const std::filesystem::path& path, struct stat& info) const;

    // The entries of a folder (reached beneath), without "." and "..".
    std::optional<std::vector<DoorEntry>> list(const std::filesystem::path& folder, std::error_code& ec) const;
    // Every entry below a folder, depth first, parents before children. `visit` gets the
    // path relative to the folder; it returns false to skip a folder's contents. Only real
    // folders are entered: a link is reported, never gone through.
    using Visitor = std::function<bool(const std::filesystem::path& relative, const DoorEntry& entry)>;
    std::error_code walk(const std::filesystem::path& folder, const Visitor& visit) const;

    // Does the path, resolved now, lead outside (through a link, "..", or not being below
    // the folder at all)? A path that does not exist yet is judged by the part that does.
    bool leadsOut(const std::filesystem::path& path) const;

    // Tests: resolve by the O_NOFOLLOW walk even where openat2 works.
    static void forceWalkForTesting(bool on);

private:
    std::optional<std::filesystem::path> relative(const std::filesystem::path& path) const;
    UniqueFd resolve(const std::filesystem::path& relative, int flags, mode_t mode, std::error_code& ec) const;
    UniqueFd openParent(const std::filesystem::path& path, std::string& name, std::error_code& ec) const;
    UniqueFd openPlainFile(const std::filesystem::path& path, int flags, mode_t mode, std::error_code& ec) const;
    std::error_code copyInto(int from, const std::filesystem::path& to, CopySync sync = CopySync::synced) const;
    // Where a link below the folder (relative to it) leads, resolved now, into the entry.
    void judgeLink(const std::filesystem::path& relative, DoorEntry& entry) const;

    std::filesystem::path root_;
    std::shared_ptr<const UniqueFd> held_;  // the folder's handle, when opened by folder()
    bool confined_ = true;
};

// Every reader of a person's file opens it here: a plain file to read as the door's
// openForReading gives it, through the Documents door below Documents and as it is elsewhere.
UniqueFd openPlainFileForReading(const std::filesystem::path& path, std::error_code& ec);

// The error a door gives for a path that leads out.
bool leadsOutError(const std::error_code& ec);

}  // namespace tw::platform
