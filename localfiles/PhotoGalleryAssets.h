#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/PhotoLibrary.h"
#include "protocols/DirItemInfo.h"

namespace tw {

// The photo library's shipped note, listed among the albums.
inline constexpr const char* kPhotoLibraryHelpName = "About-Photo-Library.rtf";
inline constexpr int kPhotoPictureType = 1, kPhotoVideoType = 5;

// What a photo-library entry's extraData holds: the album, or the asset and the form the row
// stands for. The entry keeps them alive, so an action never goes back to a row number.
struct PhotoEntrySource {
    platform::PhotoAlbumPtr album;
    platform::PhotoAssetPtr asset;
    platform::AssetRepresentationPtr representation;
};
const PhotoEntrySource* photoSourceOf(const DirItemInfo& entry);

// The last "key=" part of an address's query; none when the query has no such part.
std::optional<std::string> addressPart(const std::string& url, const std::string& key);
// The file name of an asset form from its "assets-library://...?id=..&ext=.." address.
std::string assetFileName(const std::string& url);

DirItemPtr makeAlbumEntry(const platform::PhotoAlbumPtr& album);
DirItemPtr makeHelpEntry();
// One entry per form the asset has, in its order.
DirItemList makeAssetEntries(const platform::PhotoAssetPtr& asset);
bool isHelpEntry(const DirItemInfo& entry);

// Copies one form into a fresh folder of the temporary folder under the name's last component.
// The folder always, and with tempFile the file before it, go into the clean-up list (posted to
// the main loop). A short read or a failed write removes the partial file and fails. progress,
// when set, gets offset / size after each slice and 1.0 at the end (on the calling thread).
struct AssetExport {
    std::string path;   // empty on failure
    std::string error;  // why, for the user
    bool ok() const { return !path.empty(); }
};
using ExportProgress = std::function<void(float)>;
AssetExport getAssetPathByAsset(const platform::AssetRepresentation& representation, const std::string& name,
                                bool tempFile, const ExportProgress& progress = {});

// The transfer queue's export of an address: off the main thread; the reply {"url", "path"} or
// {"url", "error"} is handed to done on the main loop. With no representation given, the form
// the address's "ext=" names, else the default one.
using AssetReply = std::function<void(const std::map<std::string, std::string>&)>;
void getSelectedAsset(const std::string& url, const std::string& representation, const std::string& name,
                      AssetReply done);

}  // namespace tw
