/*
 * Takes a picture or video from the camera or photo library through to a queued upload job. The
 * picker's result is either copied to a temporary file (video) or held in memory (picture); a
 * prompt then asks for a name, and its callback queues the job. imageToUpload_ and
 * videoFileToUpload_ carry the media from the picker's callback to the prompt's, so they must be
 * set before the prompt is pushed. The prompts hold only a weak reference to the viewer, and their
 * callbacks do nothing once it is gone.
 */
#include <filesystem>

#include "_SharedCode/BlocksAdditions.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/HelpViewController.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenDrawing.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TextPromptViewer.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "_SharedCode/UploadPictureName.h"
#include "_SharedCode/UploadPictureView.h"
#include "platform/FileIO.h"
#include "platform/Localize.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "_SharedCode/MediaPickers.h"
#include "_SharedCode/PickerVideoQuality.h"
#include "remote/DirViewer.h"

namespace tw {

namespace fs = std::filesystem;
using platform::UIImagePickerController;
using Source = platform::UIImagePickerControllerSourceType;

namespace {

std::string tempFolder() { return globalTempPath.empty() ? platform::Sandbox::tmp().string() : globalTempPath; }

void networkIndicator(bool on) { platform::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(on); }

}  // namespace

// With a camera present the user gets a sheet of choices; without one the library opens directly,
// as there is nothing to choose between.
void DirViewer::uploadChoice() {
    if (UIImagePickerController::isSourceTypeAvailable(Source::Camera)) {
        // The order of these titles is a contract with pictureSourceChoice, which acts on the
        // index alone: 0 library, 1 camera, 2 help page.
        menuPictureFrom_ = std::make_shared<platform::UIActionSheet>(
            hasVideoMedia_ ? L("Picture/Video Uploading") : L("Import Picture"), this, L("Cancel"), "",
            std::vector<std::string>{L("Select from Library"), L("Use Camera"), L("(Full Resolution?)")});
        showSystemSheet(menuPictureFrom_, moreBtn_.get());
    } else if (UIImagePickerController::isSourceTypeAvailable(Source::PhotoLibrary)) {
        openPicker(Source::PhotoLibrary, false);
    } else {
        alert(L("Photo Error"), L("No camera or photo library was found!"));
    }
}

void DirViewer::pictureSourceChoice(int index) {
    if (index == 0) {
        openPicker(Source::PhotoLibrary, true);
    } else if (index == 1) {
        openPicker(Source::Camera, false);
    } else if (index == 2) {
        pushScreen(HelpViewController::initWithFileURL("HelpView", L("Tidewater Help"),
                                                       (platform::Sandbox::resources() / "error-full-resolution.html").string()));
    }
}

// libraryRule is passed on to applyVideoQuality and matters only when videos may be picked. It is
// true only for the library chosen from the sheet, not for the library opened directly.
void DirViewer::openPicker(Source source, bool libraryRule) {
    imagePicker_ = std::make_shared<UIImagePickerController>();
    imagePicker_->setSourceType(source);
    imagePicker_->setDelegate(this);
    imagePicker_->setAllowsEditing(false);
    if (hasVideoMedia_) {
        imagePicker_->setMediaTypes({platform::kUTTypeImage, platform::kUTTypeMovie});
        applyVideoQuality(*imagePicker_, browserSettings().integerForKey(kVideoQualityKey), libraryRule);
    }
    imagePopover_ = presentMediaPicker(*this, imagePicker_, moreBtn_.get(), iPAD);
}

// picked decides which controller is dismissed: the picker itself after a choice, this viewer's
// presented controller after a cancel. The block captures picked by reference, so it is valid only
// while this call is running.
void DirViewer::dismissPicker(bool picked) {
    releaseMediaPicker(imagePicker_, imagePopover_, [&] {
        if (picked) imagePicker_->dismissViewController(true);
        else dismissViewController(true);
    });
}

void DirViewer::imagePickerControllerDidCancel(UIImagePickerController*) {
    // Holds a strong reference so the viewer outlives the dismissal, whatever that releases.
    auto keep = self();
    dismissPicker(false);
}

void DirViewer::imagePickerDidFinishPickingMedia(UIImagePickerController*, const platform::UIImagePickerMedia& media) {
    auto keep = self();
    if (media.mediaType == platform::kUTTypeMovie) {
        std::string suggested;
        // Cleared first because an empty path is the failure signal below: a missing URL, folder
        // or failed copy must not leave the previous video's path in place.
        videoFileToUpload_.clear();
        const std::string movie = platform::filePathOf(media.mediaURL);
        if (!movie.empty()) {
            suggested = fs::path(movie).filename().string();
            // A folder of its own: a second video of that name cannot overwrite this copy.
            const auto folder = makePrivateTempFolder(tempFolder());
            const auto local = folder ? localPathInFolder(*folder, suggested) : std::nullopt;
            // With an error code copy_file reports failure by returning false instead of throwing.
            // The copy is made before the picker is dismissed, so the upload does not depend on
            // the picker's own file.
            std::error_code ec;
            if (local && fs::copy_file(movie, *local, fs::copy_options::overwrite_existing, ec)) videoFileToUpload_ = *local;
        }
        dismissPicker(true);
        if (videoFileToUpload_.empty()) {
            // Nothing to send: a name asked for now would upload nothing.
            showOnMainThread(std::make_shared<platform::UIAlertView>(
                L("Upload Video"), L("The video could not be copied for uploading."), nullptr, L("OK")));
            return;
        }
        auto weak = weakSelf();
        auto prompt = TextPromptViewer::initWithTitle(L("Upload Video"), suggested, L("Video File Name:"),
                                                      "TextPromptView", [weak](TextPromptViewer& p) {
                                                          if (auto self = weak.lock()) self->doUploadVideo(p.filename()->text());
                                                      });
        prompt->currentDirectory = shownNameList();
        prompt->extraMessage = L("Videos are .mov type; .mov will be added to the file name if needed.");
        pushScreen(prompt);
        return;
    }
    imageToUpload_ = media.originalImage;
    const std::string picture = platform::filePathOf(media.referenceURL);
    // Without a reference URL the suggestion is empty and the user starts from a blank name.
    const std::string suggested = picture.empty() ? "" : fs::path(picture).filename().string();
    // The pixels are turned upright before the prompt opens, so the width and height it is given
    // are those of the upright picture.
    if (imageToUpload_ && imageToUpload_->imageOrientation() != platform::UIImageOrientation::Up) {
        networkIndicator(true);
        imageToUpload_ = scaleAndRotateImage(imageToUpload_);
        networkIndicator(false);
        if (!imageToUpload_) {
            dismissPicker(true);
            return alert(L("Error"), pictureMemoryText() + " " + L("Nothing was uploaded."));
        }
    }
    dismissPicker(true);
    auto weak = weakSelf();
    // The prompt is pushed a moment after the dismissal instead of inside the picker's callback.
    // The name is captured by value because this method has returned by then.
    performBlockAfterDelay([weak, suggested] {
        if (auto self = weak.lock()) self->showPictureNamer(suggested);
    }, 0.01);
}

void DirViewer::showPictureNamer(const std::string& suggestedName) {
    // Also covers a picker that delivered no image: the prompt is simply not shown.
    if (!imageToUpload_) return;
    auto weak = weakSelf();
    auto prompt = UploadPictureView::initWithNibName("UploadPictureView", [weak](UploadPictureView& p) {
        if (auto self = weak.lock()) self->doUploadPicture(p);
    });
    prompt->currentDirectory = shownNameList();
    prompt->originalFilename = suggestedName;
    prompt->wIn = imageToUpload_->pixelWidth();
    prompt->hIn = imageToUpload_->pixelHeight();
    pushScreen(prompt);
}

// Scales, encodes, names and queues the picture, in that order. Every early return after the first
// leaves imageToUpload_ set, so the user can change the name or size and try again; it is released
// only once the job is queued, after which a repeated call does nothing.
void DirViewer::doUploadPicture(UploadPictureView& prompt) {
    if (!imageToUpload_) return;
    std::string name = prompt.filename()->text();
    const std::string extension = myStringSuffixAfterString(name, ".");
    networkIndicator(true);
    platform::UIImagePtr picture = imageToUpload_;
    // No value means no resizing, and the picture is encoded at its own size. Scaling works on the
    // local pointer, so a retry starts again from the full picture and not from a reduced one.
    if (auto size = uploadPictureNewSize(prompt.width()->text(), prompt.height()->text(), prompt.wIn, prompt.hIn)) {
        picture = picture->scaledToPixels(size->first, size->second);
        if (!picture) {
            // This return skips the normal switch-off further down, so the indicator has to be
            // cleared here.
            networkIndicator(false);
            return alert(L("Error"), pictureMemoryText() + " " + L("Nothing was uploaded."));
        }
    }
    const bool jpeg = prompt.segmentFileType()->selectedSegmentIndex() == 0;
    // Dots on both sides make this a whole-word search: "jpg" becomes ".jpg." and is found in the
    // list, while "jp" becomes ".jp." and is not. An extension of the other format is kept and the
    // right one appended, so "cat.png" sent as JPEG becomes "cat.png.jpg".
    const std::string dotted = "." + extension + ".";
    if (extension.empty() || !myContains(jpeg ? ".jpg.jpeg.jpe." : ".png.", dotted)) name += jpeg ? ".jpg" : ".png";
    // The scaled bitmap is let go before the prompt's next try.
    const std::optional<std::string> data = jpeg ? picture->jpegData(0.95) : picture->pngData();
    picture.reset();
    networkIndicator(false);
    if (!data) return alert(L("Error"), pictureMemoryText() + " " + L("Nothing was uploaded."));
    // Checked after the extension is added, so the test sees the final name, which also names the
    // temporary file.
    if (refuseName(name)) return;
    // A folder of its own: two uploads of one name must not share (or delete) one file.
    const auto folder = makePrivateTempFolder(tempFolder());
    const auto local = folder ? localPathInFolder(*folder, name) : std::nullopt;
    if (!local || !writeFileAtomically(*local, *data))
        return alert(L("Error"), L("The picture could not be written."));
    queueJob(TransferAction::Upload, name, folderForTransfers(), 0, *local, true, true);
    imageToUpload_.reset();
}

void DirViewer::doUploadVideo(const std::string& typedName) {
    // The suffix is added before the name is checked, so refuseName sees what will be sent: "clip"
    // becomes "clip.mov" and "clip.mp4" becomes "clip.mp4.mov". The local copy keeps the name it
    // was given when picked.
    std::string name = typedName;
    if (!myEndsWith(name, ".mov")) name += ".mov";
    if (refuseName(name) || videoFileToUpload_.empty()) return;
    queueJob(TransferAction::Upload, name, folderForTransfers(), 0, videoFileToUpload_, true, true);
}

}  // namespace tw
