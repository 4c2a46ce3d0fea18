#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

namespace tw {

// The application database "bookmarks.sql" in Documents: the transfer queue's table batchlist and
// the legacy bookmark table. Every value a statement needs is bound, never spliced into its text;
// only the fixed migration statements run as plain text.
using SQLValue = std::variant<int64_t, std::string>;
using SQLRow = std::vector<SQLValue>;

// How durably a write is committed: a job added, removed, reordered or finished survives a power
// cut (full); progress and learnt sizes may be lost with the last seconds before one (normal).
enum class SQLSync { normal, full };

// Documents/"bookmarks.sql", copied from the bundle's "bookmarks.sql" when missing (a new database
// with the base bookmark columns when the bundle has none), kept to its owner, opened in WAL mode.
// A new connection at every call; nullptr when the file cannot be made or opened (a file that
// is not a database included), with the reason in error and SQLite's code in code when given.
sqlite3* OpenDatabase(std::string* error = nullptr, int* code = nullptr);
sqlite3* OpenDatabase(const std::filesystem::path& path, std::string* error = nullptr, int* code = nullptr);
// A code of OpenDatabase that says the file is damaged (not a database, or corrupt); a busy or
// locked database is not.
bool databaseDamaged(int code);

// Runs one statement with its values bound, to its end; answers the connection's last inserted
// row id. A failed step logs "DB Error: #%i -- %@" with the statement (never the values).
int64_t SQLExecute(sqlite3* db, const std::string& statement, const std::vector<SQLValue>& values = {},
                   SQLSync sync = SQLSync::normal);
// Like SQLExecute, but tells whether the statement ran to its end.
bool SQLExecuteChecked(sqlite3* db, const std::string& statement, const std::vector<SQLValue>& values,
                       SQLSync sync, int64_t* rowid = nullptr);
// The rows a query gives; texts as UTF-8, integers as integers, NULL as "". None on failure,
// with SQLite's code in code when given.
std::optional<std::vector<SQLRow>> SQLSelect(sqlite3* db, const std::string& statement,
                                             const std::vector<SQLValue>& values = {}, int* code = nullptr);

// Brings bookmark and batchlist to the current layout with the fixed additive statements.
void UpdateDatabaseStructure(sqlite3* db);
// Empties the legacy bookmark passwords once they are in the keychain.
void ClearDatabasePasswords(sqlite3* db);

// Reading a row's value as the column's kind (a text column holding digits, a number column
// holding text: SQLite keeps whatever was written).
int64_t sqlInteger(const SQLValue& value);
std::string sqlText(const SQLValue& value);

// The database's last error text, for reports.
std::string sqlErrorMessage(sqlite3* db);

}  // namespace tw
