/*
 * Runs every writer in a table against every kept name, then checks what landed in Documents. A
 * row prepares its source, drives a screen step, an archive extraction or a queued job against
 * local peer servers, and the loop compares the result with the outcome the row declares. The rows
 * share one Documents folder, one queue and the global current folder, so each pass cleans up
 * after itself before the next begins. A second test feeds the queue jobs whose stored folder lies
 * inside Inbox and follows where their bytes arrive.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "_SharedCode/Globals.h"
#include "_SharedCode/SettingsKeys.h"
#include "editors/WebScreenSupport.h"
#include "localfiles/LocalFolderViewController.h"
#include "localfiles/SavedFileOperations.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "remote/QueueFixture.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using A = TransferAction;
using Entry = LocalFolderViewController::EntryRef;
using Target = LocalFolderViewController::MoveTarget;
using test::readFile;
using test::requirePeerPort;
using test::requirePeerSetting;

// Marks content that came from a writer. A kept file that reads back as this text has been
// overwritten, and a file beside it that does not was never written properly.
constexpr const char* kBytes = "a person's bytes";
// Has the form frontAlert() builds: title, " / ", message. A change to either alert text or to
// that separator must be made here too.
constexpr const char* kInUse = "File Name Error / A file with that name already exists in the folder.";

// The names the application keeps for itself directly in Documents (the Documents view hides
// them; the age clean-up empties Downloads; every import empties Inbox), and the free name beside
// each.
struct Kept {
    const char* name;
    // The number goes before the extension, which starts at the last dot: "bookmarks.sql-wal"
    // becomes "bookmarks-2.sql-wal", while "Files", having no dot, becomes "Files-2". These are
    // the first free names, so they hold only while no earlier pass has left one behind.
    const char* beside;
};
const Kept kKeptNames[] = {
    {"Downloads", "Downloads-2"},
    {"Files", "Files-2"},
    {"Templates", "Templates-2"},
    {"iTunes", "iTunes-2"},
    {"WebServer", "WebServer-2"},
    {"Inbox", "Inbox-2"},
    {"bookmarks.sql", "bookmarks-2.sql"},
    {"bookmarks.sql-wal", "bookmarks-2.sql-wal"},
    {"bookmarks.sql-shm", "bookmarks-2.sql-shm"},
    {"bookmarks.sql-journal", "bookmarks-2.sql-journal"},
};

// Every path that puts a person's entry into Documents, with each kept name: the screen's own
// steps refuse it with the name alert, the others take the free name beside it; the
// application's own items stay as they were.
class KeptNamesWritersPeer : public test::QueueFixture {
protected:
    void SetUp() override {
        QueueFixture::SetUp();
        InitGlobals();
        platform::UIAlertView::dismissAllForTesting();
        platform::UserDefaults::standard().setInteger(0, kDefaultDownloadFolderKey);
        user = requirePeerSetting("PEER_USER");
        pass = requirePeerSetting("PEER_PASSWORD");
        nginxFolder = fs::path(requirePeerSetting("NGINX_ROOT")) / "kept-names-writers";
        fs::create_directories(nginxFolder);
        // The web server may run as another user, so the folder is opened to everyone; the files
        // put in it get read permission one by one.
        fs::permissions(nginxFolder, fs::perms::all);
        window = std::make_shared<platform::UIWindow>();
        openQueue(quickTiming());
    }
    void TearDown() override {
        // The stack goes before the window that shows it. The folder removal below takes an error
        // code, so a failure there does not throw and the base class still gets its TearDown.
        stack.reset();
        window.reset();
        currentLocalFolder.reset();
        platform::UIAlertView::dismissAllForTesting();
        std::error_code ec;
        fs::remove_all(nginxFolder, ec);
        QueueFixture::TearDown();
    }

    static fs::path documents() { return platform::Sandbox::documents(); }
    static fs::path files() { return platform::Sandbox::savedFiles(); }

    // Puts a fresh screen for the folder on the window, replacing the one before. "./iTunes"
    // stands for Documents itself. The stack keeps the screen alive, so a caller may use the
    // returned pointer for a single call and still find its alert afterwards.
    std::shared_ptr<LocalFolderViewController> show(const std::string& folder) {
        auto screen = std::make_shared<LocalFolderViewController>(folder);
        if (folder == "./iTunes") screen->setSharedWithiTunes(true);
        stack = std::make_shared<platform::UINavigationController>(screen);
        window->setRootViewController(stack);
        window->makeKeyAndVisible();
        test::pumpMain();
        return screen;
    }
    static std::string frontAlert() {
        // Lets work waiting on the main loop run first, so an alert raised from there is counted.
        // With no alert the result is an empty string, which fails the comparison with kInUse
        // instead of reading the front of an empty list.
        test::pumpMain();
        const auto alerts = platform::UIAlertView::shownAlerts();
        return alerts.empty() ? "" : alerts.front()->title() + " / " + alerts.front()->message();
    }
    // Queues one download and waits until the queue is empty. If the wait runs out, the failure
    // message lists the jobs still queued with their errors, and the test goes on to its other
    // checks.
    void runJob(A action, const std::string& name, const std::string& folder, const std::string& local) {
        // Anything but the two SFTP actions is sent to the FTP server, so a web download must not
        // be started through here.
        const bool sftp = action == A::SFTPDownload || action == A::SFTPFolderDownload;
        queue->addBatchItemAction(action, name, folder, 0, "127.0.0.1",
                                  requirePeerPort(sftp ? "SSHD_PORT" : "VSFTPD_PLAIN_PORT"), user, pass,
                                  sftp ? "sftp" : "ftp", local, false, true);
        EXPECT_TRUE(test::waitUntil([&] { return queue->batchItems().empty(); }, 60)) << jobErrors();
    }
    std::string jobErrors() const {
        std::string out;
        for (const auto& job : queue->batchItems()) out += job->filename + ": " + job->errorMsg + "\n";
        return out;
    }
    // A ZIP or TAR in Documents holding notes.txt.
    static void makeArchive(const fs::path& archive, const std::string& tool) {
        test::ScratchDir work("kept-archive");
        test::writeFile(work.path() / "notes.txt", kBytes);
        // The tool runs inside the scratch folder, so the archive holds plain "notes.txt" without
        // a leading path. That is why the folder rows look for it directly under the extracted
        // folder.
        test::commandOutput("cd '" + work.path().string() + "' && " + tool + " '" + archive.string() + "' notes.txt");
    }
    // What the application keeps in Documents, to see that no writer changed it.
    static std::string ownItems() {
        // Lists the names one level down in Files and WebServer, sorted because find promises no
        // order, then the first letter of each item's mode: "d" for a folder, "-" for a file. A
        // folder put in place of bookmarks.sql would therefore show, but changed file contents
        // would not.
        return test::commandOutput("cd '" + documents().string() +
                                   "' && find Files WebServer -maxdepth 1 | sort; ls -ld Files WebServer bookmarks.sql "
                                   "| cut -c1");
    }

    std::string user, pass;
    fs::path nginxFolder;
    test::PeerFolder server;
    std::shared_ptr<platform::UIWindow> window;
    // Holds the screen a row is working with. It is dropped before that row's folders are deleted.
    std::shared_ptr<platform::UINavigationController> stack;
};

TEST_F(KeptNamesWritersPeer, NoEntryTakesANameTheApplicationKeepsInDocuments) {
    enum class Outcome { refused, fileBeside, folderBeside };
    struct Row {
        const char* writer;
        Outcome outcome;
        // Does one writer's whole job for the given name, including putting the source in place.
        // The loop checks the outcome afterwards, so a row itself checks only what is particular
        // to it.
        std::function<void(const Kept&)> write;
    };
    const std::vector<Row> rows = {
        {"Rename", Outcome::refused, [&](const Kept& k) {
             test::writeFile(documents() / "mine.txt", kBytes);
             show("./iTunes")->doRenameFile(Entry{"mine.txt", false}, k.name);
             // A refused rename must also leave the source under its old name.
             EXPECT_EQ(readFile(documents() / "mine.txt"), kBytes);
         }},
        {"Copy", Outcome::refused, [&](const Kept& k) {
             test::writeFile(documents() / "mine.txt", kBytes);
             show("./iTunes")->doCopyFile(Entry{"mine.txt", false}, k.name);
         }},
        {"Create File", Outcome::refused, [&](const Kept& k) { show("./iTunes")->doCreateFile(k.name); }},
        {"Move one entry", Outcome::refused, [&](const Kept& k) {
             test::writeFile(files() / "mine" / k.name / "notes.txt", kBytes);
             auto screen = show("Files/mine");
             // The entry moved is a folder for every name, even those that look like files such as
             // "bookmarks.sql", so the refusal has to go by name and not by kind.
             screen->doMoveFile({Entry{k.name, true}}, Target{Target::iTunes, ""}, false);
             EXPECT_EQ(readFile(files() / "mine" / k.name / "notes.txt"), kBytes);
         }},
        {"Move the selected ones", Outcome::refused, [&](const Kept& k) {
             test::writeFile(files() / "mine" / k.name / "notes.txt", kBytes);
             test::writeFile(files() / "mine" / "other.txt", kBytes);
             auto screen = show("Files/mine");
             screen->doMoveFile({Entry{k.name, true}, Entry{"other.txt", false}}, Target{Target::iTunes, ""}, true);
             EXPECT_EQ(readFile(files() / "mine" / k.name / "notes.txt"), kBytes);
             // One refused entry does not hold back the rest of the selection: other.txt still
             // arrives in Documents while the alert is shown for the kept name.
             EXPECT_EQ(readFile(documents() / "other.txt"), kBytes);
         }},
        {"UnZip", Outcome::folderBeside, [&](const Kept& k) {
             // The extracted folder is named after the archive without its last extension, so
             // "Downloads.zip" asks for "Downloads" and has to end up as "Downloads-2/notes.txt".
             const fs::path archive = documents() / (std::string(k.name) + ".zip");
             makeArchive(archive, "zip -q");
             EXPECT_TRUE(extractSavedArchive(archive, false, "", documents()).ok);
         }},
        {"UnTar", Outcome::folderBeside, [&](const Kept& k) {
             const fs::path archive = documents() / (std::string(k.name) + ".tar");
             makeArchive(archive, "tar -cf");
             EXPECT_TRUE(extractSavedArchive(archive, true, "", documents()).ok);
         }},
        {"FTP queue download", Outcome::fileBeside, [&](const Kept& k) {
             server.put(k.name, kBytes);
             runJob(A::Download, k.name, server.path.string(), "");
         }},
        {"SFTP queue download", Outcome::fileBeside, [&](const Kept& k) {
             server.put(k.name, kBytes);
             runJob(A::SFTPDownload, k.name, server.path.string(), "");
         }},
        // An FTP folder job names the folder itself, an SFTP one the folder it is in.
        {"FTP folder download", Outcome::folderBeside, [&](const Kept& k) {
             fs::create_directories(server.path / k.name);
             server.put(std::string(k.name) + "/notes.txt", kBytes);
             // The capital X adds search permission to folders without making notes.txt
             // executable, so the login used by the job can enter the folder and read the file.
             test::commandOutput("chmod -R a+rX '" + server.path.string() + "'");
             runJob(A::FolderDownload, k.name, (server.path / k.name).string(), "");
         }},
        {"SFTP folder download", Outcome::folderBeside, [&](const Kept& k) {
             fs::create_directories(server.path / k.name);
             server.put(std::string(k.name) + "/notes.txt", kBytes);
             test::commandOutput("chmod -R a+rX '" + server.path.string() + "'");
             runJob(A::SFTPFolderDownload, k.name, server.path.string(), "");
         }},
        {"web download", Outcome::fileBeside, [&](const Kept& k) {
             test::writeFile(nginxFolder / k.name, kBytes);
             fs::permissions(nginxFolder / k.name, fs::perms::owner_read | fs::perms::owner_write |
                                                       fs::perms::group_read | fs::perms::others_read);
             // The local name comes from the last part of the address, so the kept name is asked
             // for by the URL alone.
             EXPECT_TRUE(queueWebDownload("http://127.0.0.1:" + std::to_string(requirePeerPort("NGINX_PORT")) +
                                              "/kept-names-writers/" + k.name,
                                          80));
             EXPECT_TRUE(test::waitUntil([&] { return queue->batchItems().empty(); }, 60)) << jobErrors();
         }},
    };
    // Taken once before any row runs. Every later pass is compared with this same state, so damage
    // cannot build up unnoticed from row to row.
    const std::string own = ownItems();
    for (const auto& row : rows) {
        for (const Kept& k : kKeptNames) {
            SCOPED_TRACE(std::string(row.writer) + " " + k.name);
            platform::UIAlertView::dismissAllForTesting();
            // The Documents view was the Saved Files screen shown last (an earlier row's screen set it).
            currentLocalFolder = "./iTunes";
            const fs::path kept = documents() / k.name, beside = documents() / k.beside;
            std::error_code ec;
            // Some kept names already exist and others do not. This decides what a refusal must
            // leave unchanged and whether the clean-up may delete the name. symlink_status counts
            // a link as present even if its target is gone.
            const bool keptWasThere = fs::exists(fs::symlink_status(kept, ec));
            row.write(k);
            switch (row.outcome) {
                case Outcome::refused:
                    EXPECT_EQ(frontAlert(), kInUse);
                    EXPECT_EQ(fs::exists(fs::symlink_status(kept, ec)), keptWasThere);
                    break;
                case Outcome::fileBeside:
                    EXPECT_EQ(readFile(beside), kBytes) << test::commandOutput("ls -a '" + documents().string() + "'");
                    break;
                case Outcome::folderBeside:
                    EXPECT_EQ(readFile(beside / "notes.txt"), kBytes)
                        << test::commandOutput("ls -a '" + documents().string() + "'");
                    break;
            }
            // Holds for all outcomes: where the kept name is an existing folder, a writer that
            // merged into it would leave notes.txt there. The next check covers kept names that
            // are files.
            EXPECT_FALSE(fs::exists(kept / "notes.txt", ec));
            if (fs::is_regular_file(kept, ec)) {
                EXPECT_NE(readFile(kept), kBytes);
            }
            stack.reset();
            test::pumpMain();
            // The same name comes round again with the next writer. A "Files-2" left by UnZip
            // would already be taken when UnTar runs, and its result would no longer be at the
            // expected place. Paths this row never made are simply skipped by remove_all.
            for (const fs::path& gone : {beside, documents() / "mine.txt", documents() / "other.txt",
                                         documents() / (std::string(k.name) + ".zip"),
                                         documents() / (std::string(k.name) + ".tar"), files() / "mine", files() / k.name,
                                         server.path / k.name})
                fs::remove_all(gone, ec);
            // Only a name that was absent before the row is deleted, so the application's own
            // items survive the clean-up.
            if (!keptWasThere) fs::remove_all(kept, ec);
            EXPECT_EQ(ownItems(), own);
        }
    }
}

// Jobs an earlier build stored with a local folder inside the import's Inbox (queued while it was
// the folder shown last) write beside it; the handed file waiting there stays as it was.
TEST_F(KeptNamesWritersPeer, AJobStoredWithAFolderInsideTheInboxWritesBesideIt) {
    const fs::path inbox = documents() / "Inbox";
    test::writeFile(inbox / "handed.txt", "handed");
    server.put("x.txt", kBytes);
    test::writeFile(nginxFolder / "x.txt", kBytes);
    fs::permissions(nginxFolder / "x.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                               fs::perms::others_read);
    // Gives the SFTP row a known folder to fall back on, which is why it expects "Files/x.txt".
    currentLocalFolder = "Files";
    const struct {
        const char* writer;
        A action;
        // For FTP and SFTP this is a folder and the file name is added to it; for the web download
        // it is the whole path with the file name. Only the Inbox part is replaced, so
        // "./iTunes/Inbox/deeper" leads to "Inbox-2/deeper/x.txt".
        const char* local;
        const char* lands;  // relative to Documents
    } rows[] = {
        {"FTP download", A::Download, "./iTunes/Inbox", "Inbox-2/x.txt"},
        {"FTP download below", A::Download, "./iTunes/Inbox/deeper", "Inbox-2/deeper/x.txt"},
        // An SFTP job keeps only a Saved Files folder it names; else the folder shown last.
        {"SFTP download", A::SFTPDownload, "./iTunes/Inbox", "Files/x.txt"},
        {"web download", A::WebDownload, "/Inbox/x.txt", "Inbox-2/x.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.writer);
        if (row.action == A::WebDownload) {
            const int port = requirePeerPort("NGINX_PORT");
            // A web job carries its full address where the others carry a host, and has no remote
            // folder or login, so it is queued here directly.
            queue->addBatchItemAction(A::WebDownload, "x.txt", "", 0,
                                      "http://127.0.0.1:" + std::to_string(port) + "/kept-names-writers/x.txt", port,
                                      "", "", "www", row.local, false, true);
            EXPECT_TRUE(test::waitUntil([&] { return queue->batchItems().empty(); }, 60)) << jobErrors();
        } else {
            runJob(row.action, "x.txt", server.path.string(), row.local);
        }
        EXPECT_EQ(readFile(documents() / row.lands), kBytes);
        // The -A option lists hidden names too, so a partial or temporary file left in Inbox would
        // also fail this.
        EXPECT_EQ(test::commandOutput("ls -A '" + inbox.string() + "'"), "handed.txt\n");
        std::error_code ec;
        // Three of the rows expect "Inbox-2", so it has to be free again before the next one
        // starts.
        fs::remove_all(documents() / "Inbox-2", ec);
        fs::remove(files() / "x.txt", ec);
    }
}

}  // namespace
}  // namespace tw
