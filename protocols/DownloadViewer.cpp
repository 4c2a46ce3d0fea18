#include "protocols/DownloadViewer.h"

#include "_SharedCode/KestrelWren.h"

namespace tw {

DownloadViewer viewerForDownload(const std::string& fileName, const std::string& mediaTypes,
                                 const std::string& documentTypes) {
    const std::string type = "." + myFileType(fileName) + ".";
    // A name without a type would match the lists' ".." separators.
    if (type == "..") return DownloadViewer::textEditor;
    if (myContains(mediaTypes, type)) return DownloadViewer::mediaPlayer;
    if (myContains(documentTypes, type)) return DownloadViewer::documentViewer;
    return DownloadViewer::textEditor;
}

}  // namespace tw
