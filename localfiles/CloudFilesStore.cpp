/*
 * Keeps cloud files moving between callers and the container through two process-wide queues,
 * which are created the first time the container is found. Work on an entry turns its URL back
 * into a path, goes to the work queue and there runs inside a file coordinator; what a caller gets
 * back at once says only that the job was queued. A mutex guards the queues and the set of URLs
 * being fetched. Until isiCloudAvailable has returned true, and again after shutDown, the queues
 * are null and the queued operations do nothing.
 */
#include "localfiles/CloudFilesStore.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "_SharedCode/Hardware.h"
#include "platform/CloudContainer.h"
#include "platform/FileIO.h"
#include "platform/Log.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

// An accessor keeps its worker while the main thread runs its method: room for many at once.
constexpr unsigned kQueueThreads = 16;

// fetchesStarted is atomic because fetchesStartedForTesting reads it without taking the mutex.
struct Queues {
    std::mutex mutex;  // guards work, edit and fetching
    std::unique_ptr<platform::WorkQueue> work, edit;
    std::set<std::string> fetching;  // URLs with a fetch started and not yet seen downloaded
    std::atomic<int> fetchesStarted{0};
};

// Allocated once and never deleted, so its address stays valid to the end of the process.
Queues& queues() {
    static Queues* q = new Queues;  // workers may still use it while statics go
    return *q;
}

const std::string kFileScheme = "file://";

}  // namespace

// Each queue is created only where it is null, so repeated calls keep the running ones, and a call
// after shutDown makes new ones.
bool CloudFilesStore::isiCloudAvailable() {
    if (!platform::CloudContainer::containerURL()) return false;
    Queues& q = queues();
    std::lock_guard lock(q.mutex);
    if (!q.work) q.work = std::make_unique<platform::WorkQueue>(kQueueThreads);
    if (!q.edit) q.edit = std::make_unique<platform::WorkQueue>(kQueueThreads);
    return true;
}

// Creating a folder that already exists is no error, so this can run at every request. The path
// comes back even if the creation failed.
std::optional<fs::path> CloudFilesStore::remoteCloudDir() {
    auto container = platform::CloudContainer::containerURL();
    if (!container) return std::nullopt;
    fs::path documents = *container / "Documents";
    std::error_code ec;
    fs::create_directories(documents, ec);  // a failure shows later, as an empty or failing store
    return documents;
}

platform::WorkQueue* CloudFilesStore::workQueue() {
    std::lock_guard lock(queues().mutex);
    return queues().work.get();
}

platform::WorkQueue* CloudFilesStore::editQueue() {
    std::lock_guard lock(queues().mutex);
    return queues().edit.get();
}

// The order matters: isiCloudAvailable creates the work queue that workQueue returns further down.
// For "/tmp/a/notes.txt" the target name is "notes.txt".
bool CloudFilesStore::copyToCloud(const std::string& path) {
    auto store = remoteCloudDir();
    if (!store || !isiCloudAvailable()) return false;
    const std::string name = fs::path(path).filename().string();
    std::error_code ec;
    // symlink_status looks at the name itself, so a link whose target is missing counts as taken
    // too.
    if (fs::exists(fs::symlink_status(*store / name, ec))) {
        platform::logLine("iCloudCopyError: \"" + name + "\" exists in Cloud Files");
        return false;
    }
    platform::WorkQueue* queue = workQueue();
    if (!queue) return false;
    queue->async([path, name] {
        // The store is asked for again on the worker because the container may have gone since the
        // job was queued. A failure here reaches only the log, as the caller already has its true.
        auto store = remoteCloudDir();
        std::error_code error = store ? platform::CloudContainer::setUbiquitous(path, *store / name)
                                      : std::make_error_code(std::errc::no_such_file_or_directory);
        // The no-replace move also refuses a name that appeared since the check above.
        if (error) platform::logLine("setUbiquitousError: " + error.message());
    });
    return true;
}

bool CloudFilesStore::isCloudPath(const std::string& path) {
    return !path.empty() && platform::CloudContainer::contains(path);
}

std::string CloudFilesStore::pathOfURL(const std::string& url) {
    return platform::filePathOf(url);
}

DirItemPtr CloudFilesStore::entryFromItem(const platform::MetadataItem& item) {
    CloudMetadataItem metadata;
    metadata.name = item.name;
    metadata.contentChangeDate = item.contentChangeDate;
    metadata.size = item.size;
    metadata.url = kFileScheme + item.path.string();
    metadata.isDownloaded = item.state.downloaded;
    metadata.isDownloading = item.state.downloading;
    metadata.percentDownloaded = item.state.percentDownloaded;
    return std::make_shared<DirItemInfo>(metadata);
}

bool CloudFilesStore::myReadingItemAtURL(platform::FileCoordinator& coordinator, const fs::path& url,
                                         const platform::FileCoordinator::Accessor& accessor) {
    return osVersionIsAtLeast(7.0f) ? coordinator.coordinateWrite(url, accessor) : coordinator.coordinateRead(url, accessor);
}

// The URL is copied here, so a later change to the entry does not redirect the queued access,
// while the captured pointer keeps the entry alive until the method has run. With no queue or no
// entry the method is never called.
void CloudFilesStore::coordinatedAccess(const DirItemPtr& entry, bool write, MainMethod method, bool logFailure) {
    platform::WorkQueue* queue = workQueue();
    if (!queue || !entry) return;
    const std::string url = entry->iCloudURL;
    queue->async([entry, url, write, method = std::move(method), logFailure] {
        platform::FileCoordinator coordinator;
        const fs::path path = pathOfURL(url);
        auto accessor = [&](const fs::path& use) {
            // The method gets the path the coordinator hands over, which need not be the one asked
            // for. Both access and method are captured by reference, which relies on performOnMain
            // returning only after the method has run.
            Access access{use.string(), entry};
            platform::FileCoordinator::performOnMain([&] { method(access); });
        };
        std::string error;
        bool ok = write ? coordinator.coordinateWrite(path, accessor, &error) : myReadingItemAtURL(coordinator, path, accessor);
        if (!ok && logFailure) platform::logLine("coordinateReadingItemAtURL:" + error);
    });
}

void CloudFilesStore::coordinatedRemoval(const DirItemPtr& entry) {
    platform::WorkQueue* queue = workQueue();
    if (!queue || !entry) return;
    const fs::path path = pathOfURL(entry->iCloudURL);
    queue->async([path] {
        platform::FileCoordinator coordinator;
        // The removal happens while the write is coordinated, not after it ended.
        coordinator.coordinateWrite(path, [](const fs::path& use) {
            // remove returns false without an error code when nothing was there, hence the
            // separate "no such file" text.
            std::error_code ec;
            if (!fs::remove(use, ec) || ec)
                platform::logLine("removeItemAtURLError: " + (ec ? ec.message() : std::string("no such file")));
        });
    });
}

void CloudFilesStore::fetchItem(const std::string& url) {
    Queues& q = queues();
    {
        // Looking up and marking the URL is one step under the lock, so of two threads asking for
        // the same URL only one passes. The mark stays until fetchSettled erases it.
        std::lock_guard lock(q.mutex);
        if (!q.work || !q.fetching.insert(url).second) return;
        ++q.fetchesStarted;
    }
    std::string error;
    if (!platform::CloudContainer::startDownloading(pathOfURL(url), &error)) platform::logLine(error);
    workQueue()->async([url] {
        platform::logLine("coordinated reading of URL '" + url + "'");
        platform::FileCoordinator coordinator;
        // The accessor is empty because nothing here uses the data; the coordinated read itself is
        // the purpose.
        coordinator.coordinateRead(pathOfURL(url), [](const fs::path&) {});
    });
}

void CloudFilesStore::fetchSettled(const std::string& url) {
    std::lock_guard lock(queues().mutex);
    queues().fetching.erase(url);
}

int CloudFilesStore::fetchesStartedForTesting() { return queues().fetchesStarted; }

// The coordinator goes first so that waiting accesses give up; otherwise the resets below could
// wait on them.
void CloudFilesStore::shutDown() {
    platform::FileCoordinator::shutDown();
    std::unique_ptr<platform::WorkQueue> work, edit;
    {
        // The queues are moved out under the lock but destroyed outside it. During the long wait
        // other threads can still call workQueue, and they get null instead of blocking.
        std::lock_guard lock(queues().mutex);
        work = std::move(queues().work);
        edit = std::move(queues().edit);
    }
    work.reset();  // each waits for what was queued, which now ends at once
    edit.reset();
}

// The queues are drained first, so no old job is still running when the coordinator is reset and
// the set and counter are cleared.
void CloudFilesStore::resetForTesting() {
    shutDown();
    platform::FileCoordinator::resetForTesting();
    std::lock_guard lock(queues().mutex);
    queues().fetching.clear();
    queues().fetchesStarted = 0;
}

}  // namespace tw
