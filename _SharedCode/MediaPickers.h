#pragma once

#include <functional>
#include <memory>

#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UIViewController.h"

namespace tw {

// Shows a picker in a popover from `from` when `inPopover` (a tablet's library), else full
// screen over `host`; answers the popover, if one was made.
std::shared_ptr<platform::UIPopoverController> presentMediaPicker(
    platform::UIViewController& host, const std::shared_ptr<platform::UIImagePickerController>& picker,
    platform::UIBarButtonItem* from, bool inPopover);

// Takes the picker down however it was shown and lets go of it; a full-screen one is taken down
// by `dismissFullScreen`, which each screen does its own way.
void releaseMediaPicker(std::shared_ptr<platform::UIImagePickerController>& picker,
                        std::shared_ptr<platform::UIPopoverController>& popover,
                        const std::function<void()>& dismissFullScreen);

}  // namespace tw
