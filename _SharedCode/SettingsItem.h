#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

namespace tw {

class SettingsManagerView;

// Layout values the rows share with the settings table screen, which sets them again whenever
// one is made.
extern int settingRowWidth;      // 300
extern int settingLabelWidth;    // 170
extern int settingPopoverHeight; // 436
inline constexpr int UISWITCH_HEIGHT_FTP = 28;

// A text with coloured runs (the label of a push-view row drawn in its own styling), counted in
// UTF-16 units as the label counts them.
struct AttributedText {
    struct Run {
        std::size_t start = 0;
        std::size_t length = 0;
        platform::UIColor color;
    };
    std::string text;
    std::vector<Run> runs;
};

// One declarative row of an option screen, bound to one settings key; the settings table
// screen draws and edits it. Rows carrying a control make it at creation, showing the stored
// value. Main thread only.
class SettingsItem : public platform::UITextFieldDelegate {
public:
    enum Type {
        kSwitch = 1,
        kText = 2,
        kPassword = 3,
        kList = 4,
        kInfoURL = 5,
        kInfoLabel = 6,
        kSlider = 7,
        kButton = 8,
        kColorList = 9,
        kPushView = 10,
        kImage = 11,
        kLongLabel = 12,
        kSwitchWithMessage = 13,
        kSeparator = 14,
        kInlineText = 15,
        kCustomView = 16,
    };
    using ScreenAction = std::function<void(SettingsManagerView* screen)>;
    using LabelSetup = std::function<void(platform::UILabel* valueLabel)>;
    using MessageSource = std::function<std::string()>;
    using ControlAction = std::function<void(platform::UIControl* sender)>;
    using Ptr = std::shared_ptr<SettingsItem>;

    // Factories, the only way rows are made.
    static Ptr settingSwitchNamed(const std::string& name, const std::string& registry);
    // changed: told with the table screen after the switch stored its value.
    static Ptr settingSwitchNamed(const std::string& name, const std::string& registry, ScreenAction changed);
    // valueChange: attached to the switch itself for value-changed events.
    static Ptr settingSwitchNamed(const std::string& name, const std::string& registry, ControlAction valueChange);
    // A switch with a message line under it while on; the message comes from messageWhenOn.
    static Ptr settingSwitchNamed(const std::string& name, const std::string& registry, MessageSource messageWhenOn);
    static Ptr settingTextNamed(const std::string& name, const std::string& registry);
    static Ptr settingTextNamed(const std::string& name, const std::string& placeholder, const std::string& registry);
    static Ptr settingInlineTextNamed(const std::string& name, const std::string& placeholder,
                                      const std::string& registry);
    static Ptr settingCustomView(platform::UIViewPtr view);
    static Ptr settingPasswordNamed(const std::string& name, const std::string& registry);
    static Ptr settingListNamed(const std::string& name, const std::vector<std::string>& items, bool indexed,
                                const std::string& registry);
    static Ptr settingListNamed(const std::string& name, const std::vector<std::string>& items,
                                const std::vector<std::string>& longItems, bool indexed, const std::string& registry);
    static Ptr settingColorListNamed(const std::string& name, const std::vector<platform::UIColor>& items, bool indexed,
                                     const std::string& registry);
    static Ptr settingInfoURLNamed(const std::string& name, const std::string& title, const std::string& showURL);
    static Ptr settingInfoLabelNamed(const std::string& name, const std::string& label);
    static Ptr settingLongLabel(const std::string& name);
    static Ptr settingSeparator(int height);
    static Ptr settingSliderNamed(const std::string& name, const std::string& registry, double minValue,
                                  double maxValue);
    // continuous: every movement is reported, else only the release.
    static Ptr settingSliderNamed(const std::string& name, const std::string& registry, double minValue,
                                  double maxValue, ScreenAction changed, bool continuous);
    static Ptr settingButtonNamed(const std::string& name, const std::string& buttonTitle, ControlAction click);
    static Ptr settingPushViewLabel(const std::string& label, platform::UIViewControllerPtr viewController);
    static Ptr settingPushViewLabel(const AttributedText& label, platform::UIViewControllerPtr viewController);
    static Ptr settingPushViewLabel(const std::string& label, platform::UIViewControllerPtr viewController,
                                    LabelSetup setup);
    static Ptr settingImage(platform::UIImagePtr image);
    static Ptr settingImage(platform::UIImagePtr image, const std::string& openURL);

    int type = 0;
    std::string description;
    std::optional<AttributedText> attributedDescription;
    std::string label;
    std::string registeredName;
    std::string showURL;
    std::string openURL;
    std::string showURLTitle;
    std::string defaultText;
    std::vector<std::string> listItems;
    std::vector<platform::UIColor> listColors;  // the entries of a colour list
    std::vector<std::string> listLongItems;
    bool indexed = false;
    double minValue = 0;
    double maxValue = 0;
    int separatorHeight = 0;
    std::shared_ptr<platform::UISwitch> yesnoSwitch;
    std::shared_ptr<platform::UISlider> slider;
    std::shared_ptr<platform::UITextField> textField;
    std::shared_ptr<platform::UIImageView> imgView;
    platform::UIViewPtr customView;
    std::shared_ptr<platform::UISegmentedControl> fakedButton;
    platform::UIViewControllerPtr pushVC;
    // Switch, slider and list rows: told after the new value was stored.
    ScreenAction changed;
    // Info-label and push-view rows: told at every display, to fill the value label.
    LabelSetup setupLabel;
    // Switch-with-message rows: the message text.
    MessageSource getLabel;
    bool continuousValueChanges = false;

    // The inline text field: every keystroke is stored under the row's key.
    void textFieldChanged(platform::UITextField* field);
    bool textFieldShouldReturn(platform::UITextField* field) override;

    SettingsItem() = default;
    ~SettingsItem() override;
    SettingsItem(const SettingsItem&) = delete;
    SettingsItem& operator=(const SettingsItem&) = delete;

private:
    static Ptr make(int type, const std::string& name, const std::string& registry = {});
    void makeSwitch();
    void makeSlider();
};

}  // namespace tw
