#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/UIViewController.h"

namespace tw {

// The photo library and Cloud Files as the Saved Files root reaches them. Until those stores
// exist the hooks are empty: the root offers neither row.
struct LocalStoreHooks {
    std::function<bool()> canViewPhotoGallery;
    std::function<bool()> isiCloudAvailable;
    std::function<platform::UIViewControllerPtr()> makePhotoGalleryView;  // the album list
    std::function<platform::UIViewControllerPtr()> makeCloudFolderView;   // the Cloud Files root
    // Moves a Saved File into the Cloud Files store when its name is free there.
    std::function<void(const std::string& path)> copyToCloud;
    // Writes a picture's bytes (or a video's file) into the saved-photos album; the file stays.
    std::function<void(const std::string& path, bool video)> writeToSavedPhotosAlbum;
    // Does the saved-photos album take this video?
    std::function<bool(const std::string& path)> videoCompatibleWithSavedPhotosAlbum;
    // Hands pictures and videos of a folder (by name) to a photo batch.
    std::function<void(const std::vector<std::string>& names, const std::string& folder)> addPhotoBatch;
};

// The one set of hooks (main thread).
LocalStoreHooks& localStoreHooks();

}  // namespace tw
