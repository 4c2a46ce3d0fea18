#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIImage.h"

namespace tw {

// A Cloud Files metadata item, as the local stores hand it over.
struct CloudMetadataItem {
    std::string name;
    std::optional<std::chrono::system_clock::time_point> contentChangeDate;
    std::optional<int64_t> size;
    std::string url;
    bool isDownloaded = true;
    bool isDownloading = false;  // a fetch of its data is under way
    double percentDownloaded = 0;
};

// One line of any file list: remote FTP/SFTP folders, the sharing server's folder pages and the
// device's own lists. Only the main thread changes an entry once it has been handed over.
class DirItemInfo {
public:
    using Date = std::chrono::system_clock::time_point;

    DirItemInfo() = default;
    // Cloud Files entry: name, date, size, address and download state from the item.
    explicit DirItemInfo(const CloudMetadataItem& item);

    // The name also decides fileType and fileSubType.
    void setName(const std::string& name);
    const std::optional<std::string>& name() const { return name_; }
    int32_t fileType() const { return fileType_; }
    int32_t fileSubType() const { return fileSubType_; }

    bool validDirectoryItem() const;
    void setupSizeDisplay();

    // Row icon, move-picker icon, merged folder picture, and the web page's icon file name.
    platform::UIImagePtr imageForFileType() const;
    platform::UIImagePtr imageForFileTypeForMove() const;
    static platform::UIImagePtr makeMergedFolder(const platform::UIImagePtr& picture);
    std::string imageNameForType() const;
    // The web page's icon file name of an entry of that name, without making the entry.
    static std::string imageNameForName(const std::string& name);
    // The name of the app-wide icon the row shows ("imageFolder", "imageTextHtml", ...).
    std::string iconGlobalName() const;

    // -1 ascending, 0 same, 1 descending; folders always come first.
    int compareByName(const DirItemInfo& other) const;
    int compareBySize(const DirItemInfo& other) const;
    int compareByDate(const DirItemInfo& other) const;
    int compareByNameDescending(const DirItemInfo& other) const;
    int compareBySizeDescending(const DirItemInfo& other) const;
    int compareByDateDescending(const DirItemInfo& other) const;

    std::optional<Date> date;
    std::string size;         // decimal bytes as the source gave it
    std::string sizeDisplay;  // made by setupSizeDisplay
    std::string attrib;       // ten characters, type letter first; empty when none
    std::string owner;
    std::string group;
    std::string linksTo;
    std::string extraText;
    std::string iCloudURL;
    bool isDirectory = false;
    bool isLink = false;
    bool isToiTunes = false;
    bool isToPhotoLibrary = false;
    bool isToiCloud = false;
    bool inProgress = false;
    bool isDownloading = false;
    bool selected = false;
    int32_t downloadPct = 0;
    int32_t fileCount = 0;
    bool hideActionButton = false;
    std::shared_ptr<void> extraData;  // the source's own object (photo album or asset)
    std::string assetRepresentation;
    platform::UIImagePtr thumbnail;

    // The app-wide icons by global name; null when a global is not loaded. Set at launch.
    using IconProvider = std::function<platform::UIImagePtr(const std::string& globalName)>;
    static void setIconProvider(IconProvider provider);

private:
    std::optional<std::string> name_;
    int32_t fileType_ = 0;
    int32_t fileSubType_ = 0;
};

using DirItemPtr = std::shared_ptr<DirItemInfo>;
using DirItemList = std::vector<DirItemPtr>;

// Operations on a list of entries. The filtered list holds the same entries, not copies.
// Bytes that order names (compared with <) as compareByName orders two folders or two files.
std::string nameSortKey(const std::string& name);

// Orders as a stable sort by compareByName (or compareByNameDescending) does, with each name's
// collation key made once instead of twice per comparison.
void sortByName(DirItemList& list, bool descending);

DirItemList subarrayWithCompareString(const DirItemList& list, const std::string& search);
int64_t numberOfSelectedRows(const DirItemList& list);
bool anySelectedRows(const DirItemList& list);
DirItemPtr firstSelectedRow(const DirItemList& list);

}  // namespace tw
