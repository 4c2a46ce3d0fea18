/*
 * Shows declarative setting rows in a grouped table and writes what the user changes back to the
 * settings store. Sections and rows are added in display order; cells are then filled from the
 * store at each reload, so a new value has to be stored before the table is refreshed. Switches
 * and sliders store directly from their events, while text and list rows push an editor whose
 * callback finds its row through the remembered section and row. Closing goes through one routine
 * that picks the popover, the navigation stack or a modal dismissal.
 */
#include "_SharedCode/SettingsManagerView.h"

#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/HelpViewController.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"

#include <cstdio>
#include <sstream>

namespace tw {

using platform::NSIndexPath;
using platform::UIColor;
using platform::UIFont;
using platform::UILabel;
using platform::UserDefaults;
using T = SettingsItem;

namespace {

// One identifier serves rows of every type, so a reused cell may last have shown a quite different
// row and has to be reset before it is filled.
constexpr const char* kCellIdentifier = "SettingsManagerViewTable";
// Tags of the three labels that stay in a cell for its whole life. The removal loop in
// cellForRowAtIndexPath leaves these numbers out, so a new permanent label needs a tag outside
// that loop's list.
enum CellTag { kRowLabel = 1, kValueLabel = 2, kMessageLine = 7 };

UserDefaults& store() { return UserDefaults::standard(); }

// A row without a key reads as empty text and skips the store lookup.
std::string storedText(const std::string& key) { return key.empty() ? std::string() : store().stringForKey(key); }

// A row without a key reads as index 0, which in an indexed list is the first entry.
int storedIndex(const std::string& key) { return key.empty() ? 0 : store().integerForKey(key); }

UILabel* labelIn(platform::UITableViewCell& cell, int tag) {
    return dynamic_cast<UILabel*>(cell.contentView().viewWithTag(tag));
}

std::shared_ptr<UILabel> cellLabel(platform::Rect frame, int tag, const UIFont& font, const UIColor& color) {
    auto label = std::make_shared<UILabel>(frame);
    label->setTag(tag);
    label->setFont(font);
    label->setTextColor(color);
    label->setHighlightedTextColor(UIColor::whiteColor());
    label->setAdjustsFontSizeToFitWidth(true);
    return label;
}

bool isWebAddress(const std::string& url) { return myStartsWith(url, "http://") || myStartsWith(url, "https://"); }

}  // namespace

// The three layout values are globals, so making a screen resets them for everyone; different
// widths have to be assigned after construction.
SettingsManagerView::SettingsManagerView(std::string nibName) : platform::UIViewController(std::move(nibName)) {
    settingRowWidth = 300;
    settingLabelWidth = 170;
    settingPopoverHeight = 436;
}

// The table and the download both refer back to this screen without owning it. The download is
// dropped first, and the table, whose ownership is shared, is detached in case someone else still
// holds it.
SettingsManagerView::~SettingsManagerView() {
    referral_.reset();
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

// Building

void SettingsManagerView::addSection(const std::string& title) {
    // Names and row lists grow together, so one section index is valid for both vectors.
    sectionNames_.push_back(title);
    sectionData_.emplace_back();
}

// Rows go into the section added last. A null row, or one added before the first addSection, is
// dropped silently.
void SettingsManagerView::addSetting(SettingsItem::Ptr row) {
    if (sectionData_.empty() || !row) return;
    sectionData_.back().push_back(std::move(row));
}

// Does nothing until the view is loaded; viewWillAppear reloads later, so rows added early still
// show up.
void SettingsManagerView::refresh() {
    if (tableView_) tableView_->reloadData();
}

// Returns null outside the data, which also covers the empty sections reported at the end of the
// table. The pointer is borrowed: it holds only while sectionData_ keeps the row.
SettingsItem* SettingsManagerView::rowAt(NSIndexPath path) const {
    if (path.section < 0 || path.section >= static_cast<int>(sectionData_.size())) return nullptr;
    const auto& rows = sectionData_[static_cast<std::size_t>(path.section)];
    if (path.row < 0 || path.row >= static_cast<int>(rows.size())) return nullptr;
    return rows[static_cast<std::size_t>(path.row)].get();
}

// Looks

void SettingsManagerView::setSectionTitleColor(UIColor color) {
    sectionTextColor_ = color;
    // From now on viewForHeaderInSection builds the headers in this colour; until then it returns
    // null and the table uses the plain titles.
    useCustomSections_ = true;
}

void SettingsManagerView::setBackgroundColor(UIColor color) {
    setJustBackgroundColor(color);
    // On a phone the navigation bar takes the colour too, but only if the screen is already in a
    // navigation controller when this is called.
    if (!iPAD && navigationController()) navigationController()->navigationBar().setTintColor(color);
}

void SettingsManagerView::setJustBackgroundColor(UIColor color) {
    // Called for its side effect: loading the view runs viewDidLoad, which makes tableView_.
    // Title, button and modal options are read there, so they must be set before any of the
    // background setters.
    view();
    tableView_->setBackgroundColor(color);
    // A grouped table draws a background view of its own over the plain colour, so that view is
    // replaced by one in the wanted colour.
    auto plain = std::make_shared<platform::UIView>(tableView_->bounds());
    plain->setBackgroundColor(color);
    tableView_->setBackgroundView(plain);
}

void SettingsManagerView::setCenteredBackground(platform::UIImagePtr image) {
    view();
    bgImg_ = std::make_shared<platform::UIImageView>(image);
    // Half the leftover space goes on each side: a 200 wide image in a 320 wide view starts at x
    // 60. An image larger than the view gets a negative origin and overlaps evenly.
    if (image) {
        const auto size = image->size();
        const auto bounds = view()->bounds();
        bgImg_->setFrame({(bounds.width() - size.width) / 2, (bounds.height() - size.height) / 2, size.width, size.height});
    }
    // Index 0 places the image behind the table, which must then be clear, not opaque, and have an
    // empty background view for the image to show through.
    view()->insertSubview(bgImg_, 0);
    tableView_->setBackgroundColor(UIColor::clearColor());
    tableView_->setOpaque(false);
    tableView_->setBackgroundView(std::make_shared<platform::UIView>());
}

void SettingsManagerView::setBackground(platform::UIImagePtr image, double x, double y) {
    view();
    const auto bounds = view()->bounds();
    bgImg_ = std::make_shared<platform::UIImageView>(image);
    bgImg_->setFrame({x, y, bounds.width(), bounds.height()});
    // Aspect fill keeps the image's proportions and fills the whole frame, so parts of it may fall
    // outside.
    bgImg_->setContentMode(platform::UIViewContentMode::ScaleAspectFill);
    bgImg_->setFrame(view()->frame());
    view()->insertSubview(bgImg_, 0);
    tableView_->setBackgroundColor(UIColor::clearColor());
    tableView_->setOpaque(false);
    tableView_->setBackgroundView(std::make_shared<platform::UIView>());
}

// Lifecycle

void SettingsManagerView::viewDidLoad() {
    tableView_ = std::make_shared<platform::UITableView>(view()->bounds(), platform::UITableViewStyle::Grouped);
    tableView_->setAutoresizingMask(platform::UIViewAutoresizingFlexibleWidth |
                                    platform::UIViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    view()->addSubview(tableView_);
    // The popover is made 40 points wider than a row, leaving room for the grouped table's
    // margins.
    if (iPAD) setContentSizeForViewInPopover({Setting_Row_Width + 40.0, static_cast<double>(settingPopoverHeight)});
    setTitle(titleMsg);
    view()->setClipsToBounds(true);
    tableView_->setSectionFooterHeight(10);
    auto done = [this](platform::UIBarButtonItem*) { clickDone(); };
    // An empty doneBtnTitle selects the platform's own Done button; otherwise the given text is
    // used. Both run clickDone.
    if (isModal) {
        navigationItem().setRightBarButtonItem(
            doneBtnTitle.empty()
                ? platform::UIBarButtonItem::withSystemItem(platform::UIBarButtonSystemItemDone, done)
                : platform::UIBarButtonItem::withTitle(doneBtnTitle, platform::UIBarButtonItemStyle::Done, done));
    }
    if (includeCancel) {
        navigationItem().setRightBarButtonItem(platform::UIBarButtonItem::withSystemItem(
            platform::UIBarButtonSystemItemCancel, [this](platform::UIBarButtonItem*) { clickCancel(); }));
    }
}

// Cells hold copies of stored values, so they are reloaded at each appearance to pick up what
// another screen changed meanwhile.
void SettingsManagerView::viewWillAppear(bool) { refresh(); }

// The view also disappears when an editor is pushed over it. closed_ is set only by close, so a
// merely covered screen is not hidden and can come back.
void SettingsManagerView::viewDidDisappear(bool) {
    if (!closed_) return;
    if (auto* nav = navigationController()) nav->view()->setHidden(true);
    view()->setHidden(true);
}

bool SettingsManagerView::shouldAutorotateToInterfaceOrientation(int orientation) {
    return iPAD || orientation == platform::UIInterfaceOrientationPortrait;
}

// Table

int SettingsManagerView::numberOfSectionsInTableView(platform::UITableView*) {
    // Adds empty sections after the real ones: three sections are reported as 7 on a phone and 10
    // on a tablet. That is why the callbacks below must accept section numbers beyond the data.
    return static_cast<int>(sectionNames_.size()) + (iPAD ? 7 : 4);
}

int SettingsManagerView::numberOfRowsInSection(platform::UITableView*, int section) {
    if (section < 0 || section >= static_cast<int>(sectionData_.size())) return 0;
    return static_cast<int>(sectionData_[static_cast<std::size_t>(section)].size());
}

std::string SettingsManagerView::titleForHeaderInSection(platform::UITableView*, int section) {
    if (section < 0 || section >= static_cast<int>(sectionNames_.size())) return "";
    return sectionNames_[static_cast<std::size_t>(section)];
}

// Null leaves the header to the table, which then uses titleForHeaderInSection. The extra sections
// at the end get null as well.
platform::UIViewPtr SettingsManagerView::viewForHeaderInSection(platform::UITableView*, int section) {
    if (!useCustomSections_ || section < 0 || section >= static_cast<int>(sectionNames_.size())) return nullptr;
    auto header = std::make_shared<platform::UIView>(platform::Rect{0, 0, Setting_Row_Width, 48});
    header->setBackgroundColor(UIColor::clearColor());
    auto label = std::make_shared<UILabel>(platform::Rect{12, 4, Setting_Row_Width, 24});
    label->setFont(rowFont(16, 20, true));
    label->setText(sectionNames_[static_cast<std::size_t>(section)]);
    label->setTextColor(sectionTextColor_);
    label->setShadowColor(UIColor(0, 0, 0, 0.3));
    label->setShadowOffset({0, 1});
    label->setBackgroundColor(UIColor::clearColor());
    header->addSubview(label);
    return header;
}

double SettingsManagerView::heightForRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    const SettingsItem* row = rowAt(path);
    if (!row) return 44;
    switch (row->type) {
        case T::kImage:
            if (!row->imgView || !row->imgView->image()) return 44;
            // The added 10 points match the image's top offset of 5 in cellForRowAtIndexPath,
            // leaving 5 below: a 100 point image gives a 110 point row, a 20 point one still gives
            // 44.
            return std::max(44.0, row->imgView->image()->size().height + 10);
        // The height follows the live switch, adding 22 points for the message line while it is
        // on. The table has to be reloaded for a flip to change the height.
        case T::kSwitchWithMessage: return row->yesnoSwitch && row->yesnoSwitch->isOn() ? 66 : 44;
        case T::kSeparator: return row->separatorHeight;
        case T::kCustomView: return row->customView ? row->customView->frame().height() : 0;
        default: return 44;
    }
}

// Tries the styled face of baseFontName, then its plain face, then the system font. "Helvetica"
// with bold asks for "Helvetica-Bold"; bold wins if both styles are requested. baseSize applies to
// the custom family and systemSize to the fallbacks, so the two can be tuned apart.
UIFont SettingsManagerView::rowFont(double systemSize, double baseSize, bool bold, bool italic) const {
    if (!baseFontName.empty()) {
        std::string name = baseFontName + (bold ? "-Bold" : italic ? "-Oblique" : "");
        if (auto font = UIFont::fontWithName(name, baseSize)) return *font;
        if (auto font = UIFont::fontWithName(baseFontName, baseSize)) return *font;
    }
    if (italic)
        if (auto font = UIFont::fontWithName("Helvetica-Oblique", systemSize)) return *font;
    return bold ? UIFont::boldSystemFontOfSize(systemSize) : UIFont::systemFontOfSize(systemSize);
}

// Works in stages: get or make a cell, reset what an earlier row left, draw the name, fill in the
// part that depends on the type, let the row's own setup adjust the value label, and choose the
// arrow. A new row type needs a case here and should be considered in the height and selection
// methods too.
platform::UITableViewCellPtr SettingsManagerView::cellForRowAtIndexPath(platform::UITableView* table,
                                                                          NSIndexPath path) {
    const double labelWidth = Setting_Label_Width, rowWidth = Setting_Row_Width;
    auto cell = table->dequeueReusableCellWithIdentifier(kCellIdentifier);
    // Labels are made once per cell and found again by tag, so fonts and widths chosen here stay
    // with a cell when it is reused.
    if (!cell) {
        cell = std::make_shared<platform::UITableViewCell>(platform::UITableViewCellStyle::Default, kCellIdentifier);
        auto& content = cell->contentView();
        content.addSubview(cellLabel({8, 0, labelWidth, 43}, kRowLabel, rowFont(14, 16), UIColor::blackColor()));
        // With a label width of 170 and a row width of 300, the value starts at x 178 and is 100
        // wide, ending 22 points before the row does.
        content.addSubview(cellLabel({labelWidth + 8, 11, rowWidth - (labelWidth + 30), 20}, kValueLabel,
                                     rowFont(16, 18, true), UIColor::darkGrayColor()));
        content.addSubview(cellLabel({labelWidth + 8, 25, rowWidth - 30, 20}, kMessageLine, rowFont(16, 18, true),
                                     UIColor::blueColor()));
    }
    cell->setBackgroundColor(UIColor::whiteColor());
    cell->setAccessoryType(platform::UITableViewCellAccessoryType::None);
    // Controls of the row this cell showed before go.
    for (int tag : {3, 4, 5, 6, 8, 9})
        while (auto* old = cell->contentView().viewWithTag(tag)) old->removeFromSuperview();
    UILabel* name = labelIn(*cell, kRowLabel);
    UILabel* value = labelIn(*cell, kValueLabel);
    UILabel* message = labelIn(*cell, kMessageLine);
    // Hidden by default, since just the switch-with-message case below shows this line.
    message->setHidden(true);
    message->setText("");
    SettingsItem* row = rowAt(path);
    // A path without a row still has to yield a cell, so the cleared one is returned.
    if (!row) return cell;

    name->setTextColor(UIColor::blackColor());
    name->setBackgroundColor(UIColor::whiteColor());
    name->setTextAlignment(platform::NSTextAlignment::Left);
    name->setHidden(false);
    name->setNumberOfLines(2);
    // Run positions are passed on unchanged, so they must count in the units the label uses.
    // Automatic shrinking is turned off here and on again in the plain branch, because the same
    // label may serve both.
    if (row->attributedDescription) {
        platform::AttributedString styled{row->attributedDescription->text, {}};
        for (const auto& run : row->attributedDescription->runs)
            styled.runs.push_back({run.start, run.length, run.color, std::nullopt, std::nullopt});
        name->setAttributedText(std::move(styled));
        name->setAdjustsFontSizeToFitWidth(false);
    } else {
        name->setText(row->description);
        name->setAdjustsFontSizeToFitWidth(true);
        name->setMinimumFontSize(9);
    }
    // A line break in the description selects a smaller font so that two lines fit the 43 point
    // label. The type cases below may still replace this font.
    const bool twoLines = myContains(row->description, "\n");
    name->setFont(twoLines ? rowFont(13, 14) : rowFont(14, 16));
    // A colour list paints this background and several types hide the label, so both are restored
    // before the type is looked at.
    value->setBackgroundColor(UIColor::whiteColor());
    value->setHidden(false);
    value->setText("");

    auto& content = cell->contentView();
    switch (row->type) {
        case T::kText: value->setText(storedText(row->registeredName)); break;
        case T::kInfoLabel: value->setText(row->label); break;
        case T::kLongLabel:
            value->setHidden(true);
            name->setFont(rowFont(14, 16, false, true));
            name->setMinimumFontSize(11);
            break;
        // The mask has a fixed length, so it shows that a password is stored but not how long it
        // is.
        case T::kPassword: value->setText(storedText(row->registeredName).empty() ? "" : "*******"); break;
        case T::kInfoURL:
            name->setFont(rowFont(14, 16, false, true));
            name->setMinimumFontSize(11);
            name->setTextColor(UIColor::blueColor());
            name->setTextAlignment(platform::NSTextAlignment::Right);
            value->setHidden(true);
            break;
        // The value label itself is the colour sample: its text stays empty and its background
        // takes the chosen colour. An index outside the list leaves it white.
        case T::kColorList: {
            const int i = storedIndex(row->registeredName);
            if (row->indexed && i >= 0 && i < static_cast<int>(row->listColors.size()))
                value->setBackgroundColor(row->listColors[static_cast<std::size_t>(i)]);
            break;
        }
        case T::kList:
            if (row->indexed) {
                // The store holds the position, not the text: "2" shows the third item. A position
                // outside the list shows nothing.
                const int i = storedIndex(row->registeredName);
                value->setText(i >= 0 && i < static_cast<int>(row->listItems.size())
                                   ? row->listItems[static_cast<std::size_t>(i)]
                                   : std::string());
            } else {
                value->setText(storedText(row->registeredName));
            }
            break;
        case T::kInlineText:
            value->setHidden(true);
            // The control belongs to the row and is only lent to the cell, so text and focus state
            // live in the row's object and not in the reusable cell.
            if (row->textField) content.addSubview(row->textField);
            break;
        case T::kCustomView:
            name->setHidden(true);
            value->setHidden(true);
            if (osVersionIsAtLeast(7.0f)) {
                // The separator settings act on the whole table, not on this cell alone, so one
                // custom view row also changes how its neighbours are divided.
                table->setSeparatorStyle(platform::UITableViewCellSeparatorStyle::None);
                table->setSeparatorColor(UIColor::clearColor());
                cell->setBackgroundColor(UIColor::clearColor());
            }
            if (row->customView) content.addSubview(row->customView);
            break;
        case T::kSwitch:
        case T::kSwitchWithMessage:
            value->setHidden(true);
            if (row->yesnoSwitch) {
                // The row is drawn again at each reload and its switch is the same object, so
                // earlier targets go first. Otherwise one flip would store the value and notify
                // once for every drawing.
                row->yesnoSwitch->removeAllTargets();
                row->yesnoSwitch->addTarget([this](platform::UIControl* s) { changedSwitchValue(s); },
                                            platform::UIControlEventValueChanged);
                content.addSubview(row->yesnoSwitch);
            }
            if (row->type == T::kSwitchWithMessage) {
                // The text comes from the row's label, which changedSwitchValue refills when the
                // switch is turned on.
                message->setText(row->label);
                message->setHidden(!(row->yesnoSwitch && row->yesnoSwitch->isOn()));
            }
            break;
        case T::kSlider:
            value->setHidden(true);
            if (row->slider) {
                row->slider->removeAllTargets();
                // A continuous slider stores and reports at every movement; otherwise a single
                // event on release does it, which spares the store and the row's callback.
                row->slider->addTarget([this](platform::UIControl* s) { changedSliderValue(s); },
                                       row->continuousValueChanges ? platform::UIControlEventValueChanged
                                                                   : platform::UIControlEventTouchUpInside);
                content.addSubview(row->slider);
            }
            break;
        case T::kButton:
            value->setHidden(true);
            if (row->fakedButton) content.addSubview(row->fakedButton);
            break;
        case T::kPushView: value->setText(row->label); break;
        case T::kSeparator:
            // The row is only a coloured strip separatorHeight high, so the labels are emptied and
            // made clear to let the cell's colour through.
            cell->setBackgroundColor(table->separatorColor().value_or(UIColor::lightGrayColor()));
            for (UILabel* l : {name, value, message}) {
                l->setText("");
                l->setBackgroundColor(UIColor::clearColor());
            }
            break;
        case T::kImage:
            value->setHidden(true);
            if (row->imgView) {
                // Centred in the row and 5 points from the top: a 200 wide image in a 300 wide row
                // starts at x 50. The size comes from the image, so it is not scaled.
                if (auto image = row->imgView->image())
                    row->imgView->setFrame({(rowWidth - image->size().width) / 2, 5, image->size().width,
                                            image->size().height});
                content.addSubview(row->imgView);
            }
            break;
        default: break;
    }
    // Runs after the standard filling, so text or colours set by the row's own setup win over the
    // defaults.
    if (row->setupLabel && (row->type == T::kInfoLabel || row->type == T::kPushView)) row->setupLabel(value);

    // The arrow marks rows that lead on to something. An info link gets it only when it has an
    // address, and a type not listed here gets it by default.
    switch (row->type) {
        case T::kSwitch:
        case T::kInfoLabel:
        case T::kSlider:
        case T::kButton:
        case T::kImage:
        case T::kLongLabel:
        case T::kSeparator:
        case T::kInlineText:
        case T::kCustomView: break;
        case T::kInfoURL:
            if (!row->showURL.empty()) cell->setAccessoryType(platform::UITableViewCellAccessoryType::DisclosureIndicator);
            break;
        default: cell->setAccessoryType(platform::UITableViewCellAccessoryType::DisclosureIndicator);
    }
    return cell;
}

// Returning no path refuses the selection, so didSelectRowAtIndexPath is not reached for rows that
// act through their own control or only show something. An image row can be selected only if it
// has an address to open.
std::optional<NSIndexPath> SettingsManagerView::willSelectRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    SettingsItem* row = rowAt(path);
    if (!row) return std::nullopt;
    switch (row->type) {
        case T::kSwitch:
        case T::kInfoLabel:
        case T::kSlider:
        case T::kButton:
        case T::kLongLabel:
        case T::kSeparator:
        case T::kCustomView: return std::nullopt;
        case T::kImage:
            if (row->openURL.empty()) return std::nullopt;
            return path;
        case T::kInlineText:
            // Tapping anywhere in the row starts typing in its field; the selection itself is
            // still refused.
            if (row->textField) row->textField->becomeFirstResponder();
            return std::nullopt;
        default: return path;
    }
}

// Without a navigation controller the request is dropped, so editors and help pages need this
// screen to be inside one.
void SettingsManagerView::push(const platform::UIViewControllerPtr& screen) {
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void SettingsManagerView::didSelectRowAtIndexPath(platform::UITableView* table, NSIndexPath path) {
    SettingsItem* row = rowAt(path);
    // The editors do not know which row they edit; their callbacks look it up by these two
    // numbers. Rows must therefore not be inserted, removed or moved while an editor is open.
    editSection_ = path.section;
    editRow_ = path.row;
    table->deselectRowAtIndexPath(path, true);
    if (!row) return;
    std::shared_ptr<EditDataViewController> editor;
    // An editor may outlive this screen, and its callbacks hold a bare this. They test the weak
    // reference first, so a late callback does nothing once the screen is gone.
    std::weak_ptr<platform::UIViewController> self = sharedSelf();
    auto alive = [self] { return !self.expired(); };
    switch (row->type) {
        case T::kText:
        case T::kPassword: {
            const std::string stored = storedText(row->registeredName);
            // A password is stored scrambled, so it is unscrambled for editing here and scrambled
            // again in changedTextValue. Both sides must use the matching pair of functions.
            editor = EditDataViewController::initWithTitle(
                row->description, row->type == T::kPassword ? myDecryptString1(stored) : stored, row->description,
                "EditDataView", [this, alive](EditDataViewController& e) {
                    if (alive()) changedTextValue(e);
                });
            editor->spellChecker = true;
            editor->hideText = row->type == T::kPassword;
            editor->setDefaultText(row->defaultText);
            // Inside a popover with its own Done title, the editor gets the same button, so the
            // user can close the whole popover without going back first.
            if (!popoverParent.expired() && !doneBtnTitle.empty())
                editor->passthroughButton(doneBtnTitle, [this, alive](EditDataViewController&) {
                    if (alive()) clickDone();
                });
            break;
        }
        case T::kInfoURL:
            // The referral test comes first: such an address is resolved by openReferralURL and
            // opened outside the app, while an ordinary one is shown in the help screen.
            if (isReferralLink(row->showURL)) openReferralURL(row->showURL);
            else if (!row->showURL.empty())
                push(HelpViewController::initWithURL("HelpView", row->showURLTitle, row->showURL));
            break;
        case T::kImage:
            if (isReferralLink(row->openURL)) openReferralURL(row->openURL);
            else if (!row->openURL.empty()) platform::UIApplication::sharedApplication().openURL(row->openURL);
            break;
        case T::kList:
        case T::kColorList: {
            // Without an index there is no position to preselect or store, so such a list only
            // displays its stored text.
            if (!row->indexed) break;
            std::vector<EditDataViewController::TableItem> items;
            if (row->type == T::kColorList) {
                for (const auto& c : row->listColors) items.emplace_back(c);
            } else {
                // Long texts appear only in the picker; the row itself shows listItems. Both lists
                // need the same order and length, because the picked position is later looked up
                // in listItems.
                for (const auto& s : row->listLongItems.empty() ? row->listItems : row->listLongItems) items.emplace_back(s);
            }
            editor = EditDataViewController::initWithTitle(row->description, items, storedIndex(row->registeredName),
                                                           row->description, "EditDataView",
                                                           [this, alive](EditDataViewController& e) {
                                                               if (alive()) changedListValue(e);
                                                           });
            editor->isColor = row->type == T::kColorList;
            editor->tableItemsAreStrings = row->type == T::kList;
            break;
        }
        case T::kPushView:
            if (row->pushVC) push(row->pushVC);
            break;
        default: break;
    }
    // Pushed only after its options are set; row types that need no editor leave the pointer null.
    if (editor) push(editor);
}

// Editors and controls

void SettingsManagerView::changedTextValue(EditDataViewController& editor) {
    // The row is looked up afresh rather than captured, so a position that no longer exists ends
    // the call without storing anything.
    SettingsItem* row = rowAt({editSection_, editRow_});
    if (!row || row->registeredName.empty()) return;
    const std::string text = editor.textData() ? editor.textData()->text() : "";
    store().setObject(row->type == T::kPassword ? myEncryptString1(text) : text, row->registeredName);
    store().synchronize();
    refresh();
}

void SettingsManagerView::changedListValue(EditDataViewController& editor) {
    SettingsItem* row = rowAt({editSection_, editRow_});
    if (row && row->indexed && !row->registeredName.empty()) {
        // The position is stored as decimal text, so picking the third entry writes "2", which
        // storedIndex reads back as a number.
        store().setObject(std::to_string(editor.rowSelected), row->registeredName);
        store().synchronize();
        // Called after the value is stored, so the callback can read the new setting; the refresh
        // below then shows whatever it changed as well.
        if (row->changed) row->changed(this);
    }
    refresh();
}

// The event brings only the control, so its row is found by comparing pointers. Rows without a
// switch hold null and do not match a real sender.
void SettingsManagerView::changedSwitchValue(platform::UIControl* sender) {
    for (auto& section : sectionData_)
        for (auto& row : section) {
            if (row->yesnoSwitch.get() != sender) continue;
            const bool on = row->yesnoSwitch->isOn();
            store().setObject(on ? "1" : "0", row->registeredName);
            store().synchronize();
            // The callback may change the screen's rows, which would invalidate the loop's
            // reference. This copy keeps the row alive, and the return below ends both loops
            // before they touch the vectors again.
            auto keep = row;
            if (keep->changed) keep->changed(this);
            // The message is fetched when the switch goes on, after changed has run, and the
            // reload then draws the text and gives the row its taller height.
            if (keep->getLabel && on) {
                keep->label = keep->getLabel();
                refresh();
            }
            return;
        }
}

// Finds the row by its control, as changedSwitchValue does, but leaves the table alone: the slider
// already shows its new position, and a reload could disturb a drag in progress.
void SettingsManagerView::changedSliderValue(platform::UIControl* sender) {
    for (auto& section : sectionData_)
        for (auto& row : section) {
            if (row->slider.get() != sender) continue;
            char text[64];
            // Stored as text with six decimals, so 0.5 becomes "0.500000". The size argument keeps
            // the text within the buffer.
            std::snprintf(text, sizeof text, "%f", static_cast<double>(row->slider->value()));
            store().setObject(text, row->registeredName);
            store().synchronize();
            auto keep = row;
            if (keep->changed) keep->changed(this);
            return;
        }
}

// Done and Cancel

void SettingsManagerView::close(bool done) {
    // Set before any dismissal starts, because viewDidDisappear reads it to tell closing from
    // being covered.
    closed_ = true;
    // Dismissing can release the last outside reference to this screen; this one keeps it alive
    // until the method returns.
    auto keep = sharedSelf();
    // The popover is tried first, then the navigation stack, and modal dismissal is the fallback.
    // popoverParent is weak, so a popover that is already gone falls through to the next case.
    if (auto popover = popoverParent.lock()) {
        popover->dismissPopoverAnimated(true);
    } else if (isPushedOnNavigation) {
        auto* nav = navigationController();
        // Done and Cancel may return to different screens. If the chosen one was not set or no
        // longer exists, just this screen is popped.
        auto parent = (done ? vcParentDone : vcParentCancel).lock();
        if (nav && parent) nav->popToViewController(parent.get(), true);
        else if (nav) nav->popViewControllerAnimated(true);
    } else {
        dismissViewController(true);
    }
}

void SettingsManagerView::clickDone() {
    close(true);
    if (doneAction_) {
        // Runs after closing has begun. The copy keeps the function intact even if the action
        // replaces doneAction_ while it runs.
        auto done = doneAction_;
        done(this);
    }
}

// Only closes: doneAction_ is not run, and values already stored by the change handlers stay as
// they are.
void SettingsManagerView::clickCancel() { close(false); }

// Referral links

bool SettingsManagerView::isReferralLink(const std::string& url) {
    // Reading word by word skips repeated blanks. An unset key yields no prefix, so no address
    // counts as a referral link and none is resolved first.
    std::istringstream prefixes(store().stringForKey(kReferralLinkPrefixesKey));
    for (std::string prefix; prefixes >> prefix;)
        if (myStartsWith(url, prefix)) return true;
    return false;
}

// Starting a new lookup replaces referral_, so this screen owns at most one at a time. The outcome
// arrives in one of the two callbacks below.
void SettingsManagerView::openReferralURL(const std::string& url) {
    iTunesURL_.clear();
    referral_ = std::make_unique<platform::URLDownload>(url, std::map<std::string, std::string>{}, this);
    referral_->start();
}

void SettingsManagerView::downloadDidReceiveResponse(platform::URLDownload& download,
                                                     const platform::URLResponse& response) {
    // Where the redirects led is all that counts; the page itself is not needed.
    iTunesURL_ = response.finalURL.empty() ? download.url() : response.finalURL;
    // Cancelled as soon as the response arrives, before the address is opened. Only http and https
    // targets are opened; a redirect to any other scheme is just logged.
    download.cancel();
    if (isWebAddress(iTunesURL_)) platform::UIApplication::sharedApplication().openURL(iTunesURL_);
    else platform::logLine("Referral link not opened: " + iTunesURL_);
}

// A failed lookup opens nothing, not even the original address; the log line is its only trace.
void SettingsManagerView::downloadDidFail(platform::URLDownload&, const std::string& error) {
    platform::logLine("Referral link failed: " + error);
}

}  // namespace tw
