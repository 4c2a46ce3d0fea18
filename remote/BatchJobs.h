#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "_SharedCode/TransferQueueServices.h"
#include "remote/BatchItem.h"
#include "remote/BatchJobRules.h"
#include "remote/BatchJobStore.h"
#include "remote/LocalPathSuffixes.h"

namespace tw {

// The one resolver of a job's local file: what an upload sends, a download or web download writes
// (the file the engine reported, once it did). None when it would leave its folders.
std::optional<std::string> localFileOfJob(const BatchItem& job);
// A photo upload's local path until its export: the asset's "assets-library://" address.
bool isPhotoLibraryAddress(const std::string& localpath);

// Where an upload goes besides its server file: the protocol ("ftp", "ftps" or "sftp") and the
// port, 0 counting as the protocol's default.
struct UploadDestination {
    std::string protocol;
    int port = 0;
    bool operator==(const UploadDestination&) const = default;
};
UploadDestination uploadDestination(TransferAction action, int port, const std::string& protocol);

// An upload asked again for a server file it already answers for, from another local file: the
// job now sends that file. copy: the file it sent before when that was a copy made for it
// (cleaned when done), "" otherwise.
struct RenewedUpload {
    int key = -1;
    std::string copy;
};

// The queue's jobs: the list in memory, in the queue's order, and its rows in batchlist (through
// BatchJobStore). Any thread: one lock guards the list, the items' fields and the store; the
// runner and the screen take it with lock() around what they read or change on the items.
class BatchJobs {
public:
    using Lock = std::unique_lock<std::recursive_mutex>;
    Lock lock() const { return Lock(mutex_); }

    // Lock held
    BatchItemList& items() { return items_; }
    const BatchItemList& items() const { return items_; }
    BatchItemPtr find(int key) const;
    int indexOf(int key) const;
    int indexOfName(const std::string& name) const;
    BatchJobStore& store() { return store_; }

    // Loads the saved jobs: their number, or none when the database could not be opened (why in
    // error).
    std::optional<int> load(std::string* error = nullptr);
    // Stores a job unless the same one is queued: its key, or -1 when it could not be stored.
    // added: a new row; inTable: the table already had it. One upload job per server file: the
    // queued one takes a later request's local file and sends it from its first byte (renewed).
    int add(const BatchJobAddress& job, int64_t size, const std::string& protocol, bool cleanWhenDone, bool* added,
            bool* inTable, RenewedUpload* renewed);
    // Several jobs of one login in one commit: stored together or, when the commit fails, not at
    // all. Their keys in order (-1: none); failed: some could not be stored.
    std::vector<int> add(const std::vector<QueuedJob>& jobs, const std::string& server, int port,
                         const std::string& user, const std::string& password, const std::string& protocol,
                         bool* anyAdded, bool* failed);
    int existing(const BatchJobAddress& job);
    std::optional<TransferAction> actionOf(int key) const;
    // A copy of every job, for the screen and tests.
    BatchItemList snapshot() const;
    LocalPathSuffixes localPaths() const;
    std::size_t count() const;
    // The job with this name, when the key named none: -1 when none was removed.
    int removeNamed(const std::string& name);
    void remove(int key, SQLSync sync = SQLSync::full);
    void removeAll();
    void move(int from, int to);

private:
    int addLocked(const BatchJobAddress& job, int64_t size, const std::string& protocol, bool cleanWhenDone,
                  bool* added, bool* inTable, RenewedUpload* renewed);
    void renewUpload(int key, const BatchJobAddress& job, int64_t size, bool cleanWhenDone, RenewedUpload& renewed);

    mutable std::recursive_mutex mutex_;
    BatchItemList items_;
    BatchJobStore store_;
};

}  // namespace tw
