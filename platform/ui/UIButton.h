/*
 * Stores a button's appearance as maps from control state to value and reads them back for the
 * state the control is in now. The setters write the entry for exactly the state given, while the
 * getters fall back to other entries when that one is absent. The current... getters pass in
 * state() from UIControl, so their answers change with the enabled, selected and highlighted flags
 * without anything being copied.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UILabel.h"

namespace tw::platform {

enum class UIButtonType { Custom, RoundedRect, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

// A button with a title, image and background image per state (normal, highlighted, selected,
// disabled); a state without its own value shows the normal one.
class UIButton : public UIControl {
public:
    explicit UIButton(Rect frame = {}, UIButtonType type = UIButtonType::Custom);
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type) { return std::make_shared<UIButton>(Rect{}, type); }

    UIButtonType buttonType() const { return type_; }
    // An empty title still makes an entry, so that state shows no text instead of falling back to
    // the normal title.
    void setTitle(std::string title, unsigned state = UIControlStateNormal) { titles_[state] = std::move(title); }
    std::string titleForState(unsigned state) const;
    std::string currentTitle() const { return titleForState(this->state()); }
    void setTitleColor(UIColor color, unsigned state = UIControlStateNormal) { titleColors_[state] = color; }
    std::optional<UIColor> titleColorForState(unsigned state) const;
    // Likewise, a null image set for a state hides the normal image there.
    void setImage(UIImagePtr image, unsigned state = UIControlStateNormal) { images_[state] = std::move(image); }
    UIImagePtr imageForState(unsigned state) const;
    UIImagePtr currentImage() const { return imageForState(state()); }
    void setBackgroundImage(UIImagePtr image, unsigned state = UIControlStateNormal) { backgrounds_[state] = std::move(image); }
    UIImagePtr backgroundImageForState(unsigned state) const;
    UIImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }

    // The title's label: font, shadow, lines; its text follows the current state's title.
    UILabel& titleLabel() { return titleLabel_; }
    const UILabel& titleLabel() const { return titleLabel_; }
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets insets) { titleInsets_ = insets; }
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets insets) { contentInsets_ = insets; }
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool shows) { showsTouch_ = shows; }
    bool adjustsImageWhenHighlighted() const { return adjustsImage_; }
    void setAdjustsImageWhenHighlighted(bool adjusts) { adjustsImage_ = adjusts; }

    // Follows the state, so a selected button with its own title reports that one.
    std::string accessibilityValue() const override { return currentTitle(); }

private:
    // Defined in UIButton.cpp, so code that instantiates it has to be there as well.
    template <typename T>
    static T pick(const std::map<unsigned, T>& m, unsigned state, T none);

    // Set by the constructor only.
    UIButtonType type_;
    // Keys are UIControlState bits combined, so 5 is highlighted and selected together.
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, UIColor> titleColors_;
    std::map<unsigned, UIImagePtr> images_;
    std::map<unsigned, UIImagePtr> backgrounds_;
    UILabel titleLabel_;
    EdgeInsets titleInsets_;
    EdgeInsets contentInsets_;
    bool showsTouch_ = false;
    bool adjustsImage_ = true;
};

}  // namespace tw::platform
