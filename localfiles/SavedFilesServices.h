#pragma once

#include <functional>
#include <optional>
#include <string>

#include "_SharedCode/LocalFileServices.h"

namespace tw {

namespace platform {
class UINavigationController;
}
class LocalFolderViewController;

// What the lower subsystems ask of Saved Files, answered by the Saved Files screen on top of
// the Saved Files stack (none when another screen is on top). The shell registers it at launch.
class SavedFilesServices : public LocalFileServices {
public:
    using StackProvider = std::function<platform::UINavigationController*()>;
    explicit SavedFilesServices(StackProvider filesStack) : filesStack_(std::move(filesStack)) {}

    void loadFolderDataOfTopSavedFiles() override;
    // The full path of the folder the top screen shows.
    std::optional<std::string> currentFolderOfTopSavedFiles() override;
    // The transfer queue's export of a photo-library address.
    void getSelectedAsset(const std::string& assetURL, const std::string& representation, const std::string& name,
                          AssetResult done) override;

private:
    LocalFolderViewController* topSavedFiles() const;
    StackProvider filesStack_;
};

}  // namespace tw
