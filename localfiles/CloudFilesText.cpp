/*
 * Decides how a cloud file is presented: which button it gets, whether it plays, what a mail about
 * it says and whether a new name means an archive. The functions are independent and keep no
 * state, so each result depends on the arguments alone.
 */
#include "localfiles/CloudFilesText.h"

#include "_SharedCode/KestrelWren.h"
#include "localfiles/SavedFileOperations.h"

namespace tw {

namespace {

// These must equal the codes fileType() returns; FileListRules.cpp holds the same list.
constexpr int kPicture = 1, kAudio = 2, kDiscImage = 4, kVideo = 5, kProgram = 6, kDocument = 8, kZip = 9, kTar = 10;

}  // namespace

// Size counts only for types not named here: with a limit of 262144, a text of 262144 bytes gets
// Edit and one of 262145 gets View.
EditButtonKind cloudButtonKind(const DirItemInfo& item, int64_t editLimit) {
    if (item.isDirectory) return EditButtonKind::None;
    switch (item.fileType()) {
        case kZip:
        case kTar:
        case kProgram:
        case kDiscImage: return EditButtonKind::None;
        case kAudio:
        case kVideo: return EditButtonKind::Play;
        case kPicture:
        case kDocument: return EditButtonKind::View;
        default: return entrySizeValue(item) > editLimit ? EditButtonKind::View : EditButtonKind::Edit;
    }
}

bool cloudPlaysInMediaPlayer(const std::string& name) {
    // The dots on both sides make only whole types match: "mp4" is sought as ".mp4.", while "mp"
    // becomes ".mp.", which is not in the list.
    return myContains(".mpg.mpeg.mp4.m4v.avi.mov.qt.3gp.flc..mp3.wav.aac.", "." + myFileType(name) + ".");
}

std::string cloudFileMailBody(const std::string& name, const std::string& webPage, const std::string& product,
                              bool includeLinks) {
    if (!includeLinks) return {};
    return formatText("<b>%@</b> sent using <a href='%@'>%@</a>", {htmlEscape(name), htmlEscape(webPage), htmlEscape(product)});
}

std::string cloudLinkMailBody(const std::string& link, const std::string& name, const std::string& webPage,
                              const std::string& product, const std::string& expiry, bool includeLinks) {
    if (includeLinks)
        return formatText("<a href='%@'>File to Download: <b>%@</b></a><br /><br />Note that this download link sent "
                          "using <a href='%@'>%@</a> will expire on %@.",
                          {htmlEscape(link), htmlEscape(name), htmlEscape(webPage), htmlEscape(product), htmlEscape(expiry)});
    return formatText("<a href='%@'>File to Download: <b>%@</b></a><br /><br />Note that this download link will expire %@.",
                      {htmlEscape(link), htmlEscape(name), htmlEscape(expiry)});
}

bool cloudNameIsZip(const std::string& name) {
    // The length test comes first because size() - 4 would wrap round for a shorter name and make
    // substr throw.
    return name.size() >= 4 && myContains(name.substr(name.size() - 4), ".zip");
}

}  // namespace tw
