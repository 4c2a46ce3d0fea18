/*
 * Remembers what is on screen in three shared slots, so that code without a reference of its own
 * can close it. Showing something new replaces the slot's earlier entry without closing it.
 */
#include "_SharedCode/RememberedScreens.h"

namespace tw {
namespace {
platform::UIViewControllerPtr gModal;       // main thread only
platform::UIActionSheetPtr gSheet;          // main thread only
platform::UIPopoverControllerPtr gPopover;  // main thread only
}  // namespace

void showingModalViewController(const platform::UIViewControllerPtr& screen) { gModal = screen; }
void dismissedModalViewController() { gModal.reset(); }

void hideModalViewController() {
    // The slot is emptied before the screen is dismissed, so anything registered during the
    // dismissal is not wiped afterwards.
    auto screen = std::move(gModal);
    gModal.reset();
    if (screen) screen->dismissViewController(false);
}

void showingActionSheet(const platform::UIActionSheetPtr& sheet) { gSheet = sheet; }

void hideActionSheet() {
    auto sheet = std::move(gSheet);
    gSheet.reset();
    // Pressing cancel comes first, so the sheet's usual cancel handling can run; the plain
    // dismissal is the fallback when the press is refused.
    if (sheet && sheet->isVisible() && !sheet->pressButton(sheet->cancelButtonIndex()))
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
}

void showingPopoverController(const platform::UIPopoverControllerPtr& popover) { gPopover = popover; }

void hidePopoverController() {
    auto popover = std::move(gPopover);
    gPopover.reset();
    if (popover && popover->isPopoverVisible()) popover->dismissPopoverAnimated(false);
}

}  // namespace tw
