/*
 * Plain data for one tab: title, image, tag, badge and whether it can be tapped. Setters only
 * store the value and notify no one, and UITabBarController reads the enabled flag when a tab is
 * tapped.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/graphics/UIImage.h"

namespace tw::platform {

// A screen's entry in a tab bar.
class UITabBarItem {
public:
    UITabBarItem() = default;
    UITabBarItem(std::string title, UIImagePtr image, int tag) : title_(std::move(title)), image_(std::move(image)), tag_(tag) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const UIImagePtr& image() const { return image_; }
    void setImage(UIImagePtr image) { image_ = std::move(image); }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // Absent: no badge.
    const std::optional<std::string>& badgeValue() const { return badge_; }
    // An empty string is still a badge value; pass std::nullopt to take the badge away.
    void setBadgeValue(std::optional<std::string> badge) { badge_ = std::move(badge); }
    bool isEnabled() const { return enabled_; }
    // Disabling blocks a person's tap, not a selection made from code.
    void setEnabled(bool enabled) { enabled_ = enabled; }

private:
    std::string title_;
    UIImagePtr image_;
    int tag_ = 0;
    std::optional<std::string> badge_;
    bool enabled_ = true;
};

}  // namespace tw::platform
