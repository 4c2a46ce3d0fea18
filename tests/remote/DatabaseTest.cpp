/*
 * Runs the bookmark and queue database code against a real SQLite file in a per-test sandbox. Each
 * test looks from one or both of two sides: through the handle that open() returns, and through
 * the sqlite3 command-line tool, which reads the same file from a separate process and so sees
 * what was really stored. OpenDatabase() comes first and UpdateDatabaseStructure() second; tests
 * that touch the newer columns depend on that order. The log is captured where the outcome is a
 * message or the number of migration steps.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>

#include "_SharedCode/SettingsKeys.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "remote/Database.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::commandOutput;

class DatabaseTest : public test::SandboxTest {
protected:
    // Handles are closed before the base class takes its turn, while the sandbox they point into
    // is still set up. The variable is process-wide, so it is unset here or a bundle from one test
    // would feed the first open of the next.
    void TearDown() override {
        for (sqlite3* db : opened_) sqlite3_close(db);
        unsetenv("TIDEWATER_RESOURCES");
        SandboxTest::TearDown();
    }
    // A failed open yields null and is not recorded, so TearDown() closes real handles only.
    // Callers must not close the handle themselves, or it would be closed twice.
    sqlite3* open() {
        sqlite3* db = OpenDatabase();
        if (db) opened_.push_back(db);
        return db;
    }
    fs::path file() const { return platform::Sandbox::documents() / "bookmarks.sql"; }
    // What the sqlite3 command-line tool answers on the database file.
    std::string cli(const std::string& sql) const {
        // The SQL sits inside shell double quotes, so statements passed in must use single quotes
        // for their literals. Error output is merged into the answer, which makes a failing
        // command show up in the comparison. The tool ends each row with a newline, hence the "\n"
        // in the expected texts.
        return commandOutput("sqlite3 '" + file().string() + "' \"" + sql + "\" 2>&1");
    }
    int updateLines(const test::LogCapture& log) const {
        int n = 0;
        // rfind with position 0 can only match at the start of the line, so this is a prefix test;
        // the bool adds 0 or 1.
        for (const auto& line : log.lines()) n += line.rfind("DB Update", 0) == 0;
        return n;
    }

    std::vector<sqlite3*> opened_;
};

TEST_F(DatabaseTest, FirstOpenMakesAPrivateWalDatabaseThatTheMigrationCompletes) {
    sqlite3* db = open();
    ASSERT_NE(db, nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The mask keeps the group and other bits: mode 0600 gives 0, while 0644 would give 044 and
    // fail.
    EXPECT_EQ(st.st_mode & 077, 0u);
    UpdateDatabaseStructure(db);
    EXPECT_EQ(cli("PRAGMA journal_mode"), "wal\n");
    // group_concat folds the table's columns into one line, so a missing, extra or reordered
    // column fails too. The type is lowercased because its spelling may differ, and '-' stands for
    // a column with no default. Defaults come back as written in the schema, quotes included,
    // which is why the text has '0' and not 0.
    EXPECT_EQ(cli("SELECT group_concat(name || ':' || lower(type) || ':' || ifnull(dflt_value, '-'), ' ') FROM "
                  "pragma_table_info('batchlist')"),
              "pk:integer:- action:varchar(10):'' filename:varchar(120):'' path:varchar(250):'' "
              "server:varchar(120):'' user:varchar(80):'' password:varchar(80):'' start:integer:'0' "
              "size:integer:'0' localpath:varchar(500):'' cleanfile:integer:'0' roworder:integer:'9999' "
              "port:integer:'21' protocol:varchar(8):'ftp' sourcesize:integer:'-1' sourcetime:integer:'0' "
              "partfile:varchar(500):'' validator:varchar(250):'' nameencoding:integer:'0' backupmade:integer:'0'\n");
    EXPECT_EQ(cli("SELECT group_concat(name, ' ') FROM pragma_table_info('bookmark')"),
              "pk server user password alwaystryssl warnnossl parent name weburl protocol\n");
}

TEST_F(DatabaseTest, FirstOpenCopiesTheBundleDatabase) {
    test::ScratchDir bundle("bundle");
    commandOutput("sqlite3 '" + (bundle / "bookmarks.sql").string() +
                  "' \"CREATE TABLE bookmark (pk integer primary key, server, user, password);"
                  " INSERT INTO bookmark VALUES (1, 'ftp.example.com', 'ann', 'pw');\"");
    // Must be set before open(), because the copy is made on the first open, when the sandbox has
    // no database yet.
    setenv("TIDEWATER_RESOURCES", bundle.path().c_str(), 1);
    sqlite3* db = open();
    ASSERT_NE(db, nullptr);
    auto rows = SQLSelect(db, "SELECT server, user FROM bookmark");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(sqlText((*rows)[0][0]), "ftp.example.com");
    ClearDatabasePasswords(db);
    // One row with an empty password prints as a bare newline. An empty answer would mean that the
    // row itself had gone.
    EXPECT_EQ(cli("SELECT password FROM bookmark"), "\n");
}

TEST_F(DatabaseTest, NoDatabaseWhenTheFileCannotBeMade) {
    // Documents is a file: nothing can be created below it.
    fs::remove_all(platform::Sandbox::documents());
    // A regular file in the folder's place blocks creation even for root, which permission bits
    // would not.
    test::writeFile(platform::Sandbox::documents(), "not a folder");
    test::LogCapture log;
    EXPECT_EQ(OpenDatabase(), nullptr);
    EXPECT_TRUE(log.contains("Failed to create writable database file with message '"));
}

// An installation from before roworder, port and protocol, written with the sqlite3 tool.
TEST_F(DatabaseTest, MigratesAnOldLayoutOnceAndOldRowsTakeTheDefaults) {
    // The sqlite3 tool creates a missing database file but not the folders above it.
    fs::create_directories(file().parent_path());
    // The queued size 4294967296 is 2^32, one more than 32 unsigned bits can hold, so a migration
    // that narrowed it would show up as 0.
    commandOutput("sqlite3 '" + file().string() +
                  "' \"CREATE TABLE 'bookmark' ('pk' integer primary key, 'server' VARCHAR(120), 'user' VARCHAR(80), "
                  "'password' VARCHAR(80)); INSERT INTO bookmark VALUES (1, 'files.example.org', 'bob', 'x');"
                  " CREATE TABLE 'batchlist' ('pk' integer primary key, 'action' VARCHAR(10) DEFAULT '', 'filename' "
                  "VARCHAR(120) DEFAULT '', 'path' VARCHAR(250) DEFAULT '', 'server' VARCHAR(120) DEFAULT '', 'user' "
                  "VARCHAR(80) DEFAULT '', 'password' VARCHAR(80) DEFAULT '', 'start' integer DEFAULT '0', 'size' "
                  "integer DEFAULT '0', 'localpath' VARCHAR(500) DEFAULT '', 'cleanfile' integer DEFAULT '0');"
                  " INSERT INTO batchlist (action, filename, path, server, user, size) VALUES ('2', 'a.bin', 'pub', "
                  "'files.example.org', 'bob', 4294967296);\"");
    sqlite3* db = open();
    ASSERT_NE(db, nullptr);
    {
        test::LogCapture log;
        UpdateDatabaseStructure(db);
        // Six bookmark columns and nine queue columns added; the CREATE TABLE did not prepare.
        EXPECT_EQ(updateLines(log), 15);
    }
    EXPECT_EQ(cli("SELECT roworder, port, protocol, size FROM batchlist"), "9999|21|ftp|4294967296\n");
    // An old row knows no upload source (so never continues a server's part), no partial file and
    // no validator of a web copy.
    EXPECT_EQ(cli("SELECT sourcesize, sourcetime, partfile, validator FROM batchlist"), "-1|0||\n");
    // Nor how a listing brought its names: they go in the command encoding's order, as before.
    EXPECT_EQ(cli("SELECT nameencoding FROM batchlist"), "0\n");
    // Nor that an earlier run made the server's backup: the job backs up the server's file.
    EXPECT_EQ(cli("SELECT backupmade FROM batchlist"), "0\n");
    // The tool separates columns with '|', so this reads as parent 0, empty name, empty weburl,
    // protocol ftp and alwaystryssl 1.
    EXPECT_EQ(cli("SELECT parent, name, weburl, protocol, alwaystryssl FROM bookmark"), "0|||ftp|1\n");
    test::LogCapture again;
    UpdateDatabaseStructure(db);
    // With every column in place a second run has nothing to add, so the migration can be run on
    // each start.
    EXPECT_EQ(updateLines(again), 0);
    // The look for an equal job before every add reads one index entry, not the whole table.
    EXPECT_NE(cli("EXPLAIN QUERY PLAN SELECT pk FROM batchlist WHERE (action='2' OR action='12') AND "
                  "filename='a.bin' AND path='pub' AND server='files.example.org' AND user='bob'")
                  .find("USING INDEX batchlist_job"),
              std::string::npos);
}

TEST_F(DatabaseTest, OldSecureLoginSwitchTurnsBookmarksIntoFTPSOnce) {
    sqlite3* db = open();
    ASSERT_NE(db, nullptr);
    // Inserted before the migration runs, so the row is an existing bookmark by the time the old
    // switch is looked at.
    ASSERT_EQ(SQLExecute(db, "INSERT INTO bookmark (server) VALUES (?)", {std::string("a.example")}), 1);
    auto& settings = platform::UserDefaults::standard();
    settings.setObject("1", kOldAlwaysTrySSLKey);
    UpdateDatabaseStructure(db);
    EXPECT_EQ(cli("SELECT protocol FROM bookmark"), "ftps\n");
    // The switch is set to "0" once it has been applied; this is what makes the conversion happen
    // a single time.
    EXPECT_EQ(settings.stringForKey(kOldAlwaysTrySSLKey), "0");
    // Puts the bookmark back to plain ftp, as a user might. If the switch still counted, the next
    // run would turn it into ftps again.
    SQLExecute(db, "UPDATE bookmark SET protocol='ftp'");
    UpdateDatabaseStructure(db);
    EXPECT_EQ(cli("SELECT protocol FROM bookmark"), "ftp\n");
}

TEST_F(DatabaseTest, ValuesAreBoundNeverSplicedIntoTheStatement) {
    sqlite3* db = open();
    ASSERT_NE(db, nullptr);
    UpdateDatabaseStructure(db);
    // Spliced into the INSERT, this text would close the string and the value list and then drop
    // the table.
    const std::string hostile = "it's'); DROP TABLE batchlist; --";
    // 5368709120 is 5 * 2^30 and needs more than 32 bits; cut to 32 it would come back as
    // 1073741824.
    const int64_t pk = SQLExecute(db, "INSERT INTO batchlist (filename, size) VALUES (?, ?)",
                                  {hostile, int64_t{5368709120}}, SQLSync::full);
    EXPECT_EQ(pk, 1);
    auto rows = SQLSelect(db, "SELECT filename, size FROM batchlist WHERE filename=?", {hostile});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(sqlText((*rows)[0][0]), hostile);
    EXPECT_EQ(sqlInteger((*rows)[0][1]), 5368709120);
}

TEST_F(DatabaseTest, FailuresKeepThePreviousRowIdAndLogOnlyTheStatement) {
    sqlite3* db = open();
    ASSERT_NE(db, nullptr);
    UpdateDatabaseStructure(db);
    ASSERT_EQ(SQLExecute(db, "INSERT INTO batchlist (filename) VALUES (?)", {std::string("one")}), 1);
    {
        test::LogCapture log;
        // The column list lacks its closing parenthesis, so SQLite cannot compile the statement.
        // The result is still 1, the row id of the insert before it: a return value alone does not
        // prove that a row was added.
        EXPECT_EQ(SQLExecute(db, "INSERT INTO batchlist (filename VALUES (?)", {std::string("two")}), 1);
        EXPECT_TRUE(log.lines().empty());  // did not prepare: no word
    }
    test::LogCapture log;
    // Starts at -1 so that the 1 expected below must have been written by the failing call.
    int64_t rowid = -1;
    // Key 1 is already taken, so this statement compiles but fails when it runs, with SQLite's
    // constraint error, number 19.
    EXPECT_FALSE(SQLExecuteChecked(db, "INSERT INTO batchlist (pk, filename) VALUES (?, ?)",
                                   {int64_t{1}, std::string("secret-name")}, SQLSync::full, &rowid));
    EXPECT_EQ(rowid, 1);
    // The logged statement still has its question marks; bound values such as file names stay out
    // of the log.
    EXPECT_TRUE(log.contains("DB Error: #19 -- INSERT INTO batchlist (pk, filename) VALUES (?, ?)"));
    EXPECT_FALSE(log.contains("secret-name"));
}

}  // namespace
}  // namespace tw
