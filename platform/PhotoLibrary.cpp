/*
 * Presents a plain folder as a photo library: each sub-folder is an album, and the files sharing a
 * stem in it form one asset. Nothing is indexed or stored; every call lists the folders again, and
 * an asset's identifier is computed from album and stem, so looking up an address means
 * recomputing identifiers until one matches. Grouping goes through stemsOf for reading, counting
 * and choosing new names alike. The root and the denied flag are process-wide and sit behind one
 * mutex. Writes create a new file exclusively, fill it, remove it on failure and report through
 * the main loop.
 */
#include "platform/PhotoLibrary.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <libexif/exif-data.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DocumentsDoor.h"
#include "platform/FileIO.h"
#include "platform/FileMoves.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/graphics/ImageCodec.h"

namespace tw::platform {

namespace fs = std::filesystem;

namespace {

// The extension is kept in lower case without its dot, the form kindOf compares against.
struct Kind {
    const char* ext;
    const char* uti;
    bool video;
};
// The fixed order of representations: the first one an asset has is its default.
constexpr Kind kKinds[] = {
    {"jpg", "public.jpeg", false},          {"jpeg", "public.jpeg", false},
    {"png", "public.png", false},           {"gif", "com.compuserve.gif", false},
    {"tif", "public.tiff", false},          {"tiff", "public.tiff", false},
    {"mov", "com.apple.quicktime-movie", true}, {"mp4", "public.mpeg-4", true},
    {"m4v", "com.apple.m4v-video", true},   {"3gp", "public.3gpp", true},
};

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 0x7F are where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Returns a pointer into kKinds, or null for a file that is no asset. Case is ignored, so "A.JPG"
// and "a.jpg" get the same entry.
const Kind* kindOf(const fs::path& file) {
    std::string ext = file.extension().string();
    // A name without an extension gives "" and a name ending in a dot gives ".", so anything
    // shorter than two characters has nothing after the dot.
    if (ext.size() < 2) return nullptr;
    ext = lower(ext.substr(1));
    for (const Kind& k : kKinds)
        if (ext == k.ext) return &k;
    return nullptr;
}
// The position in kKinds, from 0 for "jpg" to 9 for "3gp". The pointer must come from kindOf and
// not be null, since the subtraction has meaning only inside that array.
int rank(const Kind* k) { return static_cast<int>(k - kKinds); }

// Process-wide state shared by every PhotoLibrary and by its static methods. Take the mutex for
// both fields, as enumeration threads read them too.
struct Settings {
    std::mutex mutex;
    // Empty means the default folder under the home, which root() works out at each call.
    std::optional<fs::path> root;
    bool denied = false;
};
Settings& settings() {
    static Settings s;
    return s;
}
bool denied() {
    std::lock_guard lock(settings().mutex);
    return settings().denied;
}

// Keeps a path and not an open descriptor, so holding many assets costs no descriptors. The size
// is the one seen when the asset was made, while getBytes reads whatever the file holds now.
class FileRepresentation : public AssetRepresentation {
public:
    FileRepresentation(fs::path file, const Kind* kind, std::string id, int64_t size)
        : file_(std::move(file)), kind_(kind), id_(std::move(id)), size_(size) {}
    std::string UTI() const override { return kind_->uti; }
    std::string url() const override {
        // The extension must have at least one character after its dot or substr would throw;
        // files that passed kindOf meet this. "IMG_0001.jpg" gives "asset.JPG?id=<id>&ext=JPG".
        const std::string ext = upper(file_.extension().string().substr(1));
        return "assets-library://asset/asset." + ext + "?id=" + id_ + "&ext=" + ext;
    }
    int64_t size() const override { return size_; }
    int64_t getBytes(char* buffer, int64_t offset, int64_t length) const override {
        if (offset < 0 || length < 0) return -1;
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        int64_t done = 0;
        while (done < length) {
            // pread takes its own offset, and one call may deliver less than asked, hence the loop
            // that moves both the buffer and the file position on by done.
            const ssize_t n = ::pread(fd, buffer + done, static_cast<size_t>(length - done), offset + done);
            if (n < 0) {
                // A signal interrupted the read before any byte arrived, so the same range is
                // asked for again.
                if (errno == EINTR) continue;
                ::close(fd);
                // An error midway discards the count so far: the caller gets -1 even if part of
                // the buffer was filled.
                return -1;
            }
            // End of file: the result is then shorter than length, or 0 when offset was already at
            // or past the end.
            if (n == 0) break;
            done += n;
        }
        ::close(fd);
        return done;
    }
    std::optional<fs::path> backingFile() const override { return file_; }

private:
    fs::path file_;
    // Points into the static kKinds table, so it is not owned and outlives the object.
    const Kind* kind_;
    std::string id_;
    int64_t size_;
};

// A file whose time cannot be read gets the clock's epoch instead of an error, so makeAsset always
// has a date to set.
std::chrono::system_clock::time_point fileTime(const fs::path& file) {
    std::error_code ec;
    auto t = fs::last_write_time(file, ec);
    if (ec) return {};
    return std::chrono::file_clock::to_sys(t);
}

// EXIF "YYYY:MM:DD HH:MM:SS", a local time without a zone.
std::optional<std::chrono::system_clock::time_point> exifDate(const fs::path& file) {
    // The data is reference counted by libexif; past this point every path must reach the unref at
    // the end, so failures only leave result empty.
    ExifData* exif = exif_data_new_from_file(file.c_str());
    if (!exif) return std::nullopt;
    std::optional<std::chrono::system_clock::time_point> result;
    if (ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL)) {
        // The date text has 19 characters, as in "2013:07:04 10:20:30". The bytes need not end in
        // a NUL, so the size is checked and a bounded copy is scanned.
        if (entry->format == EXIF_FORMAT_ASCII && entry->data && entry->size >= 19) {
            std::string text(reinterpret_cast<const char*>(entry->data), 19);
            std::tm tm{};
            if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                            &tm.tm_min, &tm.tm_sec) == 6 &&
                tm.tm_year > 1900 && tm.tm_mon >= 1 && tm.tm_mon <= 12) {
                // struct tm counts years from 1900 and months from 0: 2013 and 7 become 113 and 6.
                tm.tm_year -= 1900;
                tm.tm_mon -= 1;
                // A negative value lets mktime work out whether summer time applied on that date,
                // which the EXIF text does not say.
                tm.tm_isdst = -1;
                const std::time_t t = std::mktime(&tm);
                if (t != -1) result = std::chrono::system_clock::from_time_t(t);
            }
        }
    }
    exif_data_unref(exif);
    return result;
}

// Null when the file cannot be read or decoded; the asset is still listed, only without a
// thumbnail.
UIImagePtr makeThumbnail(const fs::path& file) {
    const auto bytes = readWholeFile(file);
    if (!bytes) return nullptr;
    auto thumb = ImageCodec::thumbnail(*bytes, PhotoLibrary::kThumbnailSide);
    if (!thumb) return nullptr;
    return UIImage::make(thumb->width, thumb->height, std::move(thumb->pixels));
}

// Lists either the sub-folders or the regular files of a folder. The sort is needed because a
// directory is read in no defined order. A missing or unreadable folder gives an empty list, and
// an error midway ends the list with what was found so far.
std::vector<fs::path> sortedEntries(const fs::path& folder, bool folders) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate code per entry, so that one entry that cannot be examined does not end the
        // loop, which stops on ec.
        std::error_code tec;
        const bool isDir = it->is_directory(tec);
        if (isDir == folders && (folders || it->is_regular_file(tec))) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The album's files grouped by stem, each group in the fixed order.
std::map<std::string, std::vector<std::pair<fs::path, const Kind*>>> stemsOf(const fs::path& folder) {
    // The map orders stems by their bytes, and that is the order in which assets are later handed
    // out. A group is created only when a file is put in it, so no group is empty.
    std::map<std::string, std::vector<std::pair<fs::path, const Kind*>>> stems;
    for (const fs::path& file : sortedEntries(folder, false))
        if (const Kind* k = kindOf(file)) stems[file.stem().string()].emplace_back(file, k);
    // The sort is stable so that files of equal rank, such as "a.JPG" and "a.jpg", stay in path
    // order and the default representation does not vary between calls.
    for (auto& [stem, files] : stems)
        std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return rank(a.second) < rank(b.second); });
    return stems;
}

// files must not be empty and must be in the order stemsOf gives, because the first one decides
// the kind, date and thumbnail. With "a.jpg" and "a.mov" the picture ranks first, so the asset
// counts as a picture and the video is only a further representation.
PhotoAssetPtr makeAsset(const std::string& album, const std::string& stem,
                        const std::vector<std::pair<fs::path, const Kind*>>& files, bool withThumbnail) {
    auto asset = std::make_shared<PhotoAsset>();
    asset->album = album;
    asset->stem = stem;
    asset->identifier = PhotoLibrary::assetIdentifier(album, stem);
    asset->isVideo = files.front().second->video;
    for (const auto& [file, kind] : files) {
        std::error_code ec;
        // A file that vanished since the listing keeps its representation with size 0 and does not
        // fail the whole asset.
        const auto size = fs::file_size(file, ec);
        asset->representations.push_back(
            std::make_shared<FileRepresentation>(file, kind, asset->identifier, ec ? 0 : static_cast<int64_t>(size)));
    }
    const fs::path& main = files.front().first;
    asset->date = exifDate(main).value_or(fileTime(main));
    if (withThumbnail && !asset->isVideo) asset->thumbnail = makeThumbnail(main);
    return asset;
}

PhotoAlbumPtr makeAlbum(const fs::path& folder) {
    auto album = std::make_shared<PhotoAlbum>();
    album->name = folder.filename().string();
    album->folder = folder;
    // Counts stems and not files: "a.jpg" with "a.mov" is one asset, matching what enumerateAssets
    // hands out.
    album->numberOfAssets = static_cast<int64_t>(stemsOf(folder).size());
    album->isSavedPhotos = album->name == PhotoLibrary::kSavedPhotosAlbum;
    return album;
}

// The value of a key in the address's query, empty if absent. Nothing is percent-decoded, and when
// a key is repeated the last one wins, since the loop runs to the end.
std::string queryPart(const std::string& url, const std::string& key) {
    std::string value;
    const auto q = url.find('?');
    if (q == std::string::npos) return value;
    size_t start = q + 1;
    // After the last part start becomes size + 1, which ends the loop; the "<=" lets an empty last
    // part be looked at without substr going out of range.
    while (start <= url.size()) {
        size_t end = url.find('&', start);
        if (end == std::string::npos) end = url.size();
        const std::string part = url.substr(start, end - start);
        if (part.rfind(key + "=", 0) == 0) value = part.substr(key.size() + 1);
        start = end + 1;
    }
    return value;
}

// A fresh file in the saved-photos album, open for writing, made exclusively so two writers
// never share one.
struct NewSavedPhoto {
    fs::path path;
    UniqueFd fd;
};
std::optional<NewSavedPhoto> newSavedPhotosFile(const std::string& ext) {
    const fs::path album = PhotoLibrary::root() / PhotoLibrary::kSavedPhotosAlbum;
    std::error_code ec;
    fs::create_directories(album, ec);
    // Names are compared by stem and not by full name: a new "IMG_0001.png" beside an existing
    // "IMG_0001.jpg" would become a second form of that asset instead of a new one.
    const auto taken = stemsOf(album);
    for (int n = 1; n < 1000000; ++n) {
        char name[32];
        // Four digits is a minimum width: 7 gives "IMG_0007" and 10000 gives "IMG_10000".
        std::snprintf(name, sizeof name, "IMG_%04d", n);
        if (taken.count(name)) continue;
        const fs::path path = album / (std::string(name) + "." + ext);
        UniqueFd fd(Sandbox::createExclusive(path));
        // The listing may be out of date by now; a name that cannot be created is passed over and
        // the next number tried.
        if (!fd) continue;
        return NewSavedPhoto{path, std::move(fd)};
    }
    return std::nullopt;
}

// Builds the address that assetForURL will later resolve, so album and stem must be taken from the
// path just as they are when listing. The size is given as 0 because url() does not use it.
std::string urlOfFile(const fs::path& file) {
    const Kind* k = kindOf(file);
    if (!k) return {};
    const std::string id = PhotoLibrary::assetIdentifier(file.parent_path().filename().string(), file.stem().string());
    return FileRepresentation(file, k, id, 0).url();
}

// Posts the result instead of calling done directly, so a caller never gets its callback from
// inside the write call, even for an early refusal. An empty done is skipped.
void finish(const PhotoLibrary::WriteDone& done, const std::string& url, int error) {
    if (done) RunLoop::main().post([done, url, error] { done(url, error); });
}

}  // namespace

AssetRepresentationPtr PhotoAsset::defaultRepresentation() const {
    return representations.empty() ? nullptr : representations.front();
}

AssetRepresentationPtr PhotoAsset::representationForUTI(const std::string& uti) const {
    for (const auto& r : representations)
        if (r->UTI() == uti) return r;
    return nullptr;
}

AssetRepresentationPtr PhotoAsset::representationForExtension(const std::string& ext) const {
    // The extension is read back from the address because the base class has no other way to tell
    // it. "jpg" and "jpeg" are different here, though they share a UTI.
    for (const auto& r : representations)
        if (lower(queryPart(r->url(), "ext")) == lower(ext)) return r;
    return nullptr;
}

void PhotoLibrary::setRoot(std::optional<fs::path> root) {
    std::lock_guard lock(settings().mutex);
    settings().root = std::move(root);
}

fs::path PhotoLibrary::root() {
    // Returns a copy, so the lock is not held while the caller walks the folder and a later
    // setRoot does not change a path already in use.
    std::lock_guard lock(settings().mutex);
    return settings().root ? *settings().root : Sandbox::home() / "PhotoLibrary";
}

bool PhotoLibrary::available() {
    std::error_code ec;
    return fs::is_directory(root(), ec);
}

void PhotoLibrary::setAccessDenied(bool isDenied) {
    std::lock_guard lock(settings().mutex);
    settings().denied = isDenied;
}

PhotoLibrary::~PhotoLibrary() {
    // The flag must be set before the join, or the wait would last for all the remaining albums.
    // The thread uses this object, so it has to end first; for the same reason the object must not
    // be destroyed from its own callbacks.
    cancelled_ = true;
    if (enumeration_.joinable()) enumeration_.join();
}

void PhotoLibrary::enumerateGroups(std::function<void(const PhotoAlbumPtr&)> each, std::function<void(int)> failed) {
    // Stops and joins any earlier run before clearing the flag; cleared sooner, the old thread
    // could miss the request and carry on. Must not be called from each or failed, which run on
    // the thread being joined.
    cancelled_ = true;
    if (enumeration_.joinable()) enumeration_.join();
    cancelled_ = false;
    // Read once on the caller's thread, so the whole run stays with one folder even if setRoot is
    // called meanwhile.
    const fs::path folder = root();
    enumeration_ = std::thread([this, folder, each = std::move(each), failed = std::move(failed)] {
        std::error_code ec;
        if (denied() || !fs::is_directory(folder, ec)) {
            if (failed) failed(denied() ? kAccessDeniedError : kDataUnavailableError);
            return;
        }
        for (const fs::path& sub : sortedEntries(folder, true)) {
            if (cancelled_) return;
            if (each) each(makeAlbum(sub));
        }
        // The closing null means the list is complete, so a cancelled run ends without it.
        if (!cancelled_ && each) each(nullptr);
    });
}

int PhotoLibrary::enumerateAssets(const PhotoAlbum& album, const std::function<bool(const PhotoAssetPtr&)>& each,
                                  const std::atomic<bool>* cancelled) {
    if (denied()) return kAccessDeniedError;
    const auto stems = stemsOf(album.folder);
    // Copied into a vector because the workers pick their asset by number, which a map cannot
    // offer.
    const std::vector<std::pair<std::string, std::vector<std::pair<fs::path, const Kind*>>>> list(stems.begin(), stems.end());
    const std::size_t count = list.size();
    if (count == 0) return 0;
    // Thumbnails are the work: made on a few threads, handed to each in file-name order.
    std::vector<PhotoAssetPtr> made(count);
    // The condition variable below is used with this mutex as well; next and stop are atomic and
    // need no lock.
    std::mutex mutex;  // guards made and running
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    // hardware_concurrency may answer 0, so it is held between 1 and 8, and there are never more
    // threads than assets: 3 assets on 16 cores use 3.
    const unsigned workers = static_cast<unsigned>(
        std::min<std::size_t>(count, std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
    unsigned running = workers;
    auto stopped = [&] { return stop || (cancelled && *cancelled); };
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            // next++ gives each index to exactly one worker. The stop test comes first, so an
            // index is not claimed once work should end.
            for (std::size_t i; !stopped() && (i = next++) < count;) {
                PhotoAssetPtr asset = makeAsset(album.name, list[i].first, list[i].second, true);
                // Taken only after the asset is made; holding it during makeAsset would make the
                // workers run one at a time.
                std::lock_guard lock(mutex);
                made[i] = std::move(asset);
                ready.notify_all();
            }
            std::lock_guard lock(mutex);
            // Counted down under the mutex and announced, so the reader below wakes up even when
            // the workers quit without making the asset it waits for.
            --running;
            ready.notify_all();
        });
    for (std::size_t i = 0; i < count && !stopped(); ++i) {
        PhotoAssetPtr asset;
        {
            std::unique_lock lock(mutex);
            // Workers may finish out of order, so the reader waits for exactly number i. With
            // running at 0 nothing more will come, and a slot still empty then means the run was
            // cancelled.
            ready.wait(lock, [&] { return made[i] || running == 0; });
            // Moving it out empties the slot, so a thumbnail can be freed as soon as each lets go
            // of it.
            asset = std::move(made[i]);
        }
        if (!asset || !each(asset)) break;
    }
    // Set before the joins so that, after an early end, workers finish only the asset in hand.
    // They refer to locals of this function, so all must be joined before it returns.
    stop = true;
    for (auto& t : threads) t.join();
    // Stopping early is no error: a cancelled run returns 0 as well.
    return 0;
}

std::vector<PhotoAssetPtr> PhotoLibrary::allAssets() {
    std::vector<PhotoAssetPtr> out;
    if (denied()) return out;
    for (const fs::path& folder : sortedEntries(root(), true))
        for (const auto& [stem, files] : stemsOf(folder)) out.push_back(makeAsset(folder.filename().string(), stem, files, false));
    return out;
}

// Looks through every album and computes each asset's identifier until one equals the address's.
// An unknown address gives null with error 0, which tells it apart from refused access. The "ext="
// part plays no role here; the asset comes with all its representations.
PhotoAssetPtr PhotoLibrary::assetForURL(const std::string& url, int& error) {
    error = 0;
    if (denied()) {
        error = kAccessDeniedError;
        return nullptr;
    }
    if (url.rfind("assets-library://", 0) != 0) return nullptr;
    // assetIdentifier writes upper-case hex, so raising the case lets addresses in lower case
    // match.
    const std::string id = upper(queryPart(url, "id"));
    if (id.empty()) return nullptr;
    for (const fs::path& folder : sortedEntries(root(), true)) {
        const std::string album = folder.filename().string();
        for (const auto& [stem, files] : stemsOf(folder))
            if (assetIdentifier(album, stem) == id) return makeAsset(album, stem, files, false);
    }
    return nullptr;
}

void PhotoLibrary::writeImageDataToSavedPhotosAlbum(const std::string& bytes, WriteDone done) {
    if (denied()) return finish(done, {}, kAccessDeniedError);
    // Only the first bytes decide the type, since there is no file name to go by. Data matching
    // none of these is refused before a file is created.
    const char* ext = ImageCodec::looksLikeJPEG(bytes)                       ? "jpg"
                      : ImageCodec::looksLikePNG(bytes)                      ? "png"
                      : bytes.rfind("GIF8", 0) == 0                          ? "gif"
                      : bytes.rfind("II*", 0) == 0 || bytes.rfind("MM", 0) == 0 ? "tif"
                                                                              : nullptr;
    if (!ext) return finish(done, {}, kWriteFailedError);
    auto made = newSavedPhotosFile(ext);
    if (!made) return finish(done, {}, kWriteFailedError);
    const bool written = writeAll(made->fd.get(), bytes);
    // close is tested first so that it runs even after a failed write, and its own result counts
    // because some write errors surface only there. release() gives the descriptor up, so UniqueFd
    // does not close it a second time.
    if (::close(made->fd.release()) != 0 || !written) {
        ::unlink(made->path.c_str());
        return finish(done, {}, kWriteFailedError);
    }
    finish(done, urlOfFile(made->path), 0);
}

bool PhotoLibrary::videoAtPathIsCompatibleWithSavedPhotosAlbum(const fs::path& path) {
    const std::string ext = lower(path.extension().string());
    std::error_code ec;
    // Narrower than kKinds: an existing "3gp" file in an album is listed as a video, but one
    // cannot be written through here.
    return (ext == ".mov" || ext == ".mp4" || ext == ".m4v") && fs::is_regular_file(path, ec);
}

void PhotoLibrary::writeVideoAtPathToSavedPhotosAlbum(const fs::path& source, WriteDone done) {
    if (denied()) return finish(done, {}, kAccessDeniedError);
    if (!videoAtPathIsCompatibleWithSavedPhotosAlbum(source)) return finish(done, {}, kWriteFailedError);
    // Read as every reader of a person's file reads: a link leading out of Documents or a named
    // pipe is refused at once, never followed or waited on.
    std::error_code ec;
    const UniqueFd in = openPlainFileForReading(source, ec);
    if (!in) return finish(done, {}, kWriteFailedError);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return finish(done, {}, kWriteFailedError);
    // The compatibility check has already limited the extension to three known ones, so dropping
    // the dot cannot fail: ".MOV" becomes "mov".
    auto made = newSavedPhotosFile(lower(source.extension().string().substr(1)));
    if (!made) return finish(done, {}, kWriteFailedError);
    // The copy keeps the source's permission bits, as a copy of the file would.
    const bool kept = ::fchmod(made->fd.get(), st.st_mode & 0777) == 0;
    // A true result here means the copy failed. It stands before the test of kept so that the
    // released descriptor is handed on even when the mode could not be set.
    if (copyAndClose(in.get(), made->fd.release(), CopySync::synced) || !kept) {
        ::unlink(made->path.c_str());
        return finish(done, {}, kWriteFailedError);
    }
    finish(done, urlOfFile(made->path), 0);
}

std::string PhotoLibrary::assetIdentifier(const std::string& album, const std::string& stem) {
    // RFC 4122 version 5 in the URL namespace, over "<album>/<stem>".
    static const unsigned char kNamespace[16] = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                                 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    const std::string name = album + "/" + stem;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    EVP_DigestUpdate(ctx, kNamespace, sizeof kNamespace);
    EVP_DigestUpdate(ctx, name.data(), name.size());
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    // The high four bits become the version, 5: a byte 0xA7 turns into 0x57.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);
    // The top two bits become binary 10, the variant: a byte 0xC3 turns into 0x83.
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // SHA-1 gives 20 bytes and a UUID takes the first 16. The dashes before bytes 4, 6, 8 and 10
    // make groups of 8, 4, 4, 4 and 12 digits.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

}  // namespace tw::platform
