// The editor's screen furniture: the slide-out tools panel, the tablet's toolbar, the phone's
// title bar, the swipe tip, fonts and spell checking, rotation and resizing, recolouring.
#include "editors/EditFileView.h"

#include <utility>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/EditDataViewController.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWrenImage.h"
#include "_SharedCode/MyToolbar.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/SettingsManagerView.h"
#include "_SharedCode/Tooltip.h"
#include "editors/EncodingTable.h"
#include "platform/Localize.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIInterfaceOrientation.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"

namespace tw {

using namespace platform;

namespace {

UserDefaults& settings() { return UserDefaults::standard(); }

// Height of each toolbar and panel button here, and the strip kept free above a tablet's text and
// below a phone's.
constexpr double kBarHeight = 44;
constexpr double kPanelWidth = 260;

// These items show a picture and no title, so the label gives VoiceOver something to read.
std::shared_ptr<UIBarButtonItem> imageItem(const std::string& image, const std::string& label, UIBarButtonItem::Action action) {
    auto item = UIBarButtonItem::withImage(UIImage::imageNamed(image), UIBarButtonItemStyle::Plain, std::move(action));
    item->setAccessibilityLabel(label);
    return item;
}

// A panel button: 44 points high, its title on up to two lines.
std::shared_ptr<UIButton> panelButton(const std::string& title, Rect frame, std::function<void()> action) {
    auto button = std::make_shared<UIButton>(frame);
    button->setTag(999);
    button->setTitle(title);
    // Before system 7 blue-grey buttons with white titles; from 7 green outlines with green titles.
    const bool seven = osVersionIsAtLeast(7.0f);
    const UIColor colour = seven ? UIColor(0, 0.5, 0.25) : UIColor(134 / 255.0, 154 / 255.0, 184 / 255.0);
    // The background is drawn for this exact frame size, so a button given another size later
    // needs a new image.
    button->setBackgroundImage(imageForButton(frame.size, colour));
    button->setTitleColor(seven ? colour : UIColor::whiteColor());
    // The panel's actions take no sender, so the wrapper drops the control it is handed.
    button->addTarget([action = std::move(action)](UIControl*) { action(); }, UIControlEventTouchUpInside);
    return button;
}

// A control in the editor's own view reaches the editor weakly: the view may outlast it.
template <class Sender>
std::function<void(Sender*)> weakly(const std::weak_ptr<UIViewController>& weak, void (*act)(EditFileView&, Sender*)) {
    // The cast to EditFileView is unchecked, so the weak pointer must come from an editor's
    // sharedSelf(). Locking it also keeps the editor alive until the handler returns, even if the
    // handler closes the file. The handler is a plain function pointer, so the lambdas passed in
    // cannot capture anything and reach the editor only through their first argument.
    return [weak, act](Sender* sender) {
        if (auto self = std::static_pointer_cast<EditFileView>(weak.lock())) act(*self, sender);
    };
}

}  // namespace

// Looks first at the parent of the editor's navigation stack, then at the editor's own parent. The
// answer is null when neither is a reveal container, so callers test it before use. It is looked
// up afresh on each call, because the editor can leave its container.
MyRevealViewController* EditFileView::revealContainer() const {
    if (auto* nav = navigationController())
        if (auto* reveal = dynamic_cast<MyRevealViewController*>(nav->parentViewController())) return reveal;
    return dynamic_cast<MyRevealViewController*>(parentViewController());
}

// A stored font choice of 1 means Courier and any other value the system font, both at the size
// worked out from the stored size setting. viewWillAppear leaves the text view's font alone when
// the result is empty.
std::optional<UIFont> EditFileView::baseFont() const {
    const double size = baseFontSize(settings().integerForKey(kDefaultFontSizeKey));
    if (settings().integerForKey(kDefaultFontKey) == 1) return UIFont::fontWithName("Courier", size);
    return UIFont::systemFontOfSize(size);
}

// The count is read before it is raised, so the tip belongs to the first two calls. A stored 0
// becomes 1 and shows it, 1 becomes 2 and shows it, and 2 becomes 3 and returns. The count goes on
// rising after that.
void EditFileView::showSwipeTip() {
    const long long shown = settings().integerForKey(kShownSwipeTooltipKey);
    settings().setObject(std::to_string(shown + 1), kShownSwipeTooltipKey);
    if (shown >= 2) return;
    std::weak_ptr<UIViewController> weak = sharedSelf();
    RunLoop::main().after(1.0, [weak] {
        auto self = weak.lock();
        // A second has passed since the call, so the editor or its view may be gone by now.
        if (!self || !self->isViewLoaded()) return;
        const Rect b = self->view()->bounds();
        Tooltip::bubbleSwipeTip(L("Swipe to Show Settings"), {b.width() / 2, b.height() / 2}, self->view().get());
    });
}

// Turns a member function without arguments into a callback for a panel button. Once the editor is
// gone the callback does nothing. While it runs, the locked pointer keeps the editor alive.
std::function<void()> EditFileView::weakCall(void (EditFileView::*method)()) {
    // The panel lives in the container, which may outlast the editor.
    std::weak_ptr<UIViewController> weak = sharedSelf();
    return [weak, method] {
        if (auto self = std::static_pointer_cast<EditFileView>(weak.lock())) ((*self).*method)();
    };
}

// Builds the settings list section by section, wraps it in a navigation controller so that the
// encoding row has a stack to push on, hands that to the container as its back view, and adds the
// two swipes to the editor's view. The text fields and switches are bound to settings keys, while
// the buttons call back into the editor through weakCall.
void EditFileView::buildToolsPanel(MyRevealViewController* reveal) {
    tools_ = std::make_shared<SettingsManagerView>("SettingsManagerModalView");
    tools_->titleMsg = L("Tools");
    tools_->setTitle(L("Tools"));
    tools_->Setting_Row_Width = 220;
    tools_->Setting_Label_Width = 120;
    // Copied while the row width is 220: the custom rows below keep that width although
    // Setting_Row_Width is raised to 300 at the end.
    const double w = tools_->Setting_Row_Width;

    tools_->addSection(L("Find & Replace"));
    tools_->addSetting(SettingsItem::settingInlineTextNamed("", L("Find text"), kEditorFindTextKey));
    tools_->addSetting(SettingsItem::settingInlineTextNamed("", L("Replace text"), kEditorReplaceTextKey));
    tools_->addSetting(SettingsItem::settingSwitchNamed(L("Ignore Case"), kEditorFindInsensativeKey));
    auto findRow = std::make_shared<UIView>(Rect{0, 0, w, kBarHeight});
    // With w at 220 a third is about 73.3. The buttons start at 0, 73.3 and 146.7 and are about
    // 69.3 wide, which leaves 4 points after each.
    const double third = w / 3;
    findRow->addSubview(panelButton(L("Find\nNext"), {0, 0, third - 4, kBarHeight}, weakCall(&EditFileView::clickToolsFindNext)));
    findRow->addSubview(panelButton(L("Find\nPrev"), {third, 0, third - 4, kBarHeight}, weakCall(&EditFileView::clickToolsFindPrev)));
    findRow->addSubview(panelButton(L("Find\nAll"), {2 * third, 0, third - 4, kBarHeight}, weakCall(&EditFileView::clickToolsFindAll)));
    tools_->addSetting(SettingsItem::settingCustomView(findRow));
    tools_->addSetting(SettingsItem::settingCustomView(
        panelButton(L("Replace All"), {0, 0, w, kBarHeight}, weakCall(&EditFileView::clickToolsReplace))));

    tools_->addSection(L("GoTo Line"));
    tools_->addSetting(SettingsItem::settingInlineTextNamed("", L("Line Number"), kEditorGotoLineKey));
    tools_->addSetting(SettingsItem::settingCustomView(
        panelButton(L("GoTo Line"), {0, 0, w, kBarHeight}, weakCall(&EditFileView::clickToolsGoToLine))));

    if (osVersionIsAtLeast(6.0f)) {
        tools_->addSection(L("Text Coloring"));
        tools_->addSetting(SettingsItem::settingCustomView(
            panelButton(L("Update Colors"), {0, 0, w, kBarHeight}, weakCall(&EditFileView::clickRecolor))));
    }
    // The line number switch only changes the stored setting; hidingBackView has the text view act
    // on it when the panel closes.
    if (osVersionIsAtLeast(7.0f)) {
        tools_->addSection(L("Editor"));
        tools_->addSetting(SettingsItem::settingSwitchNamed(L("Line Numbers"), kLineNumbersKey));
    }

    tools_->addSection(L("Encoding"));
    std::weak_ptr<UIViewController> weak = sharedSelf();
    // The encoding is read when this callback runs, not when the row is made, so the label gives
    // the encoding in use at that moment.
    tools_->addSetting(SettingsItem::settingPushViewLabel(L("Text Encoding"), makeEncodingChooser(), [weak](UILabel* label) {
        auto self = std::static_pointer_cast<EditFileView>(weak.lock());
        if (!self) return;
        label->setTextAlignment(NSTextAlignment::Right);
        label->setText(EncodingTable::labelOfCode(self->loaded_.state.useEncoding));
    }));
    tools_->Setting_Row_Width = 300;

    auto panel = std::make_shared<UINavigationController>(tools_);
    panel->view()->setFrame({0, 0, kPanelWidth, view()->bounds().height()});
    reveal->addBackViewController(panel);

    // Swipes on the editor open and close the panel.
    auto swipe = [this, weak](unsigned direction) {
        // Each recognizer handles one direction, so the lambda is run twice, once for right and
        // once for left. The handler holds the editor weakly and asks for the container at the
        // time of the swipe.
        auto recognizer = std::make_shared<UIGestureRecognizer>(UIGestureKind::Swipe, [weak, direction](UIGestureRecognizer*) {
            // The view may outlast the editor: a swipe after it is gone does nothing.
            auto self = std::static_pointer_cast<EditFileView>(weak.lock());
            MyRevealViewController* container = self ? self->revealContainer() : nullptr;
            if (!container) return;
            // A swipe to the right closes the panel; the only other direction registered, left,
            // opens it.
            if (direction == UISwipeRight) return container->hideBackView();
            container->showBackView();
            // Opening the panel ends editing, which puts the keyboard away.
            if (self->theText_) self->theText_->resignFirstResponder();
        });
        recognizer->setDirection(direction);
        view()->addGestureRecognizer(recognizer);
    };
    swipe(UISwipeRight);
    swipe(UISwipeLeft);
}

// A null parent means the editor is being removed; a move to a new parent leaves the panel where
// it is.
void EditFileView::willMoveToParentViewController(UIViewController* parent) {
    // Leaving its stack, the editor takes its tools panel out of the container it leaves.
    if (parent || !tools_) return;
    MyRevealViewController* reveal = revealContainer();
    auto* panel = reveal ? dynamic_cast<UINavigationController*>(reveal->backViewController().get()) : nullptr;
    // The container may by now hold another editor's panel. Only a back view whose root is this
    // editor's own tools list is removed.
    if (panel && panel->rootViewController() == tools_.get()) reveal->removeBackViewController();
}

// Builds the encoding list for two uses. Given a popover, it reports each change at once; without
// one, as a pushed list, it reports when the list is left. List rows stand in the same order as
// EncodingTable's rows, so a row index converts directly to a code and back.
std::shared_ptr<UIViewController> EditFileView::makeEncodingChooser(const std::shared_ptr<UIPopoverController>& inPopover) {
    std::vector<EditDataViewController::TableItem> items;
    for (int row = 0; row < EncodingTable::kRowCount; ++row) items.emplace_back(L(EncodingTable::row(row).chooserText));
    std::weak_ptr<UIViewController> weak = sharedSelf();
    // A popover's chooser reports the tapped row and again as the popover closes: once is enough.
    auto reported = std::make_shared<int>(-1);
    const bool once = inPopover != nullptr;
    auto chooser = EditDataViewController::initWithTitle(
        L("Select Encoding"), items, EncodingTable::rowOfCode(loaded_.state.useEncoding),
        L("Reload File Using Encoding..."), "EditDataView", [weak, reported, once](EditDataViewController& picked) {
            auto self = std::static_pointer_cast<EditFileView>(weak.lock());
            if (!self) return;
            // Exchange stores the new row and returns the one before. Tapping row 3 compares -1
            // with 3 and goes on; the report on closing compares 3 with 3 and stops. Tapping 3 and
            // then 5 lets both through, since only a repeat of the latest row is dropped.
            if (once && std::exchange(*reported, picked.rowSelected) == picked.rowSelected) return;
            // A row without a code, or the encoding already in use, does not reload the file. The
            // edit state is still saved and the panel still refreshed below.
            if (auto code = EncodingTable::codeOfRow(picked.rowSelected);
                code && *code != self->loaded_.state.useEncoding)
                self->changedEncoding(*code);
            self->saveEditState();
            if (self->tools_) self->tools_->refresh();
        });
    chooser->tableItemsAreStrings = true;
    chooser->extraMessage = L("Note: The text can show totally blank if the wrong encoding is selected!");
    chooser->doSelectorOnChange = once;
    chooser->popoverParent = inPopover;
    return chooser;
}

// Puts the keyboard toggle, file name and tools button in the navigation bar of a phone before
// system 7. From 7 on, setupPhoneToolbar supplies the toggle instead.
void EditFileView::setupPhoneTitleView() {
    if (iPAD || osVersionIsAtLeast(7.0f)) return;
    auto title = std::make_shared<UILabel>(Rect{40, 0, 90, 38});
    title->setText(textFileName_);
    title->setTextAlignment(NSTextAlignment::Center);
    title->setTextColor(UIColor::whiteColor());
    title->setShadowColor(UIColor(0, 0, 0, 0.5));
    title->setShadowOffset({0, -1});
    // A name still too long at the smallest size loses its middle, so its start and its extension
    // stay readable.
    title->setLineBreakMode(NSLineBreakMode::TruncateMiddle);
    title->setAdjustsFontSizeToFitWidth(true);
    // The largest bold size from the system's + 5 that fits 94 points, never below 10.
    double size = kSystemFontSize + 5;
    while (size > 10 && TextDrawing::sizeWithFont(textFileName_, UIFont::boldSystemFontOfSize(size)).width > 94) size -= 1;
    title->setFont(UIFont::boldSystemFontOfSize(size));
    auto bar = std::make_shared<MyToolbar>(Rect{0, 0, 170, kBarHeight});
    // Kept in a member so that showKeyboardImage can swap the picture as editing begins and ends.
    barBtnKeyboard_ = imageItem("788-keyboard-up.png", L("Keyboard"), [this](UIBarButtonItem*) { showHideKeyboard(); });
    bar->setItems({barBtnKeyboard_, UIBarButtonItem::flexibleSpace(), UIBarButtonItem::withCustomView(title),
                   UIBarButtonItem::flexibleSpace(),
                   imageItem("ico6-slideover.png", L("Tools"), [this](UIBarButtonItem*) {
                       if (auto* reveal = revealContainer()) reveal->showOrHideBackView();
                   })});
    navigationItem().setTitleView(bar);
}

// In a view 460 points high the text gets 416 while the toolbar shows and 460 while it is hidden,
// as newOrientation leaves it in landscape. The height never goes below zero, even in a view
// shorter than the bar.
Rect EditFileView::phoneTextFrame() {
    // Above the bottom toolbar while it shows, else the whole view.
    Rect frame = view()->bounds();
    if (theToolbar_ && !theToolbar_->isHidden()) frame.size.height = std::max(0.0, frame.size.height - kBarHeight);
    return frame;
}

// Refits the text to the view's present bounds. A tablet's bar is at the top, so its text starts
// 44 points down; a phone's bar is at the bottom, so its text starts at the top and stops short of
// it.
void EditFileView::layoutToolbarAtBottom() {
    if (!theText_) return;
    const Rect b = view()->bounds();
    if (iPAD) {
        theText_->setFrame({0, kBarHeight, b.width(), std::max(0.0, b.height() - kBarHeight)});
    } else {
        if (theToolbar_) theToolbar_->setFrame({0, b.height() - kBarHeight, b.width(), kBarHeight});
        // While the keyboard is up the text keeps ending where the keyboard begins.
        if (!fKeyboardShown) theText_->setFrame(phoneTextFrame());
    }
    view()->setNeedsLayout();
}

void EditFileView::setupPhoneToolbar() {
    const Rect b = view()->bounds();
    const std::weak_ptr<UIViewController> weak = sharedSelf();
    theToolbar_ = std::make_shared<UIToolbar>(Rect{0, b.height() - kBarHeight, b.width(), kBarHeight});
    // When the view changes size the bar stretches in width and the space above it gives way, so
    // it stays on the bottom edge at its own height.
    theToolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    std::vector<UIBarButtonItemPtr> items;
    // From 7.0 the title bar has no keyboard toggle: the toolbar carries it.
    if (osVersionIsAtLeast(7.0f)) {
        btnKeyboard_ = std::make_shared<UIButton>(Rect{0, 0, 40, kBarHeight});
        btnKeyboard_->setImage(UIImage::imageNamed("788-keyboard-up.png"));
        btnKeyboard_->setAccessibilityLabel(L("Keyboard"));
        btnKeyboard_->addTarget(weakly<UIControl>(weak, [](EditFileView& e, UIControl*) { e.showHideKeyboard(); }),
                                UIControlEventTouchUpInside);
        items.push_back(UIBarButtonItem::withCustomView(btnKeyboard_));
        items.push_back(UIBarButtonItem::flexibleSpace());
    }
    auto titled = [](const std::string& title, UIBarButtonItem::Action action) {
        return UIBarButtonItem::withTitle(title, UIBarButtonItemStyle::Bordered, std::move(action));
    };
    recolorButton_ = titled(L("Color"), weakly<UIBarButtonItem>(weak, [](EditFileView& e, UIBarButtonItem*) { e.clickRecolor(); }));
    // Colouring applies only to text that is already colour coded, so the button starts disabled
    // for plain text. enableColorButton can switch it on later.
    recolorButton_->setEnabled(theText_ && theText_->isColorCoding());
    items.insert(items.end(), {titled(L("Find"), weakly<UIBarButtonItem>(weak, [](EditFileView& e, UIBarButtonItem*) {
                                   e.clickFindReplace();
                               })),
                               UIBarButtonItem::flexibleSpace(),
                               titled(L("Encoding"), weakly<UIBarButtonItem>(weak, [](EditFileView& e, UIBarButtonItem* item) {
                                   e.clickEncoding(item);
                               })),
                               UIBarButtonItem::flexibleSpace(),
                               titled(L("Go To Line"), weakly<UIBarButtonItem>(weak, [](EditFileView& e, UIBarButtonItem*) {
                                   e.clickGotoLine();
                               })),
                               UIBarButtonItem::flexibleSpace(), recolorButton_});
    theToolbar_->setItems(std::move(items));
    view()->addSubview(theToolbar_);
    // Has to follow the creation of theToolbar_: phoneTextFrame leaves room for the bar only once
    // it exists.
    theText_->setFrame(phoneTextFrame());
}

// The change is handed to the main loop, where user interface work belongs. By the time it runs
// the editor may be gone, or may have no such button, and then nothing happens.
void EditFileView::enableColorButton() {
    std::weak_ptr<UIViewController> weak = sharedSelf();
    RunLoop::main().post([weak] {
        auto self = std::static_pointer_cast<EditFileView>(weak.lock());
        if (self && self->recolorButton_) self->recolorButton_->setEnabled(true);
    });
}

// The popover must be set, with its content, before this is called. Without a bar item to point
// at, it is anchored to the whole view.
void EditFileView::presentPopover(UIBarButtonItem* sender) {
    if (sender) popover->presentFromBarButtonItem(sender, UIPopoverArrowDirectionAny, true);
    else popover->presentFromRect(view()->bounds(), view().get(), UIPopoverArrowDirectionAny, true);
}

void EditFileView::clickEncoding(UIBarButtonItem* sender) {
    if (theText_) theText_->resignFirstResponder();
    if (iPAD) {
        // Created empty first because the chooser needs the popover it will sit in: it keeps it as
        // its parent, and its presence selects reporting on each tap.
        popover = std::make_shared<UIPopoverController>(nullptr);
        popover->setContentViewController(makeEncodingChooser(popover));
        popover->setPopoverContentSize({320, 480});
        presentPopover(sender);
    } else if (auto* nav = navigationController()) {
        // The choice counts when the list is left.
        nav->pushViewController(makeEncodingChooser(), true);
    }
    saveEditState();
}

void EditFileView::viewDidAppear(bool) {
    // The editor's own toolbar stands in for the stack's.
    if (iPAD) return;
    if (auto* nav = navigationController()) nav->setToolbarHidden(true, false);
}

// Can be called again whenever the file name or the right to save changes. The bar itself is made
// once, while its items are rebuilt each time. Phones, and a tablet editor whose view is not
// loaded, are left alone.
void EditFileView::setupTitlebar() {
    if (!iPAD || !isViewLoaded()) return;
    const Rect b = view()->bounds();
    if (!titlebar_) {
        titlebar_ = std::make_shared<UIToolbar>(Rect{0, 0, b.width(), kBarHeight});
        titlebar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        view()->addSubview(titlebar_);
    }
    auto resize = UIBarButtonItem::withImage(appServices().splitViewResizeImage(), UIBarButtonItemStyle::Plain,
                                             [](UIBarButtonItem*) { appServices().clickedSplitViewResize(); });
    resize->setAccessibilityLabel(L("Resize Screen"));
    const std::weak_ptr<UIViewController> weak = sharedSelf();
    auto save = UIBarButtonItem::withSystemItem(UIBarButtonSystemItemSave,
                                                weakly<UIBarButtonItem>(weak, [](EditFileView& e, UIBarButtonItem*) { e.clickSave(); }));
    // Saving is offered only when the file is writable and no one else holds the save.
    save->setEnabled(!fReadOnly && !saveHeldByOther_);
    titlebarSave_ = save;
    titlebar_->setItems({
        UIBarButtonItem::fixedSpace(7),
        resize,
        UIBarButtonItem::fixedSpace(8),
        imageItem(osVersionIsAtLeast(7.0f) ? "ios7-x.png" : "delete.png", L("Close File"),
                  weakly<UIBarButtonItem>(weak, [](EditFileView& e, UIBarButtonItem*) { e.clickCancel(); })),
        UIBarButtonItem::flexibleSpace(),
        UIBarButtonItem::withTitle(textFileName_, UIBarButtonItemStyle::Plain, {}),
        UIBarButtonItem::flexibleSpace(),
        imageItem(osVersionIsAtLeast(7.0f) ? "ico7-slideover.png" : "ico6-slideover.png", L("Tools"),
                  weakly<UIBarButtonItem>(weak, [](EditFileView& e, UIBarButtonItem*) {
                      if (auto* reveal = e.revealContainer()) reveal->showOrHideBackView();
                  })),
        UIBarButtonItem::fixedSpace(8),
        save,
    });
    if (!recolorButton_) {
        recolorButton_ = UIBarButtonItem::withTitle(L("Color"), UIBarButtonItemStyle::Done,
                                                    weakly<UIBarButtonItem>(weak, [](EditFileView& e, UIBarButtonItem*) { e.clickRecolor(); }));
        if (osVersionIsAtLeast(5.0f)) recolorButton_->setTintColor(UIColor(0.35, 0.75, 0.35));
    }
}

// Brings the editor back in line with settings that may have changed while it was off screen.
// Shake listening starts even without a text view; viewWillDisappear gives it up again.
void EditFileView::viewWillAppear(bool animated) {
    listenForShakes();
    if (!theText_) return;
    view()->endEditing(true);
    // "WebKeyboard" may have changed while the editor was away.
    if (keyRows)
        theText_->setInputAccessoryView(settings().integerForKey(kWebKeyboardKey) == 1 ? keyRows->accessoryView : nullptr);
    // Colour-coded text carries fonts in its styled runs, so the base font is set only on plain
    // text.
    if (!theText_->isColorCoding())
        if (auto font = baseFont()) theText_->setFont(*font);
    theText_->traits().autocorrection = settings().integerForKey(kSpellCheckerKey) != 0;
    view()->setNeedsLayout();
}

void EditFileView::changeSpellCheck(UISwitch* sender) {
    // A missing switch counts as off.
    if (theText_) theText_->traits().autocorrection = sender && sender->isOn();
}

void EditFileView::showingBackView() {
    isShowingTools_ = true;
    // A tablet has the tools button in its own title bar, and a read-only editor keeps its
    // right-hand item. hidingBackView returns on the same test, so the two swaps stay paired.
    if (iPAD || fReadOnly) return;
    // On a phone the Save item gives way to the tools button while the panel is out.
    auto holder = std::make_shared<MyToolbar>(Rect{0, 0, 50, kBarHeight});
    auto toggle = [this](UIBarButtonItem*) {
        if (auto* reveal = revealContainer()) reveal->showOrHideBackView();
    };
    holder->setItems({UIBarButtonItem::flexibleSpace(),
                      imageItem(osVersionIsAtLeast(7.0f) ? "ico7-slideover-offsetup.png" : "ico6-slideover.png", L("Tools"), toggle),
                      UIBarButtonItem::flexibleSpace()});
    toolsItem_ = UIBarButtonItem::withCustomView(holder);
    toolsItem_->setAccessibilityLabel(L("Tools"));
    // The item wraps a bar with its own button, so the same toggle is attached to both: either one
    // opens or closes the panel.
    toolsItem_->setAction(toggle);
    navigationItem().setRightBarButtonItem(toolsItem_);
}

void EditFileView::hidingBackView() {
    isShowingTools_ = false;
    // The panel holds the line number switch, so a change takes effect as the panel closes. This
    // comes before the return below because tablets and read-only files have line numbers too.
    if (theText_) theText_->showOrHideLineNumbers();
    if (iPAD || fReadOnly) return;
    // Undoes the swap made in showingBackView, then lets the temporary tools item go.
    navigationItem().setRightBarButtonItem(saveButton_);
    toolsItem_.reset();
}

bool EditFileView::shouldAutorotateToInterfaceOrientation(int orientation) {
    if (iPAD) return true;
    // A phone always accepts upright portrait; every other orientation, upside down included,
    // depends on the app's landscape setting.
    return appServices().allowLandscapeView() || orientation == UIInterfaceOrientationPortrait;
}

void EditFileView::willRotateToInterfaceOrientation(int, double) {
    // Colour-coded text shows the busy state for the length of the rotation;
    // didRotateFromInterfaceOrientation ends it.
    if (theText_ && theText_->isColorCoding()) busyStarted();
}

void EditFileView::didRotateFromInterfaceOrientation(int fromOrientation) {
    appServices().didRotateFromInterfaceOrientation(fromOrientation);
    // A tablet's key row follows the orientation: the portrait or the landscape set.
    if (iPAD && keyRows) keyRows->showInitialRows(true, isLandscape(interfaceOrientation()));
    if (theText_ && theText_->isColorCoding()) busyEnded();
}

// Sets a phone's frames by hand for the new orientation. The orientation is recorded before the
// early return, so it stays current on tablets and without a text view as well.
void EditFileView::newOrientation(int orientation) {
    const int before = orientation_;
    orientation_ = orientation;
    if (iPAD || !theText_) return;
    // The portrait frames as the container laid them out, to come back to.
    if (isLandscape(orientation) && !isLandscape(before)) {
        // Saved only on the way from portrait into landscape. A turn from one landscape side to
        // the other must not store landscape frames here, or the return to portrait would restore
        // the wrong ones.
        fullViewFrame_ = view()->frame();
        fullTextFrame_ = theText_->frame();
    }
    // The keyboard takes the lower part of the screen while it is up.
    const bool keyboard = theText_->isFirstResponder();
    // Landscape gives up the toolbar for height, which is why the text below can fill all 320
    // points when no keyboard is up.
    if (theToolbar_) theToolbar_->setHidden(isLandscape(orientation));
    if (isLandscape(orientation)) {
        // The portrait height of the screen becomes the width. With the keyboard up the text stops
        // at 158 of the 320 points, leaving 162 below it.
        view()->setFrame({0, 0, screenHeight_, 320});
        theText_->setFrame({0, 0, screenHeight_, keyboard ? 158.0 : 320.0});
    } else {
        view()->setFrame(fullViewFrame_);
        Rect text = fullTextFrame_;
        // Only the height changes for the keyboard; the top and width remain those saved before
        // the turn.
        if (keyboard) text.size.height = 222;
        theText_->setFrame(text);
    }
    theText_->setNeedsDisplay();
}

void EditFileView::resized(Rect frame) {
    view()->setFrame(frame);
    if (theText_) theText_->setFrame(view()->frame());
}

// Colours the current text again, keeping the selection. Plain text is left untouched, but the
// tools panel closes either way, since the button may have been pressed there.
void EditFileView::clickRecolor() {
    if (theText_ && theText_->isColorCoding()) {
        // What the user typed is the text to colour, not the file as loaded.
        if (textDisplayed_) loaded_.text = theText_->text();
        // Colouring is not an edit, so the flag is put back to what it was, whatever setting the
        // text does to it. Unsaved typing still counts as unsaved, and an unchanged file stays
        // unchanged.
        const bool wasDirty = dirty_;
        setTheTextAndFixTextBugs(theText_->selectedRange16());
        dirty_ = wasDirty;
    }
    if (auto* reveal = revealContainer()) reveal->hideBackView();
}

}  // namespace tw
