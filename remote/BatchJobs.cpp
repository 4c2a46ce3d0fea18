#include "remote/BatchJobs.h"

#include <algorithm>

#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/Keychained.h"
#include "platform/Log.h"

namespace tw {

using platform::logLine;
using A = TransferAction;

std::optional<std::string> localFileOfJob(const BatchItem& job) {
    const auto roots = currentLocalRoots();
    if (!job.writtenFile.empty()) return job.writtenFile;
    if (isUploadAction(job.action)) {
        auto file = uploadSourceFile(job.localpath, roots);
        return file ? std::optional<std::string>(file->string()) : std::nullopt;
    }
    if (job.action == A::WebDownload) {
        auto file = webDownloadFile(job.localpath, roots);
        return file ? std::optional<std::string>(file->string()) : std::nullopt;
    }
    return std::nullopt;
}

bool isPhotoLibraryAddress(const std::string& localpath) { return myStartsWith(localpath, "assets-library://"); }

UploadDestination uploadDestination(TransferAction action, int port, const std::string& protocol) {
    const bool sftp = isSFTPJob(action, protocol);
    // An editor's job carries port 0: the protocol's own.
    if (port == 0) port = sftp ? 22 : 21;
    return {sftp ? "sftp" : protocol == "ftps" ? "ftps" : "ftp", port};
}

// Lookups (lock held)

int BatchJobs::indexOf(int key) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->primaryKey == key) return static_cast<int>(i);
    return -1;
}

BatchItemPtr BatchJobs::find(int key) const {
    const int i = indexOf(key);
    return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)];
}

int BatchJobs::indexOfName(const std::string& name) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->filename == name) return static_cast<int>(i);
    return -1;
}

// Loading

std::optional<int> BatchJobs::load(std::string* error) {
    auto held = lock();
    items_.clear();
    if (!store_.open(error)) return std::nullopt;
    auto loaded = store_.load(error);
    if (!loaded) return std::nullopt;
    for (auto& item : *loaded) {
        if (item->password.empty()) {
            item->password = Keychained::passwordForServer(item->server, item->user);
        } else {
            // A password left in the table by an older version moves to the keychain.
            Keychained::setPassword(item->password, item->server, item->user);
            store_.clearPassword(item->primaryKey);
        }
        items_.push_back(std::move(item));
    }
    return static_cast<int>(items_.size());
}

// Adding and finding

int BatchJobs::add(const BatchJobAddress& job, int64_t size, const std::string& protocol, bool cleanWhenDone,
                   bool* added, bool* inTable, RenewedUpload* renewed) {
    auto held = lock();
    return addLocked(job, size, protocol, cleanWhenDone, added, inTable, renewed);
}

std::vector<int> BatchJobs::add(const std::vector<QueuedJob>& jobs, const std::string& server, int port,
                                const std::string& user, const std::string& password, const std::string& protocol,
                                bool* anyAdded, bool* failed) {
    const BatchLocalRoots roots = currentLocalRoots();
    std::vector<int> keys(jobs.size(), -1);
    *anyAdded = *failed = false;
    auto held = lock();
    // One commit for all: the jobs are stored together or, when the commit fails, not at all.
    const bool transaction = store_.begin();
    const std::size_t before = items_.size();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const QueuedJob& request = jobs[i];
        auto job = normaliseJobAddress(
            {request.action, request.filename, request.path, server, port, user, password, request.localpath,
             request.nameEncoding});
        if (!job) continue;
        job->localpath = stripDocumentsPrefix(job->localpath, roots.documents);
        bool added = false, inTable = false;
        // A folder walk's jobs: downloads and folders, never an upload to renew.
        keys[i] = addLocked(*job, request.size, protocol, false, &added, &inTable, nullptr);
        *failed = *failed || keys[i] < 0;
        *anyAdded = *anyAdded || added;
    }
    if (transaction && !store_.commit()) {
        items_.resize(before);
        std::fill(keys.begin(), keys.end(), -1);
        *anyAdded = false;
        *failed = true;
    }
    return keys;
}

int BatchJobs::addLocked(const BatchJobAddress& job, int64_t size, const std::string& protocol, bool cleanWhenDone,
                         bool* added, bool* inTable, RenewedUpload* renewed) {
    const A twin = twinAction(job.action);
    // An upload is the queued one only where it goes to the same server port over the same
    // protocol: another is a job of its own, sent where it was asked. A download keeps the one
    // job per server file.
    const bool upload = isUploadAction(job.action);
    const UploadDestination destination = uploadDestination(job.action, job.port, protocol);
    auto sameDestination = [&](A action, int port, const std::string& itsProtocol) {
        return !upload || uploadDestination(action, port, itsProtocol) == destination;
    };
    const auto stored = store_.jobsOf(job, twin);
    int queued = -1;
    if (stored)
        for (const auto& row : *stored)
            if (sameDestination(job.action, row.port, row.protocol)) {
                *inTable = true;
                queued = row.key;
                break;
            }
    // The list holds the table's rows: it is searched only when the table could not answer.
    if (!stored)
        for (const auto& item : items_)
            if ((item->action == job.action || item->action == twin) && item->filename == job.filename &&
                item->path == job.path && item->server == job.server && item->user == job.user &&
                item->password == job.password && sameDestination(item->action, item->port, item->protocol)) {
                queued = item->primaryKey;
                break;
            }
    if (queued >= 0) {
        if (renewed && isUploadAction(job.action)) renewUpload(queued, job, size, cleanWhenDone, *renewed);
        return queued;
    }
    const int key = store_.add(job, size, cleanWhenDone, protocol);
    if (key < 0) {
        logLine("Add: the job could not be stored: " + job.filename);
        return -1;
    }
    // A keychain write seals and stores an item: only when the login's password changed.
    if (Keychained::passwordForServer(job.server, job.user) != job.password)
        Keychained::setPassword(job.password, job.server, job.user);
    auto item = std::make_shared<BatchItem>();
    item->primaryKey = key;
    item->action = job.action;
    item->filename = job.filename;
    item->path = job.path;
    item->server = job.server;
    item->port = job.port;
    item->user = job.user;
    item->password = job.password;
    item->cleanFileWhenDone = cleanWhenDone;
    item->filesize = size;
    item->localpath = job.localpath;
    item->nameEncoding = job.nameEncoding;
    item->protocol = protocol;
    items_.push_back(std::move(item));
    *added = true;
    return key;
}

void BatchJobs::renewUpload(int key, const BatchJobAddress& job, int64_t size, bool cleanWhenDone,
                            RenewedUpload& renewed) {
    auto item = find(key);
    if (!item) return;
    // The same file saved again is already what the job sends (a running one sends it again):
    // only its size is the later save's. The photo or video it exported is sent once.
    if (item->localpath == job.localpath || (!item->exportedFrom.empty() && item->exportedFrom == job.localpath)) {
        if (size > 0 && size != item->filesize) {
            item->filesize = size;
            store_.saveSize(key, size);
        }
        return;
    }
    renewed.key = key;
    // A photo not yet exported has no copy.
    if (item->cleanFileWhenDone && !isPhotoLibraryAddress(item->localpath))
        if (auto copy = localFileOfJob(*item)) renewed.copy = *copy;
    logLine("Upload renewed with a later file: " + std::to_string(key));
    item->action = job.action;
    item->localpath = job.localpath;
    item->exportedFrom.clear();
    item->cleanFileWhenDone = cleanWhenDone;
    item->filesize = size;
    // Nothing the server holds under the temporary name is this file's: from the first byte.
    item->start = 0;
    item->sourceSize = -1;
    item->sourceTime = 0;
    // A new request: an earlier attempt's failure is not this one's.
    item->errorMsg.clear();
    store_.saveLocalFile(key, job.action, job.localpath, size, cleanWhenDone);
}

int BatchJobs::existing(const BatchJobAddress& job) {
    auto held = lock();
    if (const std::optional<int> stored = store_.keyOf(job); stored && *stored >= 0) return *stored;
    for (const auto& item : items_)
        if (item->action == job.action && item->filename == job.filename && item->path == job.path &&
            item->server == job.server && item->user == job.user && item->password == job.password)
            return item->primaryKey;
    return -1;
}

std::optional<TransferAction> BatchJobs::actionOf(int key) const {
    auto held = lock();
    auto item = find(key);
    if (!item) return std::nullopt;
    return item->action;
}

BatchItemList BatchJobs::snapshot() const {
    auto held = lock();
    BatchItemList copy;
    for (const auto& item : items_) copy.push_back(std::make_shared<BatchItem>(*item));
    return copy;
}

LocalPathSuffixes BatchJobs::localPaths() const {
    auto held = lock();
    LocalPathSuffixes paths;
    for (const auto& item : items_) paths.add(item->localpath);
    return paths;
}

std::size_t BatchJobs::count() const {
    auto held = lock();
    return items_.size();
}

// Removing and ordering

int BatchJobs::removeNamed(const std::string& name) {
    auto held = lock();
    const int i = indexOfName(name);
    if (i < 0) return -1;
    const int key = items_[static_cast<std::size_t>(i)]->primaryKey;
    store_.remove(key);
    items_.erase(items_.begin() + i);
    return key;
}

void BatchJobs::remove(int key, SQLSync sync) {
    auto held = lock();
    store_.remove(key, sync);
    const int i = indexOf(key);
    if (i >= 0) items_.erase(items_.begin() + i);
}

void BatchJobs::removeAll() {
    auto held = lock();
    store_.removeAll();
    items_.clear();
}

void BatchJobs::move(int from, int to) {
    auto held = lock();
    const int n = static_cast<int>(items_.size());
    if (from < 0 || from >= n || to < 0 || to >= n) return;
    auto job = items_[static_cast<std::size_t>(from)];
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, job);
    std::vector<int> keys;
    keys.reserve(items_.size());
    for (const auto& item : items_) keys.push_back(item->primaryKey);
    store_.saveOrder(keys);
}

}  // namespace tw
