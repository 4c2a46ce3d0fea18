#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace tw {

// File-type lists of the document viewer: the lower-case extension framed in dots (".pdf.") is
// searched in them, ignoring case.
inline constexpr const char* kViewerPictureTypes = ".gif.png.jpg.jpeg.tif.tiff.svg.";
inline constexpr const char* kViewerPhoneSaveTypes = ".gif.png.jpg.jpeg.tif.tiff.";
inline constexpr const char* kViewerPdfTypes = ".pdf.";
// What the viewer can show; anything else gets the "can not display" page without a load.
inline constexpr const char* kViewerDisplayableTypes =
    ".gif.png.jpg.jpeg.tif.tiff.svg.bmp.ico..pdf.doc.xls.ppt.docx.xlsx.pptx.rtf.rtfd.key.pages.numbers."
    ".html.htm.xhtml.shtml.txt.text.log.csv.xml.json.css.js.c.h.m.cpp.php.asp.sh.py.pl.ini.conf.md.";
// Pages the web view reads and parses itself; other documents are framed by a small page.
inline constexpr const char* kViewerMarkupTypes = ".html.htm.xhtml.shtml.txt.text.";

// Pictures the viewer checks by decoding them before it frames them.
inline constexpr const char* kViewerDecodedPictureTypes = ".gif.png.jpg.jpeg.tif.tiff.";

// Above this size (bytes) the big-file note shows once instead of the save tip.
inline constexpr std::int64_t kViewerBigFileBytes = 4194304;

// ".pdf." for "a/Report.PDF", ".." when there is no extension.
std::string viewerTypeProbe(const std::string& path);
bool viewerTypeIn(const std::string& path, const char* list);

// Why a file the viewer frames (a picture, a PDF, an office document) cannot be shown: gone or
// unreadable, a picture that does not decode, a PDF without its header. "" when it can be; a
// framed file's load never fails by itself, so this is the viewer's only word on it.
std::string viewerFileProblem(const std::string& path);

// The split view's scroller: not for PDFs and pictures.
bool viewerUsesMyScroller(const std::string& path);

enum class ViewerNote { None, BigFile, SaveTip };
// The once-only note a newly loaded file gets.
ViewerNote viewerNoteFor(std::int64_t size, const std::string& path, bool hideSaveButton, bool bigFileShown,
                         bool saveTipShown);

// The size a picture is written to the photo album at: unchanged when neither side exceeds 800
// pixels or the device is fast; else both sides divided by the smaller whole quotient of a side
// and 640. A shorter side below 640 makes that quotient 0: the picture is written unchanged.
struct AlbumSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool redrawn = false;
};
AlbumSize albumSaveSize(std::int64_t width, std::int64_t height, bool fasterDevice);

// A tapped link loads in place only on one of the hosts or a sub-domain of one: the host equals
// an ending or ends with "." and the ending, ignoring case and a trailing dot.
bool hostLoadsInPlace(const std::string& host, std::span<const char* const> endings);

// Leaving a file deletes it only when the flags ask for it and it lies inside the temporary
// folder (platform::pathIsInside).
bool viewerDeletesOnClose(bool editingSavedFile, bool cleanupWhenDone);

}  // namespace tw
