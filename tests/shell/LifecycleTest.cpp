/*
 * Puts a launched application through its life events and checks what each leaves behind. Cases
 * launch through the fixture, set settings or write files, move the simulated clock, then fire an
 * event or call the clean-up directly, and look at folders, settings, screens or the transfer
 * queue. Two kinds of removal meet here: files registered in tempFilesToCleanup, and files past a
 * day old, which go unless a job, an open editor or a recorded edit needs them. Settings, clock
 * and folders outlive a single launch, so tables with a launch per row reinstall first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "_SharedCode/FileViewerServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/MyRevealViewController.h"
#include "_SharedCode/SettingsKeys.h"
#include "editors/EditFileView.h"
#include "platform/Sandbox.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/MPMoviePlayerViewController.h"
#include "platform/ui/UIAlertView.h"
#include "protocols/SavedFilesLayout.h"
#include "remote/BatchListView.h"
#include "remote/ConnectV3.h"
#include "shell/DownloadCleanup.h"
#include "shell/ShellFixture.h"
#include "support/RecordingServices.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// An editor that journals the shell telling it the application goes away.
class JournalEditor : public FakeEditor {
public:
    // The journal is held by reference and shared by several editors, so the test's vector has to
    // live as long as the shell can still call them.
    JournalEditor(std::string name, std::vector<std::string>& journal) : FakeEditor(name), journal_(journal) {}
    // Each call adds one entry, so the journal shows both the order in which editors were told and
    // an editor told twice.
    void applicationTerminating() override {
        FakeEditor::applicationTerminating();
        journal_.push_back(textFileName());
    }

private:
    std::vector<std::string>& journal_;
};

class LifecycleTest : public ShellTest {
protected:
    platform::UIApplication& app() { return platform::UIApplication::sharedApplication(); }
    // True needs both listeners; one of them gone is enough for false.
    bool serversOn() {
        return delegate->sharingServers().webServerListener() && delegate->sharingServers().ftpServerListener();
    }
    // The global is read at each call, so a path built after a reinstall follows its value at that
    // moment.
    fs::path tmp() { return fs::path(globalTempPath); }
    fs::path downloads() { return platform::Sandbox::documents() / "Downloads"; }
};

TEST_F(LifecycleTest, EventsReachServersEditorsLockTimeAndTemporaryFilesInOrder) {
    // Both servers are switched on because serversOn() asks for both, and before the launch so the
    // application starts with these settings.
    platform::UserDefaults::standard().setObject("1", kWebServerKey);
    platform::UserDefaults::standard().setObject("1", kFTPServerKey);
    launch();
    std::vector<std::string> journal;
    // One editor goes on each of two navigation stacks; the expected journals fix that the first
    // stack is told before the Files stack.
    delegate->navigationController()->pushViewController(std::make_shared<JournalEditor>("ftp.txt", journal), false);
    delegate->navigationControllerFiles()->pushViewController(std::make_shared<JournalEditor>("saved.txt", journal),
                                                              false);
    pumpMain();

    // Expected results of one event. The steps run in sequence on one running application, so a
    // row also depends on what the row before it left.
    struct Step {
        const char* event;
        bool serversOn;
        std::vector<std::string> journal;  // editors told, in order, by this step
        bool tempFileGone;                 // the registered temporary file after this step
    };
    // Terminate comes straight after active, which is why its row expects the servers still on and
    // the application still counted as active.
    const std::vector<Step> steps = {
        {"resign", false, {"ftp.txt", "saved.txt"}, false},
        {"active", true, {}, false},  // nothing registered
        {"background", false, {"ftp.txt", "saved.txt"}, false},  // resigns first
        {"foreground", false, {}, true},
        {"active", true, {}, false},
        {"terminate", true, {"ftp.txt", "saved.txt"}, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.event);
        // Written anew at each step, since foreground and terminate remove it.
        writeFile(tmp() / "registered.tmp", "x");
        // Foreground and active take the list as the step before left it: the paths registered at
        // background are the ones foreground removes. The path missing.tmp has no file behind it,
        // and the clean-up has to empty the list all the same.
        if (std::string(step.event) != "foreground" && std::string(step.event) != "active")
            tempFilesToCleanup = {(tmp() / "registered.tmp").string(), (tmp() / "missing.tmp").string()};
        // Emptied before the event, so the comparison sees only the editors told by this step.
        journal.clear();
        std::string e = step.event;
        if (e == "resign") app().resignActive();
        else if (e == "active") app().becomeActive();
        else if (e == "background") app().enterBackground();
        else if (e == "foreground") app().enterForeground();
        else app().terminate();
        // Run before the checks, so that work the event left to the main loop counts for this step
        // and not for the next.
        pumpMain();
        EXPECT_EQ(serversOn(), step.serversOn);
        EXPECT_EQ(journal, step.journal);
        EXPECT_EQ(!fs::exists(tmp() / "registered.tmp"), step.tempFileGone);
        if (step.tempFileGone) { EXPECT_TRUE(tempFilesToCleanup.empty()); }
        EXPECT_EQ(delegate->applicationActive(), e == "active" || e == "terminate");
    }
}

TEST_F(LifecycleTest, OneDayCleanUpSparesYoungFilesTheLogAndWhatQueuedJobsNeed) {
    launch();
    RecordingTransferQueue queue;  // answers in place of the launched queue
    fs::create_directories(downloads());
    // Every entry is made now; after 23 hours all stay, after 25 hours only the spared ones.
    struct Entry {
        fs::path path;
        bool keptAfterADay;
    };
    // The log is spared by its exact name, in both folders; names that only begin like it, such as
    // Tidewater-2.log, go with the rest. The two job files are spared because the queue names
    // them, one of them inside a subfolder.
    const std::vector<Entry> entries = {
        {tmp() / "download.bin", false},
        {tmp() / "Tidewater.log", true},
        {tmp() / "Tidewater-2.log", false},
        {tmp() / "Tidewater-SFTP.log", false},
        {tmp() / "queued-partial.bin", true},  // a download the queue resumes
        {tmp() / "folder" / "inside.txt", false},
        {tmp() / "job-folder" / "upload-source.txt", true},  // an upload's source
        {downloads() / "page.zip", false},
        {downloads() / "Tidewater.log", true},
    };
    queue.jobFiles = {(tmp() / "queued-partial.bin").string(), (tmp() / "job-folder" / "upload-source.txt").string()};
    for (const auto& e : entries) {
        fs::create_directories(e.path.parent_path());
        writeFile(e.path, "x");
    }
    // The files are aged by moving the clock, never by touching them. This first pass must remove
    // nothing, so the second one judges the same untouched files.
    advance(23 * 3600);
    delegate->cleanupDownloadedFiles();
    for (const auto& e : entries) EXPECT_TRUE(fs::exists(e.path)) << "23 h: " << e.path;
    // Adds to the 23 hours already passed: 23 + 2 = 25, now beyond the day.
    advance(2 * 3600);
    delegate->cleanupDownloadedFiles();
    for (const auto& e : entries) EXPECT_EQ(fs::exists(e.path), e.keptAfterADay) << "25 h: " << e.path;
    // A folder goes once its last file has gone, while job-folder has to stay for the upload
    // source in it.
    EXPECT_FALSE(fs::exists(tmp() / "folder"));
}

// The clean-up empties only the application's own folders: a Downloads that another program
// made a link (to a Saved Files folder, or to a folder outside) is not gone through, a link among
// the old entries goes as a link, and the copy an open editor holds stays.
TEST_F(LifecycleTest, TheCleanUpRemovesNoPersonsFileThroughALinkNorAnEditorsCopy) {
    launch();
    const fs::path outside = platform::Sandbox::home() / "outside";
    const fs::path person = platform::Sandbox::savedFiles() / "photos";
    // One layout of the folders: make() builds it just before the clock moves, and the paths in
    // kept must exist after the clean-up.
    struct Row {
        const char* what;
        std::function<void()> make;
        std::vector<fs::path> kept;
    };
    // Declared outside the rows so that the hold taken inside make() lasts beyond that call and is
    // still in force when the clean-up runs.
    std::optional<HeldLocalFiles::Hold> editor;
    const std::vector<Row> rows = {
        {"Downloads a link to a Saved Files folder",
         [&] {
             writeFile(person / "beach.jpg", "a person's picture");
             // Creating the link throws if Downloads already exists, so this relies on the loop
             // having removed it first.
             fs::create_directory_symlink(person, downloads());
         },
         {person / "beach.jpg"}},
        {"Downloads a link to a folder outside",
         [&] {
             writeFile(outside / "mine.txt", "outside");
             fs::create_directory_symlink(outside, downloads());
         },
         {outside / "mine.txt"}},
        {"an old entry a link to a Saved Files folder",
         [&] {
             writeFile(person / "beach.jpg", "a person's picture");
             fs::create_directories(downloads());
             // Here Downloads is a real folder, so the clean-up does go through it and meets the
             // link as an old entry; the picture behind the link must survive.
             fs::create_directory_symlink(person, downloads() / "linked");
         },
         {person / "beach.jpg"}},
        {"the copy an open editor holds",
         [&] {
             writeFile(tmp() / "edited.txt", "unsaved edit");
             editor.emplace((tmp() / "edited.txt").string());
         },
         {tmp() / "edited.txt"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ec;
        // Leaves no trace of the row before. For a link, remove_all takes the link and not its
        // target, and the error code keeps a failure from throwing.
        for (const fs::path& p : {downloads(), outside, person, tmp() / "edited.txt"}) fs::remove_all(p, ec);
        editor.reset();
        row.make();
        // Moved after make(), so the files of this row are 25 hours older however much time
        // earlier rows added.
        advance(25 * 3600);
        delegate->cleanupDownloadedFiles();
        for (const auto& kept : row.kept) EXPECT_TRUE(fs::exists(kept)) << kept;
    }
    editor.reset();
}

TEST_F(LifecycleTest, QueuedDownloadsPartialFileSurvivesTheCleanUp) {
    launch();
    BatchListView* queue = delegate->batchView();
    ASSERT_TRUE(queue);
    // Paused before the job is added, so it stays waiting in the queue and no transfer is tried
    // while the clean-up is tested.
    queue->clickedPause();
    const int key = queue->addBatchItemAction(TransferAction::Download, "movie.bin", "/pub", 7, "127.0.0.1", 9, "user",
                                              "pw", "ftp", "", false, false);
    // The name is made from the key the queue returned, which ties this file to that one job.
    const fs::path partial = tmp() / queueDownloadTempName(key, "movie.bin");  // the job's own
    writeFile(partial, "partial");
    // Belongs to no job. Its removal shows that the clean-up really ran, so the partial file was
    // spared and not merely overlooked.
    writeFile(tmp() / "finished-long-ago.bin", "x");
    advance(25 * 3600);
    delegate->cleanupDownloadedFiles();
    EXPECT_TRUE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(tmp() / "finished-long-ago.bin"));
}

// A second save of a reopened file is written beside the copy the waiting upload held: the job
// now sends that later copy, which the age clean-up then finds as the job's own.
TEST_F(LifecycleTest, ARenewedUploadsLaterCopySurvivesTheCleanUp) {
    launch();
    BatchListView* queue = delegate->batchView();
    ASSERT_TRUE(queue);
    queue->clickedPause();
    const fs::path first = tmp() / "notes.txt", second = tmp() / "notes-2.txt";
    writeFile(first, "FIRST");
    writeFile(second, "SECOND");
    // Both calls name the same file, folder and server and differ only in the local copy to send.
    for (const fs::path& copy : {first, second})
        queue->addBatchItemAction(TransferAction::Upload, "notes.txt", "/pub", 5, "127.0.0.1", 9, "user", "pw", "ftp",
                                  copy.string(), true, false);
    // One item after two calls means the second renewed the waiting job. With two items, each copy
    // would have a job of its own and the check below would say nothing about renewal.
    ASSERT_EQ(queue->batchItems().size(), 1u);
    advance(25 * 3600);
    delegate->cleanupDownloadedFiles();
    EXPECT_EQ(readFile(second), "SECOND");
}

TEST_F(LifecycleTest, LaunchRemovesDayOldDownloadsOnAWorker) {
    launch();
    fs::create_directories(downloads());
    writeFile(downloads() / "old.bin", "x");
    advance(25 * 3600);
    // Launched again without a reinstall, so the file from the first run is still there and is now
    // 25 hours old.
    launch();
    // The removal happens on another thread, so the test waits for it instead of checking straight
    // after the launch.
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(downloads() / "old.bin"); }));
}

TEST_F(LifecycleTest, TerminationCleansUpOnlyWhenNoFileIsViewedOrEdited) {
    struct Case {
        bool tablet;
        const char* key;  // set to "1" or a path before termination; nullptr: nothing
        const char* value;
        bool cleaned;
    };
    // A phone goes by the records of a viewed or edited file and by slot 0; a tablet goes by its
    // used slots alone, where "1" means used and "0" does not. Hence the same 0-EditingFTPFile
    // record stops the clean-up on a phone and not on a tablet.
    const Case cases[] = {
        {false, nullptr, nullptr, true},
        {false, kWasViewingFile, "/x/viewed.pdf", false},
        {false, kEditingFTPFile, "/x/edited.txt", false},  // an older version's unnumbered record
        {false, "0-EditingFTPFile", "/x/edited.txt", false},  // the record the phone's editor writes
        {true, "0-EditingFTPFile", "/x/edited.txt", true},   // a tablet goes by the slots in use
        {false, "0-IndexIsUsed", "1", false},  // the phone's editor records slot 0
        {false, "1-IndexIsUsed", "1", true},   // a phone has no slot 1
        {true, "2-IndexIsUsed", "1", false},
        {true, "0-IndexIsUsed", "0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tablet ? "tablet " : "phone ") + (c.key ? c.key : "nothing"));
        // A fresh installation for each row, or a record set by one row would hold back the
        // clean-up in the next.
        reinstall();
        platform::Clock::useReal();  // the manual clock starts again at the real time
        launch(c.tablet);
        auto& store = platform::UserDefaults::standard();
        // With a maximum of 3, slots 0 to 2 lie below it, which takes in slot 2 of the tablet row.
        store.setObject("3", kTabIndexMaxKey);
        // The first row has a null key and value, which must not be turned into strings. The
        // others are set after the launch, so only termination meets them.
        if (c.key) store.setObject(c.value, c.key);
        writeFile(tmp() / "download.bin", "x");
        writeFile(tmp() / "registered.tmp", "x");
        tempFilesToCleanup = {(tmp() / "registered.tmp").string()};
        advance(86400 + 3600);  // well past a day, however long the launch took
        app().terminate();
        EXPECT_EQ(!fs::exists(tmp() / "download.bin"), c.cleaned);
        // The registered file goes in every row: a viewed or edited file holds back only the
        // clean-up by age.
        EXPECT_FALSE(fs::exists(tmp() / "registered.tmp"));
    }
}

TEST_F(LifecycleTest, TerminationRecordsTheTopEditorBeforeTheCleanUpAndADiscardLetsItRun) {
    struct Case {
        const char* name;
        const char* savePasswords;
        bool savedFile;
        bool discardFirst;  // the edit is recorded, then discarded before termination
        bool recorded;      // "0-EditingFTPFile" names the copy after termination
    };
    // Only an edit of a server file, with passwords kept and not discarded, leaves a record. Each
    // of the other rows changes one of these conditions.
    const Case cases[] = {
        {"server file", "1", false, false, true},
        {"passwords not kept", "0", false, false, false},
        {"Saved File", "1", true, false, false},
        {"discarded", "1", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reinstall();
        platform::Clock::useReal();
        launch();
        auto& store = platform::UserDefaults::standard();
        store.setObject(c.savePasswords, kSavePasswordsKey);
        store.setObject("ftp.example.com", kServerNameKey);
        store.setObject("ann", kUserNameKey);
        const fs::path copy = tmp() / "dl" / "index.html";
        writeFile(copy, "<p>edited</p>");
        writeFile(tmp() / "download.bin", "x");
        auto editor = fileViewerServices().makeEditFileView(copy.string());
        ASSERT_TRUE(editor && editor->viewController());
        editor->setTextFileName("index.html");
        editor->setDirectoryOfTheFile("/www");
        if (c.savedFile) {
            editor->setEditingSavedFile(true);
            editor->setEditingSavedFilePath(copy.string());
        }
        delegate->navigationController()->pushViewController(editor->viewController()->sharedSelf(), false);
        // Asking for the view has it loaded before the edit is saved or discarded or the
        // application ends.
        editor->viewController()->view();
        pumpMain();
        if (c.discardFirst) {
            // The record is made and checked first; otherwise the discarded row would pass simply
            // because nothing had ever been recorded.
            editor->saveEditState();
            ASSERT_EQ(setting("0-EditingFTPFile"), copy.string());
            auto cancel = editor->viewController()->navigationItem().leftBarButtonItem();
            ASSERT_TRUE(cancel);
            cancel->tap();
            pumpMain();
        }
        advance(86400 + 3600);
        app().terminate();
        // The setting reads as empty when there is no record. In the first row nothing was
        // recorded before termination, so download.bin survives only if the editor's record is
        // written before the clean-up looks for one.
        EXPECT_EQ(setting("0-EditingFTPFile"), c.recorded ? copy.string() : "");
        // The clean-up spares the temporary folder only while an edit is recorded.
        EXPECT_EQ(fs::exists(tmp() / "download.bin"), c.recorded);
        // Read only when recorded: in the other rows the clean-up ran, and the copy is over a day
        // old as well.
        if (c.recorded) { EXPECT_EQ(readFile(copy), "<p>edited</p>"); }
        // Takes the editor off the stack before the next row reinstalls and launches.
        delegate->navigationController()->popToRootViewControllerAnimated(false);
        pumpMain();
    }
}

// A tablet's restored tab on a copy that is there and cannot be read (the refusal injected: root
// reads any file) is told and not made, so no Save & Close queues an empty text over the server's
// file; the readable copy beside it reopens.
TEST_F(LifecycleTest, ATabletRestoreMakesNoTabOnACopyItCannotRead) {
    auto& store = platform::UserDefaults::standard();
    const std::vector<std::string> names = {"kept.txt", "noread.txt"};
    const fs::path copies = platform::Sandbox::tmp() / "dl";
    // Two names give a maximum of 2, which covers the slots 0 and 1 filled below.
    store.setObject(std::to_string(names.size()), kTabIndexMaxKey);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int slot = static_cast<int>(i);
        const fs::path copy = copies / names[i];
        writeFile(copy, "precious");
        // Each slot gets the whole record of an open edit: the used flag, server, user, protocol,
        // folder, file name and local copy. Only the file name and copy differ, so any difference
        // in the outcome comes from the refused read.
        store.setObject("1", indexIsUsedKey(slot));
        store.setObject("ftp.example.com", composedSettingsKey(kSlotEditingServerAddressKey, {std::to_string(slot)}));
        store.setObject("ann", composedSettingsKey(kSlotEditingUserNameKey, {std::to_string(slot)}));
        store.setObject("ftp", composedSettingsKey(kSlotEditingProtocolKey, {std::to_string(slot)}));
        store.setObject("/www", composedSettingsKey(kSlotEditingInFolderKey, {std::to_string(slot)}));
        store.setObject(names[i], composedSettingsKey(kSlotEditingFileNameKey, {std::to_string(slot)}));
        store.setObject(copy.string(), composedSettingsKey(kSlotEditingFTPFileKey, {std::to_string(slot)}));
    }
    // Set up before the launch, so the very first attempt to open this copy is already refused.
    const RefusedReads refused("noread.txt");
    ConnectV3::resetRestoreForTesting();
    launch(true);
    auto question = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(question);
    // The restore waits for this answer; the tabs are looked for only after it.
    EXPECT_TRUE(question->pressButton("Edit File(s)"));
    pumpMain();
    std::vector<std::string> tabs;
    for (const auto& entry : delegate->splitRightControllers()) {
        platform::UIViewController* screen = entry.get();
        // A right-hand entry may be a reveal controller with the editor inside, so its top screen
        // is looked at instead. Entries that hold no editor are passed over.
        if (auto* reveal = dynamic_cast<MyRevealViewController*>(screen)) screen = reveal->topViewController();
        if (auto* editor = dynamic_cast<EditFileView*>(screen)) tabs.push_back(editor->textFileName());
    }
    // Compares the whole list, so a lost readable tab fails the test just as an extra unreadable
    // one does.
    EXPECT_EQ(tabs, std::vector<std::string>{"kept.txt"});
    auto told = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->title(), "Error Opening");
    EXPECT_EQ(told->message(), "The file could not be read.");
    // No upload waits in the queue and, as checked next, the local copy keeps its text.
    EXPECT_TRUE(delegate->batchView()->batchItems().empty());
    EXPECT_EQ(readFile(copies / "noread.txt"), "precious");
}

TEST_F(LifecycleTest, TerminationPutsTheLastWebAddressOnDisk) {
    launch();
    auto& store = platform::UserDefaults::standard();
    // Held, the writer thread never writes: only termination's own flush can.
    store.holdLaterWritesForTesting(true);
    ASSERT_TRUE(store.setObjectLater("http://127.0.0.1:8080/last.html", kWebViewURLKey));
    app().terminate();
    // A second store opened on the same path knows only what is in the file, whereas the shared
    // one would answer from memory even without a flush.
    platform::UserDefaults onDisk(platform::UserDefaults::standardPath());
    EXPECT_EQ(onDisk.stringForKey(kWebViewURLKey), "http://127.0.0.1:8080/last.html");
    // The shared store lives on after this test, so its writer is let go again.
    store.holdLaterWritesForTesting(false);
}

TEST_F(LifecycleTest, EachPlaybackKeepsItsOwnFileAndCleanUpFlag) {
    // The list of played addresses belongs to the class, so it is emptied for the count of 3 at
    // the end to cover this test alone.
    platform::MPMoviePlayerViewController::resetForTesting();
    launch();
    writeFile(tmp() / "clip-a.mp4", "a");
    writeFile(tmp() / "clip-b.mp4", "b");
    writeFile(tmp() / "clip-c.mp4", "c");

    // One at a time: with clean-up the file goes when the player closes, without it stays.
    delegate->playMediaFile((tmp() / "clip-a.mp4").string(), true);
    pumpMain();
    EXPECT_TRUE(delegate->hasMoviePlayer());
    EXPECT_TRUE(delegate->allowLandscapeView());
    auto* player = dynamic_cast<platform::MPMoviePlayerViewController*>(
        delegate->tabBarController()->presentedViewController().get());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->contentURL(), "file://" + (tmp() / "clip-a.mp4").string());
    player->finishPlayback();
    pumpMain();
    EXPECT_FALSE(fs::exists(tmp() / "clip-a.mp4"));
    EXPECT_FALSE(delegate->hasMoviePlayer());
    EXPECT_FALSE(delegate->tabBarController()->presentedViewController());

    // A file played without clean-up stays although a playback with clean-up started meanwhile.
    delegate->playMediaFileNoCleanup((tmp() / "clip-b.mp4").string());
    pumpMain();
    auto first = std::dynamic_pointer_cast<platform::MPMoviePlayerViewController>(
        delegate->tabBarController()->presentedViewController());
    ASSERT_TRUE(first);
    delegate->playMediaFile((tmp() / "clip-c.mp4").string(), true);
    pumpMain();
    // The later player is presented over the first one, so it is found through the first and not
    // through the tab bar controller.
    auto second = std::dynamic_pointer_cast<platform::MPMoviePlayerViewController>(first->presentedViewController());
    ASSERT_TRUE(second);
    // The later player ends first. Were the path and flag shared, the first player's end would act
    // on those of clip-c, or delete clip-b under the later flag; kept apart, clip-c goes and
    // clip-b stays.
    second->finishPlayback();
    pumpMain();
    first->finishPlayback();
    pumpMain();
    EXPECT_TRUE(fs::exists(tmp() / "clip-b.mp4"));
    EXPECT_FALSE(fs::exists(tmp() / "clip-c.mp4"));
    EXPECT_FALSE(delegate->hasMoviePlayer());
    EXPECT_EQ(platform::MPMoviePlayerViewController::playedURLs().size(), 3u);
}

TEST_F(LifecycleTest, MissingMediaFileEndsPlaybackAtOnce) {
    launch();
    delegate->playMediaFile((tmp() / "gone.mp3").string(), true);
    // Nobody closes a player here: with no file to play, the playback has to end by itself.
    EXPECT_TRUE(waitUntil([&] { return !delegate->hasMoviePlayer(); }));
}

// A composer that names the application as its delegate: when it is done the indicator goes
// and the composer is closed, whether it sent or was cancelled.
TEST_F(LifecycleTest, TheApplicationClosesItsOwnMailComposer) {
    launch();
    // Both outcomes run under one launch, so the second round also needs the first composer to be
    // fully closed.
    for (bool sent : {true, false}) {
        SCOPED_TRACE(sent ? "sent" : "cancelled");
        auto composer = std::make_shared<platform::MFMailComposeViewController>();
        composer->setMailComposeDelegate(delegate.get());
        composer->setSubject("Hello");
        delegate->tabBarController()->presentViewController(composer, false);
        // Switched on by hand, so that finding it off afterwards can only come from the composer
        // being done.
        app().setNetworkActivityIndicatorVisible(true);
        sent ? composer->send() : composer->cancel();
        pumpMain();
        EXPECT_FALSE(delegate->tabBarController()->presentedViewController());
        EXPECT_FALSE(app().isNetworkActivityIndicatorVisible());
        // A sent file exists only after send(), which confirms that the two rounds really took
        // different ways.
        EXPECT_EQ(static_cast<bool>(composer->sentFile()), sent);
    }
}

}  // namespace
}  // namespace tw::test
