/*
 * Lets worker threads take turns with other processes on items of the Cloud container, while
 * presenters on the main loop save, let go and take the item up again. An access runs in a fixed
 * order: the presenters are called on the main loop, an flock is taken, the accessor runs on the
 * worker, then the news and the take-up calls are posted to the main loop. Folder watches find
 * outside writes by comparing an item's state with the one last seen. Coordinators share one
 * registry of presenters, and shutting down ends their waits.
 */
#include "platform/FileCoordinator.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/CloudContainer.h"
#include "platform/DirectoryWatch.h"
#include "platform/RunLoop.h"

namespace fs = std::filesystem;

namespace tw::platform {
namespace {

// Atomic because the lock polling and the first check of an access read it without gWaitMutex;
// writes still hold that mutex, for the sake of the condition variable.
std::atomic<bool> gShutDown{false};
std::mutex gWaitMutex;  // guards the waits of performOnMain with gShutDown
std::condition_variable gWaitChanged;

struct Seen {
    bool exists = false;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const Seen&) const = default;
};

// A stat that fails for whatever reason counts as absent. Seconds and nanoseconds become one
// number: 5 s and 20 ns give 5000000020, so two writes within one second can still differ.
Seen seenNow(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, static_cast<int64_t>(st.st_size), st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

// Gives different spellings of one item, through links or "..", the same registry key. The item
// need not exist; on an error the path is only tidied as text.
fs::path canonicalOf(const fs::path& path) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : c;
}

// Presenters by the canonical path of their item. The map is read by coordinators on workers;
// the watches and the seen states belong to the main loop.
struct Registry {
    std::mutex mutex;  // guards presenters
    std::map<fs::path, std::vector<FilePresenter*>> presenters;
    std::map<FilePresenter*, Seen> seen;                          // main loop
    std::map<fs::path, std::unique_ptr<DirectoryWatch>> watches;  // main loop, by folder

    // Returns a copy so that no presenter is called with the mutex held. The item must already be
    // canonical, since the map is searched by exact path.
    std::vector<FilePresenter*> presentersOf(const fs::path& item, FilePresenter* except) {
        std::lock_guard lock(mutex);
        std::vector<FilePresenter*> found;
        auto it = presenters.find(item);
        if (it != presenters.end())
            std::copy_if(it->second.begin(), it->second.end(), std::back_inserter(found),
                         [&](FilePresenter* p) { return p != except; });
        return found;
    }
    // Compares pointers without following them, so it can be asked about a presenter that has been
    // removed and destroyed.
    bool isRegistered(FilePresenter* presenter) {
        std::lock_guard lock(mutex);
        for (auto& [path, list] : presenters)
            if (std::find(list.begin(), list.end(), presenter) != list.end()) return true;
        return false;
    }
    // Main loop: tells the presenters of the folder what happened to their items since last seen.
    void folderChanged(const fs::path& folder) {
        // Collected first and called after the mutex is released: a presenter may add or remove
        // presenters from its callback, and that takes the same mutex.
        std::vector<FilePresenter*> inFolder;
        {
            std::lock_guard lock(mutex);
            for (auto& [path, list] : presenters)
                if (path.parent_path() == folder) inFolder.insert(inFolder.end(), list.begin(), list.end());
        }
        for (FilePresenter* p : inFolder) {
            if (!isRegistered(p)) continue;  // an earlier call removed it
            Seen now = seenNow(canonicalOf(p->presentedItemURL()));
            Seen before = seen[p];
            if (now == before) continue;
            // Stored before the callback, so a second report of the same state finds nothing new.
            // An item absent both times compares equal and is not reported as a deletion.
            seen[p] = now;
            if (!now.exists && before.exists) p->accommodatePresentedItemDeletion();
            else if (now.exists) p->presentedItemDidChange();
        }
    }
};

Registry& registry() {
    static Registry* r = new Registry;  // used by workers while statics go
    return *r;
}

// Holds an flock on the item's lock file while alive.
class ItemLock {
public:
    ItemLock(const fs::path& lockFile, bool exclusive, std::string* error) {
        std::error_code ec;
        fs::create_directories(lockFile.parent_path(), ec);
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and with it
        // the lock.
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            if (error) *error = "cannot open lock file " + lockFile.string();
            return;
        }
        // Polled, not blocking: a shut-down must be able to end the wait.
        const int mode = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
        while (::flock(fd_, mode) != 0) {
            // A lock held elsewhere or an interrupted call means another try after 5 ms; other
            // errors and a shut-down end the wait with the descriptor closed and locked() false.
            if ((errno != EWOULDBLOCK && errno != EINTR) || gShutDown) {
                if (error) *error = gShutDown ? "coordination shut down" : "cannot lock " + lockFile.string();
                ::close(fd_);
                fd_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        locked_ = true;
    }
    // Closing the descriptor gives up the flock. The lock file stays on disk: if it were deleted,
    // two holders could lock different files under one name.
    ~ItemLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ItemLock(const ItemLock&) = delete;
    ItemLock& operator=(const ItemLock&) = delete;
    bool locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

}  // namespace

bool FileCoordinator::coordinateRead(const fs::path& url, const Accessor& accessor, std::string* error) {
    return coordinate(url, false, accessor, error);
}

bool FileCoordinator::coordinateWrite(const fs::path& url, const Accessor& accessor, std::string* error) {
    return coordinate(url, true, accessor, error);
}

bool FileCoordinator::coordinate(const fs::path& url, bool write, const Accessor& accessor, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Besides the wait for the lock, the main loop has to stay free to run the presenters' tasks
    // that a worker waits for below.
    if (RunLoop::isMainThread()) return fail("coordinated access refused on the main thread");
    if (gShutDown) return fail("coordination shut down");
    auto container = CloudContainer::containerURL();
    // The canonical path serves the container check, the presenter lookup and the lock name, so a
    // link leading out of the container is judged by its target.
    fs::path item = canonicalOf(url);
    if (!container || !CloudContainer::contains(item)) return fail("not an item of the Cloud container: " + url.string());

    // Presenters of the item save first and let go; the wait ends if coordination shuts down.
    // However the access ends, those that let go take the item up again.
    std::vector<std::function<void()>> reacquirers;
    // Declared before the lock, so it is destroyed after it: the take-up calls are posted once the
    // flock is released, on the early returns too.
    struct Reacquire {
        std::vector<std::function<void()>>& all;
        ~Reacquire() {
            for (auto& reacquire : all) RunLoop::main().post(std::move(reacquire));
        }
    } reacquireAfter{reacquirers};
    auto others = registry().presentersOf(item, presenter_);
    for (FilePresenter* p : others) {
        // The presenter may have been removed since the list was made, so registration is checked
        // again on the main loop. Waiting here for each presenter ensures its unsaved changes are
        // on disk before the lock is requested.
        if (!performOnMain([p, write, item, &reacquirers] {
                if (!registry().isRegistered(p)) return;
                p->savePresentedItemChanges();
                // Its own save is no outside change for the folder watch to report back to it.
                registry().seen[p] = seenNow(item);
                auto reacquire = write ? p->relinquishPresentedItemToWriter() : p->relinquishPresentedItemToReader();
                if (reacquire) reacquirers.push_back(std::move(reacquire));
            }))
            return fail("coordination shut down");
    }
    // The name comes from the file name alone: a.txt uses a.txt.lock in whichever folder it lies,
    // so items of equal name wait for each other. An accessor must not start a coordinated write
    // on such a name, as its own lock would block it.
    ItemLock lock(CloudContainer::locksFolder(*container) / (item.filename().string() + ".lock"), write, error);
    if (!lock.locked()) return false;
    if (!write) CloudContainer::fetchForRead(item);
    accessor(url);
    if (write) {
        // Every presenter of the item takes the new state as seen, so the folder watch does not
        // report this write again as an outside one; only the other presenters hear of it.
        FilePresenter* own = presenter_;
        // Captures values, not the coordinator, which may be gone when this runs. The own
        // presenter is compared as a pointer and not called.
        RunLoop::main().post([item, own] {
            Seen now = seenNow(item);
            for (FilePresenter* p : registry().presentersOf(item, nullptr)) {
                registry().seen[p] = now;
                if (p == own) continue;
                if (now.exists) p->presentedItemDidChange();
                else p->accommodatePresentedItemDeletion();
            }
        });
    }
    return true;
}

void FileCoordinator::addFilePresenter(FilePresenter* presenter) {
    if (!presenter) return;
    // The key is fixed here. A presenter whose URL changes is still looked up under the old path
    // until it is removed and added again.
    fs::path item = canonicalOf(presenter->presentedItemURL());
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        r.presenters[item].push_back(presenter);
    }
    r.seen[presenter] = seenNow(item);
    fs::path folder = item.parent_path();
    // Presenters of items in one folder share a watch, which stays until the last of them is
    // removed.
    if (!r.watches.count(folder)) {
        r.watches[folder] =
            std::make_unique<DirectoryWatch>(folder, [folder] { registry().folderChanged(folder); }, 0.05,
                                             RunLoop::main(), true);
    }
}

void FileCoordinator::removeFilePresenter(FilePresenter* presenter) {
    Registry& r = registry();
    std::vector<fs::path> stillWatched;
    {
        std::lock_guard lock(r.mutex);
        for (auto it = r.presenters.begin(); it != r.presenters.end();) {
            auto& list = it->second;
            // Drops the presenter wherever it is listed, without asking for its URL, which may
            // have changed since it was added.
            list.erase(std::remove(list.begin(), list.end(), presenter), list.end());
            it = list.empty() ? r.presenters.erase(it) : std::next(it);
        }
        for (auto& [path, list] : r.presenters) stillWatched.push_back(path.parent_path());
    }
    r.seen.erase(presenter);
    for (auto it = r.watches.begin(); it != r.watches.end();) {
        bool used = std::find(stillWatched.begin(), stillWatched.end(), it->first) != stillWatched.end();
        it = used ? std::next(it) : r.watches.erase(it);
    }
}

bool FileCoordinator::performOnMain(const std::function<void()>& task) {
    // Posting and then waiting on the main thread would block the very loop that has to run the
    // task.
    if (RunLoop::isMainThread()) {
        task();
        return true;
    }
    struct Wait {
        bool done = false;
        bool abandoned = false;
    };
    // Shared with the posted closure, which may run after this call has given up and returned.
    auto wait = std::make_shared<Wait>();
    RunLoop::main().post([wait, task] {
        {
            std::lock_guard lock(gWaitMutex);
            // The caller has left, and what the task refers to on its stack may be gone with it.
            if (wait->abandoned) return;
        }
        task();
        std::lock_guard lock(gWaitMutex);
        wait->done = true;
        gWaitChanged.notify_all();
    });
    std::unique_lock lock(gWaitMutex);
    gWaitChanged.wait(lock, [&] { return wait->done || gShutDown; });
    // Checked before the shut-down, so a task that finished counts as run even if coordination
    // ended at the same moment.
    if (wait->done) return true;
    wait->abandoned = true;
    return false;
}

void FileCoordinator::shutDown() {
    // Setting the flag under the mutex keeps a waiter from missing the wake-up between testing its
    // condition and falling asleep.
    std::lock_guard lock(gWaitMutex);
    gShutDown = true;
    gWaitChanged.notify_all();
}

bool FileCoordinator::isShutDown() { return gShutDown; }

void FileCoordinator::resetForTesting() {
    {
        std::lock_guard lock(gWaitMutex);
        gShutDown = false;
    }
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        r.presenters.clear();
    }
    r.seen.clear();
    r.watches.clear();
}

}  // namespace tw::platform
