#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/UIImage.h"

namespace tw::platform {

// One stored form of an asset (a file of the asset's stem), named by its type identifier.
class AssetRepresentation {
public:
    virtual ~AssetRepresentation() = default;
    virtual std::string UTI() const = 0;
    // "assets-library://asset/asset.<EXT>?id=<ID>&ext=<EXT>"
    virtual std::string url() const = 0;
    virtual int64_t size() const = 0;
    // Copies up to length bytes from offset; the count copied (0 past the end), -1 on a read error.
    virtual int64_t getBytes(char* buffer, int64_t offset, int64_t length) const = 0;
    // The file holding the bytes, when there is one: a copy may then stay inside the kernel.
    virtual std::optional<std::filesystem::path> backingFile() const { return std::nullopt; }
};
using AssetRepresentationPtr = std::shared_ptr<const AssetRepresentation>;

// A picture or video: the files of one stem in one album.
struct PhotoAsset {
    std::string identifier;  // name-based UUID of album and stem, upper case
    std::string album;
    std::string stem;
    bool isVideo = false;
    std::chrono::system_clock::time_point date;  // EXIF DateTimeOriginal, else the file's time
    std::vector<AssetRepresentationPtr> representations;  // the default one first
    UIImagePtr thumbnail;  // pictures only; null for videos and unreadable pictures

    AssetRepresentationPtr defaultRepresentation() const;
    AssetRepresentationPtr representationForUTI(const std::string& uti) const;
    // By the address's "ext=" part, ignoring case.
    AssetRepresentationPtr representationForExtension(const std::string& ext) const;
};
using PhotoAssetPtr = std::shared_ptr<const PhotoAsset>;

// An album: a sub-folder of the library folder.
struct PhotoAlbum {
    std::string name;
    std::filesystem::path folder;
    int64_t numberOfAssets = 0;
    bool isSavedPhotos = false;
};
using PhotoAlbumPtr = std::shared_ptr<const PhotoAlbum>;

// The photo library: a folder whose sub-folders are albums. One of them, kSavedPhotosAlbum,
// takes the writes. Type is by extension; files of other types are not assets.
class PhotoLibrary {
public:
    static constexpr int kAccessDeniedError = -3312;
    static constexpr int kWriteFailedError = -3304;
    static constexpr int kDataUnavailableError = -3310;
    static constexpr const char* kSavedPhotosAlbum = "Saved Photos";
    static constexpr int kThumbnailSide = 88;

    // The library folder: set by the console's --photos, else <home>/PhotoLibrary.
    static void setRoot(std::optional<std::filesystem::path> root);
    static std::filesystem::path root();
    // There is a library to show (the folder exists).
    static bool available();
    // Every access fails with kAccessDeniedError while set (a user who refused access).
    static void setAccessDenied(bool denied);

    PhotoLibrary() = default;
    ~PhotoLibrary();  // stops a running album enumeration and waits for it
    PhotoLibrary(const PhotoLibrary&) = delete;
    PhotoLibrary& operator=(const PhotoLibrary&) = delete;

    // On the library's own thread: each album by name, then one call with none. A failure calls
    // failed with the error code instead. One enumeration at a time per library.
    void enumerateGroups(std::function<void(const PhotoAlbumPtr&)> each, std::function<void(int error)> failed);

    // The album's assets in file-name order on the caller's thread, thumbnails made; stops when
    // each answers false or cancelled becomes true. Returns 0 or an error code.
    static int enumerateAssets(const PhotoAlbum& album, const std::function<bool(const PhotoAssetPtr&)>& each,
                               const std::atomic<bool>* cancelled = nullptr);
    // Every album's assets, album by album and each in file-name order, without thumbnails:
    // what a picker lists. Empty while access is denied or when there is no library.
    static std::vector<PhotoAssetPtr> allAssets();
    // The asset an address names; none with error set (0 when the address names nothing).
    static PhotoAssetPtr assetForURL(const std::string& url, int& error);

    // Writes picture data as a new file of the saved-photos album (extension from its magic
    // bytes) or copies a video there; done(url, error) runs on the main loop.
    using WriteDone = std::function<void(const std::string& url, int error)>;
    static void writeImageDataToSavedPhotosAlbum(const std::string& bytes, WriteDone done);
    static void writeVideoAtPathToSavedPhotosAlbum(const std::filesystem::path& path, WriteDone done);
    static bool videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::filesystem::path& path);

    // The name-based UUID (version 5) an asset of that album and stem gets.
    static std::string assetIdentifier(const std::string& album, const std::string& stem);

private:
    std::thread enumeration_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace tw::platform
