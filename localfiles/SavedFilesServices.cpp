/*
 * Forwards requests from lower layers to the Saved Files screen, which is looked up anew on each
 * call so that no pointer to a screen is kept.
 */
#include "localfiles/SavedFilesServices.h"

#include "localfiles/LocalFolderViewController.h"
#include "localfiles/PhotoGalleryAssets.h"
#include "platform/ui/UINavigationController.h"

namespace tw {

LocalFolderViewController* SavedFilesServices::topSavedFiles() const {
    // An unset provider, no stack, another kind of screen on top or a view not yet loaded gives
    // null; callers then do nothing or answer nullopt.
    platform::UINavigationController* stack = filesStack_ ? filesStack_() : nullptr;
    auto* top = stack ? dynamic_cast<LocalFolderViewController*>(stack->topViewController()) : nullptr;
    return top && top->isViewLoaded() ? top : nullptr;
}

void SavedFilesServices::loadFolderDataOfTopSavedFiles() {
    if (auto* top = topSavedFiles()) top->loadFolderData();
}

std::optional<std::string> SavedFilesServices::currentFolderOfTopSavedFiles() {
    if (auto* top = topSavedFiles()) return top->getPath();
    return std::nullopt;
}

void SavedFilesServices::getSelectedAsset(const std::string& assetURL, const std::string& representation,
                                          const std::string& name, AssetResult done) {
    // The tw:: is needed: unqualified, the name would find this member again.
    tw::getSelectedAsset(assetURL, representation, name, std::move(done));
}

}  // namespace tw
