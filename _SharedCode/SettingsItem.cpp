/*
 * Builds the rows of a settings screen as data: each factory returns an item with a type, a name,
 * often a settings key, and whatever control or values that type needs. Switches, sliders and
 * inline text fields are created at once and filled from the standard settings, while text,
 * password and list rows just carry their description. Inline text fields also write their changes
 * back; for the other controls the caller supplies an action or reads the item. The row widths are
 * shared variables, read while a row is being built.
 */
#include "_SharedCode/SettingsItem.h"

#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWren.h"
#include "platform/Localize.h"
#include "platform/UserDefaults.h"

namespace tw {

using platform::Rect;
using platform::UserDefaults;

// Set these before building rows: frames are computed once in the factories, so a later change
// does not move controls that already exist.
int settingRowWidth = 300;
int settingLabelWidth = 170;
int settingPopoverHeight = 436;

namespace {

// A control beside the label column, as wide as the rest of the row.
Rect controlFrame(double y, double height) {
    // With the starting widths, the control begins at 170 + 8 = 178 and is 300 - 186 = 114 wide.
    // It ends at 292, which leaves 8 points at the right edge.
    return {static_cast<double>(settingLabelWidth + 8), y, static_cast<double>(settingRowWidth - (settingLabelWidth + 16)),
            height};
}

}  // namespace

SettingsItem::~SettingsItem() {
    // The field refers to this row by a bare delegate pointer and is itself shared, so it may live
    // longer than the row. Clearing the delegate stops such calls from reaching a destroyed
    // object.
    if (textField) textField->setDelegate(nullptr);
}

SettingsItem::Ptr SettingsItem::make(int type, const std::string& name, const std::string& registry) {
    auto item = std::make_shared<SettingsItem>();
    item->type = type;
    item->description = name;
    item->registeredName = registry;
    return item;
}

// The item must already have its registeredName, because the starting position is read from that
// key; any value other than zero means on.
void SettingsItem::makeSwitch() {
    yesnoSwitch = std::make_shared<platform::UISwitch>(controlFrame((44 - UISWITCH_HEIGHT_FTP) / 2.0, UISWITCH_HEIGHT_FTP));
    yesnoSwitch->setOn(UserDefaults::standard().integerForKey(registeredName) != 0);
    yesnoSwitch->setTag(3);
    if (osVersionIsAtLeast(7.0f)) {
        // From system 7 the switch sits at the row's right edge, its own size kept.
        const Rect f = yesnoSwitch->frame();
        // A switch 51 points wide in a 300-point row lands at x = 300 - 59 = 241, ending 8 points
        // before the edge.
        yesnoSwitch->setFrame({settingRowWidth - (f.width() + 8), (44 - f.height()) / 2, f.width(), f.height()});
    }
}

// Expects minValue, maxValue and registeredName to be set on the item beforehand.
void SettingsItem::makeSlider() {
    slider = std::make_shared<platform::UISlider>(controlFrame((44 - UISWITCH_HEIGHT_FTP) / 2.0, UISWITCH_HEIGHT_FTP));
    // The limits go in before the value because a slider holds its value within its current range;
    // set first, a stored 30 would be cut down to the default maximum.
    slider->setMinimumValue(static_cast<float>(minValue));
    slider->setMaximumValue(static_cast<float>(maxValue));
    // The setting is kept as text; text that does not start with a number becomes 0.
    slider->setValue(static_cast<float>(std::atof(UserDefaults::standard().stringForKey(registeredName).c_str())));
    slider->setTag(4);
}

SettingsItem::Ptr SettingsItem::settingSwitchNamed(const std::string& name, const std::string& registry) {
    auto item = make(kSwitch, name, registry);
    item->makeSwitch();
    return item;
}

SettingsItem::Ptr SettingsItem::settingSwitchNamed(const std::string& name, const std::string& registry,
                                                   ScreenAction changed) {
    auto item = settingSwitchNamed(name, registry);
    // The action is just stored on the item here, unlike the overload below, which attaches its
    // handler to the switch itself.
    item->changed = std::move(changed);
    return item;
}

SettingsItem::Ptr SettingsItem::settingSwitchNamed(const std::string& name, const std::string& registry,
                                                   ControlAction valueChange) {
    auto item = settingSwitchNamed(name, registry);
    item->yesnoSwitch->addTarget(std::move(valueChange), platform::UIControlEventValueChanged);
    return item;
}

SettingsItem::Ptr SettingsItem::settingSwitchNamed(const std::string& name, const std::string& registry,
                                                   MessageSource messageWhenOn) {
    auto item = make(kSwitchWithMessage, name, registry);
    item->makeSwitch();
    item->getLabel = std::move(messageWhenOn);
    // The message is fetched now only if the switch starts on; otherwise the label stays unset and
    // getLabel remains on the item for later use.
    if (item->yesnoSwitch->isOn() && item->getLabel) item->label = item->getLabel();
    return item;
}

SettingsItem::Ptr SettingsItem::settingTextNamed(const std::string& name, const std::string& registry) {
    return make(kText, name, registry);
}

// Mind the argument order: the placeholder comes second and the key third, while the two-string
// form takes the key second.
SettingsItem::Ptr SettingsItem::settingTextNamed(const std::string& name, const std::string& placeholder,
                                                 const std::string& registry) {
    auto item = make(kText, name, registry);
    item->defaultText = placeholder;
    return item;
}

SettingsItem::Ptr SettingsItem::settingInlineTextNamed(const std::string& name, const std::string& placeholder,
                                                       const std::string& registry) {
    auto item = make(kInlineText, name, registry);
    // Without a name there is no label column to leave free, so the field spans the row: x 8 and
    // width 284 in a 300-point row.
    const Rect frame = name.empty() ? Rect{8, 8, static_cast<double>(settingRowWidth - 16), 28} : controlFrame(8, 28);
    item->textField = std::make_shared<platform::UITextField>(frame);
    item->textField->setPlaceholder(placeholder);
    // Taken as an object: an absent key leaves the field empty.
    item->textField->setText(UserDefaults::standard().objectForKey(registry).value_or(""));
    item->textField->setDelegate(item.get());
    item->textField->setTag(8);
    item->textField->setClearButtonMode(platform::UITextFieldViewMode::WhileEditing);
    // The keyboard follows the placeholder's wording, compared with the localized "Number";
    // rewording or translating a placeholder differently can change which keyboard appears.
    if (myContains(placeholder, L("Number"))) item->textField->setKeyboardType(platform::UIKeyboardType::NumbersAndPunctuation);
    // The action captures a bare pointer because the item owns the field and the field owns the
    // action; a shared pointer here would form a cycle and neither would be freed. The row
    // therefore has to outlive editing in its field.
    SettingsItem* row = item.get();
    // Listening for editing changes as well stores the text while it is being typed, without
    // waiting for the field to close.
    item->textField->addTarget(
        [row](platform::UIControl* sender) { row->textFieldChanged(static_cast<platform::UITextField*>(sender)); },
        platform::UIControlEventValueChanged | platform::UIControlEventEditingChanged);
    return item;
}

SettingsItem::Ptr SettingsItem::settingCustomView(platform::UIViewPtr view) {
    auto item = make(kCustomView, "");
    // Each kind of control made in these factories gets its own tag number, here 9, so a new kind
    // needs an unused one. A null view is accepted and leaves customView empty.
    if (view) view->setTag(9);
    item->customView = std::move(view);
    return item;
}

// Creates no field and reads no setting, so the stored password is not copied into the item.
SettingsItem::Ptr SettingsItem::settingPasswordNamed(const std::string& name, const std::string& registry) {
    return make(kPassword, name, registry);
}

SettingsItem::Ptr SettingsItem::settingListNamed(const std::string& name, const std::vector<std::string>& items,
                                                 bool indexed, const std::string& registry) {
    auto item = make(kList, name, registry);
    item->listItems = items;
    item->indexed = indexed;
    return item;
}

SettingsItem::Ptr SettingsItem::settingListNamed(const std::string& name, const std::vector<std::string>& items,
                                                 const std::vector<std::string>& longItems, bool indexed,
                                                 const std::string& registry) {
    // The shorter overload does the common work; the long texts are kept beside the short ones,
    // and their lengths are not compared.
    auto item = settingListNamed(name, items, indexed, registry);
    item->listLongItems = longItems;
    return item;
}

SettingsItem::Ptr SettingsItem::settingColorListNamed(const std::string& name, const std::vector<platform::UIColor>& items,
                                                      bool indexed, const std::string& registry) {
    auto item = make(kColorList, name, registry);
    item->listColors = items;
    item->indexed = indexed;
    return item;
}

SettingsItem::Ptr SettingsItem::settingInfoURLNamed(const std::string& name, const std::string& title,
                                                    const std::string& showURL) {
    auto item = make(kInfoURL, name);
    item->showURLTitle = title;
    item->showURL = showURL;
    return item;
}

SettingsItem::Ptr SettingsItem::settingInfoLabelNamed(const std::string& name, const std::string& label) {
    auto item = make(kInfoLabel, name);
    item->label = label;
    return item;
}

SettingsItem::Ptr SettingsItem::settingLongLabel(const std::string& name) { return make(kLongLabel, name); }

SettingsItem::Ptr SettingsItem::settingSeparator(int height) {
    auto item = make(kSeparator, "");
    item->separatorHeight = height;
    return item;
}

SettingsItem::Ptr SettingsItem::settingSliderNamed(const std::string& name, const std::string& registry,
                                                   double minValue, double maxValue) {
    auto item = make(kSlider, name, registry);
    // Both limits must be on the item before makeSlider runs, since it copies them into the
    // control.
    item->minValue = minValue;
    item->maxValue = maxValue;
    item->makeSlider();
    return item;
}

SettingsItem::Ptr SettingsItem::settingSliderNamed(const std::string& name, const std::string& registry,
                                                   double minValue, double maxValue, ScreenAction changed,
                                                   bool continuous) {
    auto item = settingSliderNamed(name, registry, minValue, maxValue);
    // The slider has already been built and given its stored value, so setting up the row does not
    // run this action.
    item->changed = std::move(changed);
    item->continuousValueChanges = continuous;
    return item;
}

// The button is really a segmented control with a single segment, placed in the control column
// with 4 points above and below its 36 in a 44-point row.
SettingsItem::Ptr SettingsItem::settingButtonNamed(const std::string& name, const std::string& buttonTitle,
                                                   ControlAction click) {
    auto item = make(kButton, name);
    item->fakedButton = std::make_shared<platform::UISegmentedControl>(std::vector<std::string>{buttonTitle});
    item->fakedButton->setFrame(
        {static_cast<double>(settingLabelWidth + 8), 4, static_cast<double>(settingRowWidth - (settingLabelWidth + 16)), 36});
    if (!osVersionIsAtLeast(7.0f)) item->fakedButton->setBackgroundColor(platform::UIColor(0.6, 0.65, 1.0, 1.0));
    // Momentary makes the segment spring back after a tap; if it stayed selected, tapping it again
    // would report no change of value.
    item->fakedButton->setMomentary(true);
    item->fakedButton->setSegmentedControlStyle(platform::UISegmentedControlStyle::Bar);
    item->fakedButton->setTag(5);
    item->fakedButton->addTarget(std::move(click),
                                 platform::UIControlEventTouchUpInside | platform::UIControlEventValueChanged);
    return item;
}

SettingsItem::Ptr SettingsItem::settingPushViewLabel(const std::string& label,
                                                     platform::UIViewControllerPtr viewController) {
    auto item = make(kPushView, label);
    // The screen to push is created by the caller up front and held by the row, so it lives at
    // least as long as the row does.
    item->pushVC = std::move(viewController);
    return item;
}

SettingsItem::Ptr SettingsItem::settingPushViewLabel(const AttributedText& label,
                                                     platform::UIViewControllerPtr viewController) {
    // The plain description is left empty because the text is carried by attributedDescription
    // instead.
    auto item = make(kPushView, "");
    item->attributedDescription = label;
    item->pushVC = std::move(viewController);
    return item;
}

SettingsItem::Ptr SettingsItem::settingPushViewLabel(const std::string& label,
                                                     platform::UIViewControllerPtr viewController, LabelSetup setup) {
    auto item = settingPushViewLabel(label, std::move(viewController));
    item->setupLabel = std::move(setup);
    return item;
}

SettingsItem::Ptr SettingsItem::settingImage(platform::UIImagePtr image) {
    auto item = make(kImage, "");
    item->imgView = std::make_shared<platform::UIImageView>(image);
    // A null image still gives a tagged image view, but one with no size or position set here.
    if (image) {
        const auto size = image->size();
        // Centres the image across the row: 120 points wide in a 300-point row gives x = 90. A
        // wider image is not scaled down, so 320 points would start at -10.
        item->imgView->setFrame({(settingRowWidth - size.width) / 2, 5, size.width, size.height});
    }
    item->imgView->setTag(6);
    return item;
}

SettingsItem::Ptr SettingsItem::settingImage(platform::UIImagePtr image, const std::string& openURL) {
    auto item = settingImage(std::move(image));
    item->openURL = openURL;
    return item;
}

void SettingsItem::textFieldChanged(platform::UITextField* field) {
    // A row without a settings key has nowhere to save, so its edits stay in the field.
    if (!field || registeredName.empty()) return;
    UserDefaults::standard().setObject(field->text(), registeredName);
}

bool SettingsItem::textFieldShouldReturn(platform::UITextField* field) {
    // Giving up first responder closes the keyboard. Nothing is saved here, as the change events
    // have already stored the text.
    if (field) field->resignFirstResponder();
    return true;
}

}  // namespace tw
