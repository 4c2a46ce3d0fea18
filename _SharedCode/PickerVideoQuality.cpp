/*
 * Turns a stored quality number into a picker quality through one of two tables, chosen by how the
 * picker was opened.
 */
#include "_SharedCode/PickerVideoQuality.h"

namespace tw {

void applyVideoQuality(platform::UIImagePickerController& picker, long long setting, bool libraryOpenedDirectly) {
    using Quality = platform::UIImagePickerControllerQualityType;
    static const Quality kDirect[] = {Quality::High, Quality::Type640x480, Quality::Low, Quality::IFrame1280x720,
                                      Quality::IFrame960x540};
    static const Quality kFromSheet[] = {Quality::High, Quality::Medium, Quality::Low};
    const long long count = libraryOpenedDirectly ? 5 : 3;
    // This check guards the table lookup: 3 picks IFrame1280x720 for the direct library, but is
    // past the sheet's three entries and changes nothing.
    if (setting < 0 || setting >= count) return;
    picker.setVideoQuality(libraryOpenedDirectly ? kDirect[setting] : kFromSheet[setting]);
}

}  // namespace tw
