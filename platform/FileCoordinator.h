#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tw::platform {

// An object showing a Cloud item to the user (an editor). It hears, on the main loop, what other
// coordinators and other processes do to the item.
class FilePresenter {
public:
    virtual ~FilePresenter() = default;
    virtual std::filesystem::path presentedItemURL() const = 0;
    // Before another coordinator reads or writes the item: write unsaved changes and let go.
    virtual void savePresentedItemChanges() {}
    // Then, before the access itself: let go of the item. The answer, when there is one, runs on
    // the main loop once the access has ended, to take the item up again.
    virtual std::function<void()> relinquishPresentedItemToWriter() { return {}; }
    virtual std::function<void()> relinquishPresentedItemToReader() { return {}; }
    // The item's content changed: a coordinated write of another coordinator, or an outside write.
    virtual void presentedItemDidChange() {}
    // The item is gone.
    virtual void accommodatePresentedItemDeletion() {}
};

// Coordinated access to one item of the Cloud container. The accessor runs on the calling thread
// while an flock(2) on "<container>/.locks/<name>.lock" is held, shared for reads and exclusive
// for writes, so other instances and shell tools (flock(1)) take turns with it. The main thread
// is refused: the wait for the lock may be long.
class FileCoordinator {
public:
    using Accessor = std::function<void(const std::filesystem::path& url)>;

    explicit FileCoordinator(FilePresenter* presenter = nullptr) : presenter_(presenter) {}

    // False, without calling the accessor, when refused or when the lock could not be had.
    bool coordinateRead(const std::filesystem::path& url, const Accessor& accessor, std::string* error = nullptr);
    bool coordinateWrite(const std::filesystem::path& url, const Accessor& accessor, std::string* error = nullptr);

    // Presenters register on the main loop; a registered presenter must be removed before it goes.
    static void addFilePresenter(FilePresenter* presenter);
    static void removeFilePresenter(FilePresenter* presenter);

    // Runs the task on the main loop and waits until it returned; false (the task not run) once
    // coordination is shut down. For accessors, which hand their results to the main thread.
    static bool performOnMain(const std::function<void()>& task);

    // At termination: every waiting or later access fails at once, so worker queues can drain.
    static void shutDown();
    static bool isShutDown();
    static void resetForTesting();  // coordination usable again, no presenters

private:
    bool coordinate(const std::filesystem::path& url, bool write, const Accessor& accessor, std::string* error);

    FilePresenter* presenter_;
};

}  // namespace tw::platform
