#include "protocols/sharing/WebServerTemplates.h"

#include "platform/DocumentsDoor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>


namespace tw {

namespace {

bool same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool readAll(int fd, std::string& out) {
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        out.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

const std::string& WebServerTemplates::text(const std::filesystem::path& file) { return current(file).text; }

bool WebServerTemplates::exists(const std::filesystem::path& file) { return current(file).exists; }

const WebServerTemplates::Entry& WebServerTemplates::current(const std::filesystem::path& file) {
    Entry& e = entries_[file.string()];
    // Through the door, as every reader below Documents: a template that is a link leading out
    // is not there, and only a plain file is read.
    struct stat st {};
    const bool found = !platform::DocumentsDoor::containing(file).stat(file, st);
    if (!found || !S_ISREG(st.st_mode)) {
        e = Entry{};
        e.exists = found;
        return e;
    }
    if (e.present && same(e.modified, st.st_mtim) && same(e.changed, st.st_ctim) && e.size == st.st_size &&
        e.inode == st.st_ino)
        return e;
    e = Entry{};
    e.exists = true;
    std::error_code ec;
    const platform::UniqueFd fd = platform::openPlainFileForReading(file, ec);
    if (!fd) return e;
    struct stat opened {};
    std::string text;
    if (::fstat(fd.get(), &opened) != 0 || !readAll(fd.get(), text)) return e;
    // What was read is recorded with the stat of the file it came from, so a change during the
    // read is seen at the next request.
    e.present = true;
    e.modified = opened.st_mtim;
    e.changed = opened.st_ctim;
    e.size = opened.st_size;
    e.inode = opened.st_ino;
    e.text = std::move(text);
    return e;
}

}  // namespace tw
