#pragma once

#include <vector>

#include "platform/graphics/Geometry.h"

namespace tw::platform {

// What a keyboard notification carries: the keyboard's frames before and after, in window
// coordinates, and the animation's length.
struct UIKeyboardNotification {
    Rect frameBegin;
    Rect frameEnd;
    bool hasFrames = true;
    double animationDuration = 0.25;
};

class UIKeyboardObserver {
public:
    virtual ~UIKeyboardObserver() = default;
    virtual void keyboardWillShow(const UIKeyboardNotification& note) {}
    virtual void keyboardWillHide(const UIKeyboardNotification& note) {}
    virtual void keyboardDidHide(const UIKeyboardNotification& note) {}
};

// The on-screen keyboard as text inputs raise and drop it, and the notifications it posts. With a
// hardware keyboard attached only the input's accessory view rises from the screen's bottom, so
// the two frames differ by that view's height alone. Main thread only.
class UIKeyboard {
public:
    static constexpr double kSoftwareHeight = 216;

    static UIKeyboard& shared();

    void addObserver(UIKeyboardObserver* observer);  // not owned
    void removeObserver(UIKeyboardObserver* observer);

    bool hardwareKeyboardAttached() const { return hardware_; }
    void setHardwareKeyboardAttached(bool attached) { hardware_ = attached; }

    bool isVisible() const { return visible_; }
    Rect frame() const { return frame_; }

    // A text input became first responder (or reloaded its input views) with an accessory view
    // of this height (0 for none): will-show, with the frames; nothing with a hardware keyboard
    // and no accessory view.
    void show(double accessoryHeight);
    // The input resigned: will-hide, then did-hide.
    void hide();

    static void resetForTesting();

private:
    Rect frameFor(double accessoryHeight) const;
    template <class Call>
    void notify(Call call);

    std::vector<UIKeyboardObserver*> observers_;
    bool hardware_ = false;
    bool visible_ = false;
    Rect frame_;
};

}  // namespace tw::platform
