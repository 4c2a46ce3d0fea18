#include "protocols/archives/TARWrapper.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "_SharedCode/HeldLocalFiles.h"
#include "platform/Log.h"
#include "platform/DocumentsDoor.h"
#include "platform/PathInside.h"
#include "platform/ui/UIApplication.h"
#include "protocols/archives/MemberFile.h"

namespace fs = std::filesystem;

namespace tw {

namespace {

enum class Packing { plain, gzip, bzip2, compress };

bool endsWithNoCase(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

std::optional<Packing> packingOf(const std::string& name) {
    auto any = [&](std::initializer_list<const char*> suffixes) {
        return std::any_of(suffixes.begin(), suffixes.end(), [&](const char* s) { return endsWithNoCase(name, s); });
    };
    if (any({".tar"})) return Packing::plain;
    if (any({".tar.gz", ".tgz"})) return Packing::gzip;
    if (any({".tar.bz2", ".tbz", ".tbz2", ".tb2"})) return Packing::bzip2;
    if (any({".tar.z", ".taz"})) return Packing::compress;
    return std::nullopt;
}

// A member path made relative (leading "/" dropped); nothing when it has a ".." part, empty for
// the output folder itself.
std::optional<fs::path> memberPath(const char* raw) {
    if (!raw) return std::nullopt;
    fs::path rel;
    std::string name(raw);
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") rel /= part;
        start = end + 1;
    }
    return rel;
}

// Whether a link at `rel` pointing at `target` stays inside the output folder.
// Judged on the text: the members the link passes through may not be in place yet.
bool linkStaysInside(const fs::path& rel, const char* target) {
    if (!target || !*target || target[0] == '/') return false;
    return platform::pathIsInsideLexically(".", rel.parent_path() / target, platform::FolderItself::Inside);
}

class Extractor {
public:
    // Member data is written through `door`; links are judged by a door of the output folder.
    Extractor(fs::path outputFolder, const platform::DocumentsDoor& door)
        : out_(std::move(outputFolder)), door_(door), outDoor_(out_) {}
    ~Extractor() {
        if (reader_) archive_read_free(reader_);
        if (writer_) archive_write_free(writer_);
    }

    // False on failure. Links it made that lead out are removed whatever happened: an archive
    // that breaks off after its links would otherwise leave them in place.
    bool extract(const std::string& path, Packing packing) {
        const bool ok = extractMembers(path, packing);
        return removeLinksLeadingOut() && ok;
    }

    int members() const { return members_; }
    int written() const { return written_; }
    const std::vector<std::string>& leftOut() const { return leftOut_; }
    const std::string& error() const { return error_; }

private:
    bool extractMembers(const std::string& path, Packing packing) {
        reader_ = archive_read_new();
        writer_ = archive_write_disk_new();
        if (!reader_ || !writer_) return fail("out of memory");
        archive_read_support_format_tar(reader_);
        switch (packing) {
            case Packing::plain: archive_read_support_filter_none(reader_); break;
            case Packing::gzip: archive_read_support_filter_gzip(reader_); break;
            case Packing::bzip2: archive_read_support_filter_bzip2(reader_); break;
            case Packing::compress: archive_read_support_filter_compress(reader_); break;
        }
        // Times only: no owners, no set-id bits (they need ARCHIVE_EXTRACT_PERM/OWNER).
        archive_write_disk_set_options(writer_, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                    ARCHIVE_EXTRACT_SECURE_NODOTDOT);
        std::error_code ec;
        source_ = platform::openPlainFileForReading(path, ec);
        if (!source_) return fail(("The archive could not be read: " + ec.message()).c_str());
        if (archive_read_open_fd(reader_, source_.get(), 64 * 1024) != ARCHIVE_OK)
            return fail(archive_error_string(reader_));

        for (;;) {
            if (platform::UIApplication::terminationRequested()) return fail("Stopped: the application is ending");
            archive_entry* entry = nullptr;
            int rc = archive_read_next_header(reader_, &entry);
            if (rc == ARCHIVE_EOF) return true;
            if (rc < ARCHIVE_WARN) return fail(archive_error_string(reader_));
            const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "(no name)";
            auto rel = memberPath(archive_entry_pathname(entry));
            if (rel && rel->empty()) continue;  // "./": the output folder itself
            ++members_;
            if (!rel) {
                leaveOut(name, "unsafe path");
                continue;
            }
            if (archive_entry_filetype(entry) == AE_IFREG && !archive_entry_hardlink(entry)) {
                if (!writeFile(entry, name, *rel)) return false;
                continue;
            }
            if (!prepare(entry, name, *rel)) continue;
            rc = archive_write_header(writer_, entry);
            if (rc == ARCHIVE_FATAL) return fail(archive_error_string(writer_));
            if (rc < ARCHIVE_WARN) {
                leaveOut(name, archive_error_string(writer_));
                continue;
            }
            if (archive_write_finish_entry(writer_) == ARCHIVE_FATAL) return fail(archive_error_string(writer_));
            if (archive_entry_filetype(entry) == AE_IFLNK || archive_entry_hardlink(entry))
                noteLinkMade(archive_entry_pathname(entry));
            ++written_;
        }
    }

    // Rewrites a folder's or a link's paths below the output folder; false when it is left out.
    bool prepare(archive_entry* entry, const std::string& name, const fs::path& rel) {
        auto type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        if (hardlink) {
            auto target = memberPath(hardlink);
            if (!target || target->empty()) return leaveOut(name, "hard link leaves the folder");
            // The target must be in place and inside: a link on its way would make the twin elsewhere.
            if (outDoor_.leadsOut((out_ / *target).parent_path())) return leaveOut(name, "hard link leaves the folder");
            archive_entry_copy_hardlink(entry, (out_ / *target).c_str());
            // Its data, if any, is the target's: nothing more is written through it.
            archive_entry_set_size(entry, 0);
        } else if (type == AE_IFLNK) {
            if (!linkStaysInside(rel, archive_entry_symlink(entry))) return leaveOut(name, "link leaves the folder");
        } else if (type != AE_IFDIR) {
            return leaveOut(name, "not a file, folder or link");
        }
        // A file an open editor or a queued upload holds is never replaced: a folder would remove
        // it, so that member is left out; a link takes the first free name beside it.
        fs::path at = out_ / rel;
        if (type == AE_IFDIR && HeldLocalFiles::isHeld(at)) return leaveOut(name, "a file in use has its name");
        if (type != AE_IFDIR) at = HeldLocalFiles::unheldPath(at);
        archive_entry_copy_pathname(entry, at.c_str());
        return true;
    }

    // A file member's data goes through the door to a hidden file beside its target, which takes
    // the member's name only when whole. False when the unpack cannot go on.
    bool writeFile(archive_entry* entry, const std::string& name, const fs::path& rel) {
        const fs::path target = out_ / rel;
        if (auto ec = makeMemberFolders(door_, out_, rel.parent_path()))
            return leaveOut(name, ec == std::errc::too_many_symbolic_link_levels ? "behind a link" : ec.message()), true;
        MemberFile file(door_, target, TARWrapper::kUnfinishedMemberPrefix);
        // Never set-id bits nor writable by others.
        if (!file.open(archive_entry_perm(entry) & 0755)) return leaveOut(name, std::strerror(errno)), true;
        const void* buf = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            int rc = archive_read_data_block(reader_, &buf, &size, &offset);
            if (rc == ARCHIVE_EOF) break;
            if (rc < ARCHIVE_WARN) return fail(archive_error_string(reader_));
            if (platform::UIApplication::terminationRequested()) return fail("Stopped: the application is ending");
            if (!file.writeAt(buf, size, offset)) return fail(("Could not write " + name + ": " + std::strerror(errno)).c_str());
        }
        if (!file.setSize(archive_entry_size(entry)))
            return fail(("Could not write " + name + ": " + std::strerror(errno)).c_str());
        if (!file.commit(archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : std::time(nullptr)))
            return leaveOut(name, std::strerror(errno)), true;
        ++written_;
        return true;
    }

    // A link member, or a hard link that turned out to be the twin of a link.
    void noteLinkMade(const fs::path& path) {
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(path, ec))) linksMade_.push_back(path);
    }

    // Every link the unpack made (a hard link to a link is a second link with the same text in
    // another folder) is judged where it stands: by its text, and followed for real now that
    // every member is in place ("up" -> "here/.." with "here" -> "."). All are judged before
    // any goes, so the answer does not hang on the member order; removing some can only leave
    // others dangling, which the next round judges again. Links that were there before are the
    // person's and stay. False when one that leads out could not be removed.
    bool removeLinksLeadingOut() {
        for (;;) {
            std::vector<fs::path> leadingOut, staying;
            for (const auto& link : linksMade_) {
                std::error_code text;
                const fs::path target = fs::read_symlink(link, text);
                if (text) continue;  // replaced by a later member
                if (!linkStaysInside(link.lexically_relative(out_), target.c_str()) || outDoor_.leadsOut(link))
                    leadingOut.push_back(link);
                else
                    staying.push_back(link);
            }
            linksMade_ = std::move(staying);
            if (leadingOut.empty()) return true;
            bool removed = false;
            for (const auto& link : leadingOut) {
                if (!door_.remove(link)) {
                    removed = true;
                    --written_;
                    leaveOut(link.lexically_relative(out_).string(), "link leaves the folder");
                } else {
                    platform::logLine("Could not remove " + link.string() + ": link leaves the folder");
                }
            }
            if (!removed) return false;
        }
    }

    // Logged at once, one line per member: the person is told how many.
    bool leaveOut(const std::string& name, const char* why) {
        leftOut_.push_back(name);
        platform::logLine("Left out of the unpack: " + name + ": " + (why && *why ? why : "could not be written"));
        return false;
    }
    bool leaveOut(const std::string& name, const std::string& why) { return leaveOut(name, why.c_str()); }
    bool fail(const char* text) {
        error_ = text && *text ? text : "extraction failed";
        return false;
    }

    fs::path out_;
    const platform::DocumentsDoor& door_;
    platform::DocumentsDoor outDoor_;
    archive* reader_ = nullptr;
    archive* writer_ = nullptr;
    std::vector<fs::path> linksMade_;
    int members_ = 0;
    int written_ = 0;
    std::vector<std::string> leftOut_;
    std::string error_;
    platform::UniqueFd source_;  // the archive, open while it is read
};

}  // namespace

bool TARWrapper::unTARFile(const std::string& path) { return unTAR(path, "").ok; }

bool TARWrapper::unTARFile(const std::string& path, const std::string& within) { return unTAR(path, within).ok; }

TARWrapper::Result TARWrapper::unTAR(const std::string& path, const std::string& within, const std::string& readFrom) {
    // Never a name the application keeps in Documents, nor a held file's: the free name beside it.
    fs::path output = HeldLocalFiles::unheldFolderPath(fs::path(path).replace_extension());
    const platform::DocumentsDoor door(within.empty() ? output : fs::path(within));
    // An output folder that is (or passes through) a link leading out of `within` is never written.
    auto outside = [&] { return !within.empty() && door.leadsOut(output); };
    if (outside()) {
        platform::logLine("Not extracted: " + output.string() + " leads outside " + within);
        return {};
    }
    std::error_code ec;
    fs::create_directories(output, ec);
    if (ec || !fs::is_directory(output, ec)) {
        platform::logLine("Not extracted: the folder " + output.string() + " could not be made");
        return {};
    }
    auto packing = packingOf(path);
    if (!packing) return {true, {}};
    if (outside()) return {};

    // The member paths are made absolute below the real folder: the symbolic-link check walks
    // every component, and a link in the folder's own path would otherwise refuse everything.
    fs::path real = fs::weakly_canonical(output, ec);
    Extractor extractor(ec ? output : real, door);
    const bool ok = extractor.extract(readFrom.empty() ? path : readFrom, *packing);
    if (!extractor.error().empty()) platform::logLine(extractor.error());
    if (!extractor.leftOut().empty())
        platform::logLine(std::to_string(extractor.leftOut().size()) + " of " + std::to_string(extractor.members()) +
                          " members left out of " + path);
    // An archive whose every member was refused unpacked nothing: that is no success.
    const bool nothing = extractor.members() > 0 && extractor.written() <= 0;
    return {ok && !nothing, extractor.leftOut()};
}

}  // namespace tw
