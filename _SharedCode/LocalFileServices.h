#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tw {

// What the lower subsystems ask of the local file stores.
class LocalFileServices {
public:
    virtual ~LocalFileServices() = default;

    // Rereads the folder of the Saved Files screen on top of its stack (after files changed).
    virtual void loadFolderDataOfTopSavedFiles() {}
    // The full path of the folder the Saved Files screen on top of its stack shows; none when
    // another screen is on top.
    virtual std::optional<std::string> currentFolderOfTopSavedFiles() { return std::nullopt; }

    // Exports a photo-library asset into the temporary folder under the name and reports
    // {"url", "path"} or {"url", "error"} on the main loop, not waiting.
    using AssetResult = std::function<void(const std::map<std::string, std::string>&)>;
    virtual void getSelectedAsset(const std::string& assetURL, const std::string& representation,
                                  const std::string& name, AssetResult done) {
        if (done) done({{"url", assetURL}, {"error", "The photo library is not available."}});
    }
};

LocalFileServices& localFileServices();
void setLocalFileServices(LocalFileServices* services);

}  // namespace tw
