#pragma once

#include "platform/ui/UIImagePickerController.h"

namespace tw {

// "VideoQuality" as the picker takes it: the library opened directly offers five qualities,
// a picker opened from the picture-source sheet three; any other value leaves the picker's own.
void applyVideoQuality(platform::UIImagePickerController& picker, long long setting, bool libraryOpenedDirectly);

}  // namespace tw
