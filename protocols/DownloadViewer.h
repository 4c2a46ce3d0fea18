#pragma once

#include <string>

namespace tw {

enum class DownloadViewer { mediaPlayer, documentViewer, textEditor };

// Which screen opens a downloaded file: its type framed in dots (".mp3.") is looked up, ignoring
// case, first in mediaTypes, then in documentTypes; anything else goes to the text editor.
DownloadViewer viewerForDownload(const std::string& fileName, const std::string& mediaTypes,
                                 const std::string& documentTypes);

}  // namespace tw
