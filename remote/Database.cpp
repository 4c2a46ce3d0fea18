/*
 * Opens the SQLite file that holds the bookmarks and the batch list, brings its tables up to date
 * and runs statements with bound values. A newly made file has just the base bookmark table, so
 * UpdateDatabaseStructure has to run after OpenDatabase and before the newer columns or the batch
 * list are used. Writes go through SQLExecute or SQLExecuteChecked and reads through SQLSelect,
 * whose values sqlInteger and sqlText convert. OpenDatabase returns a bare handle, which the
 * caller has to close.
 */
#include "remote/Database.h"

#include <sqlite3.h>

#include <cstdlib>

#include "_SharedCode/KestrelWrenFiles.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Log.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"

namespace tw {

namespace fs = std::filesystem;
using platform::logLine;

namespace {

constexpr const char* kDatabaseName = "bookmarks.sql";

// The bundle ships no ready-made file: a new database starts with the base bookmark columns the
// legacy import reads, and the migrations add the rest.
constexpr const char* kBaseBookmarkTable =
    "CREATE TABLE 'bookmark' ('pk' integer primary key, 'server' VARCHAR(120) DEFAULT '', "
    "'user' VARCHAR(80) DEFAULT '', 'password' VARCHAR(80) DEFAULT '')";

// These run on each structure update, and a column that is already there makes its step a skipped
// one. A new column therefore goes in as a further step; changing an old step has no effect on
// databases that already have the column. SQLite accepts NOT NULL on an added column only together
// with a default that is not null.
const char* const kBookmarkSteps[] = {
    "ALTER TABLE 'bookmark' ADD 'alwaystryssl' VARCHAR(1) NOT NULL DEFAULT '1'",
    "ALTER TABLE 'bookmark' ADD 'warnnossl' VARCHAR(1) NOT NULL DEFAULT '1'",
    "ALTER TABLE 'bookmark' ADD 'parent' integer DEFAULT '0'",
    "ALTER TABLE 'bookmark' ADD 'name' CHAR(80) DEFAULT ''",
    "ALTER TABLE 'bookmark' ADD 'weburl' CHAR(120) DEFAULT ''",
    "ALTER TABLE 'bookmark' ADD 'protocol' CHAR(8) DEFAULT 'ftp'",
};

// The table has to come first, because an ALTER on a missing table doesn't prepare and would be
// skipped. Rows from before a column existed read its default, so an old job counts as protocol
// ftp on port 21.
const char* const kBatchListSteps[] = {
    "CREATE TABLE 'batchlist' ('pk' integer primary key, 'action' VARCHAR(10) DEFAULT '', 'filename' VARCHAR(120) "
    "DEFAULT '', 'path' VARCHAR(250) DEFAULT '', 'server' VARCHAR(120) DEFAULT '', 'user' VARCHAR(80) DEFAULT '', "
    "'password' VARCHAR(80) DEFAULT '', 'start' integer DEFAULT '0', 'size' integer DEFAULT '0', 'localpath' "
    "VARCHAR(500) DEFAULT '', 'cleanfile' integer DEFAULT '0')",
    "ALTER TABLE 'batchlist' ADD 'roworder' integer DEFAULT '9999'",
    "ALTER TABLE 'batchlist' ADD 'port' integer DEFAULT '21'",
    "ALTER TABLE 'batchlist' ADD 'protocol' VARCHAR(8) DEFAULT 'ftp'",
    "ALTER TABLE 'batchlist' ADD 'sourcesize' integer DEFAULT '-1'",
    "ALTER TABLE 'batchlist' ADD 'sourcetime' integer DEFAULT '0'",
    "ALTER TABLE 'batchlist' ADD 'partfile' VARCHAR(500) DEFAULT ''",
    "ALTER TABLE 'batchlist' ADD 'validator' VARCHAR(250) DEFAULT ''",
    "ALTER TABLE 'batchlist' ADD 'nameencoding' integer DEFAULT '0'",
    "ALTER TABLE 'batchlist' ADD 'backupmade' integer DEFAULT '0'",
};

// One migration step: a statement that does not prepare (a column that exists, a table that
// does not) is skipped without a word.
void migrationStep(sqlite3* db, const char* statement) {
    sqlite3_stmt* stmt = nullptr;
    // Preparing checks the statement against the current schema, so an existing column is noticed
    // before anything is changed. Finalizing a null statement does nothing.
    if (sqlite3_prepare_v2(db, statement, -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return;
    }
    const int rc = sqlite3_step(stmt);
    // A step that went through logs 101, which is SQLITE_DONE.
    logLine("DB Update: " + std::to_string(rc));
    sqlite3_finalize(stmt);
}

// SQLite numbers parameters from 1, so values[0] goes to the first placeholder. One value too many
// fails with a range error and returns false; placeholders left without a value stay NULL.
bool bind(sqlite3_stmt* stmt, const std::vector<SQLValue>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = static_cast<int>(i + 1);
        int rc;
        if (const auto* n = std::get_if<int64_t>(&values[i])) {
            rc = sqlite3_bind_int64(stmt, index, *n);
        } else {
            const auto& text = std::get<std::string>(values[i]);
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the values needn't outlive the
            // call. The explicit length keeps text that contains a zero byte whole.
            rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (rc != SQLITE_OK) return false;
    }
    return true;
}

// The setting belongs to the connection and isn't stored in the file. In WAL mode FULL syncs the
// log at each commit, while NORMAL may lose the latest commits in a power cut but keeps the
// database consistent.
void setSync(sqlite3* db, SQLSync sync) {
    sqlite3_exec(db, sync == SQLSync::full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr, nullptr,
                 nullptr);
}

bool createEmptyDatabase(const fs::path& path) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, kBaseBookmarkTable, nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closed on failure too, because SQLite usually hands out a handle even when opening fails.
    // Closing a null handle does nothing.
    sqlite3_close(db);
    return ok;
}

}  // namespace

sqlite3* OpenDatabase(std::string* error, int* code) {
    return OpenDatabase(platform::Sandbox::documents() / kDatabaseName, error, code);
}

bool databaseDamaged(int code) {
    // Extended codes carry the primary code in their low byte: 267, a corrupt virtual table, gives
    // 11, SQLITE_CORRUPT. A busy or full database is not reported as damaged.
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Returns null on failure. code is written only when SQLite refuses the file; if the file can't be
// created just error is filled, so the caller should give code a value beforehand.
sqlite3* OpenDatabase(const fs::path& path, std::string* error, int* code) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        fs::create_directories(path.parent_path(), ec);
        const fs::path resource = platform::Sandbox::resources() / kDatabaseName;
        bool made;
        if (fs::exists(resource, ec)) {
            made = fs::copy_file(resource, path, ec) && !ec;
        } else {
            made = createEmptyDatabase(path);
            // The helper reports no reason, so a general I/O error is put in ec for the log and
            // the caller's message.
            if (!made) ec = std::make_error_code(std::errc::io_error);
        }
        if (!made) {
            logLine("Failed to create writable database file with message '" + ec.message() + "'.");
            if (error) *error = ec.message();
            return nullptr;
        }
    }
    protectFile(path);
    sqlite3* db = nullptr;
    // SQLite reads nothing when it opens: the first statement is what finds a file that is not a
    // database, so the journal mode (WAL: a commit appends to the log, readers never block the
    // writer) is set here and checked.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        // Set before the journal mode, so that this first statement already waits up to 5 seconds
        // for another connection's lock instead of failing at once.
        sqlite3_busy_timeout(db, 5000);
        rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        // The message belongs to the handle and must be copied before the close. The handle is
        // null when SQLite couldn't allocate it, and then the text comes from the code alone.
        if (error) *error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if (code) *code = rc;
        sqlite3_close(db);
        return nullptr;
    }
    setSync(db, SQLSync::full);
    return db;
}

bool SQLExecuteChecked(sqlite3* db, const std::string& statement, const std::vector<SQLValue>& values, SQLSync sync,
                       int64_t* rowid) {
    if (!db) return false;
    // The connection stays at FULL; only the frequent, expendable writes step down for a moment.
    if (sync == SQLSync::normal) setSync(db, sync);
    sqlite3_stmt* stmt = nullptr;
    bool ok = false;
    if (sqlite3_prepare_v2(db, statement.c_str(), static_cast<int>(statement.size()), &stmt, nullptr) == SQLITE_OK &&
        stmt) {
        // A failed bind is turned into SQLITE_MISUSE so that it takes the error branch without
        // running the statement. The statement is stepped once, which completes a write, but a
        // query would stop at its first row.
        int rc = bind(stmt, values) ? sqlite3_step(stmt) : SQLITE_MISUSE;
        if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) {
            logLine("DB Command OK");
            ok = true;
        } else {
            logLine("DB Error: #" + std::to_string(rc) + " -- " + statement);
        }
    }
    sqlite3_finalize(stmt);
    // This is the connection's latest successful insert, whatever this statement did. After an
    // update or a failure it is an earlier row's number, so it means something only after an
    // INSERT that returned true.
    if (rowid) *rowid = sqlite3_last_insert_rowid(db);
    if (sync == SQLSync::normal) setSync(db, SQLSync::full);
    return ok;
}

// The result is dropped here, so the number alone doesn't prove success; use SQLExecuteChecked
// where that matters. A null database gives 0.
int64_t SQLExecute(sqlite3* db, const std::string& statement, const std::vector<SQLValue>& values, SQLSync sync) {
    int64_t rowid = 0;
    SQLExecuteChecked(db, statement, values, sync, &rowid);
    return rowid;
}

// nullopt means failure, while an empty list means that no row matched. The rows are copied out in
// full, so no statement stays open after the return.
std::optional<std::vector<SQLRow>> SQLSelect(sqlite3* db, const std::string& statement,
                                             const std::vector<SQLValue>& values, int* code) {
    if (code) *code = SQLITE_OK;
    if (!db) return std::nullopt;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, statement.c_str(), static_cast<int>(statement.size()), &stmt, nullptr) != SQLITE_OK ||
        !stmt || !bind(stmt, values)) {
        if (code) *code = sqlite3_extended_errcode(db);
        sqlite3_finalize(stmt);
        return std::nullopt;
    }
    std::vector<SQLRow> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        SQLRow row;
        const int columns = sqlite3_column_count(stmt);
        for (int c = 0; c < columns; ++c) {
            // The type is tested for the value itself, not the column's declaration, so one column
            // can give integers in some rows and text in others. Real numbers come out as text and
            // NULL as an empty string.
            if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER) {
                row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(stmt, c)));
            } else {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                // The text is fetched before its byte count, because the fetch may convert the
                // value and change its length.
                row.emplace_back(std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
            }
        }
        rows.push_back(std::move(row));
    }
    // The error is read before finalizing, while it still describes this statement. Rows read
    // before the error are thrown away, so a partial list is never returned.
    if (rc != SQLITE_DONE && code) *code = sqlite3_extended_errcode(db);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        logLine("DB Error: #" + std::to_string(rc) + " -- " + statement);
        return std::nullopt;
    }
    return rows;
}

// Can be repeated on an up-to-date database. The bookmark steps come first because the UPDATE
// below needs the protocol column they add.
void UpdateDatabaseStructure(sqlite3* db) {
    if (!db) return;
    for (const char* step : kBookmarkSteps) migrationStep(db, step);
    platform::UserDefaults& settings = platform::UserDefaults::standard();
    if (settings.integerForKey(kOldAlwaysTrySSLKey) == 1) {
        migrationStep(db, "UPDATE 'bookmark' SET protocol='ftps'");
        // Carries the old application-wide setting over to the bookmarks once. Were it left at 1,
        // the next run would set bookmarks added since as ftp back to ftps.
        settings.setObject("0", kOldAlwaysTrySSLKey);
        settings.synchronize();
    }
    for (const char* step : kBatchListSteps) migrationStep(db, step);
    // Every add first looks for the same job: without an index that look reads the whole table.
    // Not a migration step: an older version reads the table as before and keeps it up to date.
    sqlite3_exec(db, "CREATE INDEX IF NOT EXISTS batchlist_job ON batchlist (filename, path, server, user)", nullptr,
                 nullptr, nullptr);
}

// Empties the passwords and keeps the bookmarks. A missing table is passed over silently, and the
// caller gets no result.
void ClearDatabasePasswords(sqlite3* db) {
    if (db) migrationStep(db, "UPDATE 'bookmark' SET password=''");
}

// Text is read as a decimal number up to the first other character: "42" gives 42, "12ab" gives
// 12, and an empty text gives 0.
int64_t sqlInteger(const SQLValue& value) {
    if (const auto* n = std::get_if<int64_t>(&value)) return *n;
    return std::strtoll(std::get<std::string>(value).c_str(), nullptr, 10);
}

std::string sqlText(const SQLValue& value) {
    if (const auto* n = std::get_if<int64_t>(&value)) return std::to_string(*n);
    return std::get<std::string>(value);
}

// A null handle is what SQLite leaves when it can't allocate a connection, hence the fixed text.
std::string sqlErrorMessage(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

}  // namespace tw
