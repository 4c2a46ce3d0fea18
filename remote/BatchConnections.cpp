#include "remote/BatchConnections.h"

#include "_SharedCode/Globals.h"
#include "platform/LifeToken.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"

#include <utility>

namespace tw {

using platform::logLine;

// The engines' own delegate calls, turned into the runner's reports. The calls that name no job
// are for the job the runner gave that engine.
class BatchConnections::Adapter : public FTPConnectionDelegate, public SFTPWrapperDelegate {
public:
    explicit Adapter(BatchConnections& owner) : owner_(owner) {}
    // Reports already on their way to the main thread are dropped from now on.
    void silence() { alive_.end(); }
    std::weak_ptr<int> aliveToken() const { return alive_.watch(); }

    // The FTP connection's thread: the runner hears on the main thread.
    bool ftpConnectionHandleError(FTPConnection*, const std::string& textOrPage) override {
        platform::RunLoop::main().post([this, alive = alive_.watch(), textOrPage] {
            if (!alive.lock()) return;
            if (const int key = reports().jobOn(BatchEngine::ftp); key >= 0) reports().failed(key, textOrPage);
        });
        return true;
    }

    void sftpConnectionDownloadedFile(SFTPWrapper*, const std::string& file) override {
        // Known before the job finishes: its archive is unpacked from there.
        if (const int key = reports().jobOn(BatchEngine::sftp); key >= 0) reports().wrote(key, file);
        sftpDone();
    }
    void sftpConnectionUploadedFile(SFTPWrapper*, const std::string&) override { sftpDone(); }
    void sftpConnectionProgressDic(SFTPWrapper*, double bytes, float percent) override {
        if (const int key = reports().jobOn(BatchEngine::sftp); key >= 0)
            reports().progress(key, static_cast<int64_t>(bytes), percent);
    }
    void sftpConnectionShouldRefreshDirectory(SFTPWrapper* c) override {
        if (owner_.sftpFolderChanged) owner_.sftpFolderChanged(c);
    }
    void sftpConnectionDownloadError(SFTPWrapper*, const std::string& e) override { sftpFailed(e); }
    void sftpConnectionUploadError(SFTPWrapper*, const std::string& e) override { sftpFailed(e); }
    void sftpConnectionConnectError(SFTPWrapper*, const std::string& e) override { sftpFailed(e); }
    void sftpConnectionLoginError(SFTPWrapper*, const std::string& e) override { sftpFailed(e); }
    void sftpConnectionSftpError(SFTPWrapper*, const std::string& e) override { sftpFailed(e); }
    void sftpConnectionDirError(SFTPWrapper*, const std::string& e) override { sftpFailed(e); }
    void sftpConnectionErrorStatus(SFTPWrapper*, const std::string& e) override { sftpFailed(e); }

private:
    BatchEngineReports& reports() { return owner_.reports_; }
    void sftpDone() {
        if (const int key = reports().jobOn(BatchEngine::sftp); key >= 0) reports().done(key, "");
    }
    void sftpFailed(const std::string& error) {
        if (const int key = reports().jobOn(BatchEngine::sftp); key >= 0) reports().failed(key, error);
    }

    BatchConnections& owner_;
    platform::LifeToken alive_;
};

BatchConnections::BatchConnections(BatchEngineReports& reports, int maxRedirects)
    : reports_(reports), adapter_(std::make_unique<Adapter>(*this)), web_(reports, maxRedirects) {}

BatchConnections::~BatchConnections() { close(); }

void BatchConnections::close() {
    adapter_->silence();
    web_.shutDown();
    if (sftp_) {
        sftp_->setDelegate(nullptr);
        sftp_->cut();
    }
    // The application is ending: the cut SFTP operation and the FTP connection's thread
    // finish before the process does, else their libraries are torn down under them.
    sftpWork_.reset();
    sftp_.reset();
    ftp_.reset();
}

void BatchConnections::configure(const BatchLogin& login) {
    const bool secure = login.protocol == "ftps";
    const std::string address = login.port != 0 ? login.server + ":" + std::to_string(login.port) : login.server;
    // Filled on the connection's thread, after a reinit posted before it and before the operation
    // posted after it.
    ftp_->loop().post([c = ftp_.get(), address, login, secure] {
        c->serverAddress = address;
        c->loginUser = login.user;
        c->loginPass = login.password;
        c->mainConnection = false;
        // An FTPS job never runs in the clear: a refusal of TLS fails it instead of warning, and
        // a server once marked as having no TLS does not change that.
        c->warnIfNoSSL = secure;
        c->skipSSL = !secure;
        c->sslProblems = false;
    });
    ftpLogin_ = login;
}

FTPConnection& BatchConnections::ftpFor(const BatchLogin& login) {
    if (!ftp_) {
        logLine("Creating FTP connection");
        ftp_ = std::make_unique<FTPConnection>();
        ftp_->delegate = adapter_.get();
        ftp_->downloadFinished = [this](const std::string&, const std::string& saved) {
            reports_.wrote(reports_.jobOn(BatchEngine::ftp), saved);
        };
        if (configureFTP) configureFTP(*ftp_);
        configure(login);
    } else if (!(ftp_->fIsConnected() && ftpLogin_ == login)) {
        ftp_->reinit();
        configure(login);
    }
    return *ftp_;
}

bool BatchConnections::ftpBusy() const {
    if (!ftp_) return false;
    // A disconnect leaves the task and the logged-in flag as they were: a connection counts as
    // busy only while its control stream is open.
    return (isLoginTask(ftp_->task()) && ftp_->isStreamConnected()) ||
           (ftp_->fIsLoggedIn() && ftp_->isAnythingInProgress());
}

void BatchConnections::ftpDownload(const std::string& name, const std::string& folder, int64_t size, int64_t start,
                                   const std::string& localFolder, const std::string& serverVersion, int jobKey) {
    ftp_->downloadFile(name, size, folder, start, FTPQueueJob{jobKey, localFolder, serverVersion});
}

void BatchConnections::ftpUpload(const std::string& name, const std::string& localFile, const std::string& folder,
                                 int64_t start, int jobKey) {
    ftp_->uploadFile(name, localFile, folder, false, start, FTPQueueJob{jobKey, {}, {}});
}

void BatchConnections::ftpMakeDirectory(const std::string& name, const std::string& folder, int jobKey) {
    ftp_->makeDirectory(name, folder, jobKey);
}

void BatchConnections::ftpFolderDownload(const std::string& name, const std::string& folder, int jobKey) {
    ftp_->batchDirectoryDownload(name, FTPQueueJob{jobKey, {}, {}});
    ftp_->changeDirectory(folder);
}

void BatchConnections::ftpDisconnect() {
    if (ftp_) ftp_->disconnectFromServer();
}

SFTPWrapper& BatchConnections::sftpFor(const BatchLogin& login) {
    if (!sftp_) {
        logLine("Creating SFTP connection");
        sftp_ = std::make_unique<SFTPWrapper>();
        sftp_->setDelegate(adapter_.get());
        sftpWork_ = std::make_unique<platform::WorkQueue>(1);
    } else if (sftp_->isConnected() && sftpLogin_ == login) {
        return *sftp_;
    } else {
        sftp_->reinit();
    }
    sftp_->server = login.server;
    sftp_->username = login.user;
    sftp_->password = login.password;
    // An editor's job carries port 0: the protocol's own, never the port an earlier job left.
    sftp_->port = login.port != 0 ? login.port : 22;
    sftp_->mainConnection = false;
    sftpLogin_ = login;
    return *sftp_;
}

bool BatchConnections::sftpBusy() const {
    return sftp_ && (sftpRunning_ > 0 || sftp_->isActive() || sftp_->isAnythingPending());
}

bool BatchConnections::sftpActive() const { return sftp_ && (sftpRunning_ > 0 || sftp_->isActive()); }

void BatchConnections::sftpRun(int jobKey, std::function<void(SFTPWrapper*)> op) {
    ++sftpRunning_;
    sftpWork_->async([this, c = sftp_.get(), op = std::move(op), alive = adapter_->aliveToken(), jobKey,
                      pauses = sftpPauses_.load()] {
        // Paused before it began: a transfer would clear the pause as it starts.
        if (pauses == sftpPauses_) op(c);
        // Counted down on the main thread, after the reports the operation posted there: a job
        // started next never hears this one's late reports as its own.
        platform::RunLoop::main().post([this, alive, jobKey] {
            if (!alive.lock()) return;
            if (--sftpRunning_ == 0 && !sftp_->partialFileLeft.empty()) {
                const std::string partial = std::exchange(sftp_->partialFileLeft, {});
                if (sftpPartialLeft) sftpPartialLeft(jobKey, partial);
            }
            if (sftpOperationEnded) sftpOperationEnded();
        });
    });
}

void BatchConnections::sftpDownload(const std::string& remote, const std::string& localFolder, int jobKey) {
    sftp_->batchPK = jobKey;
    // As over FTP: a job without a folder goes to the Saved Files folder shown last.
    sftp_->setupToDownloadThisFile(remote, localFolder, false, currentLocalFolder);
    sftpRun(jobKey, [](SFTPWrapper* c) { c->downloadFile(); });
}

void BatchConnections::sftpUpload(const std::string& localFile, const std::string& remote, int jobKey) {
    sftp_->batchPK = jobKey;
    sftp_->setupToUploadThisFile(localFile, remote);
    sftpRun(jobKey, [](SFTPWrapper* c) { c->uploadFile(); });
}

void BatchConnections::sftpMakeFolder(const std::string& remote, int jobKey) {
    sftp_->batchPK = jobKey;
    sftpRun(jobKey, [remote](SFTPWrapper* c) { c->createDirectory(remote); });
}

void BatchConnections::sftpFolderDownload(const std::string& remote, const std::string& localRoot, int jobKey) {
    sftp_->batchPK = jobKey;
    sftpRun(jobKey, [this, remote, localRoot, pauses = sftpPauses_.load()](SFTPWrapper* c) {
        // A pause stops the walk before its next listing, as it stops a transfer.
        c->walkPaused = [this, pauses] { return pauses != sftpPauses_; };
        // Connecting drops a folder walk that was set up: the walk starts once connected.
        if (!c->isConnected() && !c->connectToServer()) return;
        c->batchDirectoryDownload(remote, "");
        c->localBatchRoot = localRoot;
        c->nextBatchDirectory();
    });
}

void BatchConnections::sftpPause() {
    ++sftpPauses_;
    if (sftp_) sftp_->paused();
}

}  // namespace tw
