#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/CloudContainer.h"

namespace tw::platform {

class RunLoop;

// One file of a query's result.
struct MetadataItem {
    std::string name;
    std::filesystem::path path;
    int64_t size = 0;
    std::chrono::system_clock::time_point contentChangeDate;
    CloudItemState state;
};

struct MetadataQueryTimings {
    double coalesceSeconds = 0.2;  // a burst of changes gives one update
    double rescanSeconds = 30;     // catches what the watch missed (another mount, a lost event)
};

// A live listing of the files of one folder (sub-folders and hidden names are not listed).
// start() scans and posts DidFinishGathering on the loop; from then on every change of the
// folder's entries, a closed write or an attribute change posts DidUpdate with a new full result,
// as does a periodic rescan that finds the result changed. While updates are disabled a change
// waits for enableUpdates(). Nothing is posted after stop() or destruction.
class MetadataQuery {
public:
    enum class Notification { DidFinishGathering, DidUpdate };
    using Observer = std::function<void(MetadataQuery& query, Notification what)>;

    explicit MetadataQuery(std::filesystem::path scope);  // on the main loop
    MetadataQuery(std::filesystem::path scope, RunLoop& loop);
    ~MetadataQuery();
    MetadataQuery(const MetadataQuery&) = delete;
    MetadataQuery& operator=(const MetadataQuery&) = delete;

    static MetadataQueryTimings& timings();

    void setObserver(Observer observer);
    bool start();  // false when already started or stopped
    void stop();
    bool isStarted() const;

    void disableUpdates();
    void enableUpdates();

    // The last result, sorted by name; valid until the next notification.
    std::size_t resultCount() const;
    const MetadataItem& resultAtIndex(std::size_t index) const;
    const std::vector<MetadataItem>& results() const;

    // One pass over the folder, as the query sees it.
    static std::vector<MetadataItem> scan(const std::filesystem::path& scope);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tw::platform
