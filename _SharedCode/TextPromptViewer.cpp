/*
 * Runs a prompt with one text field, from building its controls to handing the result back.
 * viewDidLoad reads the public settings once to fill and reveal the optional controls. The Done
 * button and the keyboard's return key both pass verifyData and end in clickSave, which calls the
 * done block and then closes; Cancel closes without calling it. The block receives the prompt
 * itself and can read the entered text from its field.
 */
#include "_SharedCode/TextPromptViewer.h"

#include "_SharedCode/AppServices.h"
#include "_SharedCode/BarItems.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "_SharedCode/UploadPictureName.h"
#include "platform/Localize.h"
#include "platform/ui/UINavigationController.h"

namespace tw {

using namespace platform;

TextPromptViewer::TextPromptViewer(std::string title, std::string text, std::string labelText, std::string nibName,
                                   DoneBlock done)
    : UIViewController(std::move(nibName)), title_(std::move(title)), labelText_(std::move(labelText)),
      originalFilename_(std::move(text)), done_(std::move(done)) {
    setContentSizeForViewInPopover({320, 320});
}

TextPromptViewer::~TextPromptViewer() {
    // The field is shared and may outlive the prompt, while its delegate was set from this; the
    // field does not exist if the screen never loaded.
    if (filename_) filename_->setDelegate(nullptr);
}

std::shared_ptr<TextPromptViewer> TextPromptViewer::initWithTitle(std::string title, std::string text,
                                                                  std::string labelText, std::string nibName,
                                                                  DoneBlock done) {
    return std::make_shared<TextPromptViewer>(std::move(title), std::move(text), std::move(labelText),
                                              std::move(nibName), std::move(done));
}

void TextPromptViewer::viewDidLoad() {
    view()->setBackgroundColor(myBackgroundColor());
    setTitle(title_);

    label_ = std::make_shared<UILabel>(Rect{20, 20, 280, 21});
    label_->setText(labelText_);
    view()->addSubview(label_);

    filename_ = std::make_shared<UITextField>(Rect{20, 49, 280, 31});
    filename_->setText(originalFilename_);
    filename_->setAccessibilityLabel(labelText_);
    if (myTextInputFont) filename_->setFont(*myTextInputFont);
    filename_->setClearButtonMode(UITextFieldViewMode::WhileEditing);
    filename_->setBorderStyle(UITextBorderStyle::RoundedRect);
    filename_->setDelegate(this);
    view()->addSubview(filename_);

    labelFileType_ = std::make_shared<UILabel>(Rect{20, 95, 280, 21});
    labelFileType_->setHidden(true);
    view()->addSubview(labelFileType_);
    // The order matters: index 0 is JPEG and index 1 is PNG, which is how verifyData reads the
    // choice.
    segmentFileType_ = std::make_shared<UISegmentedControl>(std::vector<std::string>{"JPEG", "PNG"});
    segmentFileType_->setFrame({20, 120, 280, 30});
    segmentFileType_->setHidden(true);
    view()->addSubview(segmentFileType_);
    if (promptImageUpload) {
        labelFileType_->setText(L("Picture File Type:"));
        labelFileType_->setHidden(false);
        segmentFileType_->setSelectedSegmentIndex(storedUploadImageFileType());
        segmentFileType_->setHidden(false);
    }

    labelExtraMessage_ = std::make_shared<UILabel>(Rect{20, 160, 280, 60});
    labelExtraMessage_->setNumberOfLines(0);
    labelExtraMessage_->setHidden(true);
    view()->addSubview(labelExtraMessage_);
    if (!extraMessage.empty()) {
        labelExtraMessage_->setText(extraMessage);
        if (auto italic = UIFont::fontWithName("Helvetica-Oblique", 14)) labelExtraMessage_->setFont(*italic);
        labelExtraMessage_->setHidden(false);
    }

    navigationItem().setRightBarButtonItem(barButtonSystemItem(UIBarButtonSystemItemDone, [this](UIBarButtonItem*) { clickSave(); }));
    navigationItem().setLeftBarButtonItem(barButtonSystemItem(UIBarButtonSystemItemCancel, [this](UIBarButtonItem*) { clickCancel(); }));
    if (popoverParent.expired()) appServices().viewUsesMyScroller(false);
    filename_->becomeFirstResponder();
}

void TextPromptViewer::hideToolbar() {
    // Without a navigation controller only the prompt's own toolbar items are cleared.
    if (auto* nav = navigationController()) nav->setToolbarHidden(true, true);
    setToolbarItems({});
}

void TextPromptViewer::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    hideToolbar();
}

void TextPromptViewer::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    hideToolbar();
}

// Shows the alert itself, so a caller only has to stop on true.
bool TextPromptViewer::filenameAlreadyInUse(const std::string& name) {
    if (!nameIsInListing(currentDirectory, name)) return false;
    showOnMainThread(UIAlertView::make(L("File Name Error"), L("A file with that name already exists in the folder."), L("OK")));
    return true;
}

// Has side effects: refused input shows an alert, and for a picture the chosen file type is stored
// before the name is checked, so it stays stored even when the name is taken.
bool TextPromptViewer::verifyData() {
    const std::string& text = filename_->text();
    if (text.empty()) {
        showOnMainThread(UIAlertView::make(L("No Name Entered"), L("Please enter a file name."), L("OK")));
        return false;
    }
    std::string toCheck = text;
    if (promptImageUpload) {
        bool png = segmentFileType_->selectedSegmentIndex() == 1;
        storeUploadImageFileType(png);
        // The name is checked in the form uploadPictureNameToCheck gives for the chosen type,
        // while the field keeps the typed text.
        toCheck = uploadPictureNameToCheck(text, png);
    }
    return !filenameAlreadyInUse(toCheck);
}

void TextPromptViewer::close() {
    // When the popover is already gone the lock fails, and the navigation controller is tried
    // instead.
    if (auto popover = popoverParent.lock())
        popover->dismissPopoverAnimated(true);
    else if (auto* nav = navigationController())
        nav->popViewControllerAnimated(true);
}

void TextPromptViewer::clickSave() {
    // The done block or close may drop the last other reference to the prompt; keep holds it until
    // the method returns.
    auto keep = sharedSelf();
    if (!verifyData()) return;
    // Called before close, so the block runs while the prompt has not yet been dismissed.
    if (done_) done_(*this);
    close();
}

void TextPromptViewer::clickCancel() {
    auto keep = sharedSelf();
    close();
}

bool TextPromptViewer::textFieldShouldReturn(UITextField* field) {
    // Checked here first, so a refused name leaves the keyboard up; clickSave checks again, so an
    // accepted name is checked twice.
    if (!verifyData()) return false;
    field->resignFirstResponder();
    clickSave();
    return true;
}

}  // namespace tw
