/*
 * Holds a row of segments, each with a title and an image, and the index of the selected one.
 * Titles and images live in two vectors that share an index, and the number of titles is the
 * number of segments. Code sets the selection silently, while a tap also sends the value changed
 * event.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIControl.h"

namespace tw::platform {

enum class UISegmentedControlStyle { Plain, Bordered, Bar, Bezeled };

class UISegmentedControl : public UIControl {
public:
    // The image count is read from titles_, not from the moved parameter. This works because
    // titles_ is declared before images_ and so is built first.
    explicit UISegmentedControl(std::vector<std::string> titles = {}) : titles_(std::move(titles)), images_(titles_.size()) {}

    int numberOfSegments() const { return static_cast<int>(titles_.size()); }
    std::string titleForSegmentAtIndex(int index) const {
        return index >= 0 && index < numberOfSegments() ? titles_[static_cast<std::size_t>(index)] : std::string();
    }
    void insertSegmentWithTitle(std::string title, int index, bool animated = false);
    void setTitle(std::string title, int index) {
        // An index outside the segments is ignored.
        if (index >= 0 && index < numberOfSegments()) titles_[static_cast<std::size_t>(index)] = std::move(title);
    }
    void setImage(UIImagePtr image, int index) {
        if (index >= 0 && index < numberOfSegments()) images_[static_cast<std::size_t>(index)] = std::move(image);
    }
    void removeAllSegments() { titles_.clear(); images_.clear(); selected_ = -1; }
    int selectedSegmentIndex() const { return selected_; }
    // Stored without a range check; -1 means no selection.
    void setSelectedSegmentIndex(int index) { selected_ = index; }
    UISegmentedControlStyle segmentedControlStyle() const { return style_; }
    void setSegmentedControlStyle(UISegmentedControlStyle style) { style_ = style; }
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool momentary) { momentary_ = momentary; }

    // A person taps a segment: selected (unless momentary) and reported.
    bool tapSegment(int index);

private:
    std::vector<std::string> titles_;
    // Must stay as long as titles_, since setImage checks its index against the titles; a null
    // entry has no image.
    std::vector<UIImagePtr> images_;
    int selected_ = -1;
    UISegmentedControlStyle style_ = UISegmentedControlStyle::Plain;
    bool momentary_ = false;
};

}  // namespace tw::platform
