#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "remote/BatchItem.h"
#include "remote/BatchJobRules.h"
#include "remote/Database.h"

struct sqlite3;

namespace tw {

// The transfer queue's jobs as rows of the table batchlist: the only code besides the schema
// migration that speaks SQL to it. Every value is bound. Not thread-safe: the queue calls it
// under its own lock. Without an open database every write does nothing and every lookup
// answers that the table could not say.
class BatchJobStore {
public:
    BatchJobStore() = default;
    BatchJobStore(const BatchJobStore&) = delete;
    BatchJobStore& operator=(const BatchJobStore&) = delete;
    ~BatchJobStore();

    // Opens the application database unless open, and brings its tables to the current layout;
    // when it cannot, SQLite's reason goes to error. A damaged file is left where it is and the
    // jobs are kept in memory for this run (memoryOnly).
    bool open(std::string* error = nullptr);
    bool isOpen() const { return db_ != nullptr; }
    bool memoryOnly() const { return memoryOnly_; }

    // Every row in the queue's order, as stored (the password column as the table holds it).
    // A table that cannot be read is damaged as a file SQLite refuses at open is: SQLite's reason
    // goes to error and the store goes on in memory (memoryOnly) with no rows; none, and the
    // store closed, when the read failed for another reason.
    std::optional<std::vector<BatchItemPtr>> load(std::string* error = nullptr);
    // The rows for this job's file under either action (the same when no twin), in key order,
    // each with the port and protocol it goes to; none when the table could not answer.
    struct StoredJob {
        int key = -1;
        int port = 0;
        std::string protocol;
    };
    std::optional<std::vector<StoredJob>> jobsOf(const BatchJobAddress& job, TransferAction twin);
    // The key of the first row for this job's file under exactly its action; -1 when none; none
    // when the table could not answer.
    std::optional<int> keyOf(const BatchJobAddress& job);
    // A new row, its password left empty; its key, or -1 when it could not be stored. A key is
    // never given twice while the store is open, even once its row and every later one are gone.
    int add(const BatchJobAddress& job, int64_t size, bool cleanWhenDone, const std::string& protocol);
    void saveStart(int key, int64_t bytes);
    void saveSize(int key, int64_t bytes);
    // A download's size and validator of the server's copy its file began from.
    void saveVersion(int key, int64_t size, const std::string& validator);
    // An FTP download's MDTM time alone. No flush of its own, once per file of a folder: one lost
    // to a crash leaves the next resume to the size check alone, as before the time was kept.
    void saveServerVersion(int key, const std::string& version);
    // The upload's offset and the size and time of the file the server's copy is made from.
    void saveSource(int key, int64_t start, int64_t size, int64_t time);
    void savePartialFile(int key, const std::string& file);
    void saveBackupMade(int key, bool made);
    // The file a web download writes, once it moved beside a held copy.
    void saveLocalPath(int key, const std::string& localpath);
    void saveAction(int key, TransferAction action);
    // An upload that now sends another local file: from its first byte, its source not yet seen.
    void saveLocalFile(int key, TransferAction action, const std::string& localpath, int64_t size, bool cleanWhenDone);
    void clearPassword(int key);
    void remove(int key, SQLSync sync = SQLSync::full);
    void removeAll();
    // Rows numbered in the given order, in one commit.
    void saveOrder(const std::vector<int>& keys);

    // A group of writes committed together: begin answers whether one was opened; commit rolls
    // back when it fails and answers whether the writes were stored.
    bool begin();
    bool commit();

private:
    // An empty queue in memory for this run, in place of the damaged file.
    bool openInMemory();

    sqlite3* db_ = nullptr;
    bool memoryOnly_ = false;
    int64_t lastKey_ = 0;  // the highest key this store gave
};

}  // namespace tw
