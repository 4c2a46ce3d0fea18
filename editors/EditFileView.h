#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "_SharedCode/FileViewerServices.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/MyRevealViewController.h"
#include "_SharedCode/ShellScreen.h"
#include "editors/EditFileKeyboard.h"
#include "editors/EditorWorkers.h"
#include "platform/FileCoordinator.h"
#include "editors/EncodingDetector.h"
#include "editors/MyDoubleTextView.h"
#include "editors/ShakeDetector.h"
#include "editors/TextEditorSave.h"
#include "editors/TextSearch.h"
#include "platform/ui/UIAccelerometer.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UIViewController.h"

namespace tw {

class FindReplaceView;
class SettingsManagerView;
class SoundEffect;

// The text editor on one local file: a downloaded copy of a server file (saved back by an
// upload) or a Saved File (saved in place).
class EditFileView : public platform::UIViewController,
                     public TextEditorTab,
                     public RevealClient,
                     public platform::UITextViewDelegate,
                     public platform::UIAlertViewDelegate,
                     public platform::UIKeyboardObserver,
                     public platform::UIAccelerometerDelegate {
public:
    explicit EditFileView(std::string path);  // initWithFile:
    ~EditFileView() override;

    // Set by openers before the editor is shown.
    std::string textFileName_;
    std::string directoryOfTheFile;
    bool fReadOnly = false;
    bool editingSavedFile = false;
    void setEditingSavedFile(bool saved) {
        editingSavedFile = saved;
        if (saved) copyHold_.release();  // a person's own file: a download asks before replacing it
    }
    std::string editingSavedFilePath_;
    HeldLocalFiles::Hold savedHold_;  // no download writes the Saved File its saves also go to
    bool demoFakeServerFile = false;
    // How saves go back, as the opener's login was when the file came (a restored editor's record);
    // an empty protocol is the saved connect fields'.
    std::string uploadProtocol;
    std::string uploadPort;
    unsigned long nameEncoding_ = 0;  // how the listing brought the file's name: its upload sends it so

    const std::string& textData() const { return loaded_.text; }
    const TextEncodingState& encodingState() const { return loaded_.state; }
    MyDoubleTextView* theText() const { return theText_.get(); }
    bool isActive() const { return fCurrentlyActive_; }
    // The file is there and could not be read (refused, not a plain file, cut while read): no
    // editor is shown on it. A Cloud file is read later, and closes its editor if so.
    bool fileUnreadable() const { return unreadable_; }

    // TextEditorTab
    void setTabIndex(int index) override { tabIndex_ = index; }
    int tabIndex() const { return tabIndex_; }
    void saveEditState() override;
    void applicationTerminating() override { saveEditState(); }
    std::string textFileName() const override { return textFileName_; }
    std::string editingSavedFilePath() const override { return editingSavedFilePath_; }
    bool dirty() const override { return dirty_; }
    void saveFile() override { saveSteps(2); }
    void changeColorScheme() override;

    void clickSave();
    void clickCancel();
    void doCancel();
    // Closes without saving or asking: the file went away under the editor.
    void closeUnsaved();
    // A Cloud file read again under coordination on the edit queue, shown with the current selection.
    void readCloudFile();
    // The selection a reload shows the text with again.
    platform::NSRange shownSelection() const;
    // Unsaved changes written before another coordinator reads or writes the Cloud file.
    void saveForCoordinator();
    // Off while another coordinator has the Cloud file.
    void setSaveEnabled(bool enabled);
    // The Save item a person sees: the tablet's title bar's, else the navigation bar's.
    const std::shared_ptr<platform::UIBarButtonItem>& saveButton() const;
    // Display step: the loaded text into the view, keeping a selection (UTF-16 units).
    void setTheTextAndFixTextBugs(platform::NSRange selection);
    void scrollToPercent(int percent);
    // The encoding chooser picked another code: unsaved typing goes only after the discard question.
    void changedEncoding(uint32_t code);
    void reloadWithEncoding(uint32_t code);

    // The colouring's code type by the file name's ending: "asp", "javascript", "css" or "html".
    static std::string codeTypeForFileName(const std::string& name);
    // The base font's size by "DefaultFontSize" (0 smaller, 2 and 3 larger, else the system's).
    static double baseFontSize(long long defaultFontSize);
    static constexpr double kSystemFontSize = 14;

    // Find, replace and go to line. Ranges are in UTF-16 units.
    std::string findString;
    bool fIgnoreCase = false;
    TextRange findLast{TextFind::kNotFound, 0};
    bool fLastFindWasFindNext = true;
    std::shared_ptr<FindReplaceView> findReplace;
    std::shared_ptr<platform::UIPopoverController> popover;

    // On a tablet the popup and the prompt show in popovers from the tapped item, if any.
    void clickFindReplace(platform::UIBarButtonItem* sender = nullptr);
    void clickDoFindNext(FindReplaceView* popup);
    void clickDoFindPrevious(FindReplaceView* popup);
    void clickDoFindAll(FindReplaceView* popup);
    void clickDoReplace(FindReplaceView* popup);
    void clickDoCancelFindReplace(FindReplaceView* popup);
    void hideFindReplace();
    void hideBackPanel();
    void clickToolsFindNext();
    void clickToolsFindPrev();
    void clickToolsFindAll();
    void clickToolsReplace();
    void clickToolsGoToLine();
    void clickGotoLine(platform::UIBarButtonItem* sender = nullptr);
    void clickDoGotoLine2(long long n);
    void doFindNext();
    void doFindPrevious();
    void doFindAll();
    void doFindAll2();
    void hilightAndShowRange(TextRange range);
    void hilightAndShowRangeArray(std::vector<TextRange> ranges);
    // Work on a copy of the text finished and applied (or dropped): for tests.
    bool searchWorkPending() const { return searchWorkPending_ > 0; }

    // Key rows, keyboard and shake.
    std::unique_ptr<EditFileKeyboard> keyRows;
    bool fKeyboardShown = false;
    void clickCustomButton(platform::UIButton* key);
    void showHideKeyboard();
    // After the key rows were hidden or shown again: the text view ends above what is up now.
    void setupTextFrameSize();
    void touchesEnded(int tapCount);
    void keyboardWillShow(const platform::UIKeyboardNotification& note) override;
    void keyboardWillHide(const platform::UIKeyboardNotification& note) override;
    void keyboardDidHide(const platform::UIKeyboardNotification& note) override;
    void didAccelerate(platform::UIAccelerometer* accelerometer, const platform::UIAcceleration& acceleration) override;
    void viewWillDisappear(bool animated) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void willMoveToParentViewController(platform::UIViewController* parent) override;

    // The slide-out tools panel, the tablet's toolbar, rotation and size.
    SettingsManagerView* toolsPanel() const { return tools_.get(); }
    bool isShowingTools() const { return isShowingTools_; }
    platform::UIToolbar* titleToolbar() const { return titlebar_.get(); }
    // The phone's toolbar at the bottom of the editor, and the keyboard toggle of its title bar.
    platform::UIToolbar* bottomToolbar() const { return theToolbar_.get(); }
    platform::UIBarButtonItem* keyboardItem() const { return barBtnKeyboard_.get(); }
    void showingBackView() override;
    void hidingBackView() override;
    void setupTitlebar() override;
    void newOrientation(int orientation) override;
    void resized(platform::Rect frame) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void willRotateToInterfaceOrientation(int orientation, double duration) override;
    void didRotateFromInterfaceOrientation(int fromOrientation) override;
    // The tools panel's "Update Colors": what is shown now is coloured again.
    void clickRecolor();
    // Turns the recolour item on; callable from any thread (it lands on the main loop).
    void enableColorButton();
    platform::UIBarButtonItem* recolorItem() const { return recolorButton_.get(); }
    void changeSpellCheck(platform::UISwitch* sender);
    // The encoding chooser; the tools panel pushes it inside the panel, where the choice counts
    // when the list is left. In a popover a tapped row counts at once.
    std::shared_ptr<platform::UIViewController> makeEncodingChooser(
        const std::shared_ptr<platform::UIPopoverController>& inPopover = nullptr);
    // The encoding item: on a phone the chooser pushed on the editor's stack, on a tablet in a
    // popover from the tapped item.
    void clickEncoding(platform::UIBarButtonItem* sender = nullptr);

    void textViewDidBeginEditing(platform::UITextView* view) override;
    void textViewDidEndEditing(platform::UITextView* view) override;
    void textViewDidChange(platform::UITextView* view) override { dirty_ = true; }
    void clickedButtonAtIndex(platform::UIAlertView* alert, int index) override;

private:
    // The tablet's `popover`, from the tapped item, else over the editor.
    void presentPopover(platform::UIBarButtonItem* sender);
    void loadFromFile();
    void saveSteps(int button);
    // A Cloud file's save: written under a coordinated write on the edit queue, the text locked and
    // the overlay up until it is done.
    void saveCloudFile(int button, const std::string& text);
    void saveFinished(int button, const TextEditorSave::Result& result);
    TextEditorSave::Target target() const;
    void closeEditor();
    void forgetEditState();
    void showAlert(const std::string& title, const std::string& message);
    StyledText styledText(const std::string& text) const;
    std::optional<platform::UIFont> baseFont() const;
    MyRevealViewController* revealContainer() const;
    std::function<void()> weakCall(void (EditFileView::*method)());
    void buildToolsPanel(MyRevealViewController* reveal);
    void applyFrameFix();
    void showSwipeTip();
    void setupPhoneTitleView();
    void setupPhoneToolbar();
    platform::Rect phoneTextFrame();
    // After a go to line or a highlight: the phone's toolbar back at the bottom, the text over the rest.
    void layoutToolbarAtBottom();
    // The toggle's image: "keyboard-down" while the keyboard is up, "keyboard-up" while it is down.
    void showKeyboardImage(bool keyboardUp);
    // The busy overlay stays while any of this editor's long work runs (colouring, replace all,
    // highlighting, rotation).
    void busyStarted();
    void busyEnded();
    void applySchemeBackground();
    void loadKeyRows();
    std::u16string text16() const;
    void showMatch(TextRange range);
    void replaceAllNow(const std::string& find, const std::string& replacement, bool ignoreCase);
    void playKeySound(bool shift);
    void listenForShakes();

    std::string editingFileAtPath0_;  // what the save writes and uploads
    HeldLocalFiles::Hold copyHold_;   // no download writes the copy of a server file while it is open
    std::string editingFileAtPath_;   // what loads and reloads
    std::string serverName_, userLogin_, userPassword_;  // the password scrambled, as stored
    LoadedText loaded_;
    std::shared_ptr<MyDoubleTextView> theText_;
    std::shared_ptr<platform::UIBarButtonItem> saveButton_;
    std::shared_ptr<platform::UIBarButtonItem> titlebarSave_;  // the tablet's
    bool saveHeldByOther_ = false;  // another coordinator has the Cloud file
    std::shared_ptr<platform::UIAlertView> confirmSave_, confirmCancel_, notice_;
    // The discard question asked before a reload in another encoding, and that encoding.
    std::shared_ptr<platform::UIAlertView> confirmReload_;
    uint32_t reloadEncoding_ = 0;
    std::shared_ptr<platform::UIAlertView> discardQuestion();
    std::shared_ptr<SettingsManagerView> tools_;
    std::shared_ptr<platform::UIToolbar> titlebar_;
    std::shared_ptr<platform::UIBarButtonItem> recolorButton_, toolsItem_, barBtnKeyboard_;
    std::shared_ptr<platform::UIToolbar> theToolbar_;
    std::shared_ptr<platform::UIButton> btnKeyboard_;
    int busy_ = 0;
    platform::Rect fullTextFrame_, fullViewFrame_;
    double screenHeight_ = 0;
    int orientation_ = 1;
    bool isShowingTools_ = false;
    int tabIndex_ = 0;
    bool dirty_ = false;
    bool fCurrentlyActive_ = false;
    bool didSaveTheFile_ = false;
    bool textDisplayed_ = false;  // the display step has put the file's text into the view
    int colouringsRunning_ = 0;   // display steps whose worker has not reported yet (main thread)
    bool isAllLoaded_ = false;
    // Searches run on a copy; a newer request supersedes one still running.
    unsigned searchGeneration_ = 0;
    int searchWorkPending_ = 0;
    std::unique_ptr<SoundEffect> keySound_, shiftKeySound_;
    ShakeDetector shake_;
    // A Cloud file is read under coordination on the edit queue; its presenter hears other
    // devices' changes and its deletion.
    bool cloudFile_ = false;
    std::unique_ptr<platform::FilePresenter> cloudPresenter_;
    bool cloudSaving_ = false;  // a coordinated save is queued or writing
    bool cloudTextRead_ = false;  // the first coordinated read brought the file's text
    bool unreadable_ = false;
    void startCloudRead();

    // Last, so it goes first: the editor waits for its workers before the rest of it goes.
    EditorWorkers workers_;
};

// The handle openers configure the editor through.
class EditFileViewHandleImpl : public EditFileViewHandle {
public:
    explicit EditFileViewHandleImpl(std::shared_ptr<EditFileView> editor) : editor_(std::move(editor)) {}
    platform::UIViewController* viewController() override { return editor_.get(); }
    void setFReadOnly(bool readOnly) override { editor_->fReadOnly = readOnly; }
    void setTextFileName(const std::string& name) override { editor_->textFileName_ = name; }
    void setDirectoryOfTheFile(const std::string& folder) override { editor_->directoryOfTheFile = folder; }
    void setEditingSavedFilePath(const std::string& path) override {
        editor_->editingSavedFilePath_ = path;
        editor_->savedHold_ = path.empty() ? HeldLocalFiles::Hold() : HeldLocalFiles::Hold(path);
    }
    void setEditingSavedFile(bool saved) override { editor_->setEditingSavedFile(saved); }
    void setUploadProtocol(const std::string& protocol, const std::string& port) override {
        editor_->uploadProtocol = protocol;
        editor_->uploadPort = port;
    }
    void setNameEncoding(unsigned long encoding) override { editor_->nameEncoding_ = encoding; }
    std::string textFileName() override { return editor_->textFileName_; }
    void saveEditState() override { editor_->saveEditState(); }

private:
    std::shared_ptr<EditFileView> editor_;
};

// The editors as the lower subsystems reach them.
class EditorFileViewerServices : public FileViewerServices {
public:
    std::shared_ptr<EditFileViewHandle> makeEditFileView(const std::string& path) override;
    // The image editor, or the "cannot open this picture" alert and none.
    std::shared_ptr<platform::UIViewController> makeImageEditorView(const std::string& path,
                                                                    const std::string& date) override;
    std::shared_ptr<platform::UIViewController> makeWebDocumentViewController(const std::string& fileName,
                                                                              const std::string& filePath) override;
    std::shared_ptr<WebDocumentViewHandle> makeWebDocumentView(const std::string& fileName,
                                                               const std::string& filePath) override;
};

}  // namespace tw
