#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/FileCoordinator.h"
#include "platform/MetadataQuery.h"
#include "platform/WorkQueue.h"
#include "protocols/DirItemInfo.h"

namespace tw {

// The class-level services of Cloud Files: availability, the store folder ("Documents" of the
// iCloud container), moving files in, the two process-wide queues, the Cloud path rule and the
// coordinated access every operation on a Cloud file goes through.
class CloudFilesStore {
public:
    // Asks the container anew; the first YES creates the work and edit queues.
    static bool isiCloudAvailable();
    // "<container>/Documents", created at every request; none without a container.
    static std::optional<std::filesystem::path> remoteCloudDir();

    // Moves a local file into the store under its own name. NO when the name is taken there (both
    // files stay) or there is no store; YES once the move is queued on the work queue.
    static bool copyToCloud(const std::string& path);

    // Null until the first YES of isiCloudAvailable.
    static platform::WorkQueue* workQueue();
    static platform::WorkQueue* editQueue();

    // A path whose canonical form lies inside the container.
    static bool isCloudPath(const std::string& path);

    // The entry of a metadata item; its iCloudURL is "file://" + the item's path.
    static DirItemPtr entryFromItem(const platform::MetadataItem& item);
    static std::string pathOfURL(const std::string& url);

    // {"path", "dinfo"} of a coordinated access.
    struct Access {
        std::string path;
        DirItemPtr dinfo;
    };
    using MainMethod = std::function<void(const Access& access)>;
    // From the main thread: on the work queue, a coordinated read or write of the entry whose
    // accessor runs the method on the main thread and waits for it. A failed coordination calls
    // nothing; with logFailure it logs "coordinateReadingItemAtURL:...".
    static void coordinatedAccess(const DirItemPtr& entry, bool write, MainMethod method, bool logFailure = false);

    // The editors' read of a Cloud file (a write from system 7.0 on), on the calling thread.
    static bool myReadingItemAtURL(platform::FileCoordinator& coordinator, const std::filesystem::path& url,
                                   const platform::FileCoordinator::Accessor& accessor);

    // Starts fetching an item's data unless a fetch of it is outstanding: at most one per URL
    // whatever the number of rebuilds.
    static void fetchItem(const std::string& url);
    // The item's data is here (or the item went): a later need may fetch again.
    static void fetchSettled(const std::string& url);
    static int fetchesStartedForTesting();

    // Removes the entry's file inside a coordinated write on the work queue; a failure is logged.
    static void coordinatedRemoval(const DirItemPtr& entry);

    // At termination: pending coordinated accesses give up, then the queues drain and go.
    static void shutDown();
    static void resetForTesting();
};

}  // namespace tw
