#pragma once

#include <memory>

#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UIViewController.h"

namespace tw {

// Three process-wide slots, each holding the last modal screen, system action sheet and
// popover shown, so that a lock screen or a rotation can close whatever is up. Main thread only.
void showingModalViewController(const platform::UIViewControllerPtr& screen);
void dismissedModalViewController();
void hideModalViewController();  // without animation; empties the slot

void showingActionSheet(const platform::UIActionSheetPtr& sheet);
void hideActionSheet();  // as if its cancel button were pressed, when visible; empties the slot

void showingPopoverController(const platform::UIPopoverControllerPtr& popover);
void hidePopoverController();  // without animation, when visible; empties the slot

}  // namespace tw
