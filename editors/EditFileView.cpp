#include "editors/EditFileView.h"

#include <algorithm>
#include <fstream>
#include <cctype>
#include <thread>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/LocalFileServices.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/SettingsManagerView.h"
#include "_SharedCode/ShowWorking.h"
#include "_SharedCode/SoundEffect.h"
#include "editors/EditStateRecord.h"
#include "editors/FindReplaceView.h"
#include "editors/MyScanner.h"
#include "editors/SchemePalette.h"
#include "editors/TextSaveConversion.h"
#include "platform/FileIO.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UINavigationController.h"
#include "remote/ConnectServerText.h"
#include "localfiles/CloudFilesStore.h"

namespace tw {

using namespace platform;

namespace {

UserDefaults& settings() { return UserDefaults::standard(); }

// Read whole; a file that is not a plain one (a named pipe) is refused at once, never waited on.
std::optional<std::string> readBytes(const std::string& path) { return platform::readWholeFile(path); }

// Only a missing file opens as an empty text (its save makes it); one that is there and cannot be
// read would be saved over with whatever is typed into the empty text.
bool refusedRead(const WholeFile& file) { return !file.bytes && file.failure != ReadFailure::kMissing; }

void tellUnreadable() { UIAlertView::make(L("Error Opening"), L("The file could not be read."), L("OK"))->show(); }

}  // namespace

EditFileView::EditFileView(std::string path) {
    logLine("EditFileView:" + path);
    editingFileAtPath0_ = path;
    copyHold_ = HeldLocalFiles::Hold(path);
    editingFileAtPath_ = std::move(path);
    cloudFile_ = CloudFilesStore::isCloudPath(editingFileAtPath_) && CloudFilesStore::editQueue();
    if (!cloudFile_) loadFromFile();
    serverName_ = settings().stringForKey(kServerNameKey);
    userLogin_ = settings().stringForKey(kUserNameKey);
    userPassword_ = settings().stringForKey(kUserPassKey);
}

EditFileView::~EditFileView() {
    if (cloudPresenter_) FileCoordinator::removeFilePresenter(cloudPresenter_.get());
    if (theText_) theText_->setDelegate(nullptr);
    UIKeyboard::shared().removeObserver(this);
    if (UIAccelerometer::sharedAccelerometer().delegate() == this) UIAccelerometer::sharedAccelerometer().setDelegate(nullptr);
    // Work still running reports to no one: its overlay goes with the editor.
    if (busy_ > 0) ShowWorking::sharedManager().stopWorking();
}

void EditFileView::busyStarted() {
    if (busy_++ == 0) ShowWorking::sharedManager().startWorking();
}

void EditFileView::busyEnded() {
    if (busy_ > 0 && --busy_ == 0) ShowWorking::sharedManager().stopWorking();
}

void EditFileView::loadFromFile() {
    const WholeFile file = readWholeFileWithReason(editingFileAtPath_);
    unreadable_ = refusedRead(file);
    loaded_ = EncodingDetector::load(file.bytes.value_or(std::string()),
                                     static_cast<uint32_t>(settings().integerForKey(kDefaultEncodingKey)));
    didSaveTheFile_ = false;
}

namespace {

// The editor as the presenter of its Cloud file.
class CloudFilePresenter : public FilePresenter {
public:
    CloudFilePresenter(std::string path, std::weak_ptr<UIViewController> editor)
        : path_(std::move(path)), editor_(std::move(editor)) {}
    std::filesystem::path presentedItemURL() const override { return path_; }
    void savePresentedItemChanges() override {
        // Another coordinator is about to use the file: what was typed goes in first.
        if (auto self = std::static_pointer_cast<EditFileView>(editor_.lock())) self->saveForCoordinator();
    }
    void presentedItemDidChange() override {
        // Written by another coordinator or another program: show what the file holds now.
        logLine("presentedItemDidChange");
        if (auto self = std::static_pointer_cast<EditFileView>(editor_.lock())) self->readCloudFile();
    }
    std::function<void()> relinquishPresentedItemToWriter() override {
        logLine("relinquishPresentedItemToWriter");
        return relinquish();
    }
    std::function<void()> relinquishPresentedItemToReader() override {
        logLine("relinquishPresentedItemToReader");
        return relinquish();
    }
    void accommodatePresentedItemDeletion() override {
        // Deleted on another device or by another program: nothing is left to save into.
        if (auto self = std::static_pointer_cast<EditFileView>(editor_.lock())) self->closeUnsaved();
    }

private:
    // No Save while another coordinator has the file; once it is done, Save comes back and the
    // file is read again. The presenter may be gone by then: only the editor is held, weakly.
    std::function<void()> relinquish() {
        auto self = std::static_pointer_cast<EditFileView>(editor_.lock());
        if (!self) return {};
        self->setSaveEnabled(false);
        return [editor = editor_] {
            auto self = std::static_pointer_cast<EditFileView>(editor.lock());
            if (!self) return;
            self->setSaveEnabled(true);
            logLine("presentedItemDidChange");
            self->readCloudFile();
        };
    }

    std::string path_;
    std::weak_ptr<UIViewController> editor_;
};

}  // namespace

void EditFileView::startCloudRead() {
    CloudFilePresenter* presenter = new CloudFilePresenter(editingFileAtPath_, sharedSelf());
    cloudPresenter_.reset(presenter);
    FileCoordinator::addFilePresenter(presenter);
    readCloudFile();
}

NSRange EditFileView::shownSelection() const {
    // A reload keeps the place the user was at; the first read starts at the top.
    return textDisplayed_ && theText_ ? theText_->selectedRange16() : NSRange{0, 0};
}

void EditFileView::readCloudFile() {
    FilePresenter* presenter = cloudPresenter_.get();
    if (!presenter) return;
    const NSRange selection = shownSelection();
    std::weak_ptr<UIViewController> weak = sharedSelf();
    const std::string path = editingFileAtPath_;
    const auto defaultEncoding = static_cast<uint32_t>(settings().integerForKey(kDefaultEncodingKey));
    CloudFilesStore::editQueue()->async([weak, path, presenter, defaultEncoding, selection] {
        FileCoordinator coordinator(presenter);
        CloudFilesStore::myReadingItemAtURL(coordinator, path, [&](const std::filesystem::path& url) {
            const WholeFile file = readWholeFileWithReason(url);
            auto loaded = EncodingDetector::load(file.bytes.value_or(std::string()), defaultEncoding);
            FileCoordinator::performOnMain([&] {
                auto self = std::static_pointer_cast<EditFileView>(weak.lock());
                // A save of ours under way writes what is shown: the file ends up holding it.
                if (!self || !self->theText_ || self->cloudSaving_) return;
                // A later read that fails keeps what is shown, and typed, as it is.
                if (!file.bytes && self->cloudTextRead_) return;
                if (refusedRead(file)) {
                    tellUnreadable();
                    return self->closeUnsaved();
                }
                self->cloudTextRead_ = true;
                self->loaded_ = std::move(loaded);
                self->didSaveTheFile_ = false;
                self->theText_->setEditable(true);
                self->setTheTextAndFixTextBugs(selection);
                self->dirty_ = false;
            });
        });
    });
}

void EditFileView::saveForCoordinator() {
    logLine("savePresentedItemChangesWithCompletionHandler");
    // A save of ours already queued writes the locked text in its turn.
    if (!dirty_ || !textDisplayed_ || fReadOnly || cloudSaving_) return;
    logLine("savePresentedItemChangesWithCompletionHandlerSAVED");
    // Only the file is written: the edit is not done, so the dirty flag and the Save item stay.
    const auto bytes = TextSaveConversion::getTextAsData(theText_ ? theText_->text() : std::string(), loaded_.state,
                                                         static_cast<int>(settings().integerForKey(kCarriageControlKey)))
                           .bytes;
    if (!writeFileAtomically(editingFileAtPath_, bytes, 0644)) logLine("Cloud save failed: " + editingFileAtPath_);
}

const std::shared_ptr<UIBarButtonItem>& EditFileView::saveButton() const { return iPAD ? titlebarSave_ : saveButton_; }

void EditFileView::setSaveEnabled(bool enabled) {
    saveHeldByOther_ = !enabled;
    if (saveButton_) saveButton_->setEnabled(enabled);
    if (titlebarSave_) titlebarSave_->setEnabled(enabled && !fReadOnly);
}

void EditFileView::closeUnsaved() {
    dirty_ = false;
    if (theText_) theText_->resignFirstResponder();
    fCurrentlyActive_ = false;
    closeEditor();
}

void EditFileView::viewDidLoad() {
    if (isAllLoaded_) return;
    isAllLoaded_ = true;
    screenHeight_ = screenBounds().height();
    theText_ = std::make_shared<MyDoubleTextView>(view()->bounds(), settings().integerForKey(kUseRichTextEditorKey) == 1);
    theText_->setTag(100);
    theText_->setDelegate(this);
    theText_->setParentViewController(this);
    theText_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    theText_->traits().autocapitalization = UITextAutocapitalization::None;
    theText_->traits().autocorrection = false;
    view()->addSubview(theText_);
    if (theText_->isColorCoding()) applySchemeBackground();
    loadKeyRows();
    UIKeyboard::shared().addObserver(this);
    logLine("EditFileView:ViewDidLoad");
    if (!iPAD) setupPhoneToolbar();
    showSwipeTip();
    fullTextFrame_ = theText_->frame();
    fullViewFrame_ = view()->frame();
    if (iPAD) {
        setupTitlebar();
        const Rect b = view()->bounds();
        theText_->setFrame({0, 44, b.width(), b.height() - 44});
        view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    }
    logLine("EditFileView:ViewDidReLoad");
    if (cloudFile_) {
        // Nothing to edit or save until the coordinated read has brought the text.
        theText_->setText(L("processing..."));
        theText_->setEditable(false);
        startCloudRead();
    } else {
        setTheTextAndFixTextBugs({0, 0});
    }
    fCurrentlyActive_ = true;
    dirty_ = false;
    theText_->setSelectedRange16({0, 0});
    theText_->scrollRangeToVisible16({0, 0});
    if (!fReadOnly) {
        saveButton_ = UIBarButtonItem::withSystemItem(UIBarButtonSystemItemSave, [this](UIBarButtonItem*) { clickSave(); });
        navigationItem().setRightBarButtonItem(saveButton_);
    }
    navigationItem().setLeftBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItemCancel, [this](UIBarButtonItem*) { clickCancel(); }));
    navigationItem().setTitle(textFileName_);
    if (auto* reveal = revealContainer()) {
        setupPhoneTitleView();
        buildToolsPanel(reveal);
    }
}

std::string EditFileView::codeTypeForFileName(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto endsWith = [&](std::string_view tail) {
        return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(".asp") || endsWith(".aspx")) return "asp";
    if (endsWith(".js")) return "javascript";
    if (endsWith(".css")) return "css";
    return "html";
}

double EditFileView::baseFontSize(long long defaultFontSize) {
    switch (defaultFontSize) {
        case 0: return kSystemFontSize - 2;
        case 2: return kSystemFontSize + 3;
        case 3: return kSystemFontSize + 8;
        default: return kSystemFontSize;
    }
}

// The text in the base style alone; the colouring lays its runs over it.
StyledText EditFileView::styledText(const std::string& text) const {
    return {text, {{0, MyDoubleTextView::utf16Length(text), std::nullopt, baseFont(), std::nullopt}}};
}

void EditFileView::setTheTextAndFixTextBugs(NSRange selection) {
    if (!theText_) return;
    std::string plain = loaded_.text;
    for (std::size_t at = 0; (at = plain.find("\r\n", at)) != std::string::npos;) plain.erase(at, 1);
    loaded_.text = plain;
    const std::string guard = composedSettingsKey(kEditorCrashGuardFormatKey, {editingFileAtPath_});
    // The guard set while this editor's own colouring still runs is no sign of a crash.
    if (!theText_->isColorCoding() || (settings().integerForKey(guard) != 0 && colouringsRunning_ == 0)) {
        // A colouring of this file was cut short before: it stays uncoloured.
        theText_->setText(std::move(plain));
        if (auto font = baseFont()) theText_->setFont(*font);
        textDisplayed_ = true;
        theText_->setSelectedRange16(selection);
        if (selection.length > 0) theText_->scrollRangeToVisible16(selection);
        logLine("EditFileView::setText::");
        return;
    }
    // Written and on disk before the worker starts, so a crash while colouring leaves it set.
    settings().setObject("1", guard);
    settings().synchronize();
    ++colouringsRunning_;
    busyStarted();
    // The first display locks typing until the file's text is in: typing into the placeholder
    // would be lost, or saved in place of the file.
    if (!textDisplayed_) {
        theText_->setText(L("processing..."));
        theText_->setEditable(false);
    }
    const std::string shownAtStart = theText_->text();
    std::weak_ptr<UIViewController> weak = sharedSelf();
    const StyledText base = styledText("");
    // What the worker needs is read here, on the main loop, and travels with it.
    const UIFont baseFont = base.runs.front().font.value_or(UIFont::systemFontOfSize(kSystemFontSize));
    const std::string codeType = codeTypeForFileName(textFileName_.empty() ? editingFileAtPath_ : textFileName_);
    const int scheme = currentColorScheme();
    workers_.start([weak, plain = std::move(plain), shownAtStart, selection, guard, baseFont, codeType, scheme]() mutable {
        // The colouring's work, off the main loop.
        StyledText styled = MyScanner(plain, codeType, baseFont, scheme).attributedString();
        RunLoop::main().post([weak, styled = std::move(styled), shownAtStart, selection, guard]() mutable {
            auto self = std::static_pointer_cast<EditFileView>(weak.lock());
            // The guard stays while a later colouring of the file still runs.
            if (!self || --self->colouringsRunning_ == 0) {
                settings().removeObjectForKey(guard);
                settings().synchronize();
            }
            if (!self) return;
            self->busyEnded();
            if (!self->theText_) return;
            // The user typed meanwhile: what is shown now wins over the older text.
            if (self->theText_->text() != shownAtStart) return;
            self->theText_->setAttributedText(std::move(styled));
            self->theText_->setEditable(true);
            self->textDisplayed_ = true;
            self->theText_->setSelectedRange16(selection);
            if (selection.length > 0) self->theText_->scrollRangeToVisible16(selection);
            logLine("EditFileView::setText::");
        });
    });
}

void EditFileView::applySchemeBackground() {
    const UIColor background = backgroundTextColorScheme(currentColorScheme());
    view()->setBackgroundColor(background);
    if (theText_) theText_->setBackgroundColor(background);
}

void EditFileView::changeColorScheme() {
    if (theText_ && theText_->isColorCoding()) applySchemeBackground();
    // What the user typed is the text now; the re-display must not put the file's back.
    if (theText_ && textDisplayed_) loaded_.text = theText_->text();
    const bool wasDirty = dirty_;
    const NSRange selection = theText_ ? theText_->selectedRange16() : NSRange{};
    setTheTextAndFixTextBugs(selection);
    if (theText_) theText_->setSelectedRange16(selection);
    dirty_ = wasDirty;
}

void EditFileView::scrollToPercent(int percent) {
    if (!theText_) return;
    const std::string& text = theText_->text();
    const std::size_t length = MyDoubleTextView::utf16Length(text);
    if (length == 0) return;
    percent = std::clamp(percent, 0, 100);
    std::size_t index = length * static_cast<std::size_t>(percent) / 100;
    if (index >= length) index = length - 1;
    const NSRange range = MyDoubleTextView::composedCharacterRange(text, index);
    theText_->setSelectedRange16(range);
    theText_->scrollRangeToVisible16(range);
}

void EditFileView::changedEncoding(uint32_t code) {
    if (!fReadOnly && dirty_) {
        reloadEncoding_ = code;
        confirmReload_ = discardQuestion();
        return;
    }
    reloadWithEncoding(code);
}

void EditFileView::reloadWithEncoding(uint32_t code) {
    auto bytes = readBytes(editingFileAtPath_);
    // A finished upload takes the downloaded copy away; the Saved Files copy holds the same bytes.
    if (!bytes && !editingSavedFilePath_.empty()) bytes = readBytes(editingSavedFilePath_);
    if (!bytes) {
        // Nothing to read again: an empty text here would be saved over the server's file.
        showAlert(L("Text Encoding"), L("The file is no longer on this device, so it cannot be read again; the text is "
                                        "unchanged."));
        return;
    }
    auto reloaded = TextEditorSave::reload(*bytes, code, loaded_.state.wasCRLF);
    if (!reloaded) {
        showAlert(L("Text Encoding"), L("The file cannot be read with this encoding; the text is unchanged."));
        return;
    }
    const NSRange selection = shownSelection();
    loaded_ = std::move(*reloaded);
    didSaveTheFile_ = false;
    setTheTextAndFixTextBugs(selection);
    // What was typed is gone with the reload: nothing is left to save or to ask about.
    dirty_ = false;
}

TextEditorSave::Target EditFileView::target() const {
    TextEditorSave::Target t;
    t.readOnly = fReadOnly;
    t.savedFile = editingSavedFile;
    t.savePath = editingFileAtPath0_;
    t.savedFilePath = editingSavedFilePath_;
    t.textFileName = textFileName_;
    t.directory = directoryOfTheFile;
    t.server = serverName_;
    t.user = userLogin_;
    t.scrambledPassword = userPassword_;
    t.nameEncoding = nameEncoding_;
    // Never clear FTP by default: without a recorded protocol the saved connect fields know how this
    // server was reached.
    t.protocol = protocolName(restoredEditProtocol(uploadProtocol, serverName_, userLogin_));
    t.port = uploadPort;
    return t;
}

void EditFileView::saveEditState() {
    if (!EditStateRecord::shouldRecord(fCurrentlyActive_, fReadOnly, editingSavedFile)) return;
    logLine("EditFileView:SaveEditState");
    const auto t = target();
    EditStateRecord::write(tabIndex_, {t.server, t.user, t.scrambledPassword, t.directory, t.textFileName,
                                       editingFileAtPath_, t.protocol, t.port, t.nameEncoding});
}

void EditFileView::clickSave() {
    if (!textDisplayed_) {
        bool unused = false;
        TextEncodingState state = loaded_.state;
        auto refused = TextEditorSave::save(target(), "", state, 0, false, unused);
        return showAlert(refused.alertTitle, refused.alertMessage);
    }
    if (fReadOnly) return closeEditor();
    if (editingSavedFile && !demoFakeServerFile) return saveSteps(1);
    confirmSave_ = UIAlertView::make(L("Confirm File Save"),
                                     L("Saving will upload the changed file back to the FTP server.  Continue?"),
                                     L("Cancel"), {L("Save & Close"), L("Save")}, this);
    confirmSave_->show();
}

void EditFileView::saveSteps(int button) {
    saveEditState();
    if (theText_) theText_->resignFirstResponder();
    const std::string text = theText_ ? theText_->text() : std::string();
    if (cloudFile_ && editingSavedFile) return saveCloudFile(button, text);
    auto result = TextEditorSave::save(target(), text, loaded_.state,
                                       static_cast<int>(settings().integerForKey(kCarriageControlKey)), textDisplayed_,
                                       didSaveTheFile_);
    confirmSave_.reset();
    saveFinished(button, result);
}

void EditFileView::saveCloudFile(int button, const std::string& text) {
    auto prepared = std::make_shared<TextEditorSave::Prepared>(
        TextEditorSave::prepare(target(), text, loaded_.state, static_cast<int>(settings().integerForKey(kCarriageControlKey)),
                                textDisplayed_, didSaveTheFile_));
    confirmSave_.reset();
    platform::WorkQueue* queue = CloudFilesStore::editQueue();
    if (prepared->result.outcome != TextEditorSave::Outcome::Saved) return saveFinished(button, prepared->result);
    if (!queue) return saveFinished(button, TextEditorSave::finish(target(), *prepared, false, didSaveTheFile_));
    // Typing now would be lost by a close, or differ from what is written.
    cloudSaving_ = true;
    busyStarted();
    if (theText_) theText_->setEditable(false);
    std::weak_ptr<UIViewController> weak = sharedSelf();
    FilePresenter* presenter = cloudPresenter_.get();
    queue->async([weak, presenter, prepared, button] {
        // The editor is not asked to save for its own write, nor told of it afterwards.
        FileCoordinator coordinator(presenter);
        bool written = false;
        std::string error;
        coordinator.coordinateWrite(
            prepared->path, [&](const std::filesystem::path& url) { written = writeFileAtomically(url, prepared->bytes, 0644); },
            &error);
        if (!written) logLine("Cloud save failed: " + (error.empty() ? prepared->path : error));
        RunLoop::main().post([weak, prepared, button, written] {
            auto self = std::static_pointer_cast<EditFileView>(weak.lock());
            if (!self) return;  // closed meanwhile: the file has what was saved
            self->cloudSaving_ = false;
            self->busyEnded();
            if (self->theText_) self->theText_->setEditable(true);
            self->saveFinished(button, TextEditorSave::finish(self->target(), *prepared, written, self->didSaveTheFile_));
        });
    });
}

void EditFileView::saveFinished(int button, const TextEditorSave::Result& result) {
    switch (result.outcome) {
        case TextEditorSave::Outcome::AlreadySaving:
            return;
        case TextEditorSave::Outcome::NotDisplayed:
        case TextEditorSave::Outcome::WriteFailed:
            return showAlert(result.alertTitle, result.alertMessage);
        case TextEditorSave::Outcome::Saved:
            break;
    }
    dirty_ = false;
    fCurrentlyActive_ = false;
    // Saved and on its way back: nothing is left for a later start to continue.
    forgetEditState();
    if (!result.alertTitle.empty()) showAlert(result.alertTitle, result.alertMessage);
    if (button == 1) closeEditor();
    else didSaveTheFile_ = false;
    if (editingSavedFile) localFileServices().loadFolderDataOfTopSavedFiles();
}

std::shared_ptr<UIAlertView> EditFileView::discardQuestion() {
    auto question = UIAlertView::make(L("Cancel Editing?"), L("Cancel editing the file and discard all changes?"), L("No"),
                                      {L("Yes, Discard")}, this);
    question->show();
    return question;
}

void EditFileView::clickCancel() {
    // The overlay never stays over the question, nor over the screen the editor goes back to;
    // work still running ends without showing it again.
    busy_ = 0;
    ShowWorking::sharedManager().stopWorking();
    if (!fReadOnly && dirty_) {
        confirmCancel_ = discardQuestion();
        return;
    }
    doCancel();
}

void EditFileView::doCancel() {
    TextEditorSave::discard(target(), editingFileAtPath_, tabIndex_);
    dirty_ = false;
    if (theText_) theText_->resignFirstResponder();
    fCurrentlyActive_ = false;
    closeEditor();
}

void EditFileView::clickedButtonAtIndex(UIAlertView* alert, int index) {
    if (confirmSave_ && alert == confirmSave_.get()) {
        if (index == 1 || index == 2) saveSteps(index);
        confirmSave_.reset();
    } else if (confirmCancel_ && alert == confirmCancel_.get()) {
        confirmCancel_.reset();
        if (index == 1) doCancel();
    } else if (confirmReload_ && alert == confirmReload_.get()) {
        confirmReload_.reset();
        if (index != 1) return;
        reloadWithEncoding(reloadEncoding_);
        if (tools_) tools_->refresh();
    }
}

void EditFileView::forgetEditState() {
    // Only this editor's own record: on a tablet the slot may have passed to another tab.
    if (auto record = EditStateRecord::read(tabIndex_); record && record->localPath == editingFileAtPath_)
        EditStateRecord::clear(tabIndex_);
}

void EditFileView::closeEditor() {
    // A closed editor's record would reopen it, or a later file at its path, on a later connection.
    forgetEditState();
    if (iPAD) {
        appServices().cancelFileViewTab(this);
        return;
    }
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void EditFileView::showAlert(const std::string& title, const std::string& message) {
    notice_ = UIAlertView::make(title, message, L("OK"));
    notice_->show();
}

std::shared_ptr<EditFileViewHandle> EditorFileViewerServices::makeEditFileView(const std::string& path) {
    auto editor = std::make_shared<EditFileView>(path);
    if (editor->fileUnreadable()) {
        logLine("EditFileView: cannot read " + path);
        tellUnreadable();
        return nullptr;
    }
    return std::make_shared<EditFileViewHandleImpl>(std::move(editor));
}

}  // namespace tw
