/*
 * Opens, lists, creates, copies, moves and removes files by path, and on a confined door keeps the
 * lookup beneath one folder. A path is first made relative to that folder by its text alone; the
 * real limit is applied when resolve opens it, through openat2 or, where that is not available, a
 * walk by hand. Calls that make, remove or rename a name open its parent folder this way and then
 * act on the single name inside it, so a link in last place is not followed. A path outside is
 * reported as EXDEV. A door made for a path outside Documents has no such limit.
 */
#include "platform/DocumentsDoor.h"

#include "platform/Sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <deque>
#include <optional>
#include <string>

namespace tw::platform {

namespace fs = std::filesystem;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// EXDEV is what both openat2 and walkBeneath give for a path that leaves the folder. A rename
// between two file systems gives the same code, so this test only has its meaning for errors from
// opening.
bool leadsOutError(const std::error_code& ec) {
    return ec == std::errc::cross_device_link;
}

namespace {

std::atomic<bool> gForceWalk{false};

// A folder's real place (its path with every link resolved) as the kernel names the folder now:
// one open and one readlink instead of a lookup of every component of its path.
std::optional<fs::path> realPlaceOf(const fs::path& folder) {
    if (const UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)); fd) {
        char place[PATH_MAX];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd.get())).c_str(), place, sizeof place);
        // readlink adds no terminator and cuts silently, so a result that fills the buffer is
        // taken as cut off and dropped.
        const std::string text = n > 0 && static_cast<size_t>(n) < sizeof place ? std::string(place, n) : "";
        const std::string gone = " (deleted)";  // the kernel's mark of a folder removed meanwhile
        const bool removed = text.size() >= gone.size() && text.ends_with(gone);
        if (!text.empty() && text.front() == '/' && !removed) return fs::path(text);
    }
    // No /proc, or no folder there (yet): resolved as far as it exists.
    std::error_code ec;
    fs::path real = fs::weakly_canonical(folder, ec);
    if (ec) return std::nullopt;
    return real;
}

constexpr int kMaxLinks = 40;  // as the kernel counts them

std::error_code errnoCode(int e = errno) { return {e, std::generic_category()}; }

UniqueFd openRoot(const fs::path& root, std::error_code& ec) {
    UniqueFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) ec = errnoCode();
    return fd;
}

std::deque<std::string> componentsOf(const fs::path& path) {
    std::deque<std::string> parts;
    for (const auto& part : path) {
        const std::string s = part.string();
        if (!s.empty() && s != "/" && s != ".") parts.push_back(s);
    }
    return parts;
}

// RESOLVE_BENEATH by hand: every folder on the way is a handle opened with O_NOFOLLOW from the
// one before, ".." pops back to a handle already held, and a link's text is spliced into the
// walk, so nothing ever resolves above the first handle. Absolute link targets are refused as
// openat2 refuses them.
UniqueFd walkBeneath(int rootFd, const fs::path& relative, int flags, mode_t mode, std::error_code& ec) {
    // The bottom entry is a duplicate of rootFd, so closing the stack leaves the caller's handle
    // open. The top is the folder in which the next name is looked up.
    std::vector<UniqueFd> stack;
    stack.emplace_back(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (!stack.back()) {
        ec = errnoCode();
        return {};
    }
    std::deque<std::string> todo = componentsOf(relative);
    if (todo.empty()) {
        UniqueFd fd(::openat(stack.back().get(), ".", flags | O_CLOEXEC, mode));
        if (!fd) ec = errnoCode();
        return fd;
    }
    int links = 0;
    while (!todo.empty()) {
        const std::string name = todo.front();
        todo.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            // Only the starting folder is left, so going up would leave it. For example "a/../b"
            // pops a and goes on, while "a/../../b" ends here.
            if (stack.size() == 1) {
                ec = errnoCode(EXDEV);
                return {};
            }
            stack.pop_back();
            if (todo.empty()) {
                UniqueFd fd(::openat(stack.back().get(), ".", flags | O_CLOEXEC, mode));
                if (!fd) ec = errnoCode();
                return fd;
            }
            continue;
        }
        const int dir = stack.back().get();
        const bool last = todo.empty();
        // As in the kernel, O_CREAT with O_EXCL does not follow a link in last place; the openat
        // below then fails with EEXIST.
        const bool followLast = !(flags & O_NOFOLLOW) && !((flags & O_CREAT) && (flags & O_EXCL));
        struct stat st {};
        const bool exists = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && S_ISLNK(st.st_mode) && (!last || followLast)) {
            // 40 links are followed and the 41st is refused, which also ends links that point at
            // each other.
            if (++links > kMaxLinks) {
                ec = errnoCode(ELOOP);
                return {};
            }
            std::string target(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
            if (n < 0) {
                ec = errnoCode();
                return {};
            }
            target.resize(static_cast<std::size_t>(n));
            if (target.empty() || target.front() == '/') {
                ec = errnoCode(EXDEV);
                return {};
            }
            // The link itself is not pushed, so its target starts from the folder that holds it.
            // With "a/l/f" and l pointing to "../b", the steps left become "..", "b", "f": the
            // first pops a, and f is then opened in the b of the starting folder.
            auto parts = componentsOf(target);
            todo.insert(todo.begin(), parts.begin(), parts.end());
            if (todo.empty()) {
                UniqueFd fd(::openat(dir, ".", flags | O_CLOEXEC, mode));
                if (!fd) ec = errnoCode();
                return fd;
            }
            continue;
        }
        if (last) {
            // O_NOFOLLOW: a link swapped in since the look above is refused, never followed.
            UniqueFd fd(::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
            if (!fd) ec = errnoCode();
            return fd;
        }
        UniqueFd next(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            ec = errnoCode();
            return {};
        }
        stack.push_back(std::move(next));
    }
    ec = errnoCode(EINVAL);
    return {};
}

// Applies a door's limit. An unconfined door takes plain openat, where ".." and links go wherever
// they lead.
UniqueFd openBeneath(int rootFd, const fs::path& relative, int flags, mode_t mode, bool confined, std::error_code& ec) {
    if (!confined) {
        UniqueFd fd(::openat(rootFd, relative.empty() ? "." : relative.c_str(), flags | O_CLOEXEC, mode));
        if (!fd) ec = errnoCode();
        return fd;
    }
    if (!gForceWalk.load()) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
        how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
        how.resolve = RESOLVE_BENEATH;
        const char* text = relative.empty() ? "." : relative.c_str();
        for (int attempt = 0; attempt < 8; ++attempt) {
            const long fd = ::syscall(SYS_openat2, rootFd, text, &how, sizeof how);
            if (fd >= 0) return UniqueFd(static_cast<int>(fd));
            if (errno == EAGAIN) continue;  // a rename raced a ".."; the kernel asks to retry
            // ENOSYS is a kernel without openat2, EPERM often a system call filter that blocks it.
            // If EPERM was about the file itself, the walk meets it again and reports it. Eight
            // retries in a row also end in the walk.
            if (errno == ENOSYS || errno == EPERM) break;
            ec = errnoCode();
            return {};
        }
    }
    return walkBeneath(rootFd, relative, flags, mode, ec);
}

bool isNormalName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Works depth first, since a folder must be empty before it can go. A link is removed itself and
// its target left alone. The first error ends the removal, and what went before stays removed.
std::error_code removeTree(int parent, const std::string& name) {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errnoCode();
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name.c_str(), 0) == 0 ? std::error_code{} : errnoCode();
    UniqueFd dirFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dirFd) return errnoCode();
    std::vector<std::string> names;
    {
        // fdopendir takes over the descriptor it gets and closedir closes it, so it is given a
        // duplicate; dirFd is still needed for the children. The names are gathered first, so that
        // nothing is removed while readdir runs.
        DIR* d = ::fdopendir(::fcntl(dirFd.get(), F_DUPFD_CLOEXEC, 0));
        if (!d) return errnoCode();
        while (const dirent* e = ::readdir(d)) {
            const std::string child = e->d_name;
            if (child != "." && child != "..") names.push_back(child);
        }
        ::closedir(d);
    }
    for (const auto& child : names)
        if (auto ec = removeTree(dirFd.get(), child)) return ec;
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 ? std::error_code{} : errnoCode();
}

}  // namespace

void DocumentsDoor::forceWalkForTesting(bool on) { gForceWalk.store(on); }

DocumentsDoor::DocumentsDoor(const fs::path& root) {
    std::error_code ec;
    root_ = fs::absolute(root, ec).lexically_normal();
    // "/d/docs/" has an empty last part even after normalizing, and its parent_path is "/d/docs".
    // A root of "/" is kept as it is.
    if (root_.has_filename() == false && root_ != root_.root_path()) root_ = root_.parent_path();
}

DocumentsDoor DocumentsDoor::documents() { return DocumentsDoor(Sandbox::documents()); }

DocumentsDoor DocumentsDoor::containing(const fs::path& path) {
    DocumentsDoor documents = DocumentsDoor::documents();
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);  // an empty path (no place at all) fails here
    if (!ec && documents.relative(absolute)) return documents;
    DocumentsDoor plain(fs::path("/"));
    plain.confined_ = false;
    return plain;
}

// Compares text only. With the root "/d", "/d/a/f" gives "a/f", "/d" gives an empty path and
// "/x/f" gives nothing, but "/d/a/../../x" passes as "a/../../x" and is refused only when a
// confined door resolves it. A path that is already relative is returned unchanged.
std::optional<fs::path> DocumentsDoor::relative(const fs::path& path) const {
    if (path.empty()) return std::nullopt;
    if (path.is_relative()) return path;
    auto below = [&path](const fs::path& base) -> std::optional<fs::path> {
        fs::path rel = path.lexically_relative(base);
        if (rel.empty() || *rel.begin() == "..") return std::nullopt;
        if (rel == ".") return fs::path();
        return rel;
    };
    if (auto rel = below(root_)) return rel;
    // Only a path given through the folder's real place needs that place worked out.
    const auto real = realPlaceOf(root_);
    if (!real || *real == root_) return std::nullopt;
    return below(*real);
}

// Without a held handle the folder is opened anew on each call, so the door follows whatever is at
// root_ at that moment. ec is cleared first, so that a success leaves no error of an earlier call
// in it.
UniqueFd DocumentsDoor::resolve(const fs::path& rel, int flags, mode_t mode, std::error_code& ec) const {
    ec.clear();
    if (held_) return openBeneath(held_->get(), rel, flags, mode, confined_, ec);
    UniqueFd root = openRoot(root_, ec);
    if (!root) return {};
    return openBeneath(root.get(), rel, flags, mode, confined_, ec);
}

// Narrows the door to a folder inside it. Copies of the result share the held handle, so they stay
// on that folder even if it is renamed. On failure the returned door still covers the old, wider
// folder, so ec must be checked before using it.
DocumentsDoor DocumentsDoor::folder(const fs::path& path, std::error_code& ec) const {
    DocumentsDoor inner = *this;
    const auto rel = relative(path);
    if (!rel) {
        ec = errnoCode(EXDEV);
        return inner;
    }
    UniqueFd fd = resolve(*rel, O_PATH | O_DIRECTORY, 0, ec);
    if (!fd) return inner;
    inner.root_ = (root_ / *rel).lexically_normal();
    inner.held_ = std::make_shared<const UniqueFd>(std::move(fd));
    return inner;
}

UniqueFd DocumentsDoor::open(const fs::path& path, int flags, mode_t mode, std::error_code& ec) const {
    const auto rel = relative(path);
    if (!rel) {
        ec = errnoCode(EXDEV);
        return {};
    }
    return resolve(*rel, flags, mode, ec);
}

UniqueFd DocumentsDoor::openPlainFile(const fs::path& path, int flags, mode_t mode, std::error_code& ec) const {
    // O_NONBLOCK: a named pipe opens (or, for writing with no reader, fails) at once instead of
    // waiting for its other end; O_TRUNC waits until the file is known to be a plain one.
    UniqueFd fd = open(path, (flags & ~O_TRUNC) | O_NONBLOCK, mode, ec);
    if (!fd) {
        if (ec == std::errc::no_such_device_or_address) ec = errnoCode(EINVAL);  // a pipe with no reader
        return fd;
    }
    // The check is made on the open handle, not on the path, so it is about the very file that is
    // returned. Opening a folder with O_RDONLY succeeds and is caught only here.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        ec = errnoCode();
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        ec = errnoCode(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return {};
    }
    if ((flags & O_TRUNC) && ::ftruncate(fd.get(), 0) != 0) {
        ec = errnoCode();
        return {};
    }
    // Only the opening needed O_NONBLOCK. Reading the flags back first keeps others, such as
    // O_APPEND.
    const int now = ::fcntl(fd.get(), F_GETFL);
    if (now < 0 || ::fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK) != 0) {
        ec = errnoCode();
        return {};
    }
    return fd;
}

UniqueFd DocumentsDoor::openForReading(const fs::path& path, std::error_code& ec) const {
    return openPlainFile(path, O_RDONLY, 0, ec);
}

UniqueFd DocumentsDoor::openForWriting(const fs::path& path, int flags, mode_t mode, std::error_code& ec) const {
    return openPlainFile(path, flags, mode, ec);
}

UniqueFd openPlainFileForReading(const fs::path& path, std::error_code& ec) {
    ec.clear();
    // A relative path is taken from the working folder, never from the door's folder.
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return {};
    return DocumentsDoor::containing(absolute).openForReading(absolute, ec);
}

// Without replace, O_EXCL fails with EEXIST on whatever has the name, even a link that leads
// nowhere. With replace, an existing file is emptied and keeps its mode.
UniqueFd DocumentsDoor::create(const fs::path& path, bool replace, mode_t mode, std::error_code& ec) const {
    return open(path, O_WRONLY | O_CREAT | (replace ? O_TRUNC : O_EXCL), mode, ec);
}

// Splits a path into a handle on its parent folder and the last name, which is not looked up.
// "a/b/" is treated as "a/b": parent "a", name "b". For "b" alone the parent is the door's folder.
// The door's own folder has no name here and gives EINVAL, so it cannot be removed or renamed
// through its own door.
UniqueFd DocumentsDoor::openParent(const fs::path& path, std::string& name, std::error_code& ec) const {
    ec.clear();
    auto rel = relative(path);
    if (!rel) {
        ec = errnoCode(EXDEV);
        return {};
    }
    fs::path trimmed = *rel;
    if (!trimmed.empty() && !trimmed.has_filename()) trimmed = trimmed.parent_path();
    name = trimmed.filename().string();
    if (!isNormalName(name)) {
        ec = errnoCode(name == ".." ? EXDEV : EINVAL);
        return {};
    }
    return resolve(trimmed.parent_path(), O_PATH | O_DIRECTORY, 0, ec);
}

std::error_code DocumentsDoor::makeFolder(const fs::path& path, mode_t mode) const {
    std::error_code ec;
    std::string name;
    UniqueFd parent = openParent(path, name, ec);
    if (!parent) return ec;
    return ::mkdirat(parent.get(), name.c_str(), mode) == 0 ? std::error_code{} : errnoCode();
}

std::error_code DocumentsDoor::remove(const fs::path& path) const {
    std::error_code ec;
    std::string name;
    UniqueFd parent = openParent(path, name, ec);
    if (!parent) return ec;
    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errnoCode();
    // unlinkat needs AT_REMOVEDIR for a folder and refuses it for anything else. A folder that
    // still has entries fails.
    const int flag = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
    return ::unlinkat(parent.get(), name.c_str(), flag) == 0 ? std::error_code{} : errnoCode();
}

std::error_code DocumentsDoor::removeAll(const fs::path& path) const {
    std::error_code ec;
    std::string name;
    UniqueFd parent = openParent(path, name, ec);
    if (!parent) return ec;
    return removeTree(parent.get(), name);
}

std::error_code DocumentsDoor::rename(const fs::path& from, const fs::path& to, bool replace) const {
    std::error_code ec;
    std::string fromName, toName;
    UniqueFd fromParent = openParent(from, fromName, ec);
    if (!fromParent) return ec;
    UniqueFd toParent = openParent(to, toName, ec);
    if (!toParent) return ec;
    // RENAME_NOREPLACE makes the kernel check and rename in one step, so a file that appears at
    // the last moment gives EEXIST instead of being lost.
    const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
    if (::renameat2(fromParent.get(), fromName.c_str(), toParent.get(), toName.c_str(), flags) == 0) return {};
    return errnoCode();
}

std::error_code DocumentsDoor::copyFile(const fs::path& from, const fs::path& to) const {
    std::error_code ec;
    UniqueFd in = openForReading(from, ec);
    if (!in) return ec;
    return copyInto(in.get(), to);
}

std::error_code DocumentsDoor::copyFileIn(const fs::path& outsideSource, const fs::path& to, CopySync sync) const {
    std::error_code ec;
    UniqueFd in = openPlainFileForReading(outsideSource, ec);
    if (!in) return ec;
    return copyInto(in.get(), to, sync);
}

// Moves by renaming only, so it fails with EXDEV between file systems, and a file already at the
// target is replaced. lstat keeps a link from passing as the file it leads to.
std::error_code DocumentsDoor::moveFileIn(const fs::path& outsideSource, const fs::path& to) const {
    std::error_code ec;
    std::string name;
    UniqueFd parent = openParent(to, name, ec);
    if (!parent) return ec;
    struct stat st {};
    if (::lstat(outsideSource.c_str(), &st) != 0) return errnoCode();
    if (!S_ISREG(st.st_mode)) return errnoCode(EINVAL);
    return ::renameat(AT_FDCWD, outsideSource.c_str(), parent.get(), name.c_str()) == 0 ? std::error_code{}
                                                                                         : errnoCode();
}

std::error_code DocumentsDoor::makeFolders(const fs::path& path, mode_t mode) const {
    const auto rel = relative(path);
    if (!rel) return errnoCode(EXDEV);
    struct stat st {};
    // Most often it is there already: one resolve instead of one per folder on the way.
    if (!stat(path, st) && S_ISDIR(st.st_mode)) return {};
    fs::path made = root_;
    for (const auto& part : *rel) {
        if (part.empty() || part == ".") continue;
        made /= part;
        const auto ec = makeFolder(made, mode);
        // EEXIST is passed over even when a file or a link has the name; the next step or the last
        // stat then tells whether it leads to a folder.
        if (ec && ec != std::errc::file_exists) return ec;
    }
    if (auto ec = stat(path, st)) return ec;
    return S_ISDIR(st.st_mode) ? std::error_code{} : errnoCode(ENOTDIR);
}

std::error_code DocumentsDoor::copyInto(int from, const fs::path& to, CopySync sync) const {
    std::error_code ec;
    struct stat st {};
    if (::fstat(from, &st) != 0) return errnoCode();
    if (!S_ISREG(st.st_mode)) return errnoCode(EINVAL);
    // create refuses an existing target, so a file that was already there is neither overwritten
    // nor removed when the copy fails. The mask keeps the permission bits and drops set-user-ID
    // and the like.
    UniqueFd out = create(to, false, st.st_mode & 0777, ec);
    if (!out) return ec;
    ec = copyAndClose(from, out.release(), sync);
    if (ec) remove(to);
    return ec;
}

// Follows links as far as the door allows. O_PATH needs no read permission on the file and does
// not wait on a pipe.
std::error_code DocumentsDoor::stat(const fs::path& path, struct stat& info) const {
    std::error_code ec;
    UniqueFd fd = open(path, O_PATH, 0, ec);
    if (!fd) return ec;
    return ::fstat(fd.get(), &info) == 0 ? std::error_code{} : errnoCode();
}

std::error_code DocumentsDoor::lstat(const fs::path& path, struct stat& info) const {
    std::error_code ec;
    const auto rel = relative(path);
    if (!rel) return errnoCode(EXDEV);
    if (rel->empty()) return stat(path, info);
    std::string name;
    UniqueFd parent = openParent(path, name, ec);
    if (!parent) return ec;
    return ::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? std::error_code{} : errnoCode();
}

namespace {

std::optional<std::vector<DoorEntry>> entriesOf(int dirFd, std::error_code& ec) {
    DIR* d = ::fdopendir(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!d) {
        ec = errnoCode();
        return std::nullopt;
    }
    std::vector<DoorEntry> entries;
    while (const dirent* e = ::readdir(d)) {
        DoorEntry entry;
        entry.name = e->d_name;
        if (entry.name == "." || entry.name == "..") continue;
        if (::fstatat(dirFd, e->d_name, &entry.info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        entry.isLink = S_ISLNK(entry.info.st_mode);
        entry.isFolder = S_ISDIR(entry.info.st_mode);
        entries.push_back(std::move(entry));
    }
    ::closedir(d);
    return entries;
}

}  // namespace

// Called for entries that are links. The target is resolved from the door's folder, not from the
// link's, so a link may go up as long as it stays inside: "a/l" to "../b" is followed, while
// "../../b" sets leadsOut. A link to a missing name inside the door ends with both flags false.
// info still describes the link itself.
void DocumentsDoor::judgeLink(const fs::path& relative, DoorEntry& entry) const {
    std::error_code ec;
    UniqueFd target = resolve(relative, O_PATH, 0, ec);
    entry.leadsOut = leadsOutError(ec);
    struct stat st {};
    entry.isFolder = target && ::fstat(target.get(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::vector<DoorEntry>> DocumentsDoor::list(const fs::path& folder, std::error_code& ec) const {
    const auto rel = relative(folder);
    if (!rel) {
        ec = errnoCode(EXDEV);
        return std::nullopt;
    }
    UniqueFd dir = resolve(*rel, O_RDONLY | O_DIRECTORY, 0, ec);
    if (!dir) return std::nullopt;
    auto entries = entriesOf(dir.get(), ec);
    if (!entries) return std::nullopt;
    for (auto& entry : *entries)
        if (entry.isLink) judgeLink(*rel / entry.name, entry);
    return entries;
}

std::error_code DocumentsDoor::walk(const fs::path& folder, const Visitor& visit) const {
    const auto rel = relative(folder);
    if (!rel) return errnoCode(EXDEV);
    std::error_code ec;
    UniqueFd top = resolve(*rel, O_RDONLY | O_DIRECTORY, 0, ec);
    if (!top) return ec;
    // Children are opened from their parent's handle with O_NOFOLLOW, so a folder swapped for a
    // link while the walk runs is refused rather than entered.
    std::function<std::error_code(int, const fs::path&)> walkFolder = [&](int dirFd, const fs::path& below) {
        std::error_code listEc;
        auto entries = entriesOf(dirFd, listEc);
        if (!entries) return listEc;
        for (auto& entry : *entries) {
            if (entry.isLink) judgeLink(*rel / below / entry.name, entry);
            // A folder is visited before its contents, and returning false skips them. Links are
            // not entered even when isFolder is true, so a link to a folder above cannot make the
            // walk endless. If visit removes a folder and still returns true, the openat below
            // fails and ends the walk.
            const bool descend = visit(below / entry.name, entry);
            if (!descend || entry.isLink || !S_ISDIR(entry.info.st_mode)) continue;
            UniqueFd child(::openat(dirFd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) return errnoCode();
            if (auto childEc = walkFolder(child.get(), below / entry.name)) return childEc;
        }
        return std::error_code{};
    };
    return walkFolder(top.get(), fs::path());
}

bool DocumentsDoor::leadsOut(const fs::path& path) const {
    auto rel = relative(path);
    if (!rel) return true;
    // The text is checked as well because of parts that do not exist: "x/../../y" would stop at a
    // missing x with ENOENT and then be judged by the folder above it.
    const fs::path normal = rel->lexically_normal();
    if (!normal.empty() && *normal.begin() == "..") return true;
    // The deepest part that exists decides; a name still to be made cannot lead anywhere.
    fs::path part = *rel;
    for (;;) {
        std::error_code ec;
        UniqueFd fd = resolve(part, O_PATH, 0, ec);
        if (fd) return false;
        if (leadsOutError(ec)) return true;
        // With only "a" existing, "a/b/c" is tried as "a/b/c", "a/b" and "a", which opens, so the
        // answer is false. Errors other than EXDEV and ENOENT, such as a denied permission, also
        // give false.
        if (ec != std::errc::no_such_file_or_directory || part.empty()) return false;
        part = part.has_parent_path() ? part.parent_path() : fs::path();
    }
}

}  // namespace tw::platform
