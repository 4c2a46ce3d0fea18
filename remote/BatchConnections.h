#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/WorkQueue.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/sftp/SFTPWrapper.h"

namespace tw {

// The login a job runs under. A connection is reused only for the same one.
struct BatchLogin {
    std::string server;
    int port = 0;
    std::string user;
    std::string password;
    std::string protocol;
    bool operator==(const BatchLogin&) const = default;
};

// The queue's own FTP and SFTP connections, made when first needed and kept: every call the
// queue makes into the engines goes through here. Main thread.
class BatchConnections {
public:
    BatchConnections(FTPConnectionDelegate* ftpDelegate, SFTPWrapperDelegate* sftpDelegate);
    ~BatchConnections();
    // Stops the operation under way, waits for it and lets go of both connections.
    void close();
    BatchConnections(const BatchConnections&) = delete;
    BatchConnections& operator=(const BatchConnections&) = delete;

    FTPConnection* ftp() const { return ftp_.get(); }
    SFTPWrapper* sftp() const { return sftp_.get(); }

    // Runs on every FTP connection made (tests shrink its timing here).
    std::function<void(FTPConnection&)> configureFTP;
    // A download of the FTP connection ended: the temporary file and the Saved Files copy (main thread).
    std::function<void(const std::string& tempPath, const std::string& savedPath)> ftpDownloadFinished;

    // Makes the FTP connection, or takes the one there is: kept while it is connected with the
    // same login, else reinitialised. An "ftps" login never falls back to plain FTP.
    FTPConnection& ftpFor(const BatchLogin& login);
    // The FTP connection is logging in or busy with a transfer.
    bool ftpBusy() const;
    void ftpDownload(const std::string& name, const std::string& folder, int64_t size, int64_t start,
                     const std::string& localFolder, int jobKey);
    void ftpUpload(const std::string& name, const std::string& localFile, const std::string& folder, int64_t start);
    void ftpMakeDirectory(const std::string& name, const std::string& folder, int jobKey);
    void ftpFolderDownload(const std::string& name, const std::string& folder, int jobKey);
    void ftpDisconnect();

    SFTPWrapper& sftpFor(const BatchLogin& login);
    bool sftpBusy() const;
    void sftpDownload(const std::string& remote, const std::string& localFolder, int jobKey);
    void sftpUpload(const std::string& localFile, const std::string& remote, int jobKey);
    void sftpMakeFolder(const std::string& remote, int jobKey);
    // The tree goes below localRoot (relative to Documents).
    void sftpFolderDownload(const std::string& remote, const std::string& localRoot, int jobKey);
    void sftpPause();

private:
    void configure(const BatchLogin& login);

    FTPConnectionDelegate* ftpDelegate_;
    SFTPWrapperDelegate* sftpDelegate_;
    std::unique_ptr<FTPConnection> ftp_;
    BatchLogin ftpLogin_;
    std::unique_ptr<SFTPWrapper> sftp_;
    BatchLogin sftpLogin_;
    // SFTP operations block: they run here one after another, off the main thread.
    std::unique_ptr<platform::WorkQueue> sftpWork_;
};

}  // namespace tw
