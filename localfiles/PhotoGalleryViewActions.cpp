/*
 * Carries out what the user picks for library entries. A tap builds a menu and records each row's
 * position; the choice is matched against those positions and leads to an export, an upload prompt
 * or a folder picker. Exports go through queAssetPath, which works on a queue and returns to the
 * main thread, where a GotPath method restores the toolbar and shows, mails, edits or moves the
 * file. Uploads export nothing here but put addresses into the batch queue for the connected
 * server. Since lists and marks may change while work is pending, steps hold on to entries and
 * hold the screen weakly.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/EditDataViewController.h"
#include "_SharedCode/FileViewerServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/RememberedScreens.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TextPromptViewer.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "localfiles/LocalListParts.h"
#include "localfiles/PhotoGalleryBatch.h"
#include "localfiles/PhotoGalleryView.h"
#include "localfiles/SavedFileOperations.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileIO.h"
#include "platform/FileMoves.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "protocols/RemoteBrowserView.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "remote/BatchListView.h"

namespace tw {

namespace fs = std::filesystem;
using platform::NSIndexPath;

namespace {

constexpr int kNot = MyActionSheet::kNotOffered;
constexpr const char* kProductName = "Tidewater PRO";
// The photo library's own media list: what plays rather than shows.
constexpr const char* kMediaTypes = ".mpg.mpeg.mp4.m4v.avi.mov.qt.3gp.flc..mp3.wav.aac.";

platform::UserDefaults& settings() { return platform::UserDefaults::standard(); }

// A page stored in the settings wins; an empty setting falls back to the front page of the
// product's host.
std::string productWebPage() {
    const std::string page = settings().stringForKey(kProductWebPageKey);
    return page.empty() ? std::string("https://") + kProductWebSiteHost + "/" : page;
}

std::string extensionOf(const std::string& name) { return myStringSuffixAfterString(name, "."); }

// The connection the user is connected with: FTP when it is connected, else SFTP.
struct Connected {
    // connected() fills at most one of these two pointers, so testing ftp first is enough to pick
    // the right overload when queueing uploads.
    FTPConnection* ftp = nullptr;
    SFTPWrapper* sftp = nullptr;
    explicit operator bool() const { return ftp || sftp; }
    // Gives an empty string without a connection, so test the object itself before using the
    // folder.
    std::string folder() const { return ftp ? ftp->cwd() : sftp ? sftp->dir : ""; }
};
// A connection object that exists but isn't connected is left out, so both pointers can stay null
// and the result then tests false.
Connected connected() {
    Connected c;
    FTPConnection* ftp = appServices().ftpConnection();
    SFTPWrapper* sftp = appServices().sftpConnection();
    if (ftp && ftp->fIsConnected()) c.ftp = ftp;
    else if (sftp && sftp->isConnected()) c.sftp = sftp;
    return c;
}

}  // namespace

// Helpers

void PhotoGalleryView::showMenu(const std::shared_ptr<MyActionSheet>& menu, platform::UIBarButtonItem* from,
                                std::optional<int> row) {
    // Stored only when a popover was really opened; a menu shown another way leaves menuPopover_
    // untouched.
    if (auto popover = showScreenMenu(menu, *this, from, row, tableView_.get())) menuPopover_ = popover;
}

void PhotoGalleryView::showSystemSheet(const platform::UIActionSheetPtr& sheet, platform::UIBarButtonItem* from) {
    // A tablet hangs the sheet from the button; on a phone, or without a button, it comes up from
    // the tab bar.
    if (iPAD && from) sheet->showFromBarButtonItem(from, true);
    else sheet->showFromTabBar(menuHostFor(*this));
    showingActionSheet(sheet);
}

void PhotoGalleryView::pushScreen(const platform::UIViewControllerPtr& screen) {
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void PhotoGalleryView::alert(const std::string& title, const std::string& message) {
    showOnMainThread(UIAlertViewBlock::alertWithTitle(title, message, L("OK"), {}, [](int) {}));
}

bool PhotoGalleryView::anyMenuVisible() const {
    // Generic because the menus tested here are of two different sheet classes.
    auto up = [](const auto& menu) { return menu && menu->isVisible(); };
    return up(menuSort_) || up(menuButton_) || up(menuMultiSelActions_);
}

void PhotoGalleryView::queAssetPath(const DirItemPtr& entry, bool tempFile,
                                    std::function<void(PhotoGalleryView&, const AssetExport&)> then) {
    // The work makes three hops: set-up on the main thread, the export on the queue's thread, and
    // the outcome posted back. The then callback also runs for a failed export, so it must test
    // exported.ok(). If the screen has gone by that time, the outcome is dropped and then isn't
    // called.
    const PhotoEntrySource* source = entry ? photoSourceOf(*entry) : nullptr;
    if (!source || !source->representation) return;
    showWorkingToolbar();
    auto queue = std::make_shared<platform::WorkQueue>(1);  // "clickViewQue"
    // The screen's list is the lasting owner. Without it the queue would go out of scope at the
    // end of this method, and its destructor would make the main thread wait for the export.
    clickViewQues_.push_back(queue);
    std::weak_ptr<PhotoGalleryView> weak = self();
    // The task must not own its queue: holding the last reference, it would destroy the queue on
    // the queue's own thread, which would then wait for itself.
    std::weak_ptr<platform::WorkQueue> weakQueue = queue;
    const std::string name = entry->name().value_or("");
    queue->async([weak, weakQueue, entry, tempFile, then = std::move(then), name,
                  representation = source->representation] {
        AssetExport exported = getAssetPathByAsset(*representation, name, tempFile, [weak](float progress) {
            // Progress is reported from the export, off the main thread, so it is posted across;
            // the weak pointer drops it once the screen has gone.
            platform::RunLoop::main().post([weak, progress] {
                if (auto me = weak.lock()) me->setProgress(progress);
            });
        });
        platform::RunLoop::main().post([weak, weakQueue, then, exported] {
            auto me = weak.lock();
            if (!me) return;
            // The queue goes on the main loop once its one task has ended (its destructor waits).
            if (auto finished = weakQueue.lock()) {
                auto& queues = me->clickViewQues_;
                // The local finished still holds a reference while the list drops its own, so the
                // queue is destroyed at the end of this block, on the main thread.
                queues.erase(std::remove(queues.begin(), queues.end(), finished), queues.end());
            }
            if (exported.ok()) platform::logLine("Path: " + exported.path);
            then(*me, exported);
        });
    });
}

void PhotoGalleryView::exportFailed(const AssetExport& exported) {
    buildNormalToolbar();
    // The button follows marked_ and not the failed entry, because the user may have marked
    // something else, or nothing, during the export.
    showEditViewButton(marked_ ? kButtonView : kButtonNone, true);
    alert(L("Photo Library Error"), exported.error);
}

// Row menu

void PhotoGalleryView::clickedTableButton(int row) {
    // In editing mode taps belong to the selection, so no single-entry menu opens.
    if (inMultiSelect()) return;
    DirItemPtr item = itemAt({0, row});
    if (!item) return;
    // The old mark is cleared before marked_ changes; afterwards the previous entry would no
    // longer be at hand to unmark.
    markRow(marked_, false);
    deselectTableRow();
    tableView_->selectRowAtIndexPath(NSIndexPath{0, row}, false, platform::UITableViewScrollPosition::None);
    doButtonStatesForEntry(item);
    // A folder is not kept as the marked entry, so View and Upload can't act on one. The help note
    // is marked, but gets no menu below.
    marked_ = item->isDirectory ? nullptr : item;
    if (!item->isDirectory) markRow(item, true);
    if (item->isDirectory || isHelpEntry(*item)) {
        deselectTableRow();
        return;
    }
    // Reset first, so that an action this entry doesn't get holds kNot and not a position from the
    // previous menu. Rows are added conditionally and positions shift: without the Email row, Copy
    // moves up one place.
    uploadFileIndex_ = emailFileIndex_ = copyFileIndex_ = openWithIndex_ = editFileIndex_ = kNot;
    auto image = [](const char* name) { return MyActionSheet::imageNamedAction(name); };
    auto menu = MyActionSheet::initWithDelegate(this);
    menu->addTitle(formatText(L("File: %@"), {item->name().value_or("")}));
    uploadFileIndex_ = menu->addIconTitle(L("Upload"), image("action-upload2.png"));
    if (canEmailFiles_) emailFileIndex_ = menu->addIconTitle(L("Email"), image("action-email.png"));
    copyFileIndex_ = menu->addIconTitle(L("Copy"), image("action-copy.png"));
    if (canOpenWith_) openWithIndex_ = menu->addIconTitle(L("Open In..."), image("action-openin.png"));
    if (item->fileType() == kPhotoPictureType) editFileIndex_ = menu->addIconTitle(L("Edit Image"), image("action-imgedit.png"));
    // Cancel goes in last and its position is recorded, so the handler can recognise it however
    // many rows come before it.
    menu->setCancelButtonIndex(menu->addCancel());
    menuFileActions_ = menu;
    menuEntry_ = item;
    showMenu(menu, nullptr, row);
}

void PhotoGalleryView::actionSheetClickedButtonAtIndex(MyActionSheet* sheet, int index) {
    // Keeps the screen alive to the end of the call, even if closing the menu or running the
    // choice releases the last other reference.
    auto keep = self();
    if (menuPopover_) {
        menuPopover_->dismissPopoverAnimated(true);
        menuPopover_.reset();
    }
    if (menuFileActions_ && sheet == menuFileActions_.get()) {
        // Moving the menu and its entry out empties the fields before the action runs, so the
        // action is free to open another menu. The local pointer keeps the sheet alive until this
        // call returns.
        auto menu = std::move(menuFileActions_);
        DirItemPtr entry = std::move(menuEntry_);
        deselectTableRow();
        // Cancel is turned into kNot here, so the choice methods need not know the menu's layout.
        if (entry) fileMenuChoice(entry, index == menu->cancelButtonIndex() ? kNot : index);
    } else if (menuMultiSelActions_ && sheet == menuMultiSelActions_.get()) {
        auto menu = std::move(menuMultiSelActions_);
        multiMenuChoice(index == menu->cancelButtonIndex() ? kNot : index);
    }
}

void PhotoGalleryView::fileMenuChoice(const DirItemPtr& entry, int index) {
    // Has to come before the comparisons: an action that wasn't offered also holds kNot, so
    // cancelling a menu without Open In would otherwise match openWithIndex_.
    if (index == kNot || index < 0) return;
    if (index == openWithIndex_) {
        // The callback captures the entry itself, so the result goes with the entry that was
        // chosen even if another one is marked during the export.
        queAssetPath(entry, true, [entry](PhotoGalleryView& me, const AssetExport& e) { me.clickOpenInGotPath(entry, e); });
    } else if (index == editFileIndex_) {
        queAssetPath(entry, true, [entry](PhotoGalleryView& me, const AssetExport& e) { me.clickEditImageGotPath(entry, e); });
    } else if (index == emailFileIndex_) {
        queAssetPath(entry, true, [entry](PhotoGalleryView& me, const AssetExport& e) { me.clickEmailWithAssetPath(entry, e); });
    } else if (index == uploadFileIndex_) {
        // No export is started for an upload; queueUploads later passes on the address of the
        // entry's representation.
        if (connectionTest()) showUploadPrompt(entry);
    } else if (index == copyFileIndex_) {
        showCopyPicker({entry});
    }
}

// Viewing

void PhotoGalleryView::openHelp() {
    // The help note lies in the app's resources, so it opens directly, with neither an export nor
    // a spinner.
    const fs::path shipped = platform::Sandbox::resources() / kPhotoLibraryHelpName;
    auto viewer = fileViewerServices().makeWebDocumentView(kPhotoLibraryHelpName, shipped.string());
    if (!viewer) return;
    viewer->setEditingSavedFile(true);
    viewer->setHideSaveButton(true);
    viewer->setCleanupWhenDone(false);  // the shipped note is never deleted
    // A tablet shows the viewer in a saved-file tab, a phone on this screen's navigation stack.
    if (iPAD) appServices().showSavedFileTab(viewer->viewController().get(), kPhotoLibraryHelpName);
    else pushScreen(viewer->viewController());
}

void PhotoGalleryView::clickView() {
    DirItemPtr entry = marked_;
    if (!entry) {
        showEditViewButton(kButtonNone, false);
        return;
    }
    if (isHelpEntry(*entry)) return openHelp();
    showEditViewButton(kButtonSpinner, false);
    queAssetPath(entry, true, [entry](PhotoGalleryView& me, const AssetExport& e) { me.clickViewGotPath(entry, e); });
}

void PhotoGalleryView::clickViewGotPath(const DirItemPtr& entry, const AssetExport& exported) {
    if (!exported.ok()) return exportFailed(exported);
    buildNormalToolbar();
    showEditViewButton(kButtonView, true);
    const std::string name = entry->name().value_or("");
    // The dots on both sides make this a match on the whole extension: clip.mov gives .mov. with
    // both dots, which is in the list, while an extension of mp gives .mp. and is not found.
    const std::string probe = "." + extensionOf(name) + ".";
    if (myContains(kMediaTypes, probe)) {
        appServices().playMediaFile(exported.path, true);
        return;
    }
    auto viewer = fileViewerServices().makeWebDocumentView(name, exported.path);
    if (!viewer) return;
    viewer->setEditingSavedFile(true);
    // The exported file is a temporary copy made for this view, so the viewer is told to clean it
    // up, unlike the help note.
    viewer->setCleanupWhenDone(true);
    viewer->setHideSaveButton(true);
    if (entry->fileType() == kPhotoPictureType) {
        // The steps carry their entries and export them themselves: a later search, re-sort or
        // a closed browser changes nothing of what the viewer shows.
        DirItemList pictures;
        std::vector<std::string> names;
        std::vector<int> steps;
        int index = 0;
        for (const auto& item : folderItems_) {
            // Folders, videos and entries without a photo source are skipped, so steps count
            // pictures only: in a list of picture, video, picture, opening the third entry gives
            // index 1.
            if (item->isDirectory || item->fileType() != kPhotoPictureType || !photoSourceOf(*item)) continue;
            if (item == entry) index = static_cast<int>(pictures.size());
            steps.push_back(static_cast<int>(pictures.size()));
            names.push_back(item->name().value_or(""));
            pictures.push_back(item);
        }
        viewer->setLocalFileArray(names);
        viewer->setDataIndexArray(steps);
        viewer->setLocalFileArrayIndex(index);
        // Called when the viewer asks for a step: it exports that picture during the call and
        // returns its path. A step outside the captured list gives an empty path.
        viewer->setNextDataSource([pictures](int step) -> std::string {
            if (step < 0 || step >= static_cast<int>(pictures.size())) return {};
            const DirItemPtr& picture = pictures[static_cast<std::size_t>(step)];
            const PhotoEntrySource* source = photoSourceOf(*picture);
            AssetExport made = getAssetPathByAsset(*source->representation, picture->name().value_or(""), true);
            return made.path;
        });
    }
    if (iPAD) appServices().showSavedFileTab(viewer->viewController().get(), name);
    else pushScreen(viewer->viewController());
}

// Mail, Open In, the image editor

void PhotoGalleryView::clickEmailWithAssetPath(const DirItemPtr& entry, const AssetExport& exported) {
    if (!exported.ok()) return exportFailed(exported);
    buildNormalToolbar();
    showEditViewButton(marked_ ? kButtonView : kButtonNone, true);
    if (!platform::MFMailComposeViewController::canSendMail()) return;
    const std::string name = entry->name().value_or("");
    // The file is read before a composer exists, so an unreadable export ends in an alert and not
    // in a mail without its attachment.
    MailAttachments read = readMailAttachments({{name, exported.path}});
    if (!read.unread.empty()) {
        const auto [title, message] = unreadAttachmentsAlert(read.unread);
        return alert(title, message);
    }
    auto composer = std::make_shared<platform::MFMailComposeViewController>();
    composer->setMailComposeDelegate(this);
    if (settings().integerForKey(kIncludeEmailLinksKey) == 1) {
        // The body is sent as HTML, so each inserted value is escaped first; a file name such as
        // a&b.jpg could otherwise be read as markup.
        composer->setMessageBody(formatText(L("<b>%@</b> sent using <a href='%@'>%@</a> from my %@."),
                                            {htmlEscape(name), htmlEscape(productWebPage()), htmlEscape(kProductName),
                                             htmlEscape(modelShort(platform::Device::current()))}),
                                 true);
    }
    composer->addAttachmentData(std::move(read.files.front().second), myMimeType(name), name);
    // Stored before presenting, because this member keeps the composer owned until the finish
    // callback releases it.
    mailComposer_ = composer;
    // A tablet's composer floats over the split view instead of covering it.
    if (iPAD) composer->setModalPresentationStyle(platform::UIModalPresentationStyle::FormSheet);
    presentViewController(composer, true);
}

void PhotoGalleryView::mailComposeControllerDidFinish(platform::MFMailComposeViewController*, platform::MFMailComposeResult,
                                                      const std::string&) {
    // Sent, cancelled and failed mails all close the same way, since the result isn't examined.
    // This reference keeps the screen alive through the dismissal.
    auto keep = self();
    platform::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
    dismissViewController(true);
    mailComposer_.reset();
}

void PhotoGalleryView::clickOpenInGotPath(const DirItemPtr& entry, const AssetExport& exported) {
    if (!exported.ok()) return exportFailed(exported);
    buildNormalToolbar();
    showEditViewButton(marked_ ? kButtonView : kButtonNone, true);
    // Kept in the member before the menu is presented; a local controller would be destroyed on
    // return, with its menu still up.
    documentController_ = platform::UIDocumentInteractionController::interactionControllerWithURL("file://" + exported.path);
    if (!documentController_) return;
    documentController_->setDelegate(this);
    // Looked up after the export, so the menu points to where the row is now, even if the table
    // was scrolled or sorted meanwhile.
    const platform::Rect rect = rectForItem(entry);
    // False means that no menu opened, so the controller is released here and not left waiting for
    // a dismissal.
    if (!documentController_->presentOpenInMenuFromRect(rect, view().get(), true)) {
        documentController_.reset();
        alert(L("Can't Open File"), L("There are no Apps installed for viewing this type of file."));
    }
}

void PhotoGalleryView::documentInteractionControllerDidDismissOpenInMenu(platform::UIDocumentInteractionController*) {
    documentController_.reset();
}

void PhotoGalleryView::clickEditImageGotPath(const DirItemPtr& entry, const AssetExport& exported) {
    if (!exported.ok()) return exportFailed(exported);
    buildNormalToolbar();
    showEditViewButton(marked_ ? kButtonView : kButtonNone, true);
    // The keys are written out before the editor is built, and the first goes back to 0 once the
    // editor has been handed over. If the app ends while the editor is opening, the stored 1
    // remains.
    settings().setObject("1", kImgEditEditingNowKey);
    settings().setObject("0", kImgEditEditingSizeKey);
    settings().synchronize();
    // Passed as text, in whole seconds since 1970, or as an empty string when the entry has no
    // date.
    const std::string date = entry->date ? std::to_string(std::chrono::system_clock::to_time_t(*entry->date)) : "";
    const std::string name = entry->name().value_or("");
    if (auto editor = fileViewerServices().makeImageEditorView(exported.path, date)) {
        if (iPAD) appServices().showNoAnimationSavedFileTab(editor.get(), name);
        else pushScreen(editor);
    }
    settings().setObject("0", kImgEditEditingNowKey);
    settings().synchronize();
}

// Uploads

bool PhotoGalleryView::connectionTest() {
    // When this returns false the user has already been told, so callers simply stop.
    if (connected()) return true;
    alert(L("Not Connected"), L("Connect to a Server and browse to the folder where you want the files to be "
                                "uploaded.\n\nThen choose the menu item again."));
    return false;
}

std::string PhotoGalleryView::uploadName(const std::string& typed, const std::string& entryName) {
    // Only the last path component counts, so trips/a.jpg becomes a.jpg. A text ending in a slash
    // leaves nothing and, like the two dot names, is refused with an empty result.
    std::string name = fs::path(typed).filename().string();
    if (name.empty() || name == "." || name == "..") return {};
    const std::string ext = extensionOf(entryName);
    // The comparison is exact, so photo.JPG typed for an entry ending in .jpg becomes
    // photo.JPG.jpg. The search for a dot covers a bare jpg, which becomes jpg.jpg.
    if (extensionOf(name) != ext || name.find('.') == std::string::npos) name += "." + ext;
    return name;
}

void PhotoGalleryView::queueUploads(const DirItemList& entries, bool kickstart, const std::string& name) {
    BatchListView* queue = appServices().batchView();
    const Connected c = connected();
    if (!queue || !c) return;
    // Read once before the loop, so all the items of one call get the same target folder.
    const std::string folder = c.folder();
    for (const auto& entry : entries) {
        const PhotoEntrySource* source = photoSourceOf(*entry);
        if (entry->isDirectory || !source || !source->representation) continue;
        const std::string file = name.empty() ? entry->name().value_or("") : name;
        // What goes into the queue is the representation's address and not the picture's data, so
        // this loop exports nothing.
        const std::string address = source->representation->url();
        const int64_t size = entrySizeValue(*entry);
        if (c.ftp) queue->addBatchItemAction(TransferAction::Upload, file, folder, size, c.ftp, address, true, kickstart);
        else queue->addBatchItemAction(TransferAction::Upload, file, folder, size, c.sftp, address, true, kickstart);
    }
}

void PhotoGalleryView::clickUpload() {
    DirItemPtr entry = marked_;
    // The connection test comes last because it shows an alert when it fails, which would mislead
    // with nothing to upload.
    if (!entry || isHelpEntry(*entry) || !connectionTest()) return;
    showUploadPrompt(entry);
}

void PhotoGalleryView::showUploadPrompt(const DirItemPtr& entry) {
    const std::string name = entry->name().value_or("");
    const std::string ext = extensionOf(name);
    const bool picture = entry->fileType() == kPhotoPictureType;
    std::weak_ptr<PhotoGalleryView> weak = self();
    auto prompt = TextPromptViewer::initWithTitle(
        L(picture ? "Upload Image" : "Upload Video"), name, L(picture ? "Image File Name:" : "Video File Name:"),
        "TextPromptView", [weak](TextPromptViewer& p) {
            auto me = weak.lock();
            // The pointer form of any_cast gives null for another stored type and doesn't throw,
            // so extraInfo has to hold exactly a DirItemPtr.
            auto entry = std::any_cast<DirItemPtr>(&p.extraInfo);
            if (!me || !entry || !*entry || !p.filename()) return;
            const std::string remote = uploadName(p.filename()->text(), (*entry)->name().value_or(""));
            // Tested again, because the connection may have been lost while the prompt was open.
            if (remote.empty() || !me->connectionTest()) return;
            me->queueUploads({*entry}, true, remote);
        });
    prompt->extraMessage = formatText(L(picture ? "Image is .%@ type; .%@ will be added to the file name if needed."
                                                : "Video is .%@ type; .%@ will be added to the file name if needed."),
                                      {ext, ext});
    prompt->extraInfo = entry;
    pushScreen(prompt);
}

void PhotoGalleryView::clickUploadSelected() {
    if (!connectionTest()) return;
    DirItemList chosen;
    for (const auto& item : folderItems_)
        if (item->selected && !item->isDirectory) chosen.push_back(item);
    // Items go in without a kickstart, and the queue is started once after the last one has been
    // added.
    queueUploads(chosen, false);
    if (BatchListView* queue = appServices().batchView()) queue->startAlwaysIfNoneInProgress();
}

void PhotoGalleryView::clickMenuBtn() {
    // The commands work on an album's entries, so the album list, which has no album set, offers
    // none.
    if (anyMenuVisible() || !showingAssetGroup_) return;
    uploadAllIndex_ = uploadNewIndex_ = -1;
    menuButton_ = std::make_shared<platform::UIActionSheet>(L("Folder Commands"), this);
    uploadAllIndex_ = menuButton_->addButtonWithTitle(L("Upload All Files"));
    uploadNewIndex_ = menuButton_->addButtonWithTitle(L("Upload New Files"));
    menuButton_->setCancelButtonIndex(menuButton_->addButtonWithTitle(L("Cancel")));
    showSystemSheet(menuButton_, menuBtn_.get());
}

void PhotoGalleryView::folderCommandChoice(int index) {
    // The Cancel row matches neither command and ends here too, so it needs no test of its own.
    if (index < 0 || (index != uploadAllIndex_ && index != uploadNewIndex_)) return;
    if (!connectionTest()) return;
    DirItemList chosen;
    if (index == uploadAllIndex_) {
        for (const auto& item : folderItems_)
            if (!item->isDirectory) chosen.push_back(item);
    } else {
        RemoteBrowserView* browser = remoteBrowserOnTop();
        if (!browser) {
            alert(L("Folder Needed"), L("Make sure the folder to upload new files is open on the FTP tab.\n\nThen "
                                        "choose the menu item again."));
            return;
        }
        // New means that the open remote browser's listing has no item of the same name; size and
        // date play no part.
        const auto there = browser->getFolderContentsDictionary();
        for (const auto& item : folderItems_)
            if (!item->isDirectory && !there.count(item->name().value_or(""))) chosen.push_back(item);
    }
    queueUploads(chosen, false);
    if (BatchListView* queue = appServices().batchView()) queue->startAlwaysIfNoneInProgress();
}

// Multi-select actions

void PhotoGalleryView::clickMultiSelectAction() {
    if (anyMenuVisible()) return;
    const int64_t count = numberOfSelectedRows(folderItems_);
    if (count == 0) return;
    // These two are enough, since multiMenuChoice looks at no other position.
    uploadFileIndex_ = copyFileIndex_ = kNot;
    auto image = [](const char* name) { return MyActionSheet::imageNamedAction(name); };
    auto menu = MyActionSheet::initWithDelegate(this);
    menu->addTitle(formatText(L("%i %@"), {std::to_string(count), count == 1 ? L("File") : L("Files")}));
    uploadFileIndex_ = menu->addIconTitle(L("Upload"), image("action-upload2.png"));
    copyFileIndex_ = menu->addIconTitle(L("Copy"), image("action-copy.png"));
    menu->setCancelButtonIndex(menu->addCancel());
    menuMultiSelActions_ = menu;
    showMenu(menu, multiActionBtn_.get(), std::nullopt);
}

void PhotoGalleryView::multiMenuChoice(int index) {
    if (index == kNot || index < 0) return;
    if (index == uploadFileIndex_) {
        clickUploadSelected();
    } else if (index == copyFileIndex_) {
        // The selection is read when the choice arrives, not when the menu was opened.
        DirItemList chosen;
        for (const auto& item : folderItems_)
            if (item->selected && !item->isDirectory) chosen.push_back(item);
        showCopyPicker(chosen);
    }
}

// Copy into Saved Files

void PhotoGalleryView::showCopyPicker(const DirItemList& entries) {
    if (entries.empty()) return;
    // This list and the images must keep the same length and order: the two fixed rows first, then
    // one image for each folder.
    std::vector<EditDataViewController::TableItem> rows{L("<Do Not Copy>"), L("Saved Files")};
    std::vector<platform::UIImagePtr> images{imageBlank24, imageBlank24};
    std::error_code ec;
    std::vector<std::string> folders;
    // An unreadable directory or a failed step ends the loop without throwing; the picker then
    // shows the fixed rows and the folders found so far.
    for (fs::directory_iterator it(platform::Sandbox::savedFiles(), ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code for each entry, because the loop stops on ec and one unreadable
        // entry shouldn't end it.
        std::error_code tec;
        // A folder row leading out of Documents is no place to copy to.
        if ((it->is_directory(tec) || it->is_symlink(tec)) && !leadsOutOfDocuments(it->path()))
            folders.push_back(it->path().filename().string());
    }
    // Plain byte order, so a folder named Zoo comes before one named apple.
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
        rows.emplace_back(folder);
        images.push_back(imageFolderForMoveFiles);
    }
    const bool multi = inMultiSelect();
    const std::string title = multi ? formatText(L("Copy %i Files"), {std::to_string(entries.size())})
                                    : formatText(L("Copy %@"), {entries.front()->name().value_or("")});
    std::weak_ptr<PhotoGalleryView> weak = self();
    auto picker = EditDataViewController::initWithTitle(
        title, rows, 1, L("Copy File To..."), "EditDataView", [weak, entries, rows](EditDataViewController& editor) {
            auto me = weak.lock();
            if (!me) return;
            me->copyFileVC_ = std::static_pointer_cast<EditDataViewController>(editor.sharedSelf());
            // The callback has its own copy of rows, so the number refers to the list that was
            // shown. Row 0 is the no-copy row, and a negative or too large number is treated the
            // same way.
            const int row = editor.rowSelected;
            if (row <= 0 || row >= static_cast<int>(rows.size())) {
                me->deselectTableRow();
                return;
            }
            me->copyChosen(entries, std::get<std::string>(rows[static_cast<std::size_t>(row)]));
        });
    picker->tableItemsAreStrings = true;
    picker->tableItemImages = images;
    picker->doSelectorOnChange = false;
    picker->delayDoneSelector = 0.3;
    pushScreen(picker);
}

void PhotoGalleryView::copyChosen(const DirItemList& entries, const std::string& choice) {
    if (choice == L("<Do Not Copy>")) return deselectTableRow();
    // filename() keeps a single component, so the target is either Saved Files or a folder
    // directly inside it.
    const fs::path target = choice == L("Saved Files") ? platform::Sandbox::savedFiles()
                                                       : platform::Sandbox::savedFiles() / fs::path(choice).filename();
    // Checked again at this point, as the folder may have been replaced by a link while the picker
    // was open.
    if (leadsOutOfDocuments(target)) {
        deselectTableRow();
        return alert(leadsOutTitle(), leadsOutMessage(choice));
    }
    // A single entry outside editing mode is exported and moved by this screen, with the thumbnail
    // flight. Anything else, even one entry chosen in editing mode, goes to the batch.
    if (entries.size() == 1 && !inMultiSelect()) {
        const DirItemPtr entry = entries.front();
        const std::string folder = target.string();
        queAssetPath(entry, true, [entry, folder](PhotoGalleryView& me, const AssetExport& e) {
            me.doMoveFileGotPath(entry, folder, e);
        });
        return;
    }
    auto batch = std::make_shared<PhotoGalleryBatch>();
    batch->setPhotoGallery(self());
    batch->importBatch(entries, target.string());
}

void PhotoGalleryView::doMoveFileGotPath(const DirItemPtr& entry, const std::string& folder, const AssetExport& exported) {
    if (!exported.ok()) return exportFailed(exported);
    buildNormalToolbar();
    showEditViewButton(marked_ ? kButtonView : kButtonNone, true);
    deselectTableRow();
    const std::string name = entry->name().value_or("");
    const fs::path destination = fs::path(folder) / name;
    if (leadsOutOfDocuments(destination)) return alert(leadsOutTitle(), leadsOutMessage(fs::path(folder).filename().string()));
    std::error_code ec;
    // exists() follows links and answers no for a dangling one, so is_symlink() is needed to see
    // that the name is taken.
    const bool taken = fs::exists(destination, ec) || fs::is_symlink(destination, ec);
    // The test above holds only for its moment: the move can still report file_exists itself, and
    // both cases end in the same alert.
    const std::error_code moved =
        taken ? std::make_error_code(std::errc::file_exists) : platform::moveItemNoReplace(exported.path, destination);
    if (moved == std::errc::file_exists) {
        // The export stays in the clean-up list; nothing is replaced, nothing flies, no badge.
        alert(L("File Name Error"), formatText(L("A file named %@ already exists in that folder."), {name}));
        return;
    }
    if (moved) {
        alert(L("Copy Failed"), formatText(L("%@ could not be copied into Saved Files."), {name}));
        return;
    }
    flyThumbnail(entry);
    badgeSavedFilesTab();
}

void PhotoGalleryView::flyThumbnail(const DirItemPtr& entry) {
    platform::Rect from = rectForItem(entry);
    auto image = std::make_shared<platform::UIImageView>(entry->thumbnail);
    image->setFrame({from.origin.x + 1, from.origin.y, 44, 44});
    // The picture lies over the table only for the flight; the completion block takes it out
    // again.
    view()->addSubview(image);
    const platform::Rect bounds = view()->bounds();
    // The centre starts at x + 23, the margin of 1 plus half of 44, and moves 96 to the right and
    // to 64 below the view. For a row at x 0 in a view 480 high it goes from x 23 to x 119 and
    // ends at y 544.
    const platform::Point end{from.origin.x + 1 + 22 + 96, bounds.size.height + 64};
    platform::UIView::animate(
        0.75,
        [image, end] {
            image->setCenter(end);
            image->setAlpha(0.5);
            image->layer().scaleX = image->layer().scaleY = 0.5;
        },
        [image](bool) { image->removeFromSuperview(); });
}

}  // namespace tw
