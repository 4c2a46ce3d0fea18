#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace tw::platform {

// Where an item's data is, as the container reports it.
struct CloudItemState {
    bool downloaded = true;
    bool downloading = false;
    double percentDownloaded = 100;
};

// The document half of the iCloud stand-in: the container is the folder the key-value store lives
// in (CloudKeyValueStore::containerFolder). Other homes configured with the same folder see the
// same files, as the user's other devices would. A container that does not exist or cannot be
// written is no container: iCloud is off. Every item on this disk is downloaded; tests script
// the other states through a provider.
class CloudContainer {
public:
    // The container folder, or nothing when it is absent or unusable. Asked anew at every call.
    static std::optional<std::filesystem::path> containerURL();
    // "<container>/.locks": the coordination lock files, outside the documents.
    static std::filesystem::path locksFolder(const std::filesystem::path& container);

    // Is the path (canonical form, links resolved) inside the container?
    static bool contains(const std::filesystem::path& path);

    using StateProvider = std::function<std::optional<CloudItemState>(const std::filesystem::path& item)>;
    // Tests: the download state of chosen items; nothing resets to "all downloaded".
    static void setStateProviderForTesting(StateProvider provider);
    static CloudItemState itemState(const std::filesystem::path& item);

    // Asks for the item's data. Tests see the requests through the fetch hook.
    using FetchHook = std::function<void(const std::filesystem::path& item)>;
    static void setFetchHookForTesting(FetchHook hook);
    static bool startDownloading(const std::filesystem::path& item, std::string* error);
    // A coordinated read of an item brings its data: the hook hears it.
    static void fetchForRead(const std::filesystem::path& item);

    // Moves a local file into the container without replacing anything there.
    static std::error_code setUbiquitous(const std::filesystem::path& from, const std::filesystem::path& to);
};

}  // namespace tw::platform
