/*
 * Builds four rows of key buttons that lie on top of each other in one accessory view, and a
 * separate button for bringing them back. The rows are made once; after that only their hidden
 * flags change. The constructor hides none of them, so showInitialRows has to run before the view
 * is seen. Taps on character, shift and hide keys alike go to the one callback, which tells them
 * apart by tag.
 */
#include "editors/EditFileKeyboard.h"

#include <string>

#include "platform/graphics/UIColor.h"

namespace tw {

using namespace platform;

namespace {

// Portrait: ten keys and the two control keys; landscape: fourteen and the two.
const char* const kPortrait[] = {"tab", "<", ">", "/", "\"", "=", "'", "{", "}", ";", "shift", "hide"};
// Titles and tags are paired by index, so a key added to one array needs its partner at the same
// place and a new count in the constructor.
const int kPortraitTags[] = {9, '<', '>', '/', '"', '=', '\'', '{', '}', ';', 0, -1};
const char* const kPortraitShifted[] = {"tab", "(", ")", "[", "]", "$", "#", "&", "\\", "|", "shift", "hide"};
const int kPortraitShiftedTags[] = {9, '(', ')', '[', ']', '$', '#', '&', '\\', '|', 0, -1};
const char* const kLandscape[] = {"tab", "<", ">", "/", "\"", "=", "'", "{", "}", "(", ")", ";", ":", "-", "shift", "hide"};
const int kLandscapeTags[] = {9, '<', '>', '/', '"', '=', '\'', '{', '}', '(', ')', ';', ':', '-', 0, -1};
const char* const kLandscapeShifted[] = {"tab", "[", "]", "$", "#", "&", "\\", "|", "%", "!", "?", "_", "~", "`", "shift", "hide"};
const int kLandscapeShiftedTags[] = {9, '[', ']', '$', '#', '&', '\\', '|', '%', '!', '?', '_', '~', '`', 0, -1};

}  // namespace

EditFileKeyboard::EditFileKeyboard(KeyAction clickCustomButton) : action_(std::move(clickCustomButton)) {
    const double portraitWidth = 320, landscapeWidth = 568;
    accessoryView = std::make_shared<UIView>(Rect{0, 0, portraitWidth, kRowHeight});
    keyboard1 = makeRow(kPortrait, kPortraitTags, 12, portraitWidth);
    keyboard2 = makeRow(kPortraitShifted, kPortraitShiftedTags, 12, portraitWidth);
    keyboard1horiz = makeRow(kLandscape, kLandscapeTags, 16, landscapeWidth);
    keyboard2horiz = makeRow(kLandscapeShifted, kLandscapeShiftedTags, 16, landscapeWidth);
    for (const auto& row : {keyboard1, keyboard2, keyboard1horiz, keyboard2horiz}) accessoryView->addSubview(row);
    // Kept out of accessoryView, so hiding that view does not hide this button too. Its left edge
    // is 320 - 44 = 276.
    reshowAccessory = std::make_shared<UIButton>(Rect{portraitWidth - 44, 0, 44, 30});
    reshowAccessory->setTitle("keys");
    reshowAccessory->setTag(kReshowTag);
    reshowAccessory->addTarget([this](UIControl* sender) { action_(static_cast<UIButton*>(sender)); },
                               UIControlEventTouchUpInside);
}

std::shared_ptr<UIView> EditFileKeyboard::makeRow(const char* const* titles, const int* tags, int count, double width) {
    auto row = std::make_shared<UIView>(Rect{0, 0, width, kRowHeight});
    // Sixteen keys in 568 points get 35.5 each; a button takes 33.5 of that, leaving a gap of 2.
    const double keyWidth = width / count;
    for (int i = 0; i < count; ++i) {
        auto key = std::make_shared<UIButton>(Rect{i * keyWidth, 4, keyWidth - 2, kRowHeight - 8});
        key->setTitle(titles[i]);
        key->setTag(tags[i]);
        // The handler holds a bare pointer to this object, which must therefore stay in place and
        // outlive taps on its buttons.
        key->addTarget([this](UIControl* sender) { action_(static_cast<UIButton*>(sender)); }, UIControlEventTouchUpInside);
        row->addSubview(key);
    }
    return row;
}

void EditFileKeyboard::showInitialRows(bool tablet, bool landscape) {
    for (const auto& row : {keyboard1, keyboard2, keyboard1horiz, keyboard2horiz}) {
        row->setBackgroundColor(UIColor::clearColor());
        row->setHidden(true);
    }
    // On a phone the landscape flag has no effect.
    if (tablet) (landscape ? keyboard1horiz : keyboard1)->setHidden(false);
    else keyboard2horiz->setHidden(false);
}

void EditFileKeyboard::shift(bool landscape) {
    auto& normal = landscape ? keyboard1horiz : keyboard1;
    auto& shifted = landscape ? keyboard2horiz : keyboard2;
    normal->setHidden(!normal->isHidden());
    // Reads the state just flipped above, so exactly one of the two rows shows. After a rotation
    // both may be hidden; the first press then brings up the normal row.
    shifted->setHidden(!normal->isHidden());
    (landscape ? keyboard1 : keyboard1horiz)->setHidden(true);
    (landscape ? keyboard2 : keyboard2horiz)->setHidden(true);
}

}  // namespace tw
