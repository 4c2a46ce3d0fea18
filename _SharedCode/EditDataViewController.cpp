/*
 * Shows a screen for editing one value, which is a text, a switch or a choice from a list, and
 * reports the result through a closure. The factory functions store the starting value, the
 * options set next shape the controls when the view loads, and the closure reads the value back
 * from the editor. Saving hangs on leaving: the usual exits just dismiss the screen, and its
 * disappearance checks the value, tells the closure and stores the value under a settings key if
 * one was given. Cancel marks the editor so that this step is skipped.
 */
#include "_SharedCode/EditDataViewController.h"

#include "_SharedCode/AppServices.h"
#include "_SharedCode/BarItems.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "_SharedCode/ViewFactories.h"
#include "platform/Localize.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"

namespace tw {

using namespace platform;

// Shared by the editors and put back to 320 by each constructor, so another width has to be set
// after the editor is made and before its view loads.
int editDataViewWidth = 320;

namespace {

constexpr double kStandardFontSize = 14;  // the platform's standard label size
constexpr const char* kRowIdentifier = "BookmarkEditDataTable";

// Uses the app's own settings store when one is registered, else the standard one.
UserDefaults& settings() { return globalUserDefaults ? *globalUserDefaults : UserDefaults::standard(); }

// Falls back to the system font when Courier cannot be found.
UIFont courierOrSystem(bool courier, double size) {
    if (courier)
        if (auto f = UIFont::fontWithName("Courier", size)) return *f;
    return UIFont::systemFontOfSize(size);
}

}  // namespace

EditDataViewController::EditDataViewController(std::string nibName, std::string title, std::string label, int dataType,
                                               DoneBlock done)
    : UIViewController(std::move(nibName)), viewTitle_(std::move(title)), labelText_(std::move(label)),
      dataType_(dataType), selectorDone_(std::move(done)) {
    editDataViewWidth = 320;
}

// The field and the table may outlive the screen in a view tree that is still being torn down.
EditDataViewController::~EditDataViewController() {
    // Field and table are null until the view has loaded, so an editor that was never shown has
    // nothing to detach.
    if (textData_) textData_->setDelegate(nullptr);
    if (tableData_) {
        tableData_->setDataSource(nullptr);
        tableData_->setDelegate(nullptr);
    }
}

std::shared_ptr<EditDataViewController> EditDataViewController::initWithTitle(std::string title, std::string textValue,
                                                                               std::string label, std::string nibName,
                                                                               DoneBlock done) {
    auto e = std::make_shared<EditDataViewController>(std::move(nibName), std::move(title), std::move(label), kText,
                                                      std::move(done));
    e->originalText_ = std::move(textValue);
    // Text made this way may be left empty; a caller that needs a value has to turn this off
    // afterwards, which makes verifyData refuse an empty field.
    e->allowBlankText = true;
    return e;
}

// Needed for string literals: without this overload a const char* would convert to bool sooner
// than to std::string and open a switch editor. A null pointer counts as empty text.
std::shared_ptr<EditDataViewController> EditDataViewController::initWithTitle(std::string title, const char* textValue,
                                                                               std::string label, std::string nibName,
                                                                               DoneBlock done) {
    return initWithTitle(std::move(title), std::string(textValue ? textValue : ""), std::move(label),
                         std::move(nibName), std::move(done));
}

std::shared_ptr<EditDataViewController> EditDataViewController::initWithTitle(std::string title, bool boolValue,
                                                                               std::string label, std::string nibName,
                                                                               DoneBlock done) {
    auto e = std::make_shared<EditDataViewController>(std::move(nibName), std::move(title), std::move(label), kSwitch,
                                                      std::move(done));
    e->originalBool_ = boolValue;
    return e;
}

std::shared_ptr<EditDataViewController> EditDataViewController::initWithTitle(std::string title,
                                                                               std::vector<TableItem> data, int selected,
                                                                               std::string label, std::string nibName,
                                                                               DoneBlock done) {
    auto e = std::make_shared<EditDataViewController>(std::move(nibName), std::move(title), std::move(label), kList,
                                                      std::move(done));
    e->tableItems = std::move(data);
    // An index that matches no row, such as -1, shows the list without a checkmark.
    e->rowSelected = selected;
    return e;
}

void EditDataViewController::setAutoSaveToKey(const std::string& key) {
    autoSave_ = true;
    autoSaveKey_ = key;
}

void EditDataViewController::setDefaultText(const std::string& text) {
    defaultText_ = text;
    // Works before and after loading: the stored text is applied by viewDidLoad, and a field that
    // already exists takes it now.
    if (textData_) textData_->setPlaceholder(text);
}

void EditDataViewController::setBackAction(const std::string& title) {
    backActionTitle_ = title;
    // Before loading, the title is just remembered, and viewDidLoad calls this method again with
    // it.
    if (!isViewLoaded()) return;
    navigationItem().setHidesBackButton(true);
    navigationItem().setLeftBarButtonItem(
        UIBarButtonItem::withTitle(title, UIBarButtonItemStyle::Bordered, [this](UIBarButtonItem*) { clickAction(); }));
}

void EditDataViewController::setBackgroundImage(UIImagePtr image, UIColor labelColor, UIColor shadow) {
    backgroundImage_ = std::move(image);
    hdrColor_ = labelColor;
    hdrShadow_ = shadow;
    // As with the back action, an early call is kept and replayed by viewDidLoad, because the
    // table and labels do not exist yet.
    if (!isViewLoaded()) return;
    auto background = std::make_shared<UIImageView>(view()->bounds());
    background->setImage(backgroundImage_);
    tableData_->setBackgroundView(background);
    for (auto* l : {label_.get(), labelExtraMessage_.get()}) {
        l->setTextColor(labelColor);
        l->setShadowColor(shadow);
    }
}

void EditDataViewController::passthroughButton(const std::string& title, DoneBlock action) {
    passthroughTitle_ = title;
    passthrough_ = std::move(action);
    // With allowCancel set, viewDidLoad puts Cancel in this same place, so a button set before
    // loading is replaced.
    navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withTitle(title, UIBarButtonItemStyle::Done, [this](UIBarButtonItem*) { clickDoneButton(); }));
}

// Creates the controls of every data type and hides those not in use, so later code can reach the
// field whatever the type. The table is added last and covers the whole view, so it has to be
// hidden for text and switch editors.
void EditDataViewController::viewDidLoad() {
    view()->setBackgroundColor(myBackgroundColor());
    setTitle(viewTitle_);
    if (isiPad()) setContentSizeForViewInPopover({static_cast<double>(editDataViewWidth), 436});

    Rect b = view()->bounds();
    label_ = std::make_shared<UILabel>(Rect{20, 20, 280, 21});
    label_->setText(labelText_);
    label_->setBackgroundColor(UIColor::clearColor());
    view()->addSubview(label_);
    textData_ = std::make_shared<UITextField>(Rect{20, 49, 280, 31});
    textData_->setAccessibilityLabel(labelText_);
    textData_->setBorderStyle(UITextBorderStyle::RoundedRect);
    textData_->setDelegate(this);
    view()->addSubview(textData_);
    boolData_ = std::make_shared<UISwitch>(Rect{20, 49, 79, 27});
    boolData_->setAccessibilityLabel(labelText_);
    view()->addSubview(boolData_);
    labelExtraMessage_ = std::make_shared<UILabel>(Rect{20, 90, 280, 80});
    labelExtraMessage_->setNumberOfLines(0);
    labelExtraMessage_->setBackgroundColor(UIColor::clearColor());
    labelExtraMessage_->setHidden(true);
    view()->addSubview(labelExtraMessage_);
    tableData_ = std::make_shared<UITableView>(b, UITableViewStyle::Grouped);
    tableData_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    tableData_->setDataSource(this);
    tableData_->setDelegate(this);
    view()->addSubview(tableData_);

    if (dataType_ == kList) {
        label_->setHidden(true);
        textData_->setHidden(true);
        boolData_->setHidden(true);
        tableData_->setHidden(false);
    } else if (dataType_ == kSwitch) {
        boolData_->setOn(originalBool_);
        boolData_->setHidden(false);
        textData_->setHidden(true);
        tableData_->setHidden(true);
    } else {
        textData_->setSecureTextEntry(hideText);
        textData_->setText(originalText_);
        textData_->setFont(UIFont::systemFontOfSize(kStandardFontSize + 3));
        textData_->setClearButtonMode(UITextFieldViewMode::WhileEditing);
        if (spellChecker) {
            textData_->setAutocapitalizationType(UITextAutocapitalization::Sentences);
        } else {
            textData_->setAutocorrection(false);
            textData_->setAutocapitalizationType(UITextAutocapitalization::None);
        }
        boolData_->setHidden(true);
        tableData_->setHidden(true);
        textData_->setHidden(false);
        if (!extraMessage.empty()) {
            labelExtraMessage_->setText(extraMessage);
            if (auto italic = UIFont::fontWithName("Helvetica-Oblique", kStandardFontSize))
                labelExtraMessage_->setFont(*italic);
            labelExtraMessage_->setHidden(false);
        }
        if (!defaultText_.empty()) textData_->setPlaceholder(defaultText_);
        // Brings up the keyboard at once, for text editors alone.
        textData_->becomeFirstResponder();
    }
    if (numericOnly) textData_->setKeyboardType(UIKeyboardType::NumberPad);
    if (urlEntry) textData_->setKeyboardType(UIKeyboardType::URL);

    // The order decides who gets the left place: a back action set below replaces this Done
    // button.
    if (showWorkingOnExit)
        navigationItem().setLeftBarButtonItem(barButtonSystemItem(UIBarButtonSystemItemDone, [this](UIBarButtonItem*) { clickDone(); }));
    if (allowCancel)
        navigationItem().setRightBarButtonItem(barButtonSystemItem(UIBarButtonSystemItemCancel, [this](UIBarButtonItem*) { clickCancel(); }));
    if (!backActionTitle_.empty()) setBackAction(backActionTitle_);
    // The two colours are stored together by setBackgroundImage, so when one is there the other is
    // too.
    if (backgroundImage_ || hdrColor_) setBackgroundImage(backgroundImage_, *hdrColor_, *hdrShadow_);
}

void EditDataViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setToolbarHidden(true, true);
    setToolbarItems({});
}

// Popped from its stack, or its popover (or its stack's) closed: a screen pushed over it does not count.
bool EditDataViewController::leaving() const {
    // A live popoverParent decides alone. A live stackPopover can only answer yes; while it is
    // visible, the navigation stack is still asked.
    if (auto popover = popoverParent.lock()) return !popover->isPopoverVisible();
    if (auto popover = stackPopover.lock(); popover && !popover->isPopoverVisible()) return true;
    return navigationController() == nullptr;
}

// This is where an ordinary exit saves, the plain back button included. The field gives up the
// keyboard here as well because finish returns early on an empty field that is not allowed, and is
// not run after a cancel.
void EditDataViewController::viewWillDisappear(bool animated) {
    if (leaving()) {
        if (!cancelled_) finish();
        if (textData_) textData_->resignFirstResponder();
    }
    UIViewController::viewWillDisappear(animated);
}

bool EditDataViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return appServices().allowLandscapeView() || orientation == 1;
}

// Only text can fail, and only once its field exists and blanks are forbidden. A label "Host"
// gives "Host should not be empty."; each translation has to keep the %@ that the label replaces.
bool EditDataViewController::verifyData() {
    if (dataType_ != kText || allowBlankText || !textData_ || !textData_->text().empty()) return true;
    std::string message = L("%@ should not be empty.");
    message.replace(message.find("%@"), 2, labelText_);
    showOnMainThread(UIAlertView::make(viewTitle_, message, L("OK")));
    return false;
}

void EditDataViewController::tellTarget() {
    if (!selectorDone_) return;
    if (delayDoneSelector <= 0) {
        // Runs a copy, since the closure may lead to code that clears selectorDone_, which would
        // destroy the function while it runs.
        auto done = selectorDone_;
        done(*this);
        return;
    }
    // The closure reads the value from the editor, so the editor lives until it has run.
    auto self = std::static_pointer_cast<EditDataViewController>(sharedSelf());
    // The closure is captured by value, so clearing selectorDone_ right after finish, as the
    // Return key does, does not cancel the pending call.
    RunLoop::main().after(delayDoneSelector, [self, done = selectorDone_] { done(*self); });
}

// A refused value is neither reported nor stored. Without a delay the closure runs before the
// value is stored, so it cannot count on finding the new value in the settings; with a delay it
// runs after.
void EditDataViewController::finish() {
    if (!verifyData()) return;
    if (textData_) textData_->resignFirstResponder();
    tellTarget();
    if (!autoSave_ || autoSaveKey_.empty()) return;
    // A list stores its row number as text, so the third row becomes "2". A switch stores nothing
    // here.
    if (dataType_ == kList)
        settings().setObject(std::to_string(rowSelected), autoSaveKey_);
    else if (dataType_ == kText)
        settings().setObject(textData_->text(), autoSaveKey_);
    settings().synchronize();
}

void EditDataViewController::dismissView() {
    // Dismissing may release the last owner of the screen, so it is held until the method ends.
    auto keep = sharedSelf();
    if (auto popover = popoverParent.lock())
        popover->dismissPopoverAnimated(true);
    else if (auto* nav = navigationController())
        nav->popViewControllerAnimated(true);
}

void EditDataViewController::clickDone() {
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::White);
    spinner->startAnimating();
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::withCustomView(spinner));
    // The short delay lets the loop draw the spinner before the dismissal starts the saving work,
    // which may hold up the main thread. The weak reference covers a screen that goes away in
    // between.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    RunLoop::main().after(0.001, [weak] {
        if (auto self = weak.lock()) static_cast<EditDataViewController&>(*self).dismissView();
    });
}

void EditDataViewController::clickCancel() {
    selectorDone_ = nullptr;
    // The flag stops viewWillDisappear from calling finish, which would still store the value
    // under the key even with no closure to tell.
    cancelled_ = true;
    dismissView();
}

// Needs no save of its own, since the dismissal leads to finish through viewWillDisappear.
void EditDataViewController::clickAction() { dismissView(); }

// Reports and stores the value first, then runs the passthrough closure. The screen is not
// dismissed here.
void EditDataViewController::clickDoneButton() {
    if (!verifyData()) return;
    auto keep = sharedSelf();
    finish();
    if (passthrough_) passthrough_(*this);
}

bool EditDataViewController::textFieldShouldReturn(UITextField*) {
    if (!verifyData()) return false;
    auto keep = sharedSelf();
    finish();
    // Dismissing runs finish once more from viewWillDisappear; with the closure cleared, that
    // second pass does not report the value again.
    selectorDone_ = nullptr;
    dismissView();
    return true;
}

bool EditDataViewController::shouldChangeCharacters(UITextField*, std::size_t, std::size_t,
                                                    const std::string& replacement) {
    // Checks just the inserted text. A deletion inserts nothing and passes, while pasting "12a" is
    // refused as a whole.
    return !numericOnly || replacement.find_first_not_of("0123456789") == std::string::npos;
}

// The extra message is shown as the header of a second section that has no rows.
int EditDataViewController::numberOfSectionsInTableView(UITableView*) { return extraMessage.empty() ? 1 : 2; }

int EditDataViewController::numberOfRowsInSection(UITableView*, int section) {
    return section == 0 ? static_cast<int>(tableItems.size()) : 0;
}

std::string EditDataViewController::titleForHeaderInSection(UITableView*, int section) {
    return section == 0 ? labelText_ : extraMessage;
}

UIViewPtr EditDataViewController::viewForHeaderInSection(UITableView* table, int section) {
    // Without custom colours the table gets no view and uses the plain title instead.
    if (!hdrColor_ || !hdrShadow_) return nullptr;
    return tableHeaderViewWithText(titleForHeaderInSection(table, section), *hdrColor_, *hdrShadow_);
}

UITableViewCellPtr EditDataViewController::cellForRowAtIndexPath(UITableView* table, NSIndexPath path) {
    auto cell = table->dequeueReusableCellWithIdentifier(kRowIdentifier);
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kRowIdentifier);
        if (isiPad()) {
            auto clear = std::make_shared<UIView>(Rect{0, 0, 300, 44});
            clear->setBackgroundColor(UIColor::clearColor());
            cell->contentView().addSubview(clear);
        }
    }
    auto row = static_cast<std::size_t>(path.row);
    const TableItem& item = tableItems[row];
    // A reused cell may still carry another row's colour fill or text, so both are cleared before
    // this row's kind is applied.
    cell->setBackgroundView(nullptr);
    cell->textLabel().setText("");
    if (auto* text = std::get_if<std::string>(&item)) {
        cell->textLabel().setText(*text);
    } else if (auto* dict = std::get_if<std::map<std::string, std::string>>(&item)) {
        // An entry without a "name" shows as an empty row.
        auto name = dict->find("name");
        cell->textLabel().setText(name == dict->end() ? std::string() : name->second);
    } else if (auto* color = std::get_if<UIColor>(&item)) {
        auto fill = std::make_shared<UIView>(cell->bounds());
        fill->setBackgroundColor(*color);
        cell->setBackgroundView(fill);
    }
    if (fontSizes) {
        static constexpr double kDelta[4] = {-2, 0, 3, 8};
        // The first four rows preview the sizes 12, 14, 17 and 22; later rows stay at 14.
        double size = kStandardFontSize + (path.row < 4 ? kDelta[path.row] : 0);
        cell->textLabel().setFont(courierOrSystem(settings().stringForKey(kDefaultFontKey) == "1", size));
    } else if (fontStyles) {
        // Row 0 previews the system font and the other rows Courier, at 16.
        cell->textLabel().setFont(courierOrSystem(path.row != 0, kStandardFontSize + 2));
    }
    // The picture list may be shorter than the item list; rows past its end get none, which also
    // clears a reused cell.
    cell->imageView().setImage(row < tableItemImages.size() ? tableItemImages[row] : nullptr);
    cell->setAccessoryType(path.row == rowSelected ? UITableViewCellAccessoryType::Checkmark
                                                   : UITableViewCellAccessoryType::None);
    return cell;
}

void EditDataViewController::didSelectRowAtIndexPath(UITableView* table, NSIndexPath path) {
    auto keep = sharedSelf();
    // Set before the reload, which draws the checkmark from it.
    rowSelected = path.row;
    table->reloadData();
    bool colour = std::holds_alternative<UIColor>(tableItems[static_cast<std::size_t>(path.row)]);
    // A colour is not reported at the tap; it reaches the closure through finish when the screen
    // is left.
    if (!colour && doSelectorOnChange && selectorDone_) selectorDone_(*this);
    table->deselectRowAtIndexPath(path, true);
    // In a popover a choice that reports at once also closes it; elsewhere the list stays open for
    // another choice.
    if (doSelectorOnChange && !popoverParent.expired()) dismissView();
}

}  // namespace tw
