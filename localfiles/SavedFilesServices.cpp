#include "localfiles/SavedFilesServices.h"

#include "localfiles/LocalFolderViewController.h"
#include "platform/ui/UINavigationController.h"

namespace tw {

LocalFolderViewController* SavedFilesServices::topSavedFiles() const {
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

}  // namespace tw
