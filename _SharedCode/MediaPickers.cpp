/*
 * Shows an image picker full screen or in a popover and takes it down again, the popover pointer
 * telling which way was used.
 */
#include "_SharedCode/MediaPickers.h"

namespace tw {

std::shared_ptr<platform::UIPopoverController> presentMediaPicker(
    platform::UIViewController& host, const std::shared_ptr<platform::UIImagePickerController>& picker,
    platform::UIBarButtonItem* from, bool inPopover) {
    if (!inPopover) {
        host.presentViewController(picker, true);
        return nullptr;
    }
    picker->setContentSizeForViewInPopover({320, 480});
    auto popover = std::make_shared<platform::UIPopoverController>(picker);
    popover->presentFromBarButtonItem(from, platform::UIPopoverArrowDirectionAny, true);
    return popover;
}

void releaseMediaPicker(std::shared_ptr<platform::UIImagePickerController>& picker,
                        std::shared_ptr<platform::UIPopoverController>& popover,
                        const std::function<void()>& dismissFullScreen) {
    if (popover) {
        popover->dismissPopoverAnimated(true);
        popover.reset();
    } else if (picker) {
        dismissFullScreen();
    }
    // The picker may outlive this reference, for instance while it animates away, so it must first
    // forget the screen that was its delegate.
    if (picker) picker->setDelegate(nullptr);
    picker.reset();
}

}  // namespace tw
