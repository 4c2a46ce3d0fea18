/*
 * Works out the name and size a picture is uploaded with, looks for a name clash, and keeps the
 * chosen format in the user defaults.
 */
#include "_SharedCode/UploadPictureName.h"

#include <algorithm>

#include "_SharedCode/Globals.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/UserDefaults.h"

namespace tw {

std::string uploadPictureNameToCheck(const std::string& name, bool png) {
    auto dot = name.rfind('.');
    // Dots on both sides make the match cover a whole extension: "a.jpeg" gives ".jpeg." and
    // stays, while "a.jp" gives ".jp." and becomes "a.jp.jpg". Without a dot it is "..", which
    // neither list holds.
    std::string extension = "." + (dot == std::string::npos ? std::string() : name.substr(dot + 1)) + ".";
    if (png) return myContains(".png.", extension) ? name : name + ".png";
    return myContains(".jpg.jpeg.jpe.", extension) ? name : name + ".jpg";
}

std::optional<std::pair<int, int>> uploadPictureNewSize(const std::string& width, const std::string& height, int wIn,
                                                       int hIn) {
    const int w = myIntValue(width), h = myIntValue(height);
    if (w > 0 && h > 0 && w != wIn && h != hIn) return std::pair{w, h};
    return std::nullopt;
}

bool nameIsInListing(const std::optional<std::vector<std::string>>& listing, const std::string& name) {
    return listing && std::find(listing->begin(), listing->end(), name) != listing->end();
}

namespace {
platform::UserDefaults& settings() {
    return globalUserDefaults ? *globalUserDefaults : platform::UserDefaults::standard();
}
}  // namespace

// Anything but 1 reads as 0, so the result is always a usable format index.
int storedUploadImageFileType() { return settings().integerForKey(kUploadImageFileTypeKey) == 1 ? 1 : 0; }

void storeUploadImageFileType(bool png) {
    settings().setObject(png ? "1" : "0", kUploadImageFileTypeKey);
    settings().synchronize();
}

}  // namespace tw
