/*
 * Builds the upload prompt in code and takes the typed values from there to the creator's closure.
 * Done runs the checks; when they pass, finish() calls the closure and pops the screen. A name
 * clash leaves that path: the check fails at once, and a later press on Overwrite goes to finish()
 * directly. While the proportional switch is on, typing one side rewrites the other. The public
 * values must be set before the view loads, because viewDidLoad copies the name and the sizes into
 * the controls.
 */
#include "_SharedCode/UploadPictureView.h"

#include <cmath>
#include <limits>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/BarItems.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/KestrelWrenDrawing.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "_SharedCode/UploadPictureName.h"
#include "platform/Localize.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UINavigationController.h"

namespace tw {

using namespace platform;

UploadPictureView::UploadPictureView(std::string nibName, DoneBlock done)
    : UIViewController(std::move(nibName)), done_(std::move(done)) {}

// The accessors hand out shared pointers, so a field can outlive the prompt. Its delegate and its
// editing handlers point to the prompt without owning it and must go first. The fields are null
// when the view never loaded.
UploadPictureView::~UploadPictureView() {
    for (auto* field : {filename_.get(), width_.get(), height_.get()})
        if (field) {
            field->setDelegate(nullptr);
            field->removeAllTargets();
        }
}

std::shared_ptr<UploadPictureView> UploadPictureView::initWithNibName(std::string nibName, DoneBlock done) {
    return std::make_shared<UploadPictureView>(std::move(nibName), std::move(done));
}

// For a 1000 x 333 picture with 500 typed as the width: 1000 / 500 is 2, 333 x 0.5 is 166.5, and
// the height becomes "166".
std::string UploadPictureView::proportionalSide(int ownIn, int otherIn, const std::string& typed) {
    int value = leadingInteger(typed);
    if (value <= 0 || ownIn <= 0) return "";  // no negative side is ever shown
    // Single precision, in the order the size was always worked out, so results match earlier ones.
    float side = static_cast<float>(otherIn) * (1.0f / (static_cast<float>(ownIn) / static_cast<float>(value)));
    // Casting a float outside int's range is undefined. The largest int rounds up to 2147483648 as
    // a float, hence >= and not >.
    if (!std::isfinite(side) || std::fabs(side) >= static_cast<float>(std::numeric_limits<int>::max())) return "";
    return std::to_string(static_cast<int>(side));
}

void UploadPictureView::viewDidLoad() {
    view()->setBackgroundColor(myBackgroundColor());
    setTitle(L("Upload Picture"));

    auto label = [this](const std::string& text, Rect frame) {
        auto l = std::make_shared<UILabel>(frame);
        l->setText(text);
        view()->addSubview(l);
        return l;
    };
    auto field = [this](Rect frame, const std::string& name) {
        auto f = std::make_shared<UITextField>(frame);
        if (myTextInputFont) f->setFont(*myTextInputFont);
        f->setClearButtonMode(UITextFieldViewMode::WhileEditing);
        f->setBorderStyle(UITextBorderStyle::RoundedRect);
        f->setAccessibilityLabel(name);
        f->setDelegate(this);
        view()->addSubview(f);
        return f;
    };
    labelFileName_ = label(L("File Name:"), {20, 15, 280, 21});
    filename_ = field({20, 40, 280, 31}, L("File Name"));
    filename_->setText(originalFilename);
    labelImageType_ = label(L("Image Type:"), {20, 85, 280, 21});
    labelFileType_ = labelImageType_;
    segmentFileType_ = std::make_shared<UISegmentedControl>(std::vector<std::string>{"JPEG", "PNG"});
    segmentFileType_->setFrame({20, 110, 280, 30});
    // The stored value doubles as the segment index: 0 is JPEG, 1 is PNG. Reordering the segments
    // would change what stored choices mean.
    segmentFileType_->setSelectedSegmentIndex(storedUploadImageFileType());
    view()->addSubview(segmentFileType_);
    labelSize_ = label(L("Size (optional):"), {20, 155, 280, 21});
    width_ = field({20, 180, 130, 31}, L("Width"));
    width_->setPlaceholder(std::to_string(wIn) + " w");
    width_->setKeyboardType(UIKeyboardType::NumberPad);
    width_->addTarget([this](UIControl*) { changeWidth(); }, UIControlEventEditingChanged);
    height_ = field({170, 180, 130, 31}, L("Height"));
    height_->setPlaceholder(std::to_string(hIn) + " h");
    height_->setKeyboardType(UIKeyboardType::NumberPad);
    height_->addTarget([this](UIControl*) { changeHeight(); }, UIControlEventEditingChanged);
    labelScale_ = label(L("Scale Proportionally:"), {20, 225, 190, 27});
    aspect_ = std::make_shared<UISwitch>(Rect{220, 225, 79, 27});
    aspect_->setAccessibilityLabel(L("Scale Proportionally"));
    aspect_->setOn(true);
    view()->addSubview(aspect_);

    navigationItem().setRightBarButtonItem(barButtonSystemItem(UIBarButtonSystemItemDone, [this](UIBarButtonItem*) { clickSave(); }));
    navigationItem().setLeftBarButtonItem(barButtonSystemItem(UIBarButtonSystemItemCancel, [this](UIBarButtonItem*) { clickCancel(); }));
    appServices().viewUsesMyScroller(false);
    filename_->becomeFirstResponder();
}

void UploadPictureView::changeWidth() {
    // The typed side's own size goes first; changeHeight swaps the two. Clearing one field clears
    // the other as well, which keeps the pair both filled or both empty for verifyData.
    if (aspect_->isOn()) height_->setText(proportionalSide(wIn, hIn, width_->text()));
}

void UploadPictureView::changeHeight() {
    if (aspect_->isOn()) width_->setText(proportionalSide(hIn, wIn, height_->text()));
}

// Answers true as soon as the alert is raised, without waiting for the user's choice. The caller
// must stop there; the upload goes on from the alert's closure if the user agrees.
bool UploadPictureView::filenameAlreadyInUse(const std::string& name) {
    if (!nameIsInListing(currentDirectory, name)) return false;
    // The prompt holds the alert and the alert holds the closure, so a strong reference here would
    // keep both alive in a circle. With a weak one, a press after the prompt is gone does nothing.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    clashAlert_ = UIAlertViewBlock::alertWithTitle(
        L("File Name Error"), L("A file with that name already exists in the folder."), L("Cancel"), {L("Overwrite")},
        [weak](int index) {
            auto self = std::static_pointer_cast<UploadPictureView>(weak.lock());
            if (!self) return;
            self->clashAlert_.reset();
            // Button 1 is Overwrite. It skips verifyData, which would find the same clash again.
            if (index == 1) self->finish();
        });
    showOnMainThread(clashAlert_);
    return true;
}

bool UploadPictureView::verifyData() {
    if (filename_->text().empty()) {
        showOnMainThread(UIAlertView::make(L("No Name Entered"), L("Please enter a file name."), L("OK")));
        return false;
    }
    // True when exactly one side is filled; both empty means no resizing.
    if (width_->text().empty() != height_->text().empty()) {
        showOnMainThread(UIAlertView::make(L("Need Width & Height"),
                                           L("To resize, you must enter both the Width and Height."), L("OK")));
        return false;
    }
    // A size the picture is redrawn at must be one a bitmap can have.
    if (auto size = uploadPictureNewSize(width_->text(), height_->text(), wIn, hIn);
        size && !ImageCodec::sizeFits(size->first, size->second)) {
        showOnMainThread(UIAlertView::make(L("Invalid Size"), pictureSizeLimitText(), L("OK")));
        return false;
    }
    bool png = segmentFileType_->selectedSegmentIndex() == 1;
    // Stored once name and size have passed, so the choice is remembered even when a clash then
    // stops the upload.
    storeUploadImageFileType(png);
    // The name checked may carry an added extension: "photo" as PNG is looked up as "photo.png",
    // while the field keeps "photo".
    return !filenameAlreadyInUse(uploadPictureNameToCheck(filename_->text(), png));
}

// Tells the creator and leaves; the creator reads the fields while the prompt still exists.
void UploadPictureView::finish() {
    // Popping the screen may drop the last other reference to the prompt; this one keeps it alive
    // until the method returns.
    auto keep = sharedSelf();
    if (done_) done_(*this);
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void UploadPictureView::clickSave() {
    auto keep = sharedSelf();
    // Also false while a clash alert waits for its answer.
    if (!verifyData()) return;
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::White);
    spinner->startAnimating();
    // The spinner takes the place of the Done button, so the button can't start a second save.
    navigationItem().setRightBarButtonItem(UIBarButtonItem::withCustomView(spinner));
    finish();
}

void UploadPictureView::clickCancel() {
    auto keep = sharedSelf();
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

bool UploadPictureView::textFieldShouldReturn(UITextField* field) {
    // In a size field, Return runs the checks and goes no further; in the name field it saves as
    // well.
    if (!verifyData() || field != filename_.get()) return false;
    field->resignFirstResponder();
    clickSave();
    return true;
}

}  // namespace tw
