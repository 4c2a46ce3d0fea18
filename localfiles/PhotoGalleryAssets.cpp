/*
 * Turns photo-library albums and assets into list rows and copies an asset's bytes out to a
 * temporary file. An asset gives a row per form, named from the form's address, and the row's
 * extraData keeps the objects a later export reads. The copy works in slices, inside the kernel
 * where the form has a backing file and through a buffer otherwise. The export by address finds
 * its asset on a work queue, runs the same copy there and hands the outcome to the main loop.
 */
#include "localfiles/PhotoGalleryAssets.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "_SharedCode/Globals.h"
#include "_SharedCode/KestrelWren.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/WorkQueue.h"

namespace tw {

namespace fs = std::filesystem;
using platform::AssetRepresentation;

namespace {

// The upper bound of one copy step, and so the spacing of progress reports: 1,200,000 bytes go as
// 512,000, 512,000 and 176,000 when no step falls short, reported as about 0.43, 0.85 and 1.0.
constexpr int64_t kSlice = 512'000;
constexpr int64_t kBufferSize = 512'100;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string removeAll(std::string text, const std::string& part) {
    std::string out;
    size_t start = 0;
    for (size_t at; (at = text.find(part, start)) != std::string::npos; start = at + part.size())
        out.append(text, start, at - start);
    out.append(text, start, std::string::npos);
    return out;
}

// Clean-up entries belong to the main thread; an export thread hands them over.
void enterForCleanup(std::vector<std::string> paths) {
    auto add = [paths = std::move(paths)] {
        tempFilesToCleanup.insert(tempFilesToCleanup.end(), paths.begin(), paths.end());
    };
    if (platform::RunLoop::isMainThread()) add();
    else platform::RunLoop::main().post(add);
}

fs::path tempRoot() { return globalTempPath.empty() ? platform::Sandbox::tmp() : fs::path(globalTempPath); }

// The name as one path component: an export never lands outside its folder.
std::string safeBaseName(const std::string& name) {
    // Keeps what follows the last slash, so "a/../b.jpg" becomes "b.jpg". Names with no usable
    // last component, such as "a/" or "..", become "unknown".
    std::string base = fs::path(name).filename().string();
    if (base.empty() || base == "." || base == "..") base = "unknown";
    return base;
}

// Compares the block with itself shifted by one byte: if the first byte is 0 and each byte equals
// the next, all are 0. An empty block answers false.
bool allZero(const char* data, int64_t length) {
    return length > 0 && data[0] == 0 && std::memcmp(data, data + 1, static_cast<size_t>(length - 1)) == 0;
}

bool writeAll(int fd, const char* data, int64_t length) {
    // write may take fewer bytes than asked, so the rest is offered again. An interrupted call is
    // repeated, and a result of 0 counts as failure instead of looping for ever.
    while (length > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(length));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= n;
    }
    return true;
}

}  // namespace

const PhotoEntrySource* photoSourceOf(const DirItemInfo& entry) {
    // The cast is unchecked: extraData must be empty or hold a PhotoEntrySource, as in the entries
    // built below.
    return static_cast<const PhotoEntrySource*>(entry.extraData.get());
}

// The last "key=" part of the address's query (a later part overrides an earlier one).
std::optional<std::string> addressPart(const std::string& url, const std::string& key) {
    std::optional<std::string> value;
    const size_t q = url.find('?');
    if (q == std::string::npos) return value;
    // The comparison starts at the beginning of a part, so "id" does not match "uuid=7". For
    // "?id=A&ext=JPG&id=B" the key "id" gives "B".
    const std::string query = url.substr(q + 1), lead = key + "=";
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        if (query.compare(start, lead.size(), lead) == 0) value = query.substr(start + lead.size(), end - start - lead.size());
        start = end + 1;
    }
    return value;
}

std::string assetFileName(const std::string& url) {
    std::string identifier = addressPart(url, "id").value_or("unknown");
    const std::string extension = addressPart(url, "ext").value_or("unknown");
    identifier = removeAll(identifier, "00000");
    // Long identifiers shrink to two groups of four, with the fifth character left out:
    // "12345678-90AB-CDEF-1234-567890ABCDEF" becomes "1234-6789".
    if (identifier.size() > 31) {
        const std::string bare = removeAll(identifier, "-");
        // Too short without its dashes to take characters 5 to 8: kept as it is.
        if (bare.size() >= 9) identifier = bare.substr(0, 4) + "-" + bare.substr(5, 4);
    }
    std::string prefix;
    if (myContains(".gif.png.jpg.jpeg.tif.tiff.svg.", extension)) prefix = "IMG_";
    else if (myContains(".mov.", extension)) prefix = "MOV_";
    std::string name = lower(prefix + identifier + "." + extension);
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

DirItemPtr makeAlbumEntry(const platform::PhotoAlbumPtr& album) {
    auto entry = std::make_shared<DirItemInfo>();
    entry->setName(album->name);
    entry->fileCount = static_cast<int32_t>(std::min<int64_t>(album->numberOfAssets, INT32_MAX));
    entry->isDirectory = true;
    entry->attrib = "dr--r--r--";
    entry->extraData = std::make_shared<PhotoEntrySource>(PhotoEntrySource{album, nullptr, nullptr});
    return entry;
}

DirItemPtr makeHelpEntry() {
    auto entry = std::make_shared<DirItemInfo>();
    entry->setName(kPhotoLibraryHelpName);
    entry->attrib = "-r--r--r--";
    return entry;
}

bool isHelpEntry(const DirItemInfo& entry) {
    // The name alone would not do: an album or a photo could carry it too, but their entries have
    // extraData.
    return !entry.isDirectory && !entry.extraData && entry.name().value_or("") == kPhotoLibraryHelpName;
}

DirItemList makeAssetEntries(const platform::PhotoAssetPtr& asset) {
    DirItemList out;
    for (const auto& representation : asset->representations) {
        auto entry = std::make_shared<DirItemInfo>();
        entry->setName(assetFileName(representation->url()));
        entry->date = asset->date;
        entry->attrib = "-r--r--r--";
        entry->extraData = std::make_shared<PhotoEntrySource>(PhotoEntrySource{nullptr, asset, representation});
        entry->assetRepresentation = representation->UTI();
        entry->thumbnail = asset->thumbnail ? asset->thumbnail : asset->isVideo ? imageVideo : nullptr;
        entry->size = std::to_string(representation->size());
        out.push_back(entry);
    }
    return out;
}

AssetExport getAssetPathByAsset(const AssetRepresentation& representation, const std::string& name, bool tempFile,
                                const ExportProgress& progress) {
    AssetExport result;
    const int64_t size = representation.size();
    std::string folderTemplate = (tempRoot() / "photo-XXXXXX").string();
    std::error_code ec;
    fs::create_directories(tempRoot(), ec);
    // mkdtemp replaces the X's in the string's own storage, so folderTemplate holds the real
    // folder name afterwards. A new folder per export lets two exports of the same name run side
    // by side.
    if (!::mkdtemp(folderTemplate.data())) {
        result.error = L("The temporary folder cannot be written.");
        return result;
    }
    const fs::path folder = folderTemplate;
    const fs::path path = folder / safeBaseName(name);
    // Listed before the file is opened, so the clean-up knows the folder even when a later step
    // fails. The file precedes the folder because a plain remove takes a folder only once it is
    // empty.
    enterForCleanup(tempFile ? std::vector<std::string>{path.string(), folder.string()}
                             : std::vector<std::string>{folder.string()});
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        result.error = L("The temporary folder cannot be written.");
        return result;
    }
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    // A form kept in a file is copied inside the kernel, slice by slice as the reads would be.
    int source = -1;
    if (auto file = representation.backingFile()) source = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    int64_t offset = 0;
    bool failed = false, sparse = false;
    do {
        const int64_t want = std::min(size - offset, kSlice);
        int64_t got = -2;  // not copied in the kernel
        if (source >= 0 && want > 0) {
            loff_t from = offset;
            // The null output offset makes the call write at fd's own position and advance it, so
            // a later fallback to buffered writes carries on at the right place.
            const ssize_t n = ::copy_file_range(source, &from, fd, nullptr, static_cast<size_t>(want), 0);
            if (n > 0) {
                got = n;
                sparse = false;
            } else if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                ::close(source);
                // got stays -2, so this same slice is now read through the buffer, as are those
                // after it.
                source = -1;
            } else {
                got = n < 0 ? -1 : 0;
            }
        }
        if (got == -2) {
            got = want > 0 ? representation.getBytes(buffer.get(), offset, want) : 0;
            if (got > 0 && got <= want) {
                // Runs of zeros become holes: a large video's empty stretches cost no disk.
                if (allZero(buffer.get(), got)) {
                    // Seeking leaves a range that reads back as zeros but does not lengthen the
                    // file; sparse remembers that the latest slice ended this way.
                    sparse = ::lseek(fd, got, SEEK_CUR) >= 0;
                    failed = !sparse;
                } else {
                    sparse = false;
                    failed = !writeAll(fd, buffer.get(), got);
                }
                if (failed) {
                    result.error = L("The exported file could not be written.");
                    break;
                }
            }
        }
        // A zero answer is an error only while bytes are still wanted: an empty form passes once
        // with want 0 and yields an empty file. A count above want is refused too.
        if (got < 0 || got > want || (got == 0 && want > 0)) {
            result.error = L("The photo library could not read the whole file.");
            failed = true;
            break;
        }
        offset += got;
        if (progress && size > 0) progress(static_cast<float>(static_cast<double>(offset) / static_cast<double>(size)));
    } while (offset < size);
    if (source >= 0) ::close(source);
    // A hole at the very end gets its length here; one followed by data got it from the next
    // write.
    if (!failed && sparse && ::ftruncate(fd, offset) != 0) {
        result.error = L("The exported file could not be written.");
        failed = true;
    }
    // Some write errors first show up at close, so the export counts as good only after it.
    if (::close(fd) != 0 && !failed) {
        result.error = L("The exported file could not be written.");
        failed = true;
    }
    if (failed) {
        fs::remove(path, ec);
        return result;
    }
    if (progress) progress(1.0f);
    result.path = path.string();
    return result;
}

void getSelectedAsset(const std::string& url, const std::string& representation, const std::string& name,
                      AssetReply done) {
    platform::WorkQueue::global().async([url, representation, name, done = std::move(done)] {
        auto reply = [&](std::map<std::string, std::string> answer) {
            answer["url"] = url;
            platform::RunLoop::main().post([done, answer] {
                if (done) done(answer);
            });
        };
        int code = 0;
        platform::PhotoAssetPtr asset = platform::PhotoLibrary::assetForURL(url, code);
        if (!asset) {
            platform::logLine("AssetError!");
            reply({{"error", code ? L("The photo library refused access (error ") + std::to_string(code) + ")."
                                  : L("The photo is no longer in the photo library.")}});
            return;
        }
        platform::AssetRepresentationPtr form;
        if (!representation.empty()) form = asset->representationForUTI(representation);
        if (!form) {
            // The form the address names: a PNG row beside a JPEG sends the PNG's bytes.
            if (auto ext = addressPart(url, "ext")) form = asset->representationForExtension(*ext);
        }
        if (!form) form = asset->defaultRepresentation();
        if (!form) {
            reply({{"error", L("The photo is no longer in the photo library.")}});
            return;
        }
        platform::logLine("GotAsset: " + form->UTI());
        // With tempFile false the file itself is not listed for clean-up, since done receives its
        // path and uses it after this task has ended.
        AssetExport exported = getAssetPathByAsset(*form, name, false);
        if (exported.ok()) reply({{"path", exported.path}});
        else reply({{"error", exported.error}});
    });
}

}  // namespace tw
