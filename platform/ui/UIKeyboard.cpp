/*
 * Simulates the on-screen keyboard by tracking its frame and telling observers when it rises or
 * leaves. show() and hide() work out begin and end frames from the current device's screen, update
 * the shared state and then pass a notification through notify().
 */
#include "platform/ui/UIKeyboard.h"

#include <algorithm>

#include "platform/Device.h"

namespace tw::platform {

UIKeyboard& UIKeyboard::shared() {
    static UIKeyboard keyboard;
    return keyboard;
}

void UIKeyboard::addObserver(UIKeyboardObserver* observer) {
    // An observer added twice is kept once, so it hears each notification once.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void UIKeyboard::removeObserver(UIKeyboardObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

Rect UIKeyboard::frameFor(double accessoryHeight) const {
    const DeviceInfo& device = Device::current();
    // With a hardware keyboard only the accessory bar takes space: a bar of 44 on a screen 480
    // high gives a frame starting at 436.
    const double height = accessoryHeight + (hardware_ ? 0 : kSoftwareHeight);
    return {0, device.screenHeight - height, device.screenWidth, height};
}

template <class Call>
void UIKeyboard::notify(Call call) {
    // An observer may go away while told: tell a copy, skipping those removed meanwhile.
    const auto observers = observers_;
    for (auto* observer : observers)
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) call(*observer);
}

void UIKeyboard::show(double accessoryHeight) {
    if (hardware_ && accessoryHeight <= 0) {
        // Nothing rises with a hardware keyboard and no bar: no notification either.
        visible_ = false;
        frame_ = {};
        return;
    }
    const DeviceInfo& device = Device::current();
    UIKeyboardNotification note;
    // A hidden keyboard starts just below the screen at its final height; a visible one starts
    // from its present frame, as when the bar's height changes.
    note.frameBegin = visible_ ? frame_ : Rect{0, device.screenHeight, device.screenWidth, frameFor(accessoryHeight).size.height};
    note.frameEnd = frameFor(accessoryHeight);
    visible_ = true;
    // Stored before anyone is told, so an observer that calls hide() from the callback works from
    // the new frame.
    frame_ = note.frameEnd;
    notify([&](UIKeyboardObserver& o) { o.keyboardWillShow(note); });
}

void UIKeyboard::hide() {
    // A second hide() sends nothing.
    if (!visible_) return;
    const DeviceInfo& device = Device::current();
    UIKeyboardNotification note;
    note.frameBegin = frame_;
    note.frameEnd = {0, device.screenHeight, frame_.size.width, frame_.size.height};
    visible_ = false;
    frame_ = {};
    notify([&](UIKeyboardObserver& o) { o.keyboardWillHide(note); });
    // Takes a fresh copy of the observers, so one removed during keyboardWillHide is not told
    // here.
    notify([&](UIKeyboardObserver& o) { o.keyboardDidHide(note); });
}

void UIKeyboard::resetForTesting() {
    auto& k = shared();
    // Observers are dropped without a hide notification, even if the keyboard was visible.
    k.observers_.clear();
    k.hardware_ = false;
    k.visible_ = false;
    k.frame_ = {};
}

}  // namespace tw::platform
