#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace tw::platform {

class RunLoop;

// Watches a folder's entries (created, deleted, moved in or out; not changes of content) on a
// run loop. The first event of a burst arms a timer on the shared Clock; every event until it
// fires joins that one report. The folder itself going away (deleted or moved) ends the watch.
// Destroying the watch cancels everything pending: no report reaches its owner afterwards.
class DirectoryWatch {
public:
    using Callback = std::function<void()>;

    DirectoryWatch(const std::filesystem::path& folder, Callback changed, double coalesceSeconds = 0.1);
    DirectoryWatch(const std::filesystem::path& folder, Callback changed, double coalesceSeconds, RunLoop& loop);
    // With contents, closed writes and attribute changes of the entries report as well.
    DirectoryWatch(const std::filesystem::path& folder, Callback changed, double coalesceSeconds, RunLoop& loop,
                   bool contents);
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    // False when the folder could not be watched or the watch ended.
    bool isWatching() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tw::platform
