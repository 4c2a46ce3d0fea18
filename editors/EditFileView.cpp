#include "editors/EditFileView.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/LocalFileServices.h"
#include "_SharedCode/SettingsKeys.h"
#include "editors/EditStateRecord.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UINavigationController.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/sftp/SFTPWrapper.h"

namespace tw {

using namespace platform;

namespace {

UserDefaults& settings() { return UserDefaults::standard(); }

std::optional<std::string> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

EditFileView::EditFileView(std::string path) {
    logLine("EditFileView:" + path);
    editingFileAtPath0_ = path;
    editingFileAtPath_ = std::move(path);
    loadFromFile();
    serverName_ = settings().stringForKey(kServerNameKey);
    userLogin_ = settings().stringForKey(kUserNameKey);
    userPassword_ = settings().stringForKey(kUserPassKey);
}

EditFileView::~EditFileView() {
    if (theText_) theText_->setDelegate(nullptr);
}

void EditFileView::loadFromFile() {
    auto bytes = readBytes(editingFileAtPath_).value_or(std::string());
    loaded_ = EncodingDetector::load(bytes, static_cast<uint32_t>(settings().integerForKey(kDefaultEncodingKey)));
    didSaveTheFile_ = false;
}

void EditFileView::viewDidLoad() {
    if (isAllLoaded_) return;
    isAllLoaded_ = true;
    theText_ = std::make_shared<MyDoubleTextView>(view()->bounds(), settings().integerForKey(kUseRichTextEditorKey) == 1);
    theText_->setTag(100);
    theText_->setDelegate(this);
    theText_->setParentViewController(this);
    theText_->traits().autocapitalization = UITextAutocapitalization::None;
    theText_->traits().autocorrection = false;
    view()->addSubview(theText_);
    logLine("EditFileView:ViewDidLoad");
    logLine("EditFileView:ViewDidReLoad");
    setTheTextAndFixTextBugs({0, 0});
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
}

void EditFileView::setTheTextAndFixTextBugs(NSRange selection) {
    if (!theText_) return;
    // No colouring yet: the base style over the whole text.
    const std::string plain = [&] {
        std::string s = loaded_.text;
        for (std::size_t at = 0; (at = s.find("\r\n", at)) != std::string::npos;) s.erase(at, 1);
        return s;
    }();
    theText_->setAttributedText({plain, {}});
    textDisplayed_ = true;
    if (selection.length > 0) theText_->scrollRangeToVisible16(selection);
    logLine("EditFileView::setText::");
}

void EditFileView::changeColorScheme() {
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

void EditFileView::reloadWithEncoding(uint32_t code) {
    auto bytes = readBytes(editingFileAtPath_).value_or(std::string());
    auto reloaded = TextEditorSave::reload(bytes, code);
    if (!reloaded) {
        showAlert(L("Text Encoding"), L("The file cannot be read with this encoding; the text is unchanged."));
        return;
    }
    loaded_ = std::move(*reloaded);
    didSaveTheFile_ = false;
    setTheTextAndFixTextBugs({0, 0});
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
    if (sftpConnection) {
        t.protocol = "sftp";
        t.port = std::to_string(sftpConnection->port);
    } else if (theConnection) {
        t.protocol = theConnection->isSecureLogin() ? "ftps" : "ftp";
        t.port = std::to_string(theConnection->queueLogin().second);
    } else {
        t.protocol = restoredProtocol.empty() ? "ftp" : restoredProtocol;
        t.port = restoredPort;
    }
    return t;
}

void EditFileView::saveEditState() {
    if (!EditStateRecord::shouldRecord(fCurrentlyActive_, fReadOnly, editingSavedFile)) return;
    logLine("EditFileView:SaveEditState");
    const auto t = target();
    EditStateRecord::write(tabIndex_, {t.server, t.user, t.scrambledPassword, t.directory, t.textFileName,
                                       editingFileAtPath_, t.protocol, t.port});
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
    auto result = TextEditorSave::save(target(), text, loaded_.state,
                                       static_cast<int>(settings().integerForKey(kCarriageControlKey)), textDisplayed_,
                                       didSaveTheFile_);
    confirmSave_.reset();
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
    if (!result.alertTitle.empty()) showAlert(result.alertTitle, result.alertMessage);
    if (button == 1) closeEditor();
    else didSaveTheFile_ = false;
    if (editingSavedFile) localFileServices().loadFolderDataOfTopSavedFiles();
}

void EditFileView::clickCancel() {
    if (!fReadOnly && dirty_) {
        confirmCancel_ = UIAlertView::make(L("Cancel Editing?"), L("Cancel editing the file and discard all changes?"),
                                           L("No"), {L("Yes, Discard")}, this);
        confirmCancel_->show();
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
    }
}

void EditFileView::closeEditor() {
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
    return std::make_shared<EditFileViewHandleImpl>(std::make_shared<EditFileView>(path));
}

}  // namespace tw
