#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/UserDefaults.h"
#include "protocols/DirItemInfo.h"

namespace tw {

// The file button at the right of the browser's navigation bar. The numbers are the ones the
// engines pass to RemoteBrowserView::showEditSaveButton.
enum class FileButton : int { Spinner = 0, View = 1, Edit = 2, None = 3, UnZip = 5, UnTar = 6, Play = 7 };

// Files up to this size offer Edit; larger ones View.
inline constexpr int64_t kEditableSizeLimit = 261120;

// The button a checked entry offers: folders none; media Play; pictures and documents View;
// large files View; archives UnZip/UnTar; disc images and programs none; else Edit, or View for
// an anonymous FTP login.
FileButton fileButtonFor(const DirItemInfo& item, bool sftp, bool anonymousLogin);

// The entry's size in bytes (its listing's decimal text); 0 when it is not a number.
int64_t entrySize(const DirItemInfo& item);

// The largest file opened whole from the file button; pictures, audio, video and documents
// have no limit (none).
std::optional<int64_t> openSizeLimit(const DirItemInfo& item, bool tablet, bool retina, bool fasterDevice);

// A name the user typed for a new file, folder, rename or upload: not empty, no "/" or NUL,
// not "." or "..".
bool acceptableEntryName(const std::string& name);

// A sort-menu button title: "Sort by Name" with the suffix naming the order choosing it again
// gives when column is the current one.
std::string sortMenuTitle(int column, int currentColumn, bool descending);

// A fresh folder of its own inside the temporary folder (0700), for one upload's copy; none
// when it cannot be made.
std::optional<std::string> makePrivateTempFolder(const std::string& tempFolder);

// folder/name when name is a plain entry name (acceptableEntryName); none otherwise, so a
// remote name never leaves its local folder.
std::optional<std::string> localPathInFolder(const std::string& folder, const std::string& name);

// Two spellings of one remote folder ("./docs/" and "docs", "." and ""), as the browser's path
// and an operation's folder may differ.
bool sameRemoteFolder(const std::string& a, const std::string& b);

// Writes the bytes to a temporary name beside the path, then renames it into place.
bool writeFileAtomically(const std::string& path, const std::string& bytes);

// The iTunes, photo-library and Cloud Files entries of the local lists: never marked, never edited.
bool isPseudoEntry(const DirItemInfo& item);

// The settings store the browser reads and writes.
platform::UserDefaults& browserSettings();

// The settings key that remembers a server's sort column.
std::string sortKeyForServer(const std::string& server);

}  // namespace tw
