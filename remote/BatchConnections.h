#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/WorkQueue.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "remote/BatchEngineReports.h"
#include "remote/BatchWebDownload.h"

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

// The queue's own FTP, SFTP and web connections, made when first needed and kept: every call the
// queue makes into the engines goes through here, and every report of theirs on a job goes back
// through reports. Main thread; the main thread never waits here for an engine's thread.
class BatchConnections {
public:
    BatchConnections(BatchEngineReports& reports, int maxRedirects);
    ~BatchConnections();
    // The application is ending: stops the operations under way, waits for them and lets go of
    // the connections; their reports are no longer delivered.
    void close();
    BatchConnections(const BatchConnections&) = delete;
    BatchConnections& operator=(const BatchConnections&) = delete;

    FTPConnection* ftp() const { return ftp_.get(); }
    SFTPWrapper* sftp() const { return sftp_.get(); }

    // Runs on every FTP connection made (tests shrink its timing here).
    std::function<void(FTPConnection&)> configureFTP;
    // The SFTP connection changed a remote folder (an upload, a new folder): for the browser.
    std::function<void(SFTPWrapper*)> sftpFolderChanged;
    // An SFTP operation of the queue has ended on its thread (main thread).
    std::function<void()> sftpOperationEnded;
    // The job's SFTP download stopped and left this partial file (main thread).
    std::function<void(int jobKey, const std::string& file)> sftpPartialLeft;

    // Makes the FTP connection, or takes the one there is: kept while it is connected with the
    // same login, else reinitialised. An "ftps" login never falls back to plain FTP.
    FTPConnection& ftpFor(const BatchLogin& login);
    // The FTP connection is logging in or busy with a transfer.
    bool ftpBusy() const;
    // serverVersion: the server copy (MDTM) the job's partial file began from; "" unknown.
    void ftpDownload(const std::string& name, const std::string& folder, int64_t size, int64_t start,
                     const std::string& localFolder, const std::string& serverVersion, int jobKey);
    void ftpUpload(const std::string& name, const std::string& localFile, const std::string& folder, int64_t start,
                   int jobKey);
    void ftpMakeDirectory(const std::string& name, const std::string& folder, int jobKey);
    void ftpFolderDownload(const std::string& name, const std::string& folder, int jobKey);
    void ftpDisconnect();

    // The SFTP connection's state is read here only while no operation of the queue runs on it.
    SFTPWrapper& sftpFor(const BatchLogin& login);
    bool sftpBusy() const;
    // An SFTP operation is queued or running, or the connection is in a transfer.
    bool sftpActive() const;
    bool sftpOperationRunning() const { return sftpRunning_ > 0; }
    void sftpDownload(const std::string& remote, const std::string& localFolder, int jobKey);
    void sftpUpload(const std::string& localFile, const std::string& remote, int jobKey);
    void sftpMakeFolder(const std::string& remote, int jobKey);
    // The tree goes below localRoot (relative to Documents).
    void sftpFolderDownload(const std::string& remote, const std::string& localRoot, int jobKey);
    void sftpPause();

    BatchWebDownload& web() { return web_; }

private:
    class Adapter;
    void configure(const BatchLogin& login);
    // Runs op for the job on the SFTP connection's worker, counted while it is queued or runs.
    void sftpRun(int jobKey, std::function<void(SFTPWrapper*)> op);

    BatchEngineReports& reports_;
    std::unique_ptr<Adapter> adapter_;  // the FTP and SFTP delegate, forwarding into reports_
    BatchWebDownload web_;
    std::unique_ptr<FTPConnection> ftp_;
    BatchLogin ftpLogin_;
    std::unique_ptr<SFTPWrapper> sftp_;
    BatchLogin sftpLogin_;
    // SFTP operations block: they run here one after another, off the main thread.
    std::unique_ptr<platform::WorkQueue> sftpWork_;
    std::atomic<int> sftpRunning_{0};  // changed on the main thread only
    std::atomic<int> sftpPauses_{0};   // every pause, so that an operation queued before one is dropped
};

}  // namespace tw
