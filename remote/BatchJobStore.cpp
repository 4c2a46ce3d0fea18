/*
 * Maps queued transfer jobs to rows of one SQLite table, where a row's pk is the key the queue
 * uses for the job. open must come first, then load turns the rows into items. From then on add
 * and the save calls write single changes through the same connection, db_, while the caller
 * updates its own list. Lookups keep "no such row" apart from "the query failed", so a caller can
 * fall back to its list. If the database proves damaged, at open or at load, db_ is switched to an
 * empty in-memory one and later calls work unchanged.
 */
#include "remote/BatchJobStore.h"

#include <sqlite3.h>

namespace tw {

BatchJobStore::~BatchJobStore() {
    if (db_) sqlite3_close(db_);
}

bool BatchJobStore::open(std::string* error) {
    int code = SQLITE_OK;
    if (!db_) db_ = OpenDatabase(error, &code);
    // Only damage leads to the in-memory queue; after another failure db_ stays null and the
    // caller gets false.
    if (!db_ && databaseDamaged(code)) return openInMemory();
    if (db_) UpdateDatabaseStructure(db_);
    return db_ != nullptr;
}

// Reached with db_ null from open and with a live handle from load, hence the close first.
// lastKey_ is kept, so keys given before the switch are not given again after it.
bool BatchJobStore::openInMemory() {
    // The damaged file stays as it is for the person to recover; transfers still run.
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    if (sqlite3_open(":memory:", &db_) == SQLITE_OK) {
        memoryOnly_ = true;
        UpdateDatabaseStructure(db_);
    } else {
        // SQLite usually hands back a handle even when opening fails, and that handle has to be
        // closed too.
        sqlite3_close(db_);
        db_ = nullptr;
    }
    return db_ != nullptr;
}

// The row indexes below follow the column order of the SELECT, so a new column belongs at its end.
// Index 13, roworder, serves only the sorting; rows with equal roworder come in key order.
std::optional<std::vector<BatchItemPtr>> BatchJobStore::load(std::string* error) {
    std::vector<BatchItemPtr> items;
    int code = 0;
    auto rows = SQLSelect(db_,
                          "SELECT pk,filename,path,server,user,password,start,localpath,action,size,cleanfile,"
                          "protocol,port,roworder,sourcesize,sourcetime,partfile,validator,nameencoding,"
                          "backupmade FROM batchlist ORDER BY roworder,pk",
                          {}, &code);
    if (!rows) {
        // The message is read from the live handle, so this must come before either path below
        // closes it.
        if (error) *error = sqlErrorMessage(db_);
        if (databaseDamaged(code) && openInMemory()) return items;
        sqlite3_close(db_);
        db_ = nullptr;
        return std::nullopt;
    }
    for (const auto& row : *rows) {
        auto item = std::make_shared<BatchItem>();
        item->primaryKey = static_cast<int>(sqlInteger(row[0]));
        item->filename = sqlText(row[1]);
        item->path = sqlText(row[2]);
        item->server = sqlText(row[3]);
        item->user = sqlText(row[4]);
        item->password = sqlText(row[5]);
        item->start = sqlInteger(row[6]);
        item->localpath = sqlText(row[7]);
        item->action = static_cast<TransferAction>(sqlInteger(row[8]));
        item->filesize = sqlInteger(row[9]);
        // Only the low byte counts: 1 reads as true, 256 as false.
        item->cleanFileWhenDone = (sqlInteger(row[10]) & 0xff) != 0;
        item->protocol = sqlText(row[11]);
        item->port = static_cast<int>(sqlInteger(row[12]));
        // Rows from before the source was recorded read "" there: unknown, so never resumed.
        item->sourceSize = sqlText(row[14]).empty() ? -1 : sqlInteger(row[14]);
        item->sourceTime = sqlInteger(row[15]);
        item->partialFile = sqlText(row[16]);
        item->validator = sqlText(row[17]);
        item->nameEncoding = static_cast<unsigned long>(sqlInteger(row[18]));
        item->backupMade = sqlInteger(row[19]) != 0;
        items.push_back(std::move(item));
    }
    return items;
}

namespace {

// Three answers: no value when the query failed, -1 when it matched nothing, otherwise the first
// row's pk.
std::optional<int> firstKey(const std::optional<std::vector<SQLRow>>& rows) {
    if (!rows) return std::nullopt;
    return rows->empty() ? -1 : static_cast<int>(sqlInteger(rows->front()[0]));
}

}  // namespace

// Port and protocol are returned rather than matched in SQL because BatchJobs compares
// destinations itself, with port 0 standing for the protocol's default. It takes the first row
// that fits, so key order makes the oldest job win.
std::optional<std::vector<BatchJobStore::StoredJob>> BatchJobStore::jobsOf(const BatchJobAddress& job,
                                                                           TransferAction twin) {
    auto rows = SQLSelect(db_,
                          "SELECT pk, port, protocol FROM batchlist WHERE (action=? OR action=?) AND filename=? AND "
                          "path=? AND server=? AND user=? ORDER BY pk",
                          {std::to_string(actionCode(job.action)), std::to_string(actionCode(twin)), job.filename,
                           job.path, job.server, job.user});
    if (!rows) return std::nullopt;
    std::vector<StoredJob> jobs;
    for (const auto& row : *rows)
        jobs.push_back({static_cast<int>(sqlInteger(row[0])), static_cast<int>(sqlInteger(row[1])), sqlText(row[2])});
    return jobs;
}

std::optional<int> BatchJobStore::keyOf(const BatchJobAddress& job) {
    return firstKey(SQLSelect(db_,
                              "SELECT pk FROM batchlist WHERE action=? AND filename=? AND path=? AND server=? AND user=?",
                              {std::to_string(actionCode(job.action)), job.filename, job.path, job.server, job.user}));
}

// The new key is one above the larger of the table's highest pk and lastKey_. With rows 1 to 5
// stored and row 5 then removed, that is max(4, 5) + 1 = 6, not 5 again. An empty table counts as
// 0 through ifnull. The returned key is the insert's rowid, so pk has to remain the table's rowid.
int BatchJobStore::add(const BatchJobAddress& job, int64_t size, bool cleanWhenDone, const std::string& protocol) {
    int64_t rowid = -1;
    // The table alone would give a removed last row's key again: an engine's report still on its
    // way for that finished job would then end the new one, unsent.
    if (!SQLExecuteChecked(db_,
                           "INSERT INTO batchlist (pk, action, filename, path, server, port, user, password, "
                           "localpath, size, cleanfile, protocol, nameencoding) VALUES ((SELECT max(ifnull(max(pk), 0), ?) + 1 "
                           "FROM batchlist), ?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, ?)",
                           {lastKey_, std::to_string(actionCode(job.action)), job.filename, job.path, job.server,
                            int64_t{job.port}, job.user, job.localpath, size, int64_t{cleanWhenDone ? 1 : 0}, protocol,
                            static_cast<int64_t>(job.nameEncoding)},
                           SQLSync::full, &rowid))
        return -1;
    // A rollback does not set this back: keys from a failed group are skipped, not reused.
    lastKey_ = rowid;
    return static_cast<int>(rowid);
}

void BatchJobStore::saveStart(int key, int64_t bytes) {
    SQLExecute(db_, "UPDATE batchlist SET start=? WHERE pk=?", {bytes, int64_t{key}});
}

void BatchJobStore::saveSize(int key, int64_t bytes) {
    SQLExecute(db_, "UPDATE batchlist SET size=? WHERE pk=?", {bytes, int64_t{key}});
}

// One statement for both columns, so a kill cannot leave the size of one server copy beside the
// validator of another.
void BatchJobStore::saveVersion(int key, int64_t size, const std::string& validator) {
    SQLExecute(db_, "UPDATE batchlist SET size=?, validator=? WHERE pk=?", {size, validator, int64_t{key}},
               SQLSync::full);
}

void BatchJobStore::saveServerVersion(int key, const std::string& version) {
    SQLExecute(db_, "UPDATE batchlist SET validator=? WHERE pk=?", {version, int64_t{key}});
}

// The offset means something only for the source it was counted in, so all three values change in
// one statement.
void BatchJobStore::saveSource(int key, int64_t start, int64_t size, int64_t time) {
    SQLExecute(db_, "UPDATE batchlist SET start=?, sourcesize=?, sourcetime=? WHERE pk=?",
               {start, size, time, int64_t{key}}, SQLSync::full);
}

void BatchJobStore::savePartialFile(int key, const std::string& file) {
    SQLExecute(db_, "UPDATE batchlist SET partfile=? WHERE pk=?", {file, int64_t{key}}, SQLSync::full);
}

void BatchJobStore::saveBackupMade(int key, bool made) {
    // Written before each replacing upload's renames: no flush of its own, as a kill cannot lose
    // it (the log is written before the call returns).
    SQLExecute(db_, "UPDATE batchlist SET backupmade=? WHERE pk=?", {int64_t{made}, int64_t{key}});
}

void BatchJobStore::saveLocalPath(int key, const std::string& localpath) {
    SQLExecute(db_, "UPDATE batchlist SET localpath=? WHERE pk=?", {localpath, int64_t{key}}, SQLSync::full);
}

void BatchJobStore::saveAction(int key, TransferAction action) {
    SQLExecute(db_, "UPDATE batchlist SET action=? WHERE pk=?", {std::to_string(actionCode(action)), int64_t{key}},
               SQLSync::full);
}

// Mirrors what BatchJobs::renewUpload resets in the item. The -1 in sourcesize is the same
// "unknown" that load gives for an empty column.
void BatchJobStore::saveLocalFile(int key, TransferAction action, const std::string& localpath, int64_t size,
                                  bool cleanWhenDone) {
    SQLExecute(db_,
               "UPDATE batchlist SET action=?, localpath=?, size=?, cleanfile=?, start=0, sourcesize=-1, sourcetime=0 "
               "WHERE pk=?",
               {std::to_string(actionCode(action)), localpath, size, int64_t{cleanWhenDone ? 1 : 0}, int64_t{key}},
               SQLSync::full);
}

// BatchJobs::load calls this after handing the password to the keychain. In that order, a kill
// between the two leaves the password in the row, and the next load moves it again.
void BatchJobStore::clearPassword(int key) {
    SQLExecute(db_, "UPDATE batchlist SET password='' WHERE pk=?", {int64_t{key}}, SQLSync::full);
}

void BatchJobStore::remove(int key, SQLSync sync) {
    SQLExecute(db_, "DELETE FROM batchlist WHERE pk=?", {int64_t{key}}, sync);
}

void BatchJobStore::removeAll() { SQLExecute(db_, "DELETE FROM batchlist WHERE 1=1", {}, SQLSync::full); }

// Each key's position becomes its roworder: keys 7, 3, 9 get 0, 1, 2. If begin answers false
// because a group is already open, the updates join that group and its opener commits them.
void BatchJobStore::saveOrder(const std::vector<int>& keys) {
    // One commit for the whole order; a failed statement is logged and the next move writes it again.
    const bool transaction = begin();
    for (std::size_t i = 0; i < keys.size(); ++i)
        SQLExecute(db_, "UPDATE batchlist SET roworder=? WHERE pk=?", {static_cast<int64_t>(i), int64_t{keys[i]}});
    if (transaction) commit();
}

// SQLite does not nest BEGIN, so a second call inside an open group answers false. Only a caller
// that got true may commit.
bool BatchJobStore::begin() { return db_ && SQLExecuteChecked(db_, "BEGIN", {}, SQLSync::full); }

bool BatchJobStore::commit() {
    if (SQLExecuteChecked(db_, "COMMIT", {}, SQLSync::full)) return true;
    // A failed COMMIT can leave the transaction open; without the rollback the next begin would
    // fail and later writes would pile up uncommitted. The caller must also drop what it added to
    // its list, as BatchJobs::add does.
    SQLExecute(db_, "ROLLBACK");
    return false;
}

}  // namespace tw
