// The text editor's key rows, keyboard notifications and shake.
#include "editors/EditFileView.h"

#include <cmath>
#include <cstdlib>

#include <unicode/unistr.h>

#include "_SharedCode/Globals.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/SoundEffect.h"
#include "editors/SchemePalette.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIInterfaceOrientation.h"

namespace tw {

using namespace platform;

namespace {
bool webKeyboard() { return UserDefaults::standard().integerForKey(kWebKeyboardKey) == 1; }
}  // namespace

void EditFileView::loadKeyRows() {
    keyRows = std::make_unique<EditFileKeyboard>([this](UIButton* key) { clickCustomButton(key); });
    if (webKeyboard()) theText_->setInputAccessoryView(keyRows->accessoryView);
    keyRows->showInitialRows(iPAD, isLandscape(interfaceOrientation()));
    const auto resources = Sandbox::resources();
    keySound_ = SoundEffect::soundEffectWithContentsOfFile((resources / "keypress.aif").string());
    shiftKeySound_ = SoundEffect::soundEffectWithContentsOfFile((resources / "shift.aif").string());
}

void EditFileView::playKeySound(bool shift) {
    if (auto& sound = shift ? shiftKeySound_ : keySound_) sound->play();
}

void EditFileView::clickCustomButton(UIButton* key) {
    if (!theText_ || !keyRows) return;
    const int tag = key->tag();
    if (tag == EditFileKeyboard::kShiftTag) {
        keyRows->shift(isLandscape(interfaceOrientation()));
        return playKeySound(true);
    }
    if (tag == EditFileKeyboard::kHideTag) {
        if (const auto& accessory = theText_->inputAccessoryView()) accessory->setHidden(true);
        theText_->setInputAccessoryView(nullptr);
        keyRows->accessoryView->setHidden(true);
        view()->addSubview(keyRows->reshowAccessory);
        return setupTextFrameSize();
    }
    if (tag == EditFileKeyboard::kReshowTag) {
        keyRows->reshowAccessory->removeFromSuperview();
        theText_->setInputAccessoryView(keyRows->accessoryView);
        keyRows->accessoryView->setHidden(false);
        theText_->reloadInputViews();
        return setupTextFrameSize();
    }
    // Typed in place, with or without colour coding: going through the pasteboard would lose
    // whatever it held that is not text.
    const char16_t unit = EditFileKeyboard::characterForTag(tag);
    std::string typed;
    icu::UnicodeString(unit).toUTF8String(typed);
    theText_->insertText(typed);
    playKeySound(false);
}

void EditFileView::setupTextFrameSize() {
    // A tablet's text view keeps its frame; a phone's ends where the keyboard and its keys begin.
    if (iPAD || !theText_ || !fKeyboardShown) return;
    const auto& accessory = theText_->inputAccessoryView();
    const double keys = accessory && !accessory->isHidden() ? accessory->frame().size.height : 0;
    const double keyboard = UIKeyboard::shared().hardwareKeyboardAttached() ? 0 : UIKeyboard::kSoftwareHeight;
    Rect frame = theText_->frame();
    frame.size.height = std::max(0.0, view()->bounds().size.height - keyboard - keys - frame.origin.y);
    theText_->setFrame(frame);
}

void EditFileView::showHideKeyboard() {
    if (!theText_) return;
    if (fKeyboardShown || theText_->isFirstResponder()) {
        theText_->resignFirstResponder();
        fKeyboardShown = false;
    } else {
        theText_->tap();
        fKeyboardShown = theText_->isFirstResponder();
    }
    saveEditState();
}

void EditFileView::showKeyboardImage(bool keyboardUp) {
    const char* name = keyboardUp ? "788-keyboard-down.png" : "788-keyboard-up.png";
    if (barBtnKeyboard_) barBtnKeyboard_->setImage(UIImage::imageNamed(name));
    if (btnKeyboard_) btnKeyboard_->setImage(UIImage::imageNamed(name));
}

// The toggle follows editing as it begins and ends; a begin the text view refuses (the tools
// panel is open) changes nothing.
void EditFileView::textViewDidBeginEditing(UITextView*) {
    // Typed text is plain until the next colouring, never in the colour of the token before it.
    if (theText_ && theText_->isColorCoding()) {
        const UIFont font = styledText("").runs.front().font.value_or(UIFont::systemFontOfSize(kSystemFontSize));
        const UIColor plain = schemeColor(ScanRole::base, currentColorScheme());
        theText_->setTypingAttributes(AttributedRun{0, 0, plain, font, std::nullopt});
    }
    fKeyboardShown = true;
    dirty_ = true;
    showKeyboardImage(true);
}

void EditFileView::textViewDidEndEditing(UITextView*) {
    fKeyboardShown = false;
    showKeyboardImage(false);
}

void EditFileView::touchesEnded(int tapCount) {
    if (tapCount != 2) return;
    std::weak_ptr<UIViewController> weak = sharedSelf();
    RunLoop::main().after(0.01, [weak] {
        if (auto self = std::static_pointer_cast<EditFileView>(weak.lock())) self->showHideKeyboard();
    });
}

void EditFileView::keyboardWillShow(const UIKeyboardNotification& note) {
    if (!theText_ || !keyRows) return;
    fKeyboardShown = true;
    if (note.hasFrames) {
        // A hardware keyboard raises only the accessory bar: the frames differ by its height alone.
        const int moved = static_cast<int>(std::abs(note.frameEnd.origin.y - note.frameBegin.origin.y));
        if (moved >= 1 && moved <= 75 && note.frameBegin.size.height > 0 && note.frameEnd.size.height > 0) {
            logLine("bluetoothKeyboardA");
            if (theText_->inputAccessoryView()) {
                theText_->setInputAccessoryView(nullptr);
                keyRows->accessoryView->setHidden(true);
                theText_->reloadInputViews();
            }
            return;
        }
    }
    if (webKeyboard()) theText_->setInputAccessoryView(keyRows->accessoryView);
    else theText_->setInputAccessoryView(nullptr);
    keyRows->accessoryView->setHidden(false);
    // The phone's wide row, centred over the text view.
    if (!iPAD && webKeyboard())
        keyRows->keyboard2horiz->setCenter({theText_->frame().size.width / 2, keyRows->keyboard2horiz->center().y});
    // The text view keeps its top and width and ends where the keyboard (and its bar) begins.
    Rect frame = theText_->frame();
    frame.size.height = std::max(0.0, view()->bounds().size.height - note.frameEnd.size.height - frame.origin.y);
    theText_->setFrame(frame);
}

void EditFileView::keyboardWillHide(const UIKeyboardNotification&) {
    if (!theText_) return;
    const Rect bounds = view()->bounds();
    theText_->setFrame(iPAD ? Rect{0, 44, bounds.size.width, bounds.size.height - 44} : phoneTextFrame());
}

void EditFileView::keyboardDidHide(const UIKeyboardNotification&) {
    fKeyboardShown = false;
    if (!theText_ || !keyRows) return;
    keyRows->accessoryView->setHidden(true);
    if (webKeyboard()) {
        theText_->setInputAccessoryView(keyRows->accessoryView);
        keyRows->accessoryView->setHidden(false);
    } else {
        theText_->setInputAccessoryView(nullptr);
    }
}

void EditFileView::listenForShakes() {
    auto& accelerometer = UIAccelerometer::sharedAccelerometer();
    accelerometer.setUpdateInterval(0.04);
    accelerometer.setDelegate(this);
}

void EditFileView::viewWillDisappear(bool) {
    auto& accelerometer = UIAccelerometer::sharedAccelerometer();
    if (accelerometer.delegate() == this) accelerometer.setDelegate(nullptr);
}

void EditFileView::didAccelerate(UIAccelerometer*, const UIAcceleration& a) {
    if (!shake_.sample(a.x, a.y, a.z, a.timestamp)) return;
    // A shake repeats the last search, in its direction; before any search there is none.
    if (fLastFindWasFindNext) doFindNext();
    else doFindPrevious();
}

}  // namespace tw
