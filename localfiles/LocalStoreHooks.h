#pragma once

#include <functional>

#include "platform/ui/UIViewController.h"

namespace tw {

// The photo library and Cloud Files as the Saved Files root reaches them. Until those stores
// exist the hooks are empty: the root offers neither row.
struct LocalStoreHooks {
    std::function<bool()> canViewPhotoGallery;
    std::function<bool()> isiCloudAvailable;
    std::function<platform::UIViewControllerPtr()> makePhotoGalleryView;  // the album list
    std::function<platform::UIViewControllerPtr()> makeCloudFolderView;   // the Cloud Files root
};

// The one set of hooks (main thread).
LocalStoreHooks& localStoreHooks();

}  // namespace tw
