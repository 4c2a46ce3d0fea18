#include "remote/BatchListView.h"

#include <algorithm>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenFiles.h"
#include "_SharedCode/Keychained.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/Sandbox.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UITableViewCell.h"

namespace tw {

namespace fs = std::filesystem;
using platform::logLine;
using A = TransferAction;

namespace {

void tellUser(const std::string& title, const std::string& message) {
    showOnMainThread(std::make_shared<platform::UIAlertView>(title, message, nullptr, L("OK")));
}

}  // namespace

BatchListView::BatchListView(BatchTiming timing) : timing_(timing), connections_(this, this) {
    setTitle(L("Transfers"));
    connections_.ftpDownloadFinished = [this](const std::string&, const std::string& saved) {
        if (saved.empty() || ftpJobPK_ < 0) return;
        std::lock_guard lock(lock_);
        if (auto job = itemForPK(ftpJobPK_)) job->writtenFile = saved;
    };
}

BatchListView::~BatchListView() {
    shutDown();
    closeFile();
}

void BatchListView::shutDown() {
    if (&transferQueueServices() == static_cast<TransferQueueServices*>(this)) setTransferQueueServices(nullptr);
    for (auto id : timers_) platform::RunLoop::main().cancel(id);
    timers_.clear();
    alive_.reset();
    httpConnection_.reset();
    connections_.close();
}

void BatchListView::onMain(std::function<void()> fn) {
    platform::RunLoop::main().post([alive = std::weak_ptr<int>(alive_), fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
}

platform::RunLoop::TimerId BatchListView::afterDelay(double seconds, std::function<void()> fn) {
    auto id = platform::RunLoop::main().after(seconds, [alive = std::weak_ptr<int>(alive_), fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
    timers_.push_back(id);
    if (timers_.size() > 64) timers_.erase(timers_.begin(), timers_.begin() + 32);  // long fired
    return id;
}

void BatchListView::viewDidLoad() {
    table_ = std::make_shared<platform::UITableView>(view()->bounds());
    table_->setAutoresizingMask(platform::UIViewAutoresizingFlexibleWidth | platform::UIViewAutoresizingFlexibleHeight);
    table_->setDataSource(this);
    table_->setDelegate(this);
    view()->addSubview(table_);
    setContentSizeForViewInPopover({320, 480});
    makeTitleView();
    titleSize_.clear();
    titleSpeed_.clear();
    navigationItem().setRightBarButtonItem(platform::UIBarButtonItem::withSystemItem(
        platform::UIBarButtonSystemItemEdit, [this](platform::UIBarButtonItem*) { clickEdit(); }));
    setPauseButton(false);
    loadDatabaseData();
    fPaused_ = false;
    inProgressPK_ = -1;
    afterDelay(timing_.firstStart, [this] { startIfNoneInProgress(); });
    afterDelay(timing_.firstKick, [this] { kicker(); });
}

// Loading

void BatchListView::loadDatabaseData() {
    int count = 0;
    {
        std::lock_guard lock(lock_);
        batchItemList_.clear();
        if (!store_.open()) {
            const std::string text = "Failed to open database with message 'unable to open database file'.";
            logLine(text);
            tellUser(L("Transfers"), text);
        } else {
            for (auto& item : store_.load()) {
                if (item->password.empty()) {
                    item->password = Keychained::passwordForServer(item->server, item->user);
                } else {
                    // A password left in the table by an older version moves to the keychain.
                    Keychained::setPassword(item->password, item->server, item->user);
                    store_.clearPassword(item->primaryKey);
                }
                batchItemList_.push_back(std::move(item));
            }
            count = static_cast<int>(batchItemList_.size());
        }
    }
    logLine("Read " + std::to_string(count) + " batch items");
    badge();
}

// Lookups (lock held)

int BatchListView::batchIndexForPK(int key) const {
    for (std::size_t i = 0; i < batchItemList_.size(); ++i)
        if (batchItemList_[i]->primaryKey == key) return static_cast<int>(i);
    return -1;
}

BatchItemPtr BatchListView::itemForPK(int key) const {
    const int i = batchIndexForPK(key);
    return i < 0 ? nullptr : batchItemList_[static_cast<std::size_t>(i)];
}

int BatchListView::batchIndexForFileName(const std::string& name) const {
    for (std::size_t i = 0; i < batchItemList_.size(); ++i)
        if (batchItemList_[i]->filename == name) return static_cast<int>(i);
    return -1;
}

BatchItemList BatchListView::batchItems() const {
    std::lock_guard lock(lock_);
    BatchItemList copy;
    for (const auto& item : batchItemList_) copy.push_back(std::make_shared<BatchItem>(*item));
    return copy;
}

// Adding and finding

int BatchListView::addBatchItemAction(A action, const std::string& filename, const std::string& path, int64_t size,
                                      FTPConnection* connection, const std::string& localpath, bool cleanWhenDone,
                                      bool kickstart) {
    if (!connection) {
        logLine("CONNECTION-TYPE-UNKNOWN");
        return -1;
    }
    struct Login {
        std::string server, user, password;
        int port = 21;
        bool secure = false;
    };
    // The connection's login, read on its own thread.
    auto readLogin = [connection] {
        Login login;
        std::tie(login.server, login.port) = connection->queueLogin();
        login.user = connection->loginUser;
        login.password = connection->loginPass;
        login.secure = connection->isSecureLogin();
        return login;
    };
    auto add = [=, this](const Login& login) {
        return addBatchItemAction(action, filename, path, size, login.server, login.port, login.user, login.password,
                                  login.secure ? "ftps" : "ftp", localpath, cleanWhenDone, kickstart);
    };
    if (connection->loop().isCurrent()) return add(readLogin());
    // Never wait for the connection's thread: it may itself be waiting for this one. The login
    // comes back as a report and the job is added then.
    ++pendingAdds_;
    connection->loop().post([this, readLogin, add, alive = std::weak_ptr<int>(alive_)] {
        const Login login = readLogin();
        platform::RunLoop::main().post([this, login, add, alive] {
            if (!alive.lock()) return;
            add(login);
            if (--pendingAdds_ == 0 && startWhenAdded_) {
                startWhenAdded_ = false;
                startIfNoneInProgress();
            }
        });
    });
    return 0;
}

int BatchListView::addBatchItemAction(A action, const std::string& filename, const std::string& path, int64_t size,
                                      SFTPWrapper* connection, const std::string& localpath, bool cleanWhenDone,
                                      bool kickstart) {
    if (!connection) {
        logLine("CONNECTION-TYPE-UNKNOWN");
        return -1;
    }
    return addBatchItemAction(sftpAction(action), filename, path, size, connection->server, connection->port,
                              connection->username, connection->password, "sftp", localpath, cleanWhenDone, kickstart);
}

int BatchListView::addBatchItemAction(A action, const std::string& filename, const std::string& path, int64_t size,
                                      const std::string& server, int port, const std::string& user,
                                      const std::string& password, const std::string& protocol,
                                      const std::string& localpath, bool cleanWhenDone, bool kickstart) {
    const BatchLocalRoots roots = currentLocalRoots();
    auto job = normaliseJobAddress({action, filename, path, server, port, user, password, localpath});
    if (!job) {
        logLine("Add: not a file address: " + server);
        return -1;
    }
    if (size == 0 && isUploadAction(job->action))
        if (auto file = uploadSourceFile(stripDocumentsPrefix(job->localpath, roots.documents), roots))
            size = sizeOfFileAtPath(*file);
    job->localpath = stripDocumentsPrefix(job->localpath, roots.documents);
    bool added = false;
    bool inTable = false;
    int key;
    {
        std::lock_guard lock(lock_);
        key = addLocked(*job, size, protocol, cleanWhenDone, &added, &inTable);
    }
    if (key < 0) {
        tellUser(L("Transfers"), L("The transfer could not be saved."));
        return -1;
    }
    if (added || (inTable && kickstart)) afterAdd(added, kickstart);
    return key;
}

std::vector<int> BatchListView::addBatchItemActions(const std::vector<QueuedJob>& jobs, const std::string& server,
                                                    int port, const std::string& user, const std::string& password,
                                                    const std::string& protocol) {
    const BatchLocalRoots roots = currentLocalRoots();
    std::vector<int> keys(jobs.size(), -1);
    bool anyAdded = false;
    bool failed = false;
    {
        std::lock_guard lock(lock_);
        // One commit for all: the jobs are stored together or, when the commit fails, not at all.
        const bool transaction = store_.begin();
        const std::size_t before = batchItemList_.size();
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const QueuedJob& request = jobs[i];
            auto job = normaliseJobAddress(
                {request.action, request.filename, request.path, server, port, user, password, request.localpath});
            if (!job) continue;
            job->localpath = stripDocumentsPrefix(job->localpath, roots.documents);
            bool added = false, inTable = false;
            keys[i] = addLocked(*job, request.size, protocol, false, &added, &inTable);
            failed = failed || keys[i] < 0;
            anyAdded = anyAdded || added;
        }
        if (transaction && !store_.commit()) {
            batchItemList_.resize(before);
            std::fill(keys.begin(), keys.end(), -1);
            anyAdded = false;
            failed = true;
        }
    }
    if (failed) tellUser(L("Transfers"), L("The transfer could not be saved."));
    if (anyAdded) afterAdd(true, false);
    return keys;
}

int BatchListView::addLocked(const BatchJobAddress& job, int64_t size, const std::string& protocol,
                             bool cleanWhenDone, bool* added, bool* inTable) {
    const A twin = twinAction(job.action);
    const std::optional<int> stored = store_.keyOf(job, twin);
    if (stored && *stored >= 0) {
        *inTable = true;
        return *stored;
    }
    // The list holds the table's rows: it is searched only when the table could not answer.
    if (!stored)
        for (const auto& item : batchItemList_)
            if ((item->action == job.action || item->action == twin) && item->filename == job.filename &&
                item->path == job.path && item->server == job.server && item->user == job.user &&
                item->password == job.password)
                return item->primaryKey;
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
    item->protocol = protocol;
    batchItemList_.push_back(std::move(item));
    *added = true;
    return key;
}

void BatchListView::afterAdd(bool added, bool kickstart) {
    onMain([this, added, kickstart] {
        if (added) {
            reloadTable();
            badge();
            updateSizeDisplay();
        }
        if (kickstart) {
            if (added && fPaused_) setPaused(false);
            startIfNoneInProgress();
        }
    });
}

int BatchListView::alreadyExists(A action, const std::string& filename, const std::string& path, int64_t,
                                 const std::string& server, int port, const std::string& user,
                                 const std::string& password) {
    BatchJobAddress job{action, filename, path, server, port, user, password, ""};
    if (action != A::WebDownload)
        if (auto normal = normaliseJobAddress(job)) job = *normal;
    std::lock_guard lock(lock_);
    if (const std::optional<int> stored = store_.keyOf(job); stored && *stored >= 0) return *stored;
    for (const auto& item : batchItemList_)
        if (item->action == job.action && item->filename == job.filename && item->path == job.path &&
            item->server == job.server && item->user == job.user && item->password == job.password)
            return item->primaryKey;
    return -1;
}

std::optional<TransferAction> BatchListView::actionForBatchItemPK(int batchPK) {
    std::lock_guard lock(lock_);
    auto item = itemForPK(batchPK);
    if (!item) return std::nullopt;
    return item->action;
}

bool BatchListView::isInProgress(const std::string& localPath) { return inProgressPaths().matches(localPath); }

LocalPathSuffixes BatchListView::inProgressPaths() {
    std::lock_guard lock(lock_);
    LocalPathSuffixes paths;
    for (const auto& item : batchItemList_) paths.add(item->localpath);
    return paths;
}

bool BatchListView::isAnythingTransferring() {
    {
        std::lock_guard lock(lock_);
        if (fPaused_ || batchItemList_.empty()) return false;
    }
    if (ftp() && ftp()->isAnythingInProgress()) return true;
    return sftp() && sftp()->isActive();
}

void BatchListView::removeJob(int key) {
    std::lock_guard lock(lock_);
    // A finished job's removal needs no flush of its own: lost with a power cut, the job only
    // runs again. A kill cannot lose it (the log is written before the call returns).
    store_.remove(key, SQLSync::normal);
    const int i = batchIndexForPK(key);
    if (i >= 0) batchItemList_.erase(batchItemList_.begin() + i);
}

}  // namespace tw
