/*
 * Treats a folder on the local disk as the document container and answers questions about it:
 * where it is, what lies inside, and whether an item's data is present. The location comes from
 * CloudKeyValueStore at each call, so nothing about the folder is cached here. The only state is
 * two optional hooks, which are copied under a mutex and called outside it, so a hook may itself
 * replace the hooks.
 */
#include "platform/CloudContainer.h"

#include <unistd.h>

#include <mutex>

#include "platform/CloudKeyValueStore.h"
#include "platform/FileMoves.h"
#include "platform/PathInside.h"

namespace fs = std::filesystem;

namespace tw::platform {
namespace {

std::mutex gHooksMutex;  // guards gProvider and gFetch
CloudContainer::StateProvider gProvider;
CloudContainer::FetchHook gFetch;

}  // namespace

std::optional<fs::path> CloudContainer::containerURL() {
    fs::path folder = CloudKeyValueStore::containerFolder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    // A directory needs the execute bit as well, since without it the files inside cannot be
    // reached.
    if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) return std::nullopt;
    return folder;
}

fs::path CloudContainer::locksFolder(const fs::path& container) { return container / ".locks"; }

bool CloudContainer::contains(const fs::path& path) {
    auto container = containerURL();
    return container && pathIsInside(*container, path, FolderItself::Inside);
}

void CloudContainer::setStateProviderForTesting(StateProvider provider) {
    std::lock_guard lock(gHooksMutex);
    gProvider = std::move(provider);
}

CloudItemState CloudContainer::itemState(const fs::path& item) {
    StateProvider provider;
    {
        std::lock_guard lock(gHooksMutex);
        provider = gProvider;
    }
    if (provider) {
        // A provider that returns nothing for an item leaves it at the defaults: downloaded, 100
        // percent.
        if (auto state = provider(item)) return *state;
    }
    return {};
}

void CloudContainer::setFetchHookForTesting(FetchHook hook) {
    std::lock_guard lock(gHooksMutex);
    gFetch = std::move(hook);
}

bool CloudContainer::startDownloading(const fs::path& item, std::string* error) {
    if (!contains(item)) {
        if (error) *error = "not an item of the container: " + item.string();
        return false;
    }
    return true;  // local data is already here
}

void CloudContainer::fetchForRead(const fs::path& item) {
    FetchHook hook;
    {
        std::lock_guard lock(gHooksMutex);
        hook = gFetch;
    }
    if (hook) hook(item);
}

std::error_code CloudContainer::setUbiquitous(const fs::path& from, const fs::path& to) {
    // The check is on the destination's parent: for "<container>/a.txt" that is the container
    // itself, which is why contains() counts the folder as inside.
    if (!contains(to.parent_path())) return std::make_error_code(std::errc::permission_denied);
    return moveItemNoReplace(from, to);
}

}  // namespace tw::platform
