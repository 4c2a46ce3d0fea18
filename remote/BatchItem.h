#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "_SharedCode/TransferQueueServices.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UITableViewCell.h"

namespace tw {

// One queued job in memory, mirroring its batchlist row. BatchJobs' lock guards every field.
struct BatchItem {
    int primaryKey = -1;
    TransferAction action = TransferAction::Download;
    std::string filename;
    std::string path;
    std::string server;
    std::string user;
    std::string password;  // from the caller, or from the keychain at load; never stored in the table
    std::string localpath;
    // FTPListedNames::kListedUTF8: the folders of path and the name came from a listing in UTF-8
    // and go back so; 0: in the command encoding's order.
    unsigned long nameEncoding = 0;
    std::string protocol = "ftp";
    int port = 21;
    bool cleanFileWhenDone = false;
    int64_t start = 0;     // resume offset in bytes
    // An upload's file as it was when the server's copy of it began, or a web download's file as
    // the job last left it: its size (-1: not known) and modification time in nanoseconds. The
    // offset counts only while the file still matches.
    int64_t sourceSize = -1;
    int64_t sourceTime = 0;
    int64_t filesize = 0;  // 0 when unknown
    // The server's copy a download's file began from: a web download's validator (ETag or
    // Last-Modified), an FTP download's MDTM time; "" when the server gave none.
    std::string validator;
    // An upload that moved the server's earlier file to the backup name in a run that may have
    // been cut: the backup there is that file, never replaced by a later run of the job.
    bool backupMade = false;
    float progress = 0;    // what the row's bar shows; below 0 hidden
    std::string errorMsg;   // the last failed attempt's text; memory only
    std::string statusMsg;  // a transient status line; memory only
    int64_t lastBytes = 0;  // the last speed sample
    double lastTime = 0;    // seconds; 0 = no sample yet
    bool working = false;   // a photo-library export for this job is under way
    // The local file the engine reported writing (a download's Saved Files copy); "" until then.
    std::string writtenFile;
    // What a stopped SFTP download left beside its target; "" when nothing.
    std::string partialFile;
    // An upload's file as it was when handed to its connection, and its local path then; "" before.
    // Memory only.
    std::string sentFileStamp;
    std::string sentLocalPath;
    // The photo-library address whose export the local path now names; "" otherwise. Memory only
    // (the row keeps the address).
    std::string exportedFrom;
    // Back in line to send its file again, not handed to a connection since. Memory only.
    bool sendingAgain = false;
    // Copies made for earlier saves this upload sent in place of its file now, kept while its
    // connection may still read one. Memory only.
    std::vector<std::string> replacedCopies;
    // The row showing the job, its bar and its message line, while one does (main thread), so
    // that a progress report moves the bar without rebuilding the table.
    std::weak_ptr<platform::UITableViewCell> row;
    std::weak_ptr<platform::UIProgressView> progressBar;
    std::weak_ptr<platform::UILabel> messageLabel;
};

using BatchItemPtr = std::shared_ptr<BatchItem>;
using BatchItemList = std::vector<BatchItemPtr>;

}  // namespace tw
