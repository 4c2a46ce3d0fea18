/*
 * Judges, for the document viewer, what can be shown, which note a file gets, how large a picture
 * is saved and which links stay in place. File checks go from cheap to costly: the extension picks
 * the test, then the size decides between reading a few leading bytes and decoding the whole
 * picture. Problems come back as text to show, with an empty string meaning none was found.
 * Nothing is kept between calls, so each answer holds only for the file as it was when read.
 */
#include "editors/DocumentViewerRules.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "_SharedCode/KestrelWren.h"
#include "platform/DocumentsDoor.h"
#include "platform/FileIO.h"
#include "platform/Localize.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/web/WebAddress.h"
#include "platform/web/WebFetch.h"

namespace tw {

std::string viewerTypeProbe(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    // A bare name ("jpg") has no type, whatever the name says.
    if (name.find('.') == std::string::npos) return "..";
    return "." + myFileType(name) + ".";
}

// The dots at both ends make the match cover a whole extension: "a.jp" gives ".jp.", which is not
// found in ".jpg.".
bool viewerTypeIn(const std::string& path, const char* list) {
    const std::string probe = viewerTypeProbe(path);
    // ".." would match the lists' group separators.
    return probe != ".." && myContains(list, probe);
}

namespace {

// The first bytes of a file, or absent when it cannot be read.
std::optional<std::string> fileHead(const std::string& path, std::size_t count) {
    std::error_code ec;
    const platform::UniqueFd in = platform::openPlainFileForReading(path, ec);
    if (!in) return std::nullopt;
    // A single read may return fewer bytes than asked for, so the loop goes on until the count is
    // reached or the file ends. An empty file gives an empty string, not an absent one.
    std::string head(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(in.get(), head.data() + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the unused zero bytes, so a short file's head holds only what was read.
    head.resize(got);
    return head;
}

std::string pictureProblem(const std::string& path, std::int64_t size) {
    using platform::ImageCodec;
    // Over the web view's read cap only the header is looked at: it is never read whole.
    if (size > static_cast<std::int64_t>(platform::WebFetchLimits{}.maxBytes)) {
        const auto head = fileHead(path, 16);
        if (!head) return L("The file could not be read.");
        if (ImageCodec::looksLikePNG(*head) || ImageCodec::looksLikeJPEG(*head) || ImageCodec::looksLikeGIF(*head) ||
            ImageCodec::looksLikeTIFF(*head))
            return {};
        return L("The picture can not be shown: ") + ImageCodec::failureText(platform::DecodeFailure::kUnknownFormat);
    }
    // Running out of memory gets its own message, since the file itself may be readable.
    const auto file = platform::readWholeFileWithReason(path);
    if (file.failure == platform::ReadFailure::kOutOfMemory)
        return L("The picture can not be shown: ") + ImageCodec::failureText(platform::DecodeFailure::kOutOfMemory);
    if (!file.bytes) return L("The file could not be read.");
    const std::string& bytes = *file.bytes;
    // A JPEG is read through at an eighth of its size: every byte is checked, few are kept.
    if (ImageCodec::looksLikeJPEG(bytes))
        return ImageCodec::decodeJPEGScaled(bytes, 1) ? std::string()
                                                      : L("The picture can not be shown: ") +
                                                            ImageCodec::failureText(platform::DecodeFailure::kDamaged);
    const auto decoded = ImageCodec::decodeWithReason(bytes);
    return decoded.bitmap ? std::string() : L("The picture can not be shown: ") + ImageCodec::failureText(decoded.failure);
}

}  // namespace

std::string viewerFileProblem(const std::string& path) {
    std::error_code ec;
    // Also false for a folder. The error code overload keeps a failed lookup from throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return L("The file is no longer there.");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return L("The file could not be read.");
    if (viewerTypeIn(path, kViewerDecodedPictureTypes)) return pictureProblem(path, static_cast<std::int64_t>(size));
    // A PDF's header may follow a little junk within its first kilobyte; an SVG's element may
    // follow a prolog, comments and a document type.
    const bool svg = viewerTypeIn(path, ".svg.");
    // Types without a content test, such as office documents, are still read here, which shows
    // that they can be opened.
    const auto head = fileHead(path, svg ? 65536 : 1024);
    if (!head) return L("The file could not be read.");
    if (viewerTypeIn(path, kViewerPdfTypes) && head->find("%PDF-") == std::string::npos)
        return L("The file is not a PDF document.");
    if (svg && !myContains(*head, "<svg")) return L("The picture can not be shown: not an SVG picture");
    return {};
}

bool viewerUsesMyScroller(const std::string& path) {
    return !viewerTypeIn(path, kViewerPdfTypes) && !viewerTypeIn(path, kViewerPictureTypes);
}

// Size is tested first, so a big picture whose big-file note was already shown gets no note at
// all, not the save tip.
ViewerNote viewerNoteFor(std::int64_t size, const std::string& path, bool hideSaveButton, bool bigFileShown,
                         bool saveTipShown) {
    if (size > kViewerBigFileBytes) return bigFileShown ? ViewerNote::None : ViewerNote::BigFile;
    if (viewerTypeIn(path, kViewerPictureTypes) && !hideSaveButton && !saveTipShown) return ViewerNote::SaveTip;
    return ViewerNote::None;
}

AlbumSize albumSaveSize(std::int64_t width, std::int64_t height, bool fasterDevice) {
    AlbumSize same{width, height, false};
    if ((width <= 800 && height <= 800) || fasterDevice) return same;
    // Whole-number division: 3264x2448 gives 5 and 3, so both sides are divided by 3 to 1088x816.
    // At 1024x768 the divisor is 1: the size stays, yet the picture counts as redrawn.
    const std::int64_t divisor = std::min(width / 640, height / 640);
    if (divisor < 1) return same;
    return {width / divisor, height / divisor, true};
}

bool hostLoadsInPlace(const std::string& host, std::span<const char* const> endings) {
    std::string h = platform::asciiLower(host);
    if (!h.empty() && h.back() == '.') h.pop_back();
    if (h.empty()) return false;
    for (const char* ending : endings) {
        const std::string e = platform::asciiLower(ending);
        if (e.empty()) continue;
        if (h == e) return true;
        // The character before the ending must be a dot: for "site.test", "m.site.test" matches,
        // while "mysite.test" has 'y' there and does not.
        if (h.size() > e.size() && h.ends_with(e) && h[h.size() - e.size() - 1] == '.') return true;
    }
    return false;
}

// Answers for the flags alone: false only for a saved file with no cleanup asked for. The path is
// not passed in, so the temporary-folder test is left to the caller.
bool viewerDeletesOnClose(bool editingSavedFile, bool cleanupWhenDone) { return !editingSavedFile || cleanupWhenDone; }


}  // namespace tw
