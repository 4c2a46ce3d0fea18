#include "protocols/archives/TARWrapper.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/Log.h"
#include "platform/PathInside.h"
#include "platform/ui/UIApplication.h"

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
    explicit Extractor(fs::path outputFolder) : out_(std::move(outputFolder)) {}
    ~Extractor() {
        if (reader_) archive_read_free(reader_);
        if (writer_) archive_write_free(writer_);
    }

    // Member count, or -1 on failure. Links that lead out are removed whatever happened: an
    // archive that breaks off after its links would otherwise leave them in place.
    int extract(const std::string& path, Packing packing) {
        int count = extractMembers(path, packing);
        return removeLinksLeadingOut() ? count : -1;
    }

    const std::string& lastError() const { return lastError_; }

private:
    int extractMembers(const std::string& path, Packing packing) {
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
        if (archive_read_open_filename(reader_, path.c_str(), 64 * 1024) != ARCHIVE_OK)
            return fail(archive_error_string(reader_));

        int count = 0;
        for (;;) {
            if (platform::UIApplication::terminationRequested()) return fail("Stopped: the application is ending");
            archive_entry* entry = nullptr;
            int rc = archive_read_next_header(reader_, &entry);
            if (rc == ARCHIVE_EOF) break;
            if (rc < ARCHIVE_WARN) return fail(archive_error_string(reader_));
            if (!prepare(entry)) continue;
            rc = archive_write_header(writer_, entry);
            if (rc == ARCHIVE_FATAL) return fail(archive_error_string(writer_));
            if (rc < ARCHIVE_WARN) {
                note(archive_error_string(writer_));
                continue;
            }
            if (archive_entry_size(entry) > 0 && !copyData()) return -1;
            if (archive_write_finish_entry(writer_) == ARCHIVE_FATAL) return fail(archive_error_string(writer_));
            ++count;
        }
        return count;
    }

    // Rewrites the member's paths below the output folder; false when it is to be skipped.
    bool prepare(archive_entry* entry) {
        const char* name = archive_entry_pathname(entry);
        auto rel = memberPath(name);
        if (!rel) return skip(name, "unsafe path");
        if (rel->empty()) return false;  // "./": the output folder itself
        auto type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        if (hardlink) {
            auto target = memberPath(hardlink);
            if (!target || target->empty()) return skip(name, "hard link leaves the folder");
            // The target must be in place and inside: a link on its way would make the twin elsewhere.
            if (!platform::pathIsInside(out_, (out_ / *target).parent_path(), platform::FolderItself::Inside))
                return skip(name, "hard link leaves the folder");
            archive_entry_copy_hardlink(entry, (out_ / *target).c_str());
        } else if (type == AE_IFLNK) {
            if (!linkStaysInside(*rel, archive_entry_symlink(entry))) return skip(name, "link leaves the folder");
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return skip(name, "not a file, folder or link");
        }
        archive_entry_copy_pathname(entry, (out_ / *rel).c_str());
        return true;
    }

    bool copyData() {
        const void* buf = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            int rc = archive_read_data_block(reader_, &buf, &size, &offset);
            if (rc == ARCHIVE_EOF) return true;
            if (rc < ARCHIVE_WARN) return fail(archive_error_string(reader_)), false;
            if (platform::UIApplication::terminationRequested()) return fail("Stopped: the application is ending"), false;
            if (archive_write_data_block(writer_, buf, size, offset) < ARCHIVE_WARN)
                return fail(archive_error_string(writer_)), false;
        }
    }

    // Every link of the tree, however it was made (a hard link to a link is a second link with the
    // same text in another folder), is judged where it stands: by its text, and followed for real
    // now that every member is in place ("up" -> "here/.." with "here" -> "."). All are judged
    // before any goes, so the answer does not hang on the listing order; removing some can only
    // leave others dangling, which the next round judges again.
    // False when one that leads out could not be removed.
    bool removeLinksLeadingOut() {
        for (;;) {
            std::vector<fs::path> leadingOut;
            std::error_code ec;
            for (fs::recursive_directory_iterator it(out_, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code kind;
                if (!it->is_symlink(kind)) continue;
                std::error_code text;
                const fs::path target = fs::read_symlink(it->path(), text);
                if (text || !linkStaysInside(it->path().lexically_relative(out_), target.c_str()) ||
                    !platform::pathIsInside(out_, it->path(), platform::FolderItself::Inside))
                    leadingOut.push_back(it->path());
            }
            if (leadingOut.empty()) return true;
            bool removed = false;
            for (const auto& link : leadingOut) {
                std::error_code rm;
                if (fs::remove(link, rm)) removed = true;
                note((rm ? "Could not remove " : "Removed ") + link.string() + ": link leaves the folder");
            }
            if (!removed) return false;
        }
    }

    bool skip(const char* name, const char* why) {
        note(std::string("Skipped ") + (name ? name : "(no name)") + ": " + why);
        return false;
    }
    void note(const char* text) { note(std::string(text ? text : "")); }
    void note(const std::string& text) {
        if (!text.empty()) lastError_ = text;
    }
    int fail(const char* text) {
        note(text ? text : "extraction failed");
        return -1;
    }

    fs::path out_;
    archive* reader_ = nullptr;
    archive* writer_ = nullptr;
    std::string lastError_;
};

}  // namespace

bool TARWrapper::unTARFile(const std::string& path) { return unTARFile(path, ""); }

bool TARWrapper::unTARFile(const std::string& path, const std::string& within) {
    fs::path output = fs::path(path).replace_extension();
    // An output folder that is (or passes through) a link leading out of `within` is never written.
    auto outside = [&] {
        return !within.empty() && !platform::pathIsInside(within, output, platform::FolderItself::Inside);
    };
    if (outside()) {
        platform::logLine("Not extracted: " + output.string() + " leads outside " + within);
        return false;
    }
    std::error_code ec;
    fs::create_directories(output, ec);
    auto packing = packingOf(path);
    if (!packing) return true;
    if (outside()) return false;

    // The member paths are made absolute below the real folder: the symbolic-link check walks
    // every component, and a link in the folder's own path would otherwise refuse everything.
    fs::path real = fs::weakly_canonical(output, ec);
    Extractor extractor(ec ? output : real);
    int count = extractor.extract(path, *packing);
    if (!extractor.lastError().empty()) platform::logLine(extractor.lastError());
    return count >= 0;
}

}  // namespace tw
