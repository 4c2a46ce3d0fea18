/*
 * Passes saved files on to other parts of the system and brings pictures and videos in. Outgoing
 * files go to a mail composer, an Open In menu, a printer, the picture editor or the bookmark
 * importer; a separate action packs the saved files into one archive and offers that to another
 * app. System screens report back through delegate methods, so the objects behind them are held in
 * members until they are dismissed. An import runs in steps: choose a source, pick, dismiss the
 * picker, ask for a name, write. The picked picture or video path waits in a member between
 * picking and writing.
 */
#include <fstream>
#include <iterator>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/BlocksAdditions.h"
#include "_SharedCode/FileViewerServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/HelpViewController.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenDrawing.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/ShowWorking.h"
#include "_SharedCode/TextPromptViewer.h"
#include "_SharedCode/MediaPickers.h"
#include "_SharedCode/PickerVideoQuality.h"
#include "localfiles/LocalFolderViewController.h"
#include "localfiles/SavedFileOperations.h"
#include "platform/FileIO.h"
#include "platform/FileMoves.h"
#include "platform/Localize.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIPrintInteractionController.h"
#include "remote/Bookmarker.h"
#include "remote/BrowserRules.h"

namespace tw {

namespace fs = std::filesystem;
using platform::UIImagePickerController;
using Source = platform::UIImagePickerControllerSourceType;

namespace {

constexpr const char* kProductName = "Tidewater PRO";
// A fixed name inside the temporary folder, so each transfer uses the same path.
constexpr const char* kTransitionArchiveName = "TransitionSavedFiles.zip";

platform::UserDefaults& settings() { return platform::UserDefaults::standard(); }

std::string productWebPage() {
    const std::string page = settings().stringForKey(kProductWebPageKey);
    return page.empty() ? std::string("https://") + kProductWebSiteHost + "/" : page;
}

// Falls back to the sandbox's own temporary folder as long as no global path has been set.
std::string tempFolder() { return globalTempPath.empty() ? platform::Sandbox::tmp().string() : globalTempPath; }

void networkIndicator(bool on) { platform::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(on); }

}  // namespace

// E-mail

void LocalFolderViewController::clickEmail(bool multi) {
    // Without the means to send mail the click has no effect, so no composer is built that could
    // not be used.
    if (!platform::MFMailComposeViewController::canSendMail()) return;
    // Pairs of name and path. Both branches fill in only the names, and the paths are added in one
    // place afterwards.
    std::vector<std::pair<std::string, fs::path>> chosen;
    if (multi) {
        // Folders in the selection are passed over, since only files can be attached.
        for (const auto& item : folderItems_)
            if (item->selected && !item->isDirectory) chosen.emplace_back(item->name().value_or(""), "");
    } else {
        DirItemPtr item = chosenItem();
        if (!item) return;
        chosen.emplace_back(item->name().value_or(""), "");
    }
    for (auto& [name, path] : chosen) path = fullPath(name);
    MailAttachments read = readMailAttachments(chosen);
    // All or nothing: one unreadable file stops the mail, and the alert is built from the files
    // that failed. This way no mail goes out with an attachment silently missing.
    if (!read.unread.empty()) {
        const auto [title, message] = unreadAttachmentsAlert(read.unread);
        return alert(title, message);
    }
    auto composer = std::make_shared<platform::MFMailComposeViewController>();
    composer->setMailComposeDelegate(this);
    // The links are added only when the setting is exactly 1. The one-file text may use front()
    // because that branch has returned already if nothing was chosen. The final true marks the
    // body as HTML.
    if (settings().integerForKey(kIncludeEmailLinksKey) == 1)
        composer->setMessageBody(multi ? manyFilesMailBody(static_cast<int>(chosen.size()), productWebPage(), kProductName)
                                       : oneFileMailBody(chosen.front().first, productWebPage(), kProductName),
                                 true);
    // The bytes are moved, not copied, as attachments can be large and read is not used again. The
    // MIME type is worked out from the file's name.
    for (auto& [name, bytes] : read.files) composer->addAttachmentData(std::move(bytes), myMimeType(name), name);
    // Keeps the composer until mailComposeControllerDidFinish lets it go.
    mailComposer_ = composer;
    // A tablet's composer floats over the split view instead of covering it.
    if (iPAD) composer->setModalPresentationStyle(platform::UIModalPresentationStyle::FormSheet);
    presentViewController(composer, true);
}

void LocalFolderViewController::mailComposeControllerDidFinish(platform::MFMailComposeViewController*,
                                                               platform::MFMailComposeResult, const std::string&) {
    // A strong reference for the length of the call, so this object outlives the dismissal and can
    // still reset its member afterwards.
    auto keep = self();
    networkIndicator(false);
    dismissViewController(true);
    mailComposer_.reset();
}

// Open In and print

void LocalFolderViewController::openIn(const EntryRef& entry) {
    const auto row = rowOfEntry(entry);
    // The member keeps the controller alive while its menu is open; a local one would be destroyed
    // as soon as this method returned.
    documentController_ = platform::UIDocumentInteractionController::interactionControllerWithURL("file://" + fullPath(entry.name));
    if (documentController_) {
        documentController_->setDelegate(this);
        // The menu points at the entry's row, counting 44 points a row: row 3 starts at y = 132.
        // If the row is not found, the menu points at the top of the table.
        if (!documentController_->presentOpenInMenuFromRect({0, 44.0 * row.value_or(0), 320, 44}, tableView_.get(), true)) {
            // A false result means no menu came up, so no dismissal will follow to release the
            // controller; it is released here instead.
            documentController_.reset();
            alert(L("Can't Open File"), L("There are no Apps installed for viewing this type of file."));
        }
    }
    clearHighlight();
}

void LocalFolderViewController::documentInteractionControllerDidDismissOpenInMenu(platform::UIDocumentInteractionController*) {
    // The menu has closed, so the controller kept by openIn or by the transfer is no longer
    // needed.
    documentController_.reset();
}

void LocalFolderViewController::didEndSendingToApplication(platform::UIDocumentInteractionController* c,
                                                           const std::string&) {
    // The transition archive carries the private keys: it goes as soon as it was handed over.
    if (!transitionArchivePath_.empty() && c->filePath() == fs::path(transitionArchivePath_)) {
        // The path test above matters because ordinary Open In files come through here as well and
        // must stay. The error_code form of remove returns a failure instead of throwing out of a
        // delegate call.
        std::error_code ec;
        fs::remove(transitionArchivePath_, ec);
        transitionArchivePath_.clear();
    }
}

void LocalFolderViewController::print(const EntryRef& entry) {
    // One shared controller serves all printing, so the item is set anew each time before the
    // dialog is presented.
    auto& printer = platform::UIPrintInteractionController::sharedPrintController();
    printer.setPrintingItem("file://" + fullPath(entry.name));
    // A tablet shows the dialog next to the row, placed with the same 44 points a row as in
    // openIn; a phone presents it without an anchor.
    if (iPAD) printer.presentFromRect({0, 44.0 * rowOfEntry(entry).value_or(0), 320, 44}, tableView_.get(), true);
    else printer.presentAnimated(true);
    clearHighlight();
}

// Picture editor and bookmarks

void LocalFolderViewController::editImage(const EntryRef& entry) {
    const DirItemPtr item = findEntry(entry);
    if (!item) return;
    // The editing flag is raised before the editor is made and lowered at the end of this method.
    // It therefore covers making and showing the editor, not the whole time the user spends in it.
    settings().setObject("1", kImgEditEditingNowKey);
    settings().setObject("0", kImgEditEditingSizeKey);
    settings().synchronize();
    // The file's time as decimal text, or an empty string when the item has no date.
    const std::string date = item->date ? std::to_string(std::chrono::system_clock::to_time_t(*item->date)) : "";
    if (auto editor = fileViewerServices().makeImageEditorView(fullPath(entry.name), date)) {
        if (iPAD) appServices().showNoAnimationSavedFileTab(editor.get(), entry.name);
        else pushScreen(editor);
    }
    // Stands outside the test for an editor, so the flag is also lowered when none could be made.
    settings().setObject("0", kImgEditEditingNowKey);
    settings().synchronize();
}

void LocalFolderViewController::importBookmarks(const EntryRef& entry) {
    // Nothing is imported if the file has gone since its row was chosen.
    if (!findEntry(entry)) return;
    Bookmarker::sharedBookmarks().importTextFileBookmarks(fullPath(entry.name));
}

// Picture import

void LocalFolderViewController::importPicture() {
    // A choice is offered only if there is a camera. With just a library the picker opens
    // directly, and the true argument tells openPicker that this shortcut was taken.
    if (UIImagePickerController::isSourceTypeAvailable(Source::Camera)) {
        menuPictureFrom_ = std::make_shared<platform::UIActionSheet>(
            L("Picture/Video Importing"), this, L("Cancel"), "",
            std::vector<std::string>{L("Select from Library"), L("Use Camera"), L("(Full Resolution?)")});
        showSystemSheet(menuPictureFrom_);
    } else if (UIImagePickerController::isSourceTypeAvailable(Source::PhotoLibrary)) {
        openPicker(Source::PhotoLibrary, true);
    } else {
        alert(L("Photo Error"), L("No camera or photo library was found!"));
    }
}

void LocalFolderViewController::pictureSourceChoice(int index) {
    // The index follows the order of the sheet's buttons in importPicture: 0 library, 1 camera, 2
    // the help page on resolution. Any other index counts as cancelling and clears the highlighted
    // row. A change to the button order has to be made here as well.
    if (index == 0) openPicker(Source::PhotoLibrary, false);
    else if (index == 1) openPicker(Source::Camera, false);
    else if (index == 2)
        pushScreen(HelpViewController::initWithFileURL("HelpView", L("Tidewater Help"),
                                                       (platform::Sandbox::resources() / "error-full-resolution.html").string()));
    else clearHighlight();
}

// Builds a new picker for each import and keeps it, with its popover, in members until
// dismissPicker releases both.
void LocalFolderViewController::openPicker(Source source, bool directLibrary) {
    imagePicker_ = std::make_shared<UIImagePickerController>();
    imagePicker_->setSourceType(source);
    imagePicker_->setDelegate(this);
    imagePicker_->setAllowsEditing(false);
    imagePicker_->setMediaTypes({platform::kUTTypeImage, platform::kUTTypeMovie});
    applyVideoQuality(*imagePicker_, settings().integerForKey(kVideoQualityKey), directLibrary);
    // Only the photo library on a tablet is asked for as a popover at the menu button; the camera
    // is not, on either kind of device.
    imagePopover_ = presentMediaPicker(*this, imagePicker_, menuBtn_.get(), iPAD && source == Source::PhotoLibrary);
}

void LocalFolderViewController::dismissPicker() {
    // The lambda is how the picker is taken down when presented as a screen; the popover is passed
    // along for the other case.
    releaseMediaPicker(imagePicker_, imagePopover_, [&] { imagePicker_->dismissViewController(true); });
}

void LocalFolderViewController::imagePickerControllerDidCancel(UIImagePickerController*) {
    // Holds this object until the dismissal is over, as in the mail callback.
    auto keep = self();
    dismissPicker();
}

void LocalFolderViewController::imagePickerDidFinishPickingMedia(UIImagePickerController*,
                                                                 const platform::UIImagePickerMedia& media) {
    auto keep = self();
    auto weak = weakSelf();
    if (media.mediaType == platform::kUTTypeMovie) {
        // For a video just the path is remembered. The data stays where the picker put it until
        // doNameVideo copies it.
        videoFilePath_ = platform::filePathOf(media.mediaURL);
        const std::string proposed = videoFilePath_.empty() ? "" : fs::path(videoFilePath_).filename().string();
        dismissPicker();
        // The name prompt is pushed a moment later, not in this call, so that it does not collide
        // with the picker being dismissed. The screen may close during the wait, hence the second
        // check of weak.
        performBlockAfterDelay([weak, proposed] {
            auto self = weak.lock();
            if (!self) return;
            // The prompt's callback captures weak, not the self locked here, since a strong
            // reference would let the prompt keep this screen alive.
            auto prompt = TextPromptViewer::initWithTitle(L("Video File Name"), proposed, L("Video File Name:"),
                                                          "TextPromptView", [weak](TextPromptViewer& p) {
                                                              if (auto s = weak.lock()) s->doNameVideo(p.filename()->text());
                                                          });
            prompt->extraMessage = L("Videos are .mov type; .mov will be added to the file name if needed.");
            prompt->currentDirectory = self->shownNames();
            self->pushScreen(prompt);
        }, 0.01);
        return;
    }
    // Unlike a video, a picture waits in memory, and doNamePicture releases it after encoding.
    imageToSave_ = media.originalImage;
    const std::string picture = platform::filePathOf(media.referenceURL);
    const std::string proposed = picture.empty() ? "" : fs::path(picture).filename().string();
    // A picture that is already upright is left alone, which saves drawing a second full-size
    // copy. Others are redrawn so that the pixels themselves are upright.
    if (imageToSave_ && imageToSave_->imageOrientation() != platform::UIImageOrientation::Up) {
        networkIndicator(true);
        imageToSave_ = scaleAndRotateImage(imageToSave_);
        networkIndicator(false);
        // A null result means the redraw failed. The picker is dismissed before the alert, and no
        // name is asked for because there is nothing left to save.
        if (!imageToSave_) {
            dismissPicker();
            return alert(L("Import Picture"), pictureMemoryText() + " " + L("Nothing was saved."));
        }
    }
    dismissPicker();
    performBlockAfterDelay([weak, proposed] {
        auto self = weak.lock();
        if (!self) return;
        auto prompt = TextPromptViewer::initWithTitle(L("Import Picture"), proposed, L("File Name:"), "TextPromptView",
                                                      [weak](TextPromptViewer& p) {
                                                          auto s = weak.lock();
                                                          if (!s) return;
                                                          // The second segment, index 1, means PNG. Without
                                                          // the segment control, or with any other index, the
                                                          // picture is saved as JPEG.
                                                          const bool png = p.segmentFileType() &&
                                                                           p.segmentFileType()->selectedSegmentIndex() == 1;
                                                          s->doNamePicture(p.filename()->text(), png);
                                                      });
        prompt->promptImageUpload = true;
        prompt->currentDirectory = self->shownNames();
        self->pushScreen(prompt);
    }, 0.01);
}

void LocalFolderViewController::doNamePicture(const std::string& typed, bool png) {
    // Nothing is waiting to be saved, for example when a picture was written already.
    if (!imageToSave_) return;
    const std::string name = importedPictureName(typed, png);
    // The checks look at the finished name from importedPictureName, not at the typed one, because
    // that is the name written to disk. After a refusal the picture stays in memory, so another
    // name can still be given.
    if (!acceptName(name) || filenameAlreadyInUse(name)) return;
    const std::optional<std::string> data = png ? imageToSave_->pngData() : imageToSave_->jpegData(0.99);
    // The encoded bytes are all that is needed from here on, so the large decoded picture is freed
    // before the file is written.
    imageToSave_.reset();
    // Two separate failures: no encoded data at all, or data that could not be written. The atomic
    // write is meant to leave either the whole file or none under the name.
    if (!data) alert(L("Import Picture"), pictureMemoryText() + " " + L("Nothing was saved."));
    else if (!writeFileAtomically(fullPath(name), *data))
        alert(L("Import Picture"), L("The picture could not be written."));
    clearHighlight();
    loadFolderData();
}

void LocalFolderViewController::doNameVideo(const std::string& typed) {
    const std::string name = importedVideoName(typed);
    // The missing path is tested first, so without a video there is no alert about its name. As
    // with pictures, the finished name is the one checked.
    if (videoFilePath_.empty() || !acceptName(name) || filenameAlreadyInUse(name)) return;
    // A result that tests true is an error. The copy is exclusive, so a file that appears under
    // this name after the check above is not overwritten.
    if (platform::copyFileExclusive(videoFilePath_, fullPath(name)))
        alert(L("Video File Name"), L("The video could not be written."));
    clearHighlight();
    loadFolderData();
}

// The transition archive

void LocalFolderViewController::transferSavedFiles() {
    // Matched by stopWorking in the block that returns to the main thread.
    ShowWorking::sharedManager().startWorking();
    // What the background block needs is copied into locals first, so the packing does not read
    // this screen's members from another thread and can finish even if the screen closes.
    const fs::path root = getPath();
    const DirItemList shown = folderItems_;  // as chosen: the filter applies
    const fs::path archive = fs::path(tempFolder()) / kTransitionArchiveName;
    auto weak = weakSelf();
    const fs::path documents = platform::Sandbox::documents();
    dispatchAsync([weak, root, shown, archive, documents] {
        const ArchiveResult result = buildTransitionArchive(root, shown, archive, documents);
        dispatchAsyncMain([weak, result, archive] {
            // Comes before the check of weak, so the indicator stops even when the screen has
            // gone.
            ShowWorking::sharedManager().stopWorking();
            auto self = weak.lock();
            if (!self) return;
            // On failure the path is not recorded and no menu is offered.
            if (!result.ok) {
                self->alert(L("Error"), L("The Saved Files could not be put into an archive."));
                return;
            }
            // Has to be set before the menu opens: didEndSendingToApplication compares the sent
            // file with this path to know that it was the transition archive.
            self->transitionArchivePath_ = archive.string();
            self->reportLeftOut(result.leftOut);
            self->reportLedOut(result.ledOut);
            self->documentController_ =
                platform::UIDocumentInteractionController::interactionControllerWithURL("file://" + archive.string());
            if (!self->documentController_) return;
            self->documentController_->setDelegate(self.get());
            // Anchored to the menu button, since no row of the table stands for this archive. As
            // in openIn, a false result releases the controller at once.
            if (!self->documentController_->presentOpenInMenuFromBarButtonItem(self->menuBtn_.get(), true)) {
                self->documentController_.reset();
                self->alert(L("Can't Open File"), L("There are no Apps installed for viewing this type of file."));
            }
        });
    });
}

}  // namespace tw
