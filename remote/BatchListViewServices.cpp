/*
 * Puts transfer requests into the queue and answers questions about what the queue still needs.
 * Requests that carry a connection or a plain login meet in addListedBatchItemAction, which
 * normalises the address and stores the job; a batch under one login goes to jobs_ directly. Both
 * routes end in afterAdd, which updates the view and tells the runner on the main thread. The
 * lookups walk jobs_ under its lock, since adds can also come from a connection's own thread.
 */
#include <filesystem>

#include "_SharedCode/Globals.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenFiles.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/Sandbox.h"
#include "protocols/RemoteBrowserView.h"
#include "protocols/SavedFilesLayout.h"
#include "remote/BatchListView.h"

namespace tw {

namespace fs = std::filesystem;
using platform::logLine;
using A = TransferAction;

namespace {

// An add can run on a connection's own thread, so the alert is handed to the main thread.
void tellUser(const std::string& title, const std::string& message) {
    showOnMainThread(std::make_shared<platform::UIAlertView>(title, message, nullptr, L("OK")));
}

}  // namespace

// The runner works on this object's jobs_ and reports back to it as its view, so it must be shut
// down before either goes.
BatchListView::BatchListView(BatchTiming timing) : runner_(std::make_unique<BatchRunner>(jobs_, *this, timing)) {
    setTitle(L("Transfers"));
}

BatchListView::~BatchListView() { shutDown(); }

void BatchListView::shutDown() {
    // Cleared only while this object is the registered one: another that has taken its place stays
    // registered.
    if (isTransferQueueServices(this)) setTransferQueueServices(nullptr);
    // Cancels the timers, ends the alive token that posted blocks check, and closes the
    // connections. The runner's destructor does the same again, so a second call has to stay
    // harmless.
    runner_->shutDown();
}

void BatchListView::loadDatabaseData() {
    std::string error;
    // No count means the load failed. A count together with a memory-only store still leads to the
    // alert below.
    const std::optional<int> count = jobs_.load(&error);
    // A damaged file is told as well; the queue then keeps its jobs in memory for this run.
    if (!count || jobs_.store().memoryOnly()) {
        const std::string text = "Failed to open database with message '" + error + "'.";
        logLine(text);
        tellUser(L("Transfers"), text);
    }
    logLine("Read " + std::to_string(count.value_or(0)) + " batch items");
    badge();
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
        unsigned long nameEncoding = 0;
    };
    // The connection's login and how its listing brought the names, read on its own thread.
    auto readLogin = [connection, filename, path] {
        Login login;
        std::tie(login.server, login.port) = connection->queueLogin();
        login.user = connection->loginUser;
        login.password = connection->loginPass;
        login.secure = connection->isSecureLogin();
        login.nameEncoding = connection->listedNameEncoding(path, filename);
        return login;
    };
    // Everything is captured by value: in the posted case this runs after the outer call has
    // returned and its reference arguments may be gone.
    auto add = [=, this](const Login& login) {
        return addListedBatchItemAction(login.nameEncoding, action, filename, path, size, login.server, login.port,
                                        login.user, login.password, login.secure ? "ftps" : "ftp", localpath,
                                        cleanWhenDone, kickstart);
    };
    // Already on the connection's thread, the login can be read at once and the caller gets the
    // job's real key, or -1.
    if (connection->loop().isCurrent()) return add(readLogin());
    // Never wait for the connection's thread: it may itself be waiting for this one. The login
    // comes back as a report and the job is added then.
    runner_->addPending();
    connection->loop().post([this, readLogin, add, alive = runner_->aliveToken()] {
        const Login login = readLogin();
        platform::RunLoop::main().post([this, login, add, alive] {
            // Checked before anything of this object is touched: the queue may have been shut down
            // while the login was being read.
            if (!alive.lock()) return;
            add(login);
            // Counted down after the add, and also when the add was refused. A start that waits
            // for pending adds then finds the job in the queue, and one bad address cannot hold
            // that start back.
            runner_->addArrived();
        });
    });
    // The key is not known yet. 0 says only that the request was taken; a later refusal does not
    // reach the caller.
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
    // A plain login comes without a listing, so the name encoding is passed as 0, the same value
    // Login starts with.
    return addListedBatchItemAction(0, action, filename, path, size, server, port, user, password, protocol, localpath,
                                    cleanWhenDone, kickstart);
}

int BatchListView::addListedBatchItemAction(unsigned long nameEncoding, A action, const std::string& filename,
                                            const std::string& path, int64_t size, const std::string& server, int port,
                                            const std::string& user, const std::string& password,
                                            const std::string& protocol, const std::string& localpath,
                                            bool cleanWhenDone, bool kickstart) {
    const BatchLocalRoots roots = currentLocalRoots();
    // From here on the job's own fields count, not the arguments, since normalising may have
    // changed them.
    auto job = normaliseJobAddress({action, filename, path, server, port, user, password, localpath, nameEncoding});
    if (!job) {
        logLine("Add: not a file address: " + server);
        return -1;
    }
    // An upload given with size 0 is measured from its local file. If uploadSourceFile gives no
    // file, the size stays 0 and the job is still added.
    if (size == 0 && isUploadAction(job->action))
        if (auto file = uploadSourceFile(stripDocumentsPrefix(job->localpath, roots.documents), roots))
            size = sizeOfFileAtPath(*file);
    job->localpath = stripDocumentsPrefix(job->localpath, roots.documents);
    bool added = false;
    bool inTable = false;
    RenewedUpload renewed;
    const int key = jobs_.add(*job, size, protocol, cleanWhenDone, &added, &inTable, &renewed);
    if (key < 0) {
        tellUser(L("Transfers"), L("The transfer could not be saved."));
        return -1;
    }
    // A request that was already queued and asks for no start needs nothing more. With kickstart
    // it goes on as added = false, which starts an idle queue but does not lift a pause; a new or
    // renewed job with kickstart does both.
    if (added || renewed.key >= 0 || (inTable && kickstart)) afterAdd(added, kickstart, renewed);
    return key;
}

std::vector<int> BatchListView::addBatchItemActions(const std::vector<QueuedJob>& jobs, const std::string& server,
                                                    int port, const std::string& user, const std::string& password,
                                                    const std::string& protocol) {
    bool anyAdded = false;
    bool failed = false;
    std::vector<int> keys = jobs_.add(jobs, server, port, user, password, protocol, &anyAdded, &failed);
    if (failed) tellUser(L("Transfers"), L("The transfer could not be saved."));
    // Called once for the whole batch and without kickstart: the rows and badge change, but the
    // start is left to the periodic check or a later request.
    if (anyAdded) afterAdd(true, false);
    return keys;
}

void BatchListView::afterAdd(bool added, bool kickstart, const RenewedUpload& renewed) {
    runner_->onMain([this, added, kickstart, renewed] {
        const bool renewal = renewed.key >= 0;
        // A queued job asked again may have taken a later file or size: its row shows it.
        reloadTable();
        badge();
        updateSizeDisplay();
        // Must come before added(), which may start this very job. It would then count as running,
        // and the replaced copy would stay until the job's end.
        if (renewal) runner_->uploadRenewed(renewed.key, renewed.copy);
        // A renewed upload is a new request: it runs as a new job would.
        runner_->added(added || renewal, kickstart);
    });
}

int BatchListView::alreadyExists(A action, const std::string& filename, const std::string& path, int64_t,
                                 const std::string& server, int port, const std::string& user,
                                 const std::string& password) {
    BatchJobAddress job{action, filename, path, server, port, user, password, ""};
    // An address that cannot be normalised is looked up as it was given, like a web download's.
    if (action != A::WebDownload)
        if (auto normal = normaliseJobAddress(job)) job = *normal;
    return jobs_.existing(job);
}

bool BatchListView::isInProgress(const std::string& localPath) { return inProgressPaths().matches(localPath); }

LocalPathSuffixes BatchListView::inProgressPaths() { return jobs_.localPaths(); }

void BatchListView::batchItemMakesBackup(int batchPK) {
    auto lock = jobs_.lock();
    auto job = jobs_.find(batchPK);
    // Only the first report is stored. When an upload is sent again the runner clears the flag, so
    // the next run can record a backup of its own.
    if (!job || job->backupMade) return;
    job->backupMade = true;
    jobs_.store().saveBackupMade(batchPK, true);
}

bool BatchListView::batchItemMadeBackup(int batchPK) {
    auto lock = jobs_.lock();
    auto job = jobs_.find(batchPK);
    return job && job->backupMade;
}

std::vector<std::string> BatchListView::sourcesOfQueuedUploads() {
    std::vector<std::string> files;
    auto lock = jobs_.lock();
    for (const auto& job : jobs_.items()) {
        if (!isUploadAction(job->action)) continue;
        if (auto file = localFileOfJob(*job)) files.push_back(*file);
        // Earlier copies count too: a connection may still be reading one after the job was asked
        // again with another file.
        files.insert(files.end(), job->replacedCopies.begin(), job->replacedCopies.end());
    }
    return files;
}

// Covers jobs of every action, and adds the temporary files that downloads write before they are
// complete. A path may appear more than once.
std::vector<std::string> BatchListView::localFilesOfQueuedJobs() {
    const fs::path temp = globalTempPath.empty() ? platform::Sandbox::tmp() : fs::path(globalTempPath);
    std::vector<std::string> files;
    auto lock = jobs_.lock();
    for (const auto& job : jobs_.items()) {
        if (auto file = localFileOfJob(*job)) files.push_back(*file);
        files.insert(files.end(), job->replacedCopies.begin(), job->replacedCopies.end());
        if (job->action == A::Download) {
            // An FTP job's part has a name of its own.
            if (auto part = queueDownloadPartFile(job->primaryKey, job->filename, temp)) files.push_back(part->string());
        } else if (job->action == A::SFTPDownload) {
            const std::string name = myBetterFileName(job->filename);
            // An empty name would put the temporary folder itself on the list.
            if (!name.empty()) files.push_back((temp / name).string());
        }
    }
    return files;
}

void BatchListView::sftpConnectionShouldRefreshDirectory(SFTPWrapper* c) {
    if (jobs_.count() != 0) return;  // the browser is refreshed once the queue has emptied
    // Only the browser that shows the folder the upload went to lists it again.
    auto* browser = remoteBrowserOnTop();
    auto* listener = dynamic_cast<SFTPWrapperDelegate*>(browser);
    // A null browser gives a null listener, so testing the listener first also protects the use of
    // browser.
    if (c && listener && browser->currentWorkingDirectory() == c->lastOperationDir)
        listener->sftpConnectionShouldRefreshDirectory(c);
}

}  // namespace tw
