#pragma once

#include <functional>
#include <memory>

#include "platform/ui/UIButton.h"
#include "platform/ui/UIView.h"

namespace tw {

// The rows of extra keys above the keyboard: characters the system keyboard hides, in a portrait
// and a landscape set, each with a shifted set. Every key is a button whose tag is the UTF-16
// unit it types; tag 0 is the shift key, -1 hides the rows and -2 (a button of its own, placed
// by the editor) shows them again.
class EditFileKeyboard {
public:
    static constexpr int kShiftTag = 0;
    static constexpr int kHideTag = -1;
    static constexpr int kReshowTag = -2;
    static constexpr double kRowHeight = 49;

    using KeyAction = std::function<void(platform::UIButton* key)>;
    explicit EditFileKeyboard(KeyAction clickCustomButton);

    std::shared_ptr<platform::UIView> accessoryView;
    std::shared_ptr<platform::UIView> keyboard1, keyboard2, keyboard1horiz, keyboard2horiz;
    std::shared_ptr<platform::UIButton> reshowAccessory;

    // All four rows hidden, then the tablet's normal row for the orientation, or the phone's
    // landscape shifted row.
    void showInitialRows(bool tablet, bool landscape);
    // The shift key: the orientation's two rows swap, the other orientation's are hidden.
    void shift(bool landscape);

    // The character a key types: its tag taken as a 16-bit unit.
    static char16_t characterForTag(int tag) { return static_cast<char16_t>(tag); }

private:
    std::shared_ptr<platform::UIView> makeRow(const char* const* titles, const int* tags, int count, double width);

    KeyAction action_;
};

}  // namespace tw
