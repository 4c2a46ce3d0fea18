/*
 * Drives the transfer queue as a person would, through a window, a navigation stack and the
 * platform Driver, and checks the rows, bar buttons, badges and alerts it shows. Many tests also
 * look past the screen, at the batchlist table, at the files on disk or at the calls recorded by
 * the fake services. A test opens the screen with showQueue(), queues jobs, changes them by
 * primary key or by tapping, then reads the result back through the fixture's small helpers. What
 * a queue must load at start is written to its database before it is opened. A benchmark near the
 * end times adding and drawing, and runs only when an environment variable asks for it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/ui/Driver.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "_SharedCode/MyRevealViewController.h"
#include "protocols/RemoteBrowserView.h"
#include "remote/QueueFixture.h"
#include "support/LoopbackFTPServer.h"
#include "support/UiTest.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using A = TransferAction;
using platform::NSIndexPath;

// The queue as the Transfers tab shows it: at the root of a navigation stack in a window.
class BatchScreenTest : public test::QueueFixture {
protected:
    // The application state is cleared here as well as in TearDown, so alerts or windows left by
    // an earlier test cannot show up in this one.
    void SetUp() override {
        QueueFixture::SetUp();
        platform::UIApplication::resetForTesting();
    }
    // The window goes before the navigation controller, and both before the base fixture's own
    // teardown, because the navigation controller was built around the queue.
    void TearDown() override {
        window.reset();
        nav.reset();
        platform::UIApplication::resetForTesting();
        QueueFixture::TearDown();
    }
    // Opens the queue and builds a new navigation controller, window and driver around it. It has
    // to come before add() and the row and button helpers, and a test that reopens the queue calls
    // it again to get a screen for the new one.
    void showQueue() {
        BatchTiming timing = idleTiming();
        timing.restart = 1e6;  // nothing retries behind the test's back
        openQueue(timing);
        nav = std::make_shared<platform::UINavigationController>(queue);
        window = std::make_shared<platform::UIWindow>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        driver = std::make_unique<platform::Driver>(window.get());
        driver->settle();
    }
    // Queues a job for h.example without starting it (the last argument is false) and returns its
    // primary key, which the done, error and progress calls take. The main queue is pumped before
    // returning, so that work posted by the add has run when the test looks at the screen.
    int add(const std::string& name, A action = A::Download, int64_t size = 1000, const std::string& local = "",
            bool clean = false) {
        const int key = queue->addBatchItemAction(action, name, "/pub", size, "h.example", 21, "u", "p", "ftp", local,
                                                  clean, false);
        test::pumpMain();
        return key;
    }
    // Puts an error on each queued job while leaving it in the queue, so the job count stays the
    // same.
    void failAll() {
        for (const auto& job : queue->batchItems()) queue->errorBatchItemPK(job->primaryKey, "530 Login incorrect.");
    }
    // A tab item without a badge gives "(none)", which keeps it apart from a badge set to an empty
    // string.
    std::string tabBadge() const { return nav->tabBarItem().badgeValue().value_or("(none)"); }
    // Goes through the recorded service calls and keeps the last one that starts with
    // "badgeSkylark ", whose 13 characters are cut off. The rest is put in quotes, so a badge set
    // to empty text reads as two quotes and differs from "(none)", which means no such call was
    // made.
    std::string lastBadgeText() const {
        std::string last = "(none)";
        for (const auto& call : services.calls())
            if (call.rfind("badgeSkylark ", 0) == 0) last = "\"" + call.substr(13) + "\"";
        return last;
    }
    std::string left() const { return queue->navigationItem().leftBarButtonItem()->label(); }
    std::string right() const { return queue->navigationItem().rightBarButtonItem()->label(); }
    // Counts from 0, unlike the driver's row names: row(0) is the row the driver calls "row 1".
    std::string row(int i) {
        auto* cell = queue->tableView()->cellForRowAtIndexPath({0, i});
        return cell ? cell->rowText() : "(no row)";
    }

    std::shared_ptr<platform::UINavigationController> nav;
    std::shared_ptr<platform::UIWindow> window;
    // Holds a bare pointer to the window, so showQueue() makes a new driver each time it makes a
    // new window.
    std::unique_ptr<platform::Driver> driver;
};

// The badge counts the jobs, failed ones included. It turns to "!" only in the case where the
// queue is paused and each job has failed; one job without an error brings the number back.
TEST_F(BatchScreenTest, BadgeFollowsTheJobsAndThePause) {
    showQueue();
    // The tab takes the bare number, while the text sent through the services has a space on each
    // side, so three jobs give "3" and " 3 ".
    struct Case {
        const char* what;
        int jobs;
        bool fail;
        bool pause;
        bool oneEligible;
        const char* tab;
        const char* text;
    };
    const Case cases[] = {
        {"empty", 0, false, false, false, "(none)", "\"\""},
        {"three queued", 3, false, false, false, "3", "\" 3 \""},
        {"three failed, running", 3, true, false, false, "3", "\" 3 \""},
        {"three failed, paused", 3, true, true, false, "!", "\" ! \""},
        {"paused, one still eligible", 3, true, true, true, "3", "\" 3 \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one queue, so each begins by finishing the jobs of the one before and
        // resuming; otherwise the counts would add up and a pause would carry over.
        for (const auto& job : queue->batchItems()) queue->doneBatchItemPK(job->primaryKey);
        queue->clickedResume();
        int last = -1;
        for (int i = 0; i < c.jobs; ++i) last = add("f" + std::to_string(i) + ".bin");
        if (c.fail) failAll();
        if (c.pause) {
            queue->clickedPause();
            if (c.oneEligible) {
                // A job added while paused has no error yet.
                queue->doneBatchItemPK(last);
                // Of the three failed jobs one has just been marked done, so this one brings the
                // count back to 3: two with errors and one without.
                add("late.bin");
                queue->badge();
            }
        }
        EXPECT_EQ(tabBadge(), c.tab);
        EXPECT_EQ(lastBadgeText(), c.text);
    }
}

TEST_F(BatchScreenTest, RowsShowNameSizeIconAndTheServerWhenNameless) {
    // A web job whose address names no file: the row shows the address.
    sqlite("CREATE TABLE IF NOT EXISTS batchlist ('pk' integer primary key, 'action' VARCHAR(10) DEFAULT '', "
           "'filename' VARCHAR(120) DEFAULT '', 'path' VARCHAR(250) DEFAULT '', 'server' VARCHAR(120) DEFAULT '', "
           "'user' VARCHAR(80) DEFAULT '', 'password' VARCHAR(80) DEFAULT '', 'start' integer DEFAULT '0', 'size' "
           "integer DEFAULT '0', 'localpath' VARCHAR(500) DEFAULT '', 'cleanfile' integer DEFAULT '0', 'roworder' "
           "integer DEFAULT '9999', 'port' integer DEFAULT '21', 'protocol' VARCHAR(8) DEFAULT 'ftp');"
           "INSERT INTO batchlist (action, filename, server, size, localpath, protocol) VALUES "
           "('20', '', 'http://example.org/get?id=7', 0, '/Files/x', 'www');");
    // The queue is opened after the insert, so it loads the web job from the table as row 0 and
    // the four jobs added below follow as rows 1 to 4.
    showQueue();
    add("song.mp3", A::Download, 3 * 1048576);
    add("up.txt", A::Upload, 2048, "/Files/up.txt");
    add("sub", A::FolderDownload, 0);
    add("new", A::MakeFolder, 0);
    // The stored size is 0, and the row then leaves the size out instead of showing zero bytes.
    EXPECT_EQ(row(0), "http://example.org/get?id=7");
    // Sizes are in units of 1024: 3 * 1048576 bytes read 3.0 MB, and the 2048 bytes of the next
    // row 2.0 KB.
    EXPECT_EQ(row(1), "song.mp3 | 3.0 MB");
    EXPECT_EQ(row(2), "up.txt | 2.0 KB");
    // The icon is the picture of the job's kind.
    auto iconIs = [&](int i, const std::string& name) {
        // The icon is looked up in the cell by its tag. The cast gives null when nothing is found
        // or the view is no image view, and the check below turns that into a plain false.
        auto* view = dynamic_cast<platform::UIImageView*>(queue->tableView()->cellForRowAtIndexPath({0, i})->viewWithTag(-4));
        auto expected = platform::UIImage::imageNamed(name);
        if (!view || !view->image() || !expected) return false;
        // Compares the pixels one by one, so the check depends on what is drawn and not on which
        // image object the cell holds.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                if (view->image()->pixelAt(x, y) != expected->pixelAt(x, y)) return false;
        return true;
    };
    EXPECT_TRUE(iconIs(1, "down-arrow24.png"));
    EXPECT_TRUE(iconIs(2, "up-arrow24.png"));
    EXPECT_TRUE(iconIs(3, "dirs-process.png"));
    EXPECT_TRUE(iconIs(4, "dir-mkdir.png"));
    // Shows that the comparison can tell two pictures apart; an iconIs that accepted everything
    // would pass the four checks above.
    EXPECT_FALSE(iconIs(1, "up-arrow24.png"));
    EXPECT_EQ(queue->tableView()->cellForRowAtIndexPath({0, 1})->accessoryType(),
              platform::UITableViewCellAccessoryType::None);
    // Rows cannot be selected; a failed job shows its error in the row.
    EXPECT_FALSE(driver->tap("row 2"));
    // Index 1 is song.mp3, since the web job from the table comes first. The error is added after
    // the name and size and does not replace them.
    queue->errorBatchItemPK(queue->batchItems()[1]->primaryKey, "550 No such file.");
    EXPECT_EQ(row(1), "song.mp3 | 3.0 MB | 550 No such file.");
}

// Follows both bar buttons into edit mode and out again, along with the size and the accessory
// that the rows show in each mode.
TEST_F(BatchScreenTest, EditModeSwapsTheButtonsAndHidesTheSizes) {
    showQueue();
    add("a.bin");
    add("b.bin");
    EXPECT_EQ(left(), "Pause");
    EXPECT_EQ(right(), "Edit");
    ASSERT_TRUE(driver->tap("Edit"));
    EXPECT_TRUE(queue->tableView()->isEditing());
    EXPECT_EQ(left(), "Delete All");
    EXPECT_EQ(right(), "Done");
    EXPECT_EQ(row(0), "a.bin");  // no size while editing
    EXPECT_EQ(queue->tableView()->cellForRowAtIndexPath({0, 0})->accessoryType(),
              platform::UITableViewCellAccessoryType::DetailDisclosureButton);
    // Paused before editing: leaving edit mode still shows Pause.
    queue->clickedPause();
    // A pause while editing must not take the Delete All button away.
    EXPECT_EQ(left(), "Delete All");
    ASSERT_TRUE(driver->tap("Done"));
    EXPECT_FALSE(queue->tableView()->isEditing());
    EXPECT_EQ(left(), "Pause");
    EXPECT_EQ(right(), "Edit");
    // The size is back after editing: 1000 / 1024 is 0.98, which rounds to 1.0 KB.
    EXPECT_EQ(row(0), "a.bin | 1.0 KB");
    ASSERT_TRUE(driver->tap("Pause"));
    EXPECT_EQ(left(), "Play");
    EXPECT_TRUE(queue->isPaused());
}

// Goes through the question twice, first with Cancel and then with consent, and compares the queue
// in memory, the stored table and the badge each time.
TEST_F(BatchScreenTest, DeleteAllAsksWithTheCountAndCancelKeepsEverything) {
    showQueue();
    for (int i = 0; i < 10; ++i) add("f" + std::to_string(i) + ".bin");
    ASSERT_TRUE(driver->tap("Edit"));
    ASSERT_TRUE(driver->tap("Delete All"));
    auto alert = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Confirm Delete All");
    EXPECT_EQ(alert->message(), "This will remove all 10 pending items.  Continue?");
    ASSERT_TRUE(driver->answer("Cancel"));
    EXPECT_EQ(queue->batchItems().size(), 10u);
    // Counts the stored rows too, so a delete that reached only the table would be noticed. The
    // helper's text ends with a line break.
    EXPECT_EQ(table("count(*)"), "10\n");
    EXPECT_EQ(tabBadge(), "10");

    // Edit is not tapped again: cancelling left the screen in edit mode, with Delete All still in
    // the bar.
    ASSERT_TRUE(driver->tap("Delete All"));
    ASSERT_TRUE(driver->answer("Delete All"));
    EXPECT_TRUE(queue->batchItems().empty());
    EXPECT_EQ(table("count(*)"), "0\n");
    EXPECT_EQ(tabBadge(), "(none)");
    EXPECT_EQ(queue->tableView()->numberOfRowsInSection(0), 0);
}

TEST_F(BatchScreenTest, MovingTheFirstOfThreeLastIsStoredAndSurvivesARestart) {
    showQueue();
    const int a = add("a.bin"), b = add("b.bin"), c = add("c.bin");
    EXPECT_FALSE(driver->moveRow("row 1", "row 3"));  // rows move in edit mode only
    ASSERT_TRUE(driver->tap("Edit"));
    ASSERT_TRUE(driver->moveRow("row 1", "row 3"));
    EXPECT_EQ(row(0), "b.bin");
    EXPECT_EQ(row(2), "a.bin");
    // Moving a behind c turns a, b, c into b, c, a, and the stored order is numbered again from 0,
    // so b has 0, c has 1 and a has 2.
    const std::string expected =
        std::to_string(b) + "|0\n" + std::to_string(c) + "|1\n" + std::to_string(a) + "|2\n";
    // Reads the database file with the sqlite3 tool, so the order is checked as stored and not as
    // the queue holds it in memory.
    EXPECT_EQ(test::commandOutput("sqlite3 '" + database() + "' \"SELECT pk, roworder FROM batchlist ORDER BY roworder\""),
              expected);
    // The queue is opened again without a screen. Its order can then come only from the table.
    closeQueue();
    openQueue();
    auto jobs = queue->batchItems();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0]->primaryKey, b);
    EXPECT_EQ(jobs[1]->primaryKey, c);
    EXPECT_EQ(jobs[2]->primaryKey, a);
}

TEST_F(BatchScreenTest, TheBarShowsPauseAgainWhenAnAddOrAStartUnpauses) {
    showQueue();
    // Nothing listens on the discard port: a started job fails, on loopback, and nothing retries.
    auto addJob = [&](A action, const std::string& name, bool kickstart) {
        queue->addBatchItemAction(action, name, "/pub", 1, "127.0.0.1", 9, "u", "p", "ftp", "/Files/" + name, false,
                                  kickstart);
        test::pumpMain();
    };
    // Each case gives one way to end a pause; the jobs it adds stay in the same queue for the next
    // case.
    struct Case {
        const char* what;
        std::function<void()> unpause;
    };
    const Case cases[] = {
        {"a started download", [&] { addJob(A::Download, "down.bin", true); }},
        {"a started upload", [&] { addJob(A::Upload, "up.bin", true); }},
        {"start always",
         [&] {
             // Added without a start, so that startAlwaysIfNoneInProgress() has a waiting job to
             // act on.
             addJob(A::Download, "waiting.bin", false);
             queue->startAlwaysIfNoneInProgress();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before ended unpaused, so each case has to pause again, and the check for Play
        // proves that it did.
        queue->clickedPause();
        EXPECT_EQ(left(), "Play");
        c.unpause();
        EXPECT_FALSE(queue->isPaused());
        EXPECT_EQ(left(), "Pause");
    }
}

TEST_F(BatchScreenTest, AWebDownloadsRowShowsTheSizeTheReplyNames) {
    // A server that names 5000 bytes, sends 100 and then waits: the row is seen mid-download.
    test::LoopbackFTPServer server([](test::LoopbackFTPServer& s, int fd) {
        // Reads the request up to the empty line that ends the HTTP headers, and only then
        // replies.
        while (auto line = s.nextCommand(fd))
            if (line->empty()) break;
        test::LoopbackFTPServer::say(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(100, 'w'));
        test::LoopbackFTPServer::readable(fd, 10000);  // until the queue lets go
    });
    showQueue();
    // The job is added with size 0, so the size in the row can come only from the reply's
    // Content-Length.
    queue->addBatchItemAction(A::WebDownload, "w.bin", "", 0, "http://127.0.0.1:" + std::to_string(server.controlPort) + "/w.bin",
                              80, "", "", "www", "/Files/w.bin", false, true);
    test::pumpMain();
    // 5000 / 1024 is 4.88, shown as 4.9 KB. Only the start of the row is compared, because
    // progress text may follow it. The download runs beside the test, so the row is polled.
    EXPECT_TRUE(test::waitUntil([&] { return row(0).rfind("w.bin | 4.9 KB", 0) == 0; }, 10)) << row(0);
    // Pausing makes the queue let go of the connection, which the server's handler is still
    // waiting on.
    queue->clickedPause();
}

TEST_F(BatchScreenTest, AnSFTPRefreshReachesOnlyTheBrowserShowingThatFolderOnceTheQueueIsEmpty) {
    // Stands in for the folder browser of the FTP tab: it reports a settable folder and counts the
    // refreshes that reach it.
    struct Browser : platform::UIViewController, RemoteBrowserView, SFTPWrapperDelegate {
        std::string folder;
        int refreshes = 0;
        std::string currentWorkingDirectory() override { return folder; }
        void showListing(const DirItemList&, const std::string&) override {}
        void sftpConnectionShouldRefreshDirectory(SFTPWrapper*) override { ++refreshes; }
    };
    auto browser = std::make_shared<Browser>();
    browser->folder = "/home/u/up";
    auto ftpTab = std::make_shared<MyRevealViewController>(std::make_shared<platform::UINavigationController>(browser));
    // The services get a bare pointer to a local object, so it is set back to null at the end of
    // the test, before ftpTab is destroyed.
    services.ftpTab = ftpTab.get();
    showQueue();
    SFTPWrapper connection;
    connection.lastOperationDir = "/home/u/up";
    const int key = add("queued.bin");
    queue->sftpConnectionShouldRefreshDirectory(&connection);
    EXPECT_EQ(browser->refreshes, 0);  // jobs remain
    // With the only job done, the same call as above now gets through and the count goes from 0 to
    // 1.
    queue->doneBatchItemPK(key);
    queue->sftpConnectionShouldRefreshDirectory(&connection);
    EXPECT_EQ(browser->refreshes, 1);
    // The queue is still empty, so the folder alone holds this refresh back, and the count stays
    // at 1.
    connection.lastOperationDir = "/home/u/elsewhere";
    queue->sftpConnectionShouldRefreshDirectory(&connection);
    EXPECT_EQ(browser->refreshes, 1);
    services.ftpTab = nullptr;
}

TEST_F(BatchScreenTest, DeletingAJobRemovesOnlyAnUploadsOwnTemporaryCopy) {
    showQueue();
    const fs::path tmp = currentLocalRoots().tmp;
    const fs::path files = platform::Sandbox::documents() / "Files";
    fs::create_directories(files / "s");
    test::writeFile(files / "keep.txt", "user's");
    // The link lies in the temporary folder but leads to a Saved File, so a check of the link's
    // own path alone would take it for a temporary copy.
    fs::create_symlink(files / "keep.txt", tmp / "link.txt");
    // The path in local is what the job is given, and file is the one whose fate is checked. They
    // differ where local is a Saved Files path, a folder or a link.
    struct Case {
        const char* name;
        A action;
        bool clean;
        fs::path file;
        std::string local;
        bool removed;
    };
    // A file goes only when three things hold together: the job is an upload, its clean flag is
    // set, and the file really lies in the temporary folder. The first four cases meet all three
    // with different upload actions; each later one misses at least one. For example, h.bin is
    // temporary and flagged, but it is a download.
    const Case cases[] = {
        {"a.txt", A::Upload, true, tmp / "a.txt", (tmp / "a.txt").string(), true},
        {"b.txt", A::UploadUnlessSameSize, true, tmp / "b.txt", (tmp / "b.txt").string(), true},
        {"c.txt", A::SFTPUpload, true, tmp / "c.txt", (tmp / "c.txt").string(), true},
        {"d.txt", A::SFTPUploadUnlessSameSize, true, tmp / "d.txt", (tmp / "d.txt").string(), true},
        {"e.txt", A::Upload, false, tmp / "e.txt", (tmp / "e.txt").string(), false},
        // A clean-when-done upload of a Saved File: the user's file stays.
        {"f.txt", A::Upload, true, files / "f.txt", "/Files/f.txt", false},
        // A link in the temporary folder to a Saved File: the Saved File stays.
        {"link.txt", A::Upload, true, files / "keep.txt", (tmp / "link.txt").string(), false},
        // An SFTP download unpacked when done: its Saved Files copy is the user's.
        {"g.zip", A::SFTPDownload, true, files / "s/g.zip", "/Files/s", false},
        {"h.bin", A::Download, true, tmp / "h.bin", (tmp / "h.bin").string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // keep.txt is left as written above, because its content is compared at the end.
        if (c.file.filename() != "keep.txt") test::writeFile(c.file, "bytes");
        add(c.name, c.action, 5, c.local, c.clean);
        // The new job is the last row, and the driver counts rows from 1, so the number of jobs is
        // also the name of its row.
        const int before = static_cast<int>(queue->batchItems().size());
        ASSERT_TRUE(driver->deleteRow("row " + std::to_string(before)));
        EXPECT_EQ(static_cast<int>(queue->batchItems().size()), before - 1);
        // For the link case this looks at keep.txt, the link's target, and not at the link itself.
        EXPECT_EQ(!fs::exists(c.file), c.removed);
    }
    EXPECT_EQ(test::readFile(files / "keep.txt"), "user's");
    EXPECT_EQ(table("count(*)"), "0\n");
}

// A row's partial-file column is outside input (bookmarks.sql lies in Documents, where a computer
// can put another): deleting the job, one by one or all at once, removes only the hidden name its
// download's own rule gives its target, inside Documents, in the stored form or the absolute one
// older rows hold; whatever else the column names stays.
TEST_F(BatchScreenTest, DeletingAJobRemovesOnlyThePartialFileItsOwnRuleNames) {
    const fs::path docs = platform::Sandbox::documents();
    const fs::path files = docs / "Files";
    // Beside Documents, not in it. The file placed there has exactly the name the job's rule
    // gives, so only its place can save it.
    const fs::path outside = docs.parent_path() / "outside";
    fs::create_directories(files / "in");
    fs::create_directories(outside);
    test::writeFile(files / "thesis.txt", "the person's");
    test::writeFile(outside / ".big.bin.sftp-part", "outside");
    fs::create_symlink(outside, files / "out");
    // The text in stored goes into the partfile column, and file is where that text leads. The job
    // downloads big.bin into /Files/in, so the one partial file it may remove is
    // /Files/in/.big.bin.sftp-part.
    struct Case {
        const char* what;
        std::string stored;
        fs::path file;
        bool removed;
    };
    // In "climbing out", the first .. leads from Files to Documents and the second to its parent,
    // where outside lies. "Through a link out" reaches the same file by the link made above, with
    // no .. in its path.
    const Case cases[] = {
        {"a person's file", "/Files/thesis.txt", files / "thesis.txt", false},
        {"a person's file, absolute", (files / "thesis.txt").string(), files / "thesis.txt", false},
        {"its partial file", "/Files/in/.big.bin.sftp-part", files / "in/.big.bin.sftp-part", true},
        {"its partial file, absolute", (files / "in/.big.bin.sftp-part").string(), files / "in/.big.bin.sftp-part", true},
        {"another job's partial file", "/Files/in/.other.bin.sftp-part", files / "in/.other.bin.sftp-part", false},
        {"climbing out", "/Files/../../outside/.big.bin.sftp-part", outside / ".big.bin.sftp-part", false},
        {"through a link out", "/Files/out/.big.bin.sftp-part", outside / ".big.bin.sftp-part", false},
    };
    // Adds one job per case, writes its partfile column straight into the table, then closes the
    // queue and opens it with a screen, so that the queue loads the altered rows. It opens the
    // queue itself, so any earlier one must be closed first.
    auto craft = [&](const std::vector<const Case*>& rows) {
        openQueue();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Each job gets its own remote folder, so the rows are different transfers although
            // they share a name and a target.
            const int key = queue->addBatchItemAction(A::SFTPDownload, "big.bin", "/pub/" + std::to_string(i), 0,
                                                      "h.example", 22, "u", "p", "sftp", "/Files/in", false, false);
            ASSERT_GT(key, 0);
            // The person's file and the one outside Documents exist already, and their contents
            // are checked at the end, so they must not be overwritten here.
            if (rows[i]->file.filename() != "thesis.txt" && rows[i]->file.parent_path() != outside)
                test::writeFile(rows[i]->file, "partial");
            sqlite("UPDATE batchlist SET partfile='" + rows[i]->stored + "' WHERE pk=" + std::to_string(key));
        }
        closeQueue();
        showQueue();
    };
    std::vector<const Case*> all;
    for (const auto& c : cases) all.push_back(&c);
    craft(all);
    // The rows were added in the order of the cases, so the row on top belongs to the current case
    // each time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case, so the message has to come from this delete and not from an
        // earlier one.
        test::LogCapture log;
        ASSERT_TRUE(driver->deleteRow("row 1"));
        EXPECT_EQ(!fs::exists(c.file), c.removed);
        if (!c.removed) EXPECT_TRUE(log.contains("Not this job's partial file, left alone: " + c.stored));
    }
    EXPECT_TRUE(queue->batchItems().empty());

    // Delete All goes by the same rule.
    window.reset();
    nav.reset();
    // craft() opens a queue of its own, so the old one is closed first, after the window and
    // navigation controller that showed it.
    closeQueue();
    // One file that must stay and one that must go. craft() writes the partial file again, since
    // the loop above removed it.
    craft({&cases[0], &cases[2]});
    queue->clickDeleteAll();
    auto alert = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(alert);
    // Button 1 is the one that goes through with the delete, as the empty queue below shows.
    ASSERT_TRUE(alert->pressButton(1));
    EXPECT_TRUE(queue->batchItems().empty());
    EXPECT_FALSE(fs::exists(files / "in/.big.bin.sftp-part"));

    // The contents are compared too, so a file that was emptied or replaced would not pass as left
    // alone.
    EXPECT_EQ(test::readFile(files / "thesis.txt"), "the person's");
    EXPECT_EQ(test::readFile(outside / ".big.bin.sftp-part"), "outside");
}

TEST_F(BatchScreenTest, ProgressMovesTheRowsBarWithoutRebuildingTheTable) {
    showQueue();
    const int key = add("big.bin", A::Download, 4000);
    add("next.bin");
    // The bare cell pointer is used again after the update, which works only as long as progress
    // changes the cell in place.
    auto* cell = queue->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(cell);
    queue->updateBatchItemPK(key, 0.25f, 1000);
    // The same row is still in the table, showing the bar.
    EXPECT_EQ(queue->tableView()->cellForRowAtIndexPath({0, 0}), cell);
    EXPECT_TRUE(cell->superview());
    // A progress of 0.25 reads 25%, and 4000 / 1024 is 3.9 KB.
    EXPECT_EQ(cell->rowText(), "big.bin | 3.9 KB | 25%");
    // A progress of -1 takes the bar away, and the row falls back to name and size.
    queue->updateBatchItemPK(key, -1, -1);
    EXPECT_EQ(cell->rowText(), "big.bin | 3.9 KB");
}

// A failed job's row shows its reason and no bar, however far its bytes had come: a download
// whole on the device that could not be put in its place is not complete.
TEST_F(BatchScreenTest, AFailedJobsRowShowsItsReasonAndNoBar) {
    showQueue();
    struct Case {
        const char* name;
        float progress;  // reported before the failure
        const char* error;
        const char* row;
    };
    // The last case fails with an empty text, for which the row shows "Transfer failed" so that
    // the failure can still be seen.
    const Case cases[] = {
        {"whole.bin", 1.0f, "The download could not be saved: its place would be outside Saved Files",
         "whole.bin | 3.9 KB | The download could not be saved: its place would be outside Saved Files"},
        {"half.bin", 0.5f, "530 Login incorrect.", "half.bin | 3.9 KB | 530 Login incorrect."},
        {"none.bin", 0.0f, "", "none.bin | 3.9 KB | Transfer failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int key = add(c.name, A::Download, 4000);
        // A progress of 0 in the table means that none is reported before the failure.
        if (c.progress > 0) queue->updateBatchItemPK(key, c.progress, 4000);
        queue->errorBatchItemPK(key, c.error);
        test::pumpMain();
        // Failed jobs stay in the queue, so the current case is the last row.
        EXPECT_EQ(row(static_cast<int>(queue->batchItems().size()) - 1), c.row);
    }
}

// The size line takes the title's place only while there are jobs and the queue is not paused; an
// empty or paused queue has no title view.
TEST_F(BatchScreenTest, TitleShowsTheSizeLineWhileTransfersAreShown) {
    showQueue();
    EXPECT_FALSE(queue->navigationItem().titleView());
    add("a.bin", A::Download, 2 * 1048576);
    ASSERT_EQ(queue->navigationItem().titleView(), queue->myTitleView());
    EXPECT_NE(driver->render().find("2.0 MB"), std::string::npos) << driver->render();
    queue->clickedPause();
    EXPECT_FALSE(queue->navigationItem().titleView());
    EXPECT_EQ(queue->navigationItem().title(), "Transfers");
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Uses the steady clock, so a change of the system time during a run cannot distort a figure.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Figures for bench/queue-screen.sh: adds with the Transfers screen shown beside adds with it
// never shown, and the Transfers tab drawn beside as many plain rows in the ui model.
class QueueScreenBench : public BatchScreenTest {};

TEST_F(QueueScreenBench, AddsAndDrawing) {
    const char* count = std::getenv("TW_QUEUE_SCREEN_BENCH_ROWS");
    // In a normal test run the variable is not set, and the test counts as skipped, not as passed.
    if (!count) GTEST_SKIP() << "run by bench/queue-screen.sh";
    const int n = std::atoi(count);
    // Pumps the main queue after each add and inside the timing, so the work an add leaves for the
    // screen is counted with it.
    auto addAll = [&](BatchListView& q) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            q.addBatchItemAction(A::Download, "file-" + std::to_string(i) + ".bin", "/pub/folder", 1000 + i,
                                 "ftp.example.com", 21, "user", "password", "ftp", "/Files/in", false, false);
            test::pumpMain();
        }
        return secondsSince(start);
    };
    // Never shown: the queue as launch makes it, in no window.
    openQueue(idleTiming());
    const double hidden = addAll(*queue);
    closeQueue();
    // Without this the second run would start on top of the n jobs of the first, and the two add
    // times could not be compared. The queue is closed before its database file is removed.
    std::filesystem::remove(database());
    showQueue();
    // The first drawing is done before the clock starts, so its cost does not count towards the
    // adds.
    driver->render();
    const double shown = addAll(*queue);
    auto start = std::chrono::steady_clock::now();
    const std::string drawn = driver->render();
    const double drawQueue = secondsSince(start);
    // Proves that the last row was really drawn. Drawn rows are numbered from 1 and the files from
    // 0, so with 100 rows the text is "100. file-99.bin".
    EXPECT_NE(drawn.find(std::to_string(n) + ". file-" + std::to_string(n - 1) + ".bin"), std::string::npos);

    std::vector<std::string> texts;
    for (int i = 0; i < n; ++i) texts.push_back("file-" + std::to_string(i) + ".bin | 1.0 KB");
    auto plain = std::make_shared<test::ListScreen>("Plain", texts);
    auto plainNav = std::make_shared<platform::UINavigationController>(plain);
    auto plainWindow = std::make_shared<platform::UIWindow>();
    plainWindow->setRootViewController(plainNav);
    platform::Driver plainDriver(plainWindow.get());
    // Draws once and then reloads the table, so the timed drawing has to build its rows again but
    // carries no first-time cost of the window.
    plainDriver.render();
    plain->table->reloadData();
    start = std::chrono::steady_clock::now();
    plainDriver.render();
    const double drawPlain = secondsSince(start);
    // Both drawn from scratch: the queue's table after a reload too.
    queue->tableView()->reloadData();
    start = std::chrono::steady_clock::now();
    driver->render();
    const double redrawQueue = secondsSince(start);
    std::printf("BENCH adds_shown=%.4f adds_hidden=%.4f draw_queue=%.4f redraw_queue=%.4f draw_plain=%.4f\n", shown,
                hidden, drawQueue, redrawQueue, drawPlain);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// A failed job's row leaves out the final line end of a server's reply, as the alert does; a line
// break that is a name's own still shows, and an SFTP job's row shows the text it was given.
TEST_F(BatchScreenTest, AFailedJobsRowLeavesOutTheRepliesOwnLineEnd) {
    showQueue();
    struct Case {
        A action;
        const char* protocol;
        const char* error;
        const char* message;  // the row's message line
    };
    // Only one line end is cut, and only from a server's reply: "550 dup.txt\n\r\n" loses its
    // final \r\n and keeps the \n before it. The fourth text has no reply code in front and the
    // fifth belongs to an SFTP job, although it begins with digits, so both keep their line break.
    const Case cases[] = {
        {A::Download, "ftp", "550 Failed to open file.\r\n", "550 Failed to open file."},
        {A::Upload, "ftps", "553 Could not create file.\n", "553 Could not create file."},
        {A::Download, "ftp", "550 dup.txt\n\r\n", "550 dup.txt\n"},
        {A::Download, "ftp", "The download could not be saved: dup.txt\n", "The download could not be saved: dup.txt\n"},
        {A::SFTPDownload, "sftp", "2024 plan.txt\n", "2024 plan.txt\n"},
    };
    // The jobs share the name x.txt, so each gets its own remote folder.
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const std::string remote = "/pub/" + std::to_string(++folder);
        const int key = queue->addBatchItemAction(c.action, "x.txt", remote, 2, "h.example", 21, "u", "p", c.protocol,
                                                  "/Files/x.txt", false, false);
        queue->errorBatchItemPK(key, c.error);
        test::pumpMain();
        EXPECT_EQ(row(static_cast<int>(queue->batchItems().size()) - 1), std::string("x.txt | 2 B | ") + c.message);
        // The job itself keeps the full text; the line end is left out only where the row is made.
        EXPECT_EQ(queue->batchItems().back()->errorMsg, c.error);
    }
}

}  // namespace
}  // namespace tw
