#include "remote/BatchConnections.h"

#include "platform/Log.h"

namespace tw {

using platform::logLine;

BatchConnections::BatchConnections(FTPConnectionDelegate* ftpDelegate, SFTPWrapperDelegate* sftpDelegate)
    : ftpDelegate_(ftpDelegate), sftpDelegate_(sftpDelegate) {}

BatchConnections::~BatchConnections() { close(); }

void BatchConnections::close() {
    if (sftp_) sftp_->paused();
    sftpWork_.reset();  // waits for the operation under way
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
        ftp_->delegate = ftpDelegate_;
        ftp_->downloadFinished = [this](const std::string& temp, const std::string& saved) {
            if (ftpDownloadFinished) ftpDownloadFinished(temp, saved);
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
    return ftp_->isBusy() && (ftp_->isStreamConnected() || ftp_->fIsLoggedIn());
}

void BatchConnections::ftpDownload(const std::string& name, const std::string& folder, int64_t size, int64_t start,
                                   const std::string& localFolder, int jobKey) {
    ftp_->downloadFile(name, size, folder, start, FTPQueueJob{jobKey, localFolder});
}

void BatchConnections::ftpUpload(const std::string& name, const std::string& localFile, const std::string& folder,
                                 int64_t start) {
    ftp_->uploadFile(name, localFile, folder, false, start);
}

void BatchConnections::ftpMakeDirectory(const std::string& name, const std::string& folder, int jobKey) {
    ftp_->makeDirectory(name, folder, jobKey);
}

void BatchConnections::ftpFolderDownload(const std::string& name, const std::string& folder, int jobKey) {
    ftp_->batchDirectoryDownload(name, FTPQueueJob{jobKey, {}});
    ftp_->changeDirectory(folder);
}

void BatchConnections::ftpDisconnect() {
    if (ftp_) ftp_->disconnectFromServer();
}

SFTPWrapper& BatchConnections::sftpFor(const BatchLogin& login) {
    if (!sftp_) {
        logLine("Creating SFTP connection");
        sftp_ = std::make_unique<SFTPWrapper>();
        sftp_->setDelegate(sftpDelegate_);
        sftpWork_ = std::make_unique<platform::WorkQueue>(1);
    } else if (sftp_->isConnected() && sftpLogin_ == login) {
        return *sftp_;
    } else {
        sftp_->reinit();
    }
    sftp_->server = login.server;
    sftp_->username = login.user;
    sftp_->password = login.password;
    if (login.port != 0) sftp_->port = login.port;
    sftp_->mainConnection = false;
    sftpLogin_ = login;
    return *sftp_;
}

bool BatchConnections::sftpBusy() const { return sftp_ && (sftp_->isActive() || sftp_->isAnythingPending()); }

void BatchConnections::sftpDownload(const std::string& remote, const std::string& localFolder, int jobKey) {
    sftp_->batchPK = jobKey;
    sftp_->setupToDownloadThisFile(remote, localFolder, false, std::nullopt);
    sftpWork_->async([c = sftp_.get()] { c->downloadFile(); });
}

void BatchConnections::sftpUpload(const std::string& localFile, const std::string& remote, int jobKey) {
    sftp_->batchPK = jobKey;
    sftp_->setupToUploadThisFile(localFile, remote);
    sftpWork_->async([c = sftp_.get()] { c->uploadFile(); });
}

void BatchConnections::sftpMakeFolder(const std::string& remote, int jobKey) {
    sftp_->batchPK = jobKey;
    sftpWork_->async([c = sftp_.get(), remote] { c->createDirectory(remote); });
}

void BatchConnections::sftpFolderDownload(const std::string& remote, const std::string& localRoot, int jobKey) {
    sftp_->batchPK = jobKey;
    sftpWork_->async([c = sftp_.get(), remote, localRoot] {
        // Connecting drops a folder walk that was set up: the walk starts once connected.
        if (!c->isConnected() && !c->connectToServer()) return;
        c->batchDirectoryDownload(remote, "");
        c->localBatchRoot = localRoot;
        c->nextBatchDirectory();
    });
}

void BatchConnections::sftpPause() {
    if (sftp_) sftp_->paused();
}

}  // namespace tw
