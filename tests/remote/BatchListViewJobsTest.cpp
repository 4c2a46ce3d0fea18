#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <thread>

#include "_SharedCode/Keychained.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "platform/ui/UIAlertView.h"
#include "remote/QueueFixture.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using A = TransferAction;
using test::commandOutput;

class BatchListViewJobsTest : public test::QueueFixture {};

struct AddCase {
    const char* name;
    A action;
    const char* filename;
    const char* path;
    const char* server;
    int port;
    const char* protocol;
    const char* localpath;
    // The row as the sqlite3 tool shows it: action|filename|path|server|port|user|password|localpath|protocol
    const char* row;
};

TEST_F(BatchListViewJobsTest, AddsAreStoredAsTheTableShowsThem) {
    auto& q = openQueue();
    const std::string docs = platform::Sandbox::documents().string();
    const AddCase cases[] = {
        {"download", A::Download, "a.bin", "pub", "h.example", 21, "ftp", "", "2|a.bin|pub|h.example|21|ann|||ftp"},
        {"host and port", A::Upload, "b.txt", "/up", "h.example:2121", 21, "ftps", "/Files/b.txt",
         "3|b.txt|/up|h.example|2121|ann||/Files/b.txt|ftps"},
        {"folder with the port", A::MakeFolder, "new", "/pub:21", "h.example", 21, "ftp", "",
         "6|new|/pub|h.example|21|ann|||ftp"},
        {"a quote in a name", A::Download, "it's.txt", "o'clock", "h.example", 21, "ftp", "",
         "2|it's.txt|o'clock|h.example|21|ann|||ftp"},
        {"ftp address as a web job", A::WebDownload, "c d.txt", "", "ftp://files.example.com/a/b/c%20d.txt", 80, "www",
         "/Files/c d.txt", "2|c d.txt|a/b|files.example.com|21|ann||/Files|www"},
        {"web job", A::WebDownload, "w.bin", "", "http://127.0.0.1:8/w.bin", 80, "www",
         "/Files/w.bin", "20|w.bin||http://127.0.0.1:8/w.bin|80|ann||/Files/w.bin|www"},
        {"local path below Documents", A::SFTPUpload, "s.txt", "/home", "ssh.example", 22, "sftp", "",
         "31|s.txt|/home|ssh.example|22|ann||/Files/s.txt|sftp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string local = c.localpath;
        if (std::string(c.name) == "local path below Documents") local = docs + "/Files/s.txt";
        const int key = q.addBatchItemAction(c.action, c.filename, c.path, 0, c.server, c.port, "ann", "pw", c.protocol,
                                             local, false, false);
        ASSERT_GT(key, 0);
        EXPECT_EQ(table("action, filename, path, server, port, user, password, localpath, protocol",
                        "pk=" + std::to_string(key)),
                  std::string(c.row) + "\n");
    }
    // Found again by what it was stored as.
    EXPECT_GT(q.alreadyExists(A::Download, "it's.txt", "o'clock", 0, "h.example", 21, "ann", "pw"), 0);
    EXPECT_GT(q.alreadyExists(A::Upload, "b.txt", "/up", 0, "h.example:2121", 21, "ann", "pw"), 0);
}

TEST_F(BatchListViewJobsTest, TwinsAndDuplicatesGiveTheQueuedJob) {
    auto& q = openQueue();
    const int upload = q.addBatchItemAction(A::Upload, "f", "/d", 5, "h", 21, "u", "p", "ftp", "/Files/f", false, false);
    EXPECT_EQ(q.addBatchItemAction(A::UploadUnlessSameSize, "f", "/d", 5, "h", 21, "u", "p", "ftp", "/Files/f", false,
                                   false),
              upload);
    const int sftp = q.addBatchItemAction(A::SFTPUploadUnlessSameSize, "f", "/d", 5, "h", 22, "u", "p", "sftp",
                                          "/Files/f", false, false);
    EXPECT_NE(sftp, upload);
    EXPECT_EQ(q.addBatchItemAction(A::SFTPUpload, "f", "/d", 5, "h", 22, "u", "p", "sftp", "/Files/f", false, false),
              sftp);
    // Another user is another job; alreadyExists wants the exact action.
    EXPECT_NE(q.addBatchItemAction(A::Upload, "f", "/d", 5, "h", 21, "v", "p", "ftp", "/Files/f", false, false), upload);
    EXPECT_EQ(q.alreadyExists(A::UploadUnlessSameSize, "f", "/d", 0, "h", 21, "u", "p"), -1);
    EXPECT_EQ(table("count(*)"), "3\n");
    EXPECT_EQ(q.actionForBatchItemPK(sftp), TransferAction::SFTPUploadUnlessSameSize);
    EXPECT_EQ(q.actionForBatchItemPK(9999), std::nullopt);
}

// An upload asked again for the same server file is the queued one only at the same port over the
// same protocol, port 0 (an editor's job) counting as the protocol's own; a download keeps one job
// per server file.
TEST_F(BatchListViewJobsTest, AnUploadIsTheQueuedOneOnlyAtItsPortAndProtocol) {
    struct Case {
        A action;
        int firstPort;
        const char* firstProtocol;
        int laterPort;
        const char* laterProtocol;
        bool sameJob;
    };
    const Case cases[] = {
        {A::Upload, 21, "ftp", 21, "ftp", true},          {A::Upload, 0, "ftp", 21, "ftp", true},
        {A::Upload, 21, "ftps", 0, "ftps", true},         {A::SFTPUpload, 0, "sftp", 22, "sftp", true},
        {A::Upload, 21, "ftp", 2121, "ftp", false},       {A::Upload, 0, "ftp", 22, "ftp", false},
        {A::Upload, 2121, "ftp", 2121, "ftps", false},    {A::SFTPUpload, 22, "sftp", 2222, "sftp", false},
        {A::Download, 21, "ftp", 2121, "ftps", true},
    };
    auto& q = openQueue();
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "f" + std::to_string(n++);
        SCOPED_TRACE(name);
        const int first = q.addBatchItemAction(c.action, name, "/d", 5, "h", c.firstPort, "u", "p", c.firstProtocol,
                                               "/Files/a/" + name, false, false);
        const int later = q.addBatchItemAction(c.action, name, "/d", 5, "h", c.laterPort, "u", "p", c.laterProtocol,
                                               "/Files/b/" + name, false, false);
        ASSERT_GT(first, 0);
        EXPECT_EQ(later == first, c.sameJob);
        // Each job keeps where it was asked to go.
        EXPECT_EQ(table("port || '|' || protocol", "pk=" + std::to_string(later)),
                  std::to_string(c.sameJob ? c.firstPort : c.laterPort) + "|" +
                      (c.sameJob ? c.firstProtocol : c.laterProtocol) + "\n");
    }
}

TEST_F(BatchListViewJobsTest, SFTPConnectionJobsTakeTheSFTPCodes) {
    auto& q = openQueue();
    SFTPWrapper connection;
    connection.server = "ssh.example";
    connection.port = 2222;
    connection.username = "sam";
    connection.password = "pw";
    const std::pair<A, int> cases[] = {{A::Download, 30}, {A::Upload, 31}, {A::UploadUnlessSameSize, 32},
                                       {A::FolderDownload, 33}, {A::MakeFolder, 34}};
    int n = 0;
    for (auto [given, stored] : cases) {
        const int key = q.addBatchItemAction(given, "x" + std::to_string(n++), "/r", 1, &connection, "", false, false);
        EXPECT_EQ(table("action || '|' || protocol || '|' || port", "pk=" + std::to_string(key)),
                  std::to_string(stored) + "|sftp|2222\n");
    }
    EXPECT_EQ(q.addBatchItemAction(A::Download, "x", "/r", 1, static_cast<SFTPWrapper*>(nullptr), "", false, false), -1);
}

TEST_F(BatchListViewJobsTest, AddingOverAnFTPConnectionNeverWaitsForItsThread) {
    auto& q = openQueue();
    auto connection = std::make_shared<FTPConnection>();
    connection->performAndWait([&] {
        connection->serverAddress = "127.0.0.1:2121";
        connection->loginUser = "ann";
        connection->loginPass = "pw";
    });
    // The connection's thread is busy until the add has returned (at most 5 s).
    std::promise<void> returned;
    std::atomic<bool> sawReturn{false};
    connection->loop().post([&, done = returned.get_future().share()] {
        sawReturn = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    });
    const int key = q.addBatchItemAction(A::Download, "f.bin", "/pub", 1, connection.get(), "", false, false);
    returned.set_value();
    EXPECT_EQ(key, 0);  // on its way
    ASSERT_TRUE(test::waitUntil([&] { return q.batchItems().size() == 1; }, 10));
    EXPECT_TRUE(sawReturn);
    EXPECT_EQ(table("action || '|' || server || '|' || port || '|' || user || '|' || protocol"), "2|127.0.0.1|2121|ann|ftp\n");
}

TEST_F(BatchListViewJobsTest, ZeroSizeUploadTakesTheFileSize) {
    auto& q = openQueue();
    const fs::path file = platform::Sandbox::savedFiles() / "up.bin";
    fs::create_directories(file.parent_path());
    test::writeFile(file, std::string(1234, 'x'));
    const int key = q.addBatchItemAction(A::Upload, "up.bin", "/", 0, "h", 21, "u", "p", "ftp", file.string(), false, false);
    EXPECT_EQ(table("size || '|' || localpath", "pk=" + std::to_string(key)), "1234|/Files/up.bin\n");
    EXPECT_TRUE(q.isInProgress(file.string()));
    EXPECT_FALSE(q.isInProgress((platform::Sandbox::savedFiles() / "other.bin").string()));
}

// One editor saving its copy again while the upload waits: the job sends that file, and its row
// and row in the table show the later save's size.
TEST_F(BatchListViewJobsTest, AnUploadAskedAgainForItsOwnFileTakesItsLaterSize) {
    auto& q = openQueue();
    q.clickedPause();
    const fs::path file = platform::Sandbox::tmp() / "utf8.txt";
    test::writeFile(file, std::string(17, 'x'));
    const int key = q.addBatchItemAction(A::Upload, "utf8.txt", "/ed", 0, "h", 21, "u", "p", "ftp", file.string(), true, true);
    test::writeFile(file, std::string(30, 'y'));
    EXPECT_EQ(q.addBatchItemAction(A::Upload, "utf8.txt", "/ed", 0, "h", 21, "u", "p", "ftp", file.string(), true, true),
              key);
    ASSERT_EQ(q.batchItems().size(), 1u);
    EXPECT_EQ(q.batchItems()[0]->filesize, 30);
    EXPECT_EQ(table("size", "pk=" + std::to_string(key)), "30\n");
}

TEST_F(BatchListViewJobsTest, PasswordsGoToTheKeychainAndComeBackAtLoad) {
    openQueue().addBatchItemAction(A::Download, "a", "/", 1, "h.example", 21, "ann", "s3cret!", "ftp", "", false, false);
    EXPECT_EQ(table("password"), "\n");
    closeQueue();
    EXPECT_EQ(Keychained::passwordForServer("h.example", "ann"), "s3cret!");
    // A row an older version left with its password: the password moves to the keychain.
    sqlite("INSERT INTO batchlist (action, filename, server, user, password) VALUES ('2', 'b', 'old.example', 'bob', 'pw2')");
    auto& q = openQueue();
    auto items = q.batchItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->password, "s3cret!");
    EXPECT_EQ(items[1]->password, "pw2");
    EXPECT_EQ(table("password"), "\n\n");
    closeQueue();
    EXPECT_EQ(Keychained::passwordForServer("old.example", "bob"), "pw2");
}

// An engine records, from its own thread, that an upload moved the server's file to the backup
// name: the job keeps it after a restart, and no other job has it.
TEST_F(BatchListViewJobsTest, AnUploadsBackupOnTheServerIsRememberedAtTheNextStart) {
    auto& q = openQueue();
    const int up = q.addBatchItemAction(A::SFTPUpload, "f", "/d", 5, "h", 22, "u", "p", "sftp", "/Files/f", false, false);
    const int other = q.addBatchItemAction(A::Upload, "g", "/d", 5, "h", 21, "u", "p", "ftp", "/Files/g", false, false);
    EXPECT_FALSE(q.batchItemMadeBackup(up));
    std::async(std::launch::async, [&] { q.batchItemMakesBackup(up); }).wait();
    EXPECT_TRUE(q.batchItemMadeBackup(up));
    closeQueue();
    auto& again = openQueue();
    EXPECT_TRUE(again.batchItemMadeBackup(up));
    EXPECT_FALSE(again.batchItemMadeBackup(other));
    EXPECT_FALSE(again.batchItemMadeBackup(9999));
}

TEST_F(BatchListViewJobsTest, LoadsAnOldLayoutQueueInItsOrder) {
    fs::create_directories(platform::Sandbox::documents());
    commandOutput("sqlite3 '" + database() +
                  "' \"CREATE TABLE 'batchlist' ('pk' integer primary key, 'action' VARCHAR(10) DEFAULT '', "
                  "'filename' VARCHAR(120) DEFAULT '', 'path' VARCHAR(250) DEFAULT '', 'server' VARCHAR(120) DEFAULT "
                  "'', 'user' VARCHAR(80) DEFAULT '', 'password' VARCHAR(80) DEFAULT '', 'start' integer DEFAULT '0', "
                  "'size' integer DEFAULT '0', 'localpath' VARCHAR(500) DEFAULT '', 'cleanfile' integer DEFAULT '0');"
                  " INSERT INTO batchlist (action, filename, path, server, user, start, size, cleanfile) VALUES "
                  "(2, 'one', 'pub', 'h', 'u', 300000, 5000000000, 256), (3, 'two', 'pub', 'h', 'u', 0, 0, 1);\"");
    test::LogCapture log;
    auto& q = openQueue();
    auto items = q.batchItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->filename, "one");
    EXPECT_EQ(items[0]->start, 300000);
    EXPECT_EQ(items[0]->filesize, 5000000000);
    EXPECT_FALSE(items[0]->cleanFileWhenDone);  // the low byte of 256
    EXPECT_TRUE(items[1]->cleanFileWhenDone);
    EXPECT_EQ(items[0]->port, 21);
    EXPECT_EQ(items[0]->protocol, "ftp");
    EXPECT_TRUE(log.contains("Read 2 batch items"));
    EXPECT_EQ(table("roworder"), "9999\n9999\n");
}

// SQLite opens any file; what is not a database shows only at the first statement, and is told
// then, once, with SQLite's own words, as a folder in its place is. After a damaged file, or a
// file whose queue table cannot be read, the queue keeps its jobs in memory and leaves the file
// as it was; a locked database is not damaged.
TEST_F(BatchListViewJobsTest, ABookmarksFileThatIsNoDatabaseIsToldAtLoadWithSQLitesReason) {
    struct Case {
        const char* name;
        int kind;  // 0 random bytes, 1 a folder, 2 a database another process holds locked, 3 a damaged table
        const char* message;
        bool queues;
    };
    for (const Case& c : {Case{"random bytes", 0, "Failed to open database with message 'file is not a database'.", true},
                          Case{"a folder", 1, "Failed to open database with message 'unable to open database file'.", false},
                          Case{"locked", 2, "Failed to open database with message 'database is locked'.", false},
                          Case{"a damaged queue table", 3,
                               "Failed to open database with message 'database disk image is malformed'.", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(database());
        sqlite3* holder = nullptr;
        std::string noise(4096, '\0');
        if (c.kind == 1) {
            fs::create_directories(database());
        } else if (c.kind == 0) {
            fs::create_directories(platform::Sandbox::documents());
            for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
            test::writeFile(database(), noise);
        } else if (c.kind == 3) {
            // A queue with jobs whose table's first page is then overwritten: the file still opens.
            auto& before = openQueue();
            for (const char* name : {"one", "two", "three"})
                ASSERT_GT(before.addBatchItemAction(A::Download, name, "/", 1, "h", 21, "u", "p", "ftp", "", false, false), 0);
            closeQueue();
            const int64_t root = std::stoll(commandOutput("sqlite3 '" + database() +
                                                          "' \"SELECT rootpage FROM sqlite_master WHERE name='batchlist'\""));
            const int64_t pageSize = std::stoll(commandOutput("sqlite3 '" + database() + "' 'PRAGMA page_size'"));
            for (const char* leftover : {"-wal", "-shm"}) fs::remove(database() + leftover);
            std::string bytes = test::readFile(database());
            ASSERT_GE(static_cast<int64_t>(bytes.size()), root * pageSize);
            for (int64_t i = 0; i < pageSize; ++i)
                bytes[static_cast<std::size_t>((root - 1) * pageSize + i)] = static_cast<char>((i * 31 + 7) % 253);
            test::writeFile(database(), bytes);
            noise = bytes;
        } else {
            fs::create_directories(platform::Sandbox::documents());
            sqlite("CREATE TABLE t (x)");
            ASSERT_EQ(sqlite3_open(database().c_str(), &holder), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        test::LogCapture log;
        auto& q = openQueue();
        test::pumpMain();
        auto alerts = platform::UIAlertView::shownAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "Transfers");
        EXPECT_EQ(alerts[0]->message(), c.message);
        EXPECT_TRUE(log.contains(c.message));
        platform::UIAlertView::dismissAllForTesting();
        const int key = q.addBatchItemAction(A::Download, "a", "/", 1, "h", 21, "u", "p", "ftp", "", false, false);
        EXPECT_EQ(key > 0, c.queues);
        EXPECT_EQ(q.batchItems().size(), c.queues ? 1u : 0u);
        platform::UIAlertView::dismissAllForTesting();
        if (c.kind == 0 || c.kind == 3) EXPECT_TRUE(test::readFile(database()) == noise);
        if (c.kind == 3) EXPECT_TRUE(log.contains("Read 0 batch items"));
        closeQueue();
        if (holder) sqlite3_close(holder);
    }
}

TEST_F(BatchListViewJobsTest, AFailedInsertQueuesNothing) {
    auto& q = openQueue();
    const int first = q.addBatchItemAction(A::Download, "a", "/", 1, "h", 21, "u", "p", "ftp", "", false, false);
    ASSERT_GT(first, 0);
    sqlite("DROP TABLE batchlist");
    EXPECT_EQ(q.addBatchItemAction(A::Download, "b", "/", 1, "h", 21, "u", "p", "ftp", "", false, false), -1);
    EXPECT_EQ(q.batchItems().size(), 1u);
    EXPECT_EQ(q.actionForBatchItemPK(first), TransferAction::Download);
}

// A folder's files are queued together: duplicates give the queued job, the rest are stored at
// once, and a failed commit leaves neither table nor list holding any of them.
TEST_F(BatchListViewJobsTest, SeveralJobsOfOneLoginAreQueuedTogether) {
    auto& q = openQueue();
    const int first = q.addBatchItemAction(A::Download, "a", "/pub", 0, "h", 21, "u", "p", "ftp", "", false, false);
    ASSERT_GT(first, 0);
    const std::vector<QueuedJob> jobs = {{A::Download, "a", "/pub", 0, "Files/d"},
                                         {A::Download, "b", "/pub", 0, "Files/d"},
                                         {A::Download, "c", "/pub/x", 0, "Files/d/x"}};
    const auto keys = q.addBatchItemActions(jobs, "h", 21, "u", "p", "ftp");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], first);
    EXPECT_GT(keys[1], first);
    EXPECT_GT(keys[2], keys[1]);
    EXPECT_EQ(table("filename, path, localpath"), "a|/pub|\nb|/pub|Files/d\nc|/pub/x|Files/d/x\n");
    EXPECT_EQ(q.batchItems().size(), 3u);

    sqlite("DROP TABLE batchlist");
    const auto failed = q.addBatchItemActions({{A::Download, "e", "/pub", 0, ""}}, "h", 21, "u", "p", "ftp");
    EXPECT_EQ(failed, std::vector<int>{-1});
    EXPECT_EQ(q.batchItems().size(), 3u);
}

// Engines add from their own threads: every duplicate check, insert and append is one step.
TEST_F(BatchListViewJobsTest, AddsFromSeveralThreadsMakeOneJobEach) {
    auto& q = openQueue();
    std::vector<std::thread> threads;
    std::vector<std::vector<int>> keys(6);
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i)
                keys[t].push_back(q.addBatchItemAction(A::Download, "f" + std::to_string(i), "/", 1, "h", 21, "u", "p",
                                                       "ftp", "", false, false));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(table("count(*)"), "40\n");
    EXPECT_EQ(q.batchItems().size(), 40u);
    for (int t = 1; t < 6; ++t) EXPECT_EQ(keys[t], keys[0]);
    // The reloads the adds asked for run on the main loop.
    test::pumpMain();
}

}  // namespace
}  // namespace tw
