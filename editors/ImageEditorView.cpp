/*
 * Builds and runs the picture editor's screen: opening, tool bars, zooming and closing. A picture
 * decoded by loadPicture() goes to make(), which copies the file into a private folder;
 * viewDidLoad() then moves the picture into the image view, where picture() finds it from then on.
 * The bars are rebuilt whenever the mode changes, and showingToolbar_ remembers which set is up.
 * Closing marks the StepLink shared with workers as no longer open, and the destructor waits for
 * those workers before it deletes the private folder.
 */
#include "editors/ImageEditorView.h"

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/SettingsManagerView.h"
#include "platform/FileIO.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/PathInside.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/ui/UILabel.h"

namespace tw {

namespace fs = std::filesystem;
using namespace platform;

namespace {

UserDefaults& settings() { return UserDefaults::standard(); }

constexpr double kBarHeight = 44;
constexpr double kSystemFontSize = 14;

// A label of the tool bar's title: bold, centred on a clear background, in the navigation title
// colours with the highlight colour as shadow below.
std::shared_ptr<UILabel> titleLabel(Rect frame, const std::string& text, double fontSize, double minimumFontSize) {
    auto label = std::make_shared<UILabel>(frame);
    label->setText(text);
    label->setFont(UIFont::boldSystemFontOfSize(fontSize));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(minimumFontSize);
    label->setTextAlignment(NSTextAlignment::Center);
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(navigationTitleColor());
    label->setShadowColor(navigationTitleHighlightColor());
    label->setShadowOffset({0, 1});
    return label;
}

}  // namespace

// Creation

UIImagePtr ImageEditorView::loadPicture(const fs::path& path, bool* outOfMemory) {
    // Cleared first, so a caller that gets null with the flag still false knows memory was not the
    // reason.
    if (outOfMemory) *outOfMemory = false;
    auto noMemory = [&]() -> UIImagePtr {
        if (outOfMemory) *outOfMemory = true;
        return nullptr;
    };
    UIImagePtr image;
    {
        // The inner block lets go of the file's bytes before upright() runs, so they are not held
        // in memory beside the bitmaps.
        const WholeFile file = readWholeFileWithReason(path);
        if (file.failure == ReadFailure::kOutOfMemory) return noMemory();
        if (!file.bytes) return nullptr;
        // At scale 1 whatever the name says: "name@2x.png" is a user's picture, not an icon.
        DecodeFailure failure = DecodeFailure::kNone;
        image = UIImage::imageWithData(*file.bytes, 1, &failure);
        if (failure == DecodeFailure::kOutOfMemory) return noMemory();
        if (!image) return nullptr;
    }
    // A null from upright() is reported as lack of memory, since by now the picture has been
    // decoded.
    auto upright = image->upright();
    return upright ? upright : noMemory();
}

// The StepLink is made here, not with the first step, because the destructor locks it even when
// make() gives up halfway.
ImageEditorView::ImageEditorView(UIImagePtr picture, std::string path, std::optional<std::time_t> date)
    : UIViewController("ImageEditorView"), imageIn_(std::move(picture)), originalFilePath_(std::move(path)),
      imageDate_(date), step_(std::make_shared<StepLink>()) {}

std::shared_ptr<ImageEditorView> ImageEditorView::make(UIImagePtr picture, const std::string& path,
                                                       std::optional<std::time_t> date, std::string* failure) {
    auto fail = [&](std::string why) -> std::shared_ptr<ImageEditorView> {
        if (failure) *failure = std::move(why);
        return nullptr;
    };
    if (!picture) return fail(L("The picture could not be read."));
    // The constructor is private, out of reach of make_shared. From here an early return destroys
    // the editor, and its destructor has to cope with a working folder that is still empty.
    std::shared_ptr<ImageEditorView> editor(new ImageEditorView(std::move(picture), path, date));
    // A folder of its own: downloads and photo exports share the temporary folder, and a file
    // left there by an earlier run must not pass for this picture.
    std::error_code ec;
    // An error here needs no check of its own: without the folder mkdtemp() fails and make()
    // reports that.
    fs::create_directories(Sandbox::tmp(), ec);
    std::string pattern = (Sandbox::tmp() / "ImgEdit-XXXXXX").string();
    // mkdtemp() creates the folder and writes the chosen letters over the X's in place, so pattern
    // holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) return fail(L("The working copy could not be made."));
    editor->workingFolder_ = pattern;
    editor->workingCopy_ = editor->workingFolder_ / fs::path(path).filename();
    // The copy keeps the original's file name. The error_code form reports a failure without
    // throwing, so the new folder can be removed before returning.
    if (!fs::copy_file(path, editor->workingCopy_, fs::copy_options::none, ec) || ec) {
        editor->removeWorkingFolder();
        return fail(L("The working copy could not be made."));
    }
    return editor;
}

// The order matters. The flag is cleared and waiting threads are woken before wait(), as a worker
// still waiting for the main thread's answer could otherwise block it for good. The folder goes
// last, when no worker can be using the working copy.
ImageEditorView::~ImageEditorView() {
    {
        std::lock_guard<std::mutex> lock(step_->mutex);
        step_->editorOpen = false;
    }
    step_->changed.notify_all();
    workers_.wait();
    // The view holds a bare pointer to this editor while cropping and may outlive it if something
    // else still owns the view.
    if (isViewLoaded()) view()->setTouchResponder(nullptr);
    removeWorkingFolder();
}

// Deletes recursively, so the path must be both set and inside the temporary folder. Errors are
// dropped, as the destructor could do nothing with them.
void ImageEditorView::removeWorkingFolder() {
    // Only ever the private folder this editor made under the temporary folder.
    if (workingFolder_.empty() || !platform::pathIsInside(Sandbox::tmp(), workingFolder_)) return;
    std::error_code ec;
    fs::remove_all(workingFolder_, ec);
    // Makes a second call harmless, such as the destructor's after make() has already cleaned up a
    // failed copy.
    workingFolder_.clear();
}

// The image view's picture comes first, then the one handed to the constructor while the view is
// not loaded yet. The static null pointer gives the returned reference something to refer to when
// there is neither.
const UIImagePtr& ImageEditorView::picture() const {
    static const UIImagePtr none;
    return theImage_ ? theImage_->image() : imageIn_ ? imageIn_ : none;
}

// Lifecycle

void ImageEditorView::viewDidLoad() {
    view()->setBackgroundColor(UIColor::viewFlipsideBackgroundColor());
    theImage_ = std::make_shared<UIImageView>(imageIn_);
    theImage_->setAccessibilityLabel("picture");
    const std::string name = fs::path(originalFilePath_).filename().string();
    // The tablet's bar must exist before setToolbarNormal(), which fills it through setBarItems(),
    // and before makeUIScrollView(), which raises it to the front.
    if (iPAD) {
        toolbar_ = std::make_shared<UIToolbar>(Rect{0, 0, view()->bounds().width(), kBarHeight});
        toolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        view()->addSubview(toolbar_);
    } else {
        navigationItem().setTitle(name);
        navigationItem().setBackBarButtonItem(UIBarButtonItem::withTitle(L("Back"), UIBarButtonItemStyle::Plain, {}));
        navigationItem().setHidesBackButton(true);
    }
    setToolbarNormal();
    makeUIScrollView();
    activity_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge);

    const int w = imageIn_->pixelWidth(), h = imageIn_->pixelHeight();
    // Shown once for all pictures, not once for each, because the key is kept in the user
    // defaults. A 3000 x 2000 picture takes 24000000 bytes and is announced as 22.9 MB.
    if (isBigPicture(w, h) && settings().integerForKey(kShownEditBigImageMessageKey) == 0) {
        char mb[32];
        std::snprintf(mb, sizeof mb, "%0.1f", static_cast<double>(uncompressedBytes(w, h)) / 1048576.0);
        showAlert(L("Really Big Image"),
                  L("Uncompressed, this image is ") + mb +
                      L(" MB!\n\nEditing large images can cause Tidewater to be closed for using too much memory.\n\n"
                        "Try resizing the image to be smaller before adding Captions or Cropping."));
        settings().setObject("1", kShownEditBigImageMessageKey);
        settings().synchronize();
    }
    // The image view holds the picture now. Keeping this second reference would hold the first
    // bitmap in memory even after an edit has replaced it.
    imageIn_.reset();
}

void ImageEditorView::viewWillAppear(bool animated) {
    // The phone's tools are on the stack's bottom bar; the screen below gets it back as it was.
    if (iPAD) return;
    if (auto* nav = navigationController()) {
        // Read before the bar is shown, as afterwards the answer would be lost to
        // viewWillDisappear().
        toolbarWasHidden_ = nav->isToolbarHidden();
        nav->setToolbarHidden(false, animated);
    }
}

void ImageEditorView::viewWillDisappear(bool animated) {
    if (iPAD) return;
    // A bar that was already up before the editor appeared is left showing.
    if (auto* nav = navigationController(); nav && toolbarWasHidden_) nav->setToolbarHidden(true, animated);
}

bool ImageEditorView::shouldAutorotateToInterfaceOrientation(int orientation) {
    if (iPAD) return true;
    // On the phone orientation 1 is accepted whatever the setting; the others need
    // allowLandscapeView().
    return appServices().allowLandscapeView() || orientation == 1;
}

void ImageEditorView::didRotateFromInterfaceOrientation(int fromOrientation) {
    appServices().didRotateFromInterfaceOrientation(fromOrientation);
    if (iPAD && popover_ && popover_->isPopoverVisible()) popover_->dismissPopoverAnimated(true);
}

// Tool bars

UIBarButtonItemPtr ImageEditorView::imageItem(const std::string& image, const std::string& label,
                                              void (ImageEditorView::*action)()) {
    // The editor owns the item through items_ and the item owns its handler, so a strong pointer
    // here would be a cycle that keeps the editor alive. The locked pointer also holds the editor
    // until the action returns, even if that action closes it.
    std::weak_ptr<UIViewController> weak = sharedSelf();
    auto item = UIBarButtonItem::withImage(UIImage::imageNamed(image), UIBarButtonItemStyle::Plain,
                                           [weak, action](UIBarButtonItem*) {
                                               if (auto self = std::static_pointer_cast<ImageEditorView>(weak.lock()))
                                                   ((*self).*action)();
                                           });
    item->setAccessibilityLabel(label);
    items_[label] = item;
    return item;
}

UIBarButtonItemPtr ImageEditorView::titleItem(const std::string& title, UIBarButtonItemStyle style,
                                              void (ImageEditorView::*action)()) {
    std::weak_ptr<UIViewController> weak = sharedSelf();
    auto item = UIBarButtonItem::withTitle(title, style, [weak, action](UIBarButtonItem*) {
        if (auto self = std::static_pointer_cast<ImageEditorView>(weak.lock())) ((*self).*action)();
    });
    // The key is the localized title, so a later item with the same title replaces the earlier
    // one: in resize mode "Resize" is the button that applies the size, and setToolbarNormal()
    // puts the tool's own item back.
    items_[title] = item;
    return item;
}

std::string ImageEditorView::sizeText() const {
    const auto& p = picture();
    return p ? std::to_string(p->pixelWidth()) + "x" + std::to_string(p->pixelHeight()) : std::string();
}

// Puts the split view and close buttons in front of the mode's own items, so both stay available
// in every tablet mode. It needs toolbar_, which viewDidLoad() makes.
void ImageEditorView::setBarItems(std::vector<UIBarButtonItemPtr> tabletItems) {
    if (!iPAD) return;
    auto split = UIBarButtonItem::withImage(appServices().splitViewResizeImage(), UIBarButtonItemStyle::Plain,
                                            [](UIBarButtonItem*) { appServices().clickedSplitViewResize(); });
    split->setAccessibilityLabel(L("Resize Screen"));
    std::vector<UIBarButtonItemPtr> items{UIBarButtonItem::fixedSpace(7), split,
                                          imageItem(osVersionIsAtLeast(7.0f) ? "ios7-x.png" : "delete.png",
                                                    L("Close"), &ImageEditorView::clickCancel)};
    items.insert(items.end(), tabletItems.begin(), tabletItems.end());
    toolbar_->setItems(std::move(items));
}

// The size line is fixed text, so the title is built anew for each bar; after the picture changes,
// the bar has to be set again to show the new size. A long name may shrink from 19 points to 14
// before it no longer fits.
UIViewPtr ImageEditorView::makeiPadTitle() {
    auto title = std::make_shared<UIView>(Rect{0, 0, 220, 44});
    title->setBackgroundColor(UIColor::clearColor());
    const auto& p = picture();
    title->addSubview(titleLabel({0, 3, 220, 24}, fs::path(originalFilePath_).filename().string(), kSystemFontSize + 5,
                                 kSystemFontSize));
    title->addSubview(titleLabel({0, 25, 220, 15},
                                 p ? std::to_string(p->pixelWidth()) + " x " + std::to_string(p->pixelHeight()) : "",
                                 12, 8));
    return title;
}

// Also the way out of the other two modes: it ends typing, stops the crop touches and then
// replaces the items. The fields are null on the first call from viewDidLoad(), hence the checks.
void ImageEditorView::setToolbarNormal() {
    if (enterResizeWidth_) enterResizeWidth_->endEditing(true);
    if (enterResizeHeight_) enterResizeHeight_->endEditing(true);
    editClippingRect_ = false;
    if (isViewLoaded()) view()->setTouchResponder(nullptr);
    showingToolbar_ = Mode::Normal;
    auto tools = [this] {
        return std::vector<UIBarButtonItemPtr>{
            imageItem("resize.png", L("Resize"), &ImageEditorView::clickResize), UIBarButtonItem::fixedSpace(12),
            imageItem("crop.png", L("Crop"), &ImageEditorView::clickCrop), UIBarButtonItem::fixedSpace(12),
            imageItem("fonts.png", L("Captions"), &ImageEditorView::clickText), UIBarButtonItem::fixedSpace(12),
            imageItem("watermark.png", L("Watermark"), &ImageEditorView::clickWatermark)};
    };
    // The tablet puts everything on its one bar. The phone spreads it out, with the tools and
    // picture size at the bottom, and Save, Cancel and the file name at the top.
    if (iPAD) {
        auto items = std::vector<UIBarButtonItemPtr>{UIBarButtonItem::flexibleSpace(),
                                                     UIBarButtonItem::withCustomView(makeiPadTitle()),
                                                     UIBarButtonItem::flexibleSpace()};
        for (auto& i : tools()) items.push_back(i);
        items.push_back(UIBarButtonItem::fixedSpace(12));
        auto save = UIBarButtonItem::withSystemItem(UIBarButtonSystemItemSave, [this](UIBarButtonItem*) { clickSave(); });
        items_["Save"] = save;
        items.push_back(save);
        setBarItems(std::move(items));
        return;
    }
    navigationItem().setTitle(fs::path(originalFilePath_).filename().string());
    // The size is a button with an empty handler, used purely as text.
    std::vector<UIBarButtonItemPtr> bottom{UIBarButtonItem::withTitle(sizeText(), UIBarButtonItemStyle::Plain, {}),
                                           UIBarButtonItem::flexibleSpace()};
    for (auto& i : tools()) bottom.push_back(i);
    setToolbarItems(std::move(bottom), true);
    auto save = UIBarButtonItem::withSystemItem(UIBarButtonSystemItemSave, [this](UIBarButtonItem*) { clickSave(); });
    auto cancel = UIBarButtonItem::withSystemItem(UIBarButtonSystemItemCancel, [this](UIBarButtonItem*) { clickCancel(); });
    items_["Save"] = save;
    navigationItem().setRightBarButtonItem(save, true);
    navigationItem().setLeftBarButtonItem(cancel, true);
}

void ImageEditorView::setToolbarCropping() {
    editClippingRect_ = true;
    // Touches on the view reach this editor from here until setToolbarNormal() or the destructor
    // clears the responder; leaving the mode another way would keep the crop touches coming.
    view()->setTouchResponder(this);
    showingToolbar_ = Mode::Cropping;
    auto crop = titleItem(L("Crop To Rect"), UIBarButtonItemStyle::Done, &ImageEditorView::clickCropNow);
    auto cancel = titleItem(L("Cancel"), UIBarButtonItemStyle::Bordered, &ImageEditorView::clickCropCancel);
    if (iPAD) {
        setBarItems({UIBarButtonItem::flexibleSpace(), UIBarButtonItem::withCustomView(makeiPadTitle()),
                     UIBarButtonItem::flexibleSpace(), crop, cancel});
        return;
    }
    setToolbarItems({UIBarButtonItem::flexibleSpace(), crop}, true);
    navigationItem().setLeftBarButtonItem(cancel, true);
    // Takes Save off the phone's bar, so the picture cannot be saved from there with a crop still
    // pending.
    navigationItem().setRightBarButtonItem(nullptr, true);
}

void ImageEditorView::setToolbarResize() {
    showingToolbar_ = Mode::Resize;
    const auto& p = picture();
    resizeSlider_ = std::make_shared<UISlider>(Rect{0, 0, 200, 40});
    // 1 stands for the picture's present size, matching the numbers the fields start with. The
    // value is set before the target is added, so this first setting does not reach
    // changedResizeSlider().
    resizeSlider_->setValue(1.0f);
    resizeSlider_->setAccessibilityLabel(L("Scale"));
    std::weak_ptr<UIViewController> weak = sharedSelf();
    resizeSlider_->addTarget(
        [weak](UIControl* c) {
            // The cast holds because this handler is attached to resizeSlider_ and no other
            // control.
            if (auto self = std::static_pointer_cast<ImageEditorView>(weak.lock()))
                self->changedResizeSlider(static_cast<UISlider*>(c)->value());
        },
        UIControlEventValueChanged);
    auto field = [&](Rect frame, const std::string& placeholder, UIReturnKeyType key, int value) {
        auto f = std::make_shared<UITextField>(frame);
        f->setBorderStyle(UITextBorderStyle::RoundedRect);
        f->setPlaceholder(placeholder);
        f->setAccessibilityLabel(placeholder);
        f->setKeyboardType(UIKeyboardType::NumbersAndPunctuation);
        f->setReturnKeyType(key);
        f->setDelegate(this);
        f->setText(std::to_string(value));
        return f;
    };
    enterResizeWidth_ = field({40, 0, 70, 31}, L("Width"), UIReturnKeyType::Next, p ? p->pixelWidth() : 0);
    enterResizeHeight_ = field({160, 0, 70, 31}, L("Height"), UIReturnKeyType::Done, p ? p->pixelHeight() : 0);
    // Label 0 to 38, field 40 to 110, label 120 to 158, field 160 to 230: together they fill the
    // 230 points, so a wider field needs a wider view too.
    titleResize_ = std::make_shared<UIView>(Rect{0, 0, 230, 31});
    titleResize_->addSubview(titleLabel({0, 0, 38, 31}, L("Width"), 12, 6));
    titleResize_->addSubview(titleLabel({120, 0, 38, 31}, L("Height"), 12, 6));
    titleResize_->addSubview(enterResizeWidth_);
    titleResize_->addSubview(enterResizeHeight_);
    auto resize = titleItem(L("Resize"), UIBarButtonItemStyle::Done, &ImageEditorView::clickResizeToNewSize);
    // Cancel runs the same action as in cropping mode, so clickCropCancel() has to suit both.
    auto cancel = titleItem(L("Cancel"), UIBarButtonItemStyle::Bordered, &ImageEditorView::clickCropCancel);
    auto sizes = UIBarButtonItem::withCustomView(titleResize_);
    auto slider = UIBarButtonItem::withCustomView(resizeSlider_);
    if (iPAD) {
        setBarItems({UIBarButtonItem::flexibleSpace(), sizes, slider, UIBarButtonItem::fixedSpace(8), resize, cancel});
        return;
    }
    setToolbarItems({slider, UIBarButtonItem::flexibleSpace(), resize}, true);
    // The two size fields take the right side of the phone's title bar. The name is emptied to
    // make room, and setToolbarNormal() brings it back.
    navigationItem().setTitle("");
    navigationItem().setLeftBarButtonItem(cancel, true);
    navigationItem().setRightBarButtonItem(sizes, true);
}

// Builds the current mode's bar again without changing the mode. For Resize that means new fields
// and a new slider, so a size typed but not applied goes back to the picture's own. Before the
// view is loaded there is no bar to fill.
void ImageEditorView::setupTitlebar() {
    if (!isViewLoaded()) return;
    switch (showingToolbar_) {
        case Mode::Normal: setToolbarNormal(); break;
        case Mode::Cropping: setToolbarCropping(); break;
        case Mode::Resize: setToolbarResize(); break;
    }
}

// Scroll view and zoom

Rect ImageEditorView::imageArea() const {
    // The cast is needed because view() is not const. Both layouts lose 44 points, at the top on
    // the tablet and at the bottom on the phone: a view 1024 high leaves 980.
    Rect b = const_cast<ImageEditorView*>(this)->view()->bounds();
    if (iPAD) return {0, kBarHeight, b.width(), b.height() - kBarHeight};
    return {0, 0, b.width(), b.height() - kBarHeight};
}

void ImageEditorView::makeUIScrollView() {
    // A later call moves the image view back into the existing scroll view and leaves zoom and
    // content size as they were; for a picture of another size applyZoomRule() is needed as well.
    if (myScrollView_) {
        myScrollView_->addSubview(theImage_);
        return;
    }
    Rect b = view()->bounds();
    // The tablet's scroll view starts below the bar. The phone's fills the whole view, while
    // imageArea() still leaves out the bottom 44 points there.
    if (iPAD) b = {0, kBarHeight, b.width(), b.height() - kBarHeight};
    myScrollView_ = std::make_shared<UIScrollView>(b);
    myScrollView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    myScrollView_->setBackgroundColor(UIColor::grayColor());
    myScrollView_->setScrollDelegate(this);
    myScrollView_->setShowsVerticalScrollIndicator(false);
    myScrollView_->setShowsHorizontalScrollIndicator(false);
    myScrollView_->addSubview(theImage_);
    applyZoomRule();
    view()->addSubview(myScrollView_);
    // The scroll view was added after the bar and would otherwise lie above it.
    if (toolbar_) view()->bringSubviewToFront(toolbar_.get());
}

void ImageEditorView::applyZoomRule() {
    const auto& p = picture();
    if (!p || !myScrollView_) return;
    myScrollView_->setContentSize(p->size());
    // The limits go before the scale, because a scroll view holds its scale within them and both
    // start at 1: a fitting scale of 0.25 set first would be pushed back up to 1.
    myScrollView_->setMinimumZoomScale(kMinimumZoom);
    myScrollView_->setMaximumZoomScale(kMaximumZoom);
    myScrollView_->setZoomScale(zoomToFit(view()->bounds().size, p->size()));
    myScrollView_->setContentOffset({0, 0});
}

double ImageEditorView::zoomScale() const { return myScrollView_ ? myScrollView_->zoomScale() : 1; }

UIView* ImageEditorView::viewForZoomingInScrollView(UIScrollView*) { return theImage_.get(); }

// Alerts and closing

void ImageEditorView::showAlert(const std::string& title, const std::string& message) {
    // The member keeps the alert alive after this method returns; a second notice replaces the
    // first.
    notice_ = UIAlertView::make(title, message, L("OK"));
    notice_->show();
}

bool ImageEditorView::popoverShowing() const { return iPAD && popover_ && popover_->isPopoverVisible(); }

void ImageEditorView::clickCancel() {
    // With nothing edited there is nothing to lose, so the editor closes without asking.
    if (!didEditImage_) return closeEditor();
    confirmCancel_ = UIAlertView::make(L("Cancel Editing?"), L("Cancel editing the image and discard all changes?"),
                                       L("No"), {L("Yes, Discard")}, this);
    confirmCancel_->show();
}

void ImageEditorView::clickedButtonAtIndex(UIAlertView* alert, int index) {
    if (alert != confirmCancel_.get()) return;
    // The local pointer keeps the alert alive for the title lookup once the member is dropped. The
    // answer is matched by title, not by position, so this text must stay the same as the one in
    // clickCancel().
    auto keep = confirmCancel_;
    confirmCancel_.reset();
    if (alert->buttonTitleAtIndex(index) == L("Yes, Discard")) closeEditor();
}

void ImageEditorView::closeEditor() {
    // Makes closing happen once, however many times it is asked for.
    if (closed_) return;
    closed_ = true;
    {
        // A step still running hands nothing over and leaves the working copy alone.
        std::lock_guard<std::mutex> lock(step_->mutex);
        step_->editorOpen = false;
    }
    // Wakes a waiting worker but does not wait for it; that is left to the destructor, so the
    // screen can go away at once.
    step_->changed.notify_all();
    if (popover_ && popover_->isPopoverVisible()) popover_->dismissPopoverAnimated(false);
    // Cancelling the tab or popping the screen may release the last outside owner, and this
    // pointer keeps the editor alive until the method returns.
    auto keep = sharedSelf();
    if (iPAD) {
        appServices().cancelFileViewTab(this);
        return;
    }
    auto* nav = navigationController();
    if (!nav) return;
    // Back to the screen that opened the editor, whatever was pushed above it since.
    const auto stack = nav->viewControllers();
    // Starts at 1 because the bottom screen has nothing below it to return to. With a stack of
    // list, viewer, editor and form, the editor is found at 2 and the pop goes to the viewer,
    // taking the form along.
    for (std::size_t i = 1; i < stack.size(); ++i)
        if (stack[i].get() == this) {
            nav->popToViewController(stack[i - 1].get(), true);
            return;
        }
}

}  // namespace tw
