#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "_SharedCode/Globals.h"
#include "_SharedCode/ShowWorking.h"

#include "editors/EditFileView.h"
#include "localfiles/CloudFilesStore.h"
#include "platform/CloudKeyValueStore.h"
#include "platform/FileCoordinator.h"
#include "platform/FileIO.h"
#include "platform/Sandbox.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UINavigationController.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

class EditFileViewCloudTest : public test::SandboxTest {
protected:
    void SetUp() override {
        test::SandboxTest::SetUp();
        fs::create_directories(store());
        platform::CloudKeyValueStore::configure(scratch_.path() / "cloud");
        CloudFilesStore::resetForTesting();
        ASSERT_TRUE(CloudFilesStore::isiCloudAvailable());
    }
    void TearDown() override {
        nav.reset();
        iPAD = false;
        CloudFilesStore::resetForTesting();
        test::SandboxTest::TearDown();
    }
    fs::path store() const { return scratch_.path() / "cloud" / "Documents"; }
    fs::path lockOf(const std::string& name) const { return scratch_.path() / "cloud" / ".locks" / (name + ".lock"); }
    // A shell holds the item's lock exclusively for a second, writing down when it has it and
    // when it lets go.
    fs::path marks() const { return scratch_.path() / "marks"; }
    void holdLockInAShell(const std::string& name) {
        fs::create_directories(lockOf(name).parent_path());
        const std::string command = "flock -x '" + lockOf(name).string() + "' sh -c 'echo shell-locked >> " +
                                    marks().string() + "; sleep 1; echo shell-unlocking >> " + marks().string() + "' &";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_TRUE(test::waitUntil([&] { return fs::exists(marks()); }));
    }
    // The store's "notes.txt" ("cloud text\n") open, with other text typed over it.
    std::shared_ptr<EditFileView> openAndType(const std::string& typed) {
        test::writeFile(store() / "notes.txt", "cloud text\n");
        auto editor = open(store() / "notes.txt");
        EXPECT_TRUE(test::waitUntil([&] { return editor->theText()->isEditable(); }, 10));
        editor->theText()->setText(typed);
        editor->textViewDidChange(editor->theText());
        return editor;
    }
    std::shared_ptr<EditFileView> open(const fs::path& path) {
        auto editor = std::make_shared<EditFileView>(path.string());
        editor->textFileName_ = path.filename().string();
        editor->editingSavedFile = true;
        editor->editingSavedFilePath_ = path.string();
        nav = std::make_shared<platform::UINavigationController>(std::make_shared<platform::UIViewController>());
        nav->pushViewController(editor, false);
        editor->view();
        return editor;
    }

    std::shared_ptr<platform::UINavigationController> nav;
    test::RecordingLocalFileServices savedFiles;
};

// The read waits for a writer elsewhere (a shell holding the item's lock), off the main loop.
TEST_F(EditFileViewCloudTest, AStoreFileIsReadUnderCoordinationOnTheEditQueue) {
    test::writeFile(store() / "notes.txt", "cloud text\n");
    const fs::path lock = scratch_.path() / "cloud" / ".locks" / "notes.txt.lock";
    fs::create_directories(lock.parent_path());
    const fs::path marks = scratch_.path() / "marks";
    ASSERT_EQ(std::system(("flock -x '" + lock.string() + "' sh -c 'touch " + marks.string() + "; sleep 1' &").c_str()), 0);
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(marks); }));
    auto editor = open(store() / "notes.txt");
    EXPECT_EQ(editor->theText()->text(), "processing...");
    EXPECT_FALSE(editor->theText()->isEditable());
    ASSERT_TRUE(test::waitUntil([&] { return editor->theText()->text() == "cloud text\n"; }, 10));
    EXPECT_TRUE(editor->theText()->isEditable());
    EXPECT_FALSE(editor->dirty());
}

TEST_F(EditFileViewCloudTest, RemovedByAShellTheEditorClosesUnsaved) {
    test::writeFile(store() / "notes.txt", "cloud text\n");
    auto editor = open(store() / "notes.txt");
    ASSERT_TRUE(test::waitUntil([&] { return editor->theText()->text() == "cloud text\n"; }, 10));
    editor->theText()->setText("changed, never saved");
    editor->textViewDidChange(editor->theText());
    ASSERT_TRUE(editor->dirty());
    test::commandOutput("rm '" + (store() / "notes.txt").string() + "'");
    EXPECT_TRUE(test::waitUntil([&] { return nav->viewControllers().size() == 1; }, 10));
    EXPECT_FALSE(fs::exists(store() / "notes.txt"));
    EXPECT_EQ(savedFiles.count("loadFolderData"), 0);
}

// Another program rewrites the file (inotify): the editor shows the new text, clean, where it was.
// When that read is refused (injected: root reads any file), what is shown and typed stays, the
// editor stays open and nothing is told: only the first read decides whether the file can be edited.
TEST_F(EditFileViewCloudTest, AnOutsideWriteReloadsTheTextKeepingTheSelection) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the new text's read refused" : "the new text read");
        platform::UIAlertView::dismissAllForTesting();
        test::writeFile(store() / "notes.txt", "cloud text\n");
        auto editor = open(store() / "notes.txt");
        ASSERT_TRUE(test::waitUntil([&] { return editor->theText()->text() == "cloud text\n"; }, 10));
        editor->theText()->setSelectedRange16({6, 2});
        std::atomic<int> refusals{0};
        struct Unrefused {
            ~Unrefused() { platform::failWholeFileReadsForTesting({}); }
        } unrefused;
        if (refused) {
            editor->theText()->setText("typed\n");
            editor->textViewDidChange(editor->theText());
            platform::failWholeFileReadsForTesting([&](const fs::path& read) {
                if (read.filename() != "notes.txt") return 0;
                ++refusals;
                return EACCES;
            });
        }
        test::commandOutput("printf 'cloud text, and more\\n' > '" + (store() / "notes.txt").string() + "'");
        if (!refused) {
            ASSERT_TRUE(test::waitUntil([&] { return editor->theText()->text() == "cloud text, and more\n"; }, 10));
            EXPECT_FALSE(editor->dirty());
            EXPECT_EQ(editor->theText()->selectedRange16().location, 6u);
            EXPECT_EQ(editor->theText()->selectedRange16().length, 2u);
            continue;
        }
        ASSERT_TRUE(test::waitUntil([&] { return refusals > 0; }, 10));
        // The refused read hands its outcome to the main loop before its task ends.
        auto drained = std::async(std::launch::async, [] { CloudFilesStore::editQueue()->wait(); });
        ASSERT_TRUE(test::waitUntil(
            [&] { return drained.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10));
        test::pumpMain();
        EXPECT_EQ(editor->theText()->text(), "typed\n");
        EXPECT_TRUE(editor->dirty());
        EXPECT_EQ(nav->viewControllers().size(), 2u);
        EXPECT_FALSE(platform::UIAlertView::frontAlert());
    }
}

// Another coordinator writes the file: the typed text is saved before its accessor runs, and
// what it wrote is shown after.
TEST_F(EditFileViewCloudTest, AnotherCoordinatorsWriteFindsTheTypedTextSavedAndIsShownAfter) {
    const fs::path file = store() / "notes.txt";
    test::writeFile(file, "cloud text\n");
    auto editor = open(file);
    ASSERT_TRUE(test::waitUntil([&] { return editor->theText()->text() == "cloud text\n"; }, 10));
    editor->theText()->setText("typed here\n");
    editor->textViewDidChange(editor->theText());
    std::string seenByWriter;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        platform::FileCoordinator coordinator;
        coordinator.coordinateWrite(file, [&](const fs::path& url) {
            seenByWriter = test::readFile(url);
            test::writeFile(url, "written elsewhere\n");
        });
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 10));
    writer.join();
    EXPECT_EQ(seenByWriter, "typed here\n");
    ASSERT_TRUE(test::waitUntil([&] { return editor->theText()->text() == "written elsewhere\n"; }, 10));
    EXPECT_FALSE(editor->dirty());
}

// While another coordinator has the file the editor offers no Save (the navigation bar's on the
// phone, the title bar's on the tablet), and what it wrote for that coordinator is not yet its own
// save: the edit stays unsaved until Save comes back with the file.
TEST_F(EditFileViewCloudTest, AnotherCoordinatorHasTheFileWithoutSaveAndTheEditStaysUnsaved) {
  for (bool tablet : {false, true}) {
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    iPAD = tablet;
    const fs::path file = store() / "notes.txt";
    auto editor = openAndType("typed here\n");
    ASSERT_TRUE(editor->saveButton());
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    for (bool write : {false, true}) {
        SCOPED_TRACE(write ? "writer" : "reader");
        editor->theText()->setText(write ? "typed again\n" : "typed here\n");
        editor->textViewDidChange(editor->theText());
        bool saveEnabled = true, dirty = false;
        std::string seen;
        std::atomic<bool> done{false};
        std::thread other([&] {
            platform::FileCoordinator coordinator;
            auto look = [&](const fs::path& url) {
                seen = test::readFile(url);
                platform::FileCoordinator::performOnMain([&] {
                    saveEnabled = editor->saveButton()->isEnabled();
                    dirty = editor->dirty();
                });
            };
            write ? coordinator.coordinateWrite(file, look) : coordinator.coordinateRead(file, look);
            done = true;
        });
        ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 10));
        other.join();
        EXPECT_EQ(seen, write ? "typed again\n" : "typed here\n");
        EXPECT_FALSE(saveEnabled);
        EXPECT_TRUE(dirty);
        // Taken up again: Save is back and the file is read again, as after any change.
        EXPECT_TRUE(test::waitUntil([&] { return editor->saveButton()->isEnabled() && !editor->dirty(); }, 10));
        EXPECT_EQ(editor->theText()->text(), seen);
    }
    nav.reset();
  }
}

// The editor's own Save waits off the main loop for a writer elsewhere, then writes the typed
// text and closes; until then the text is locked under the busy overlay and still unsaved.
TEST_F(EditFileViewCloudTest, SaveWaitsForAnOutsideExclusiveFlockThenWritesTheTypedText) {
    const fs::path file = store() / "notes.txt";
    auto editor = openAndType("typed here\n");
    holdLockInAShell("notes.txt");
    editor->clickSave();
    EXPECT_TRUE(editor->dirty());
    EXPECT_FALSE(editor->theText()->isEditable());
    EXPECT_NE(ShowWorking::sharedManager().working(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return nav->viewControllers().size() == 1; }, 10));
    std::ofstream(marks(), std::ios::app) << "closed\n";
    ASSERT_TRUE(test::waitUntil([&] { return test::readFile(marks()).find("shell-unlocking") != std::string::npos; }, 10));
    EXPECT_EQ(test::readFile(marks()), "shell-locked\nshell-unlocking\nclosed\n");
    EXPECT_EQ(test::readFile(file), "typed here\n");
    EXPECT_FALSE(editor->dirty());
    EXPECT_EQ(platform::UIAlertView::frontAlert(), nullptr);
    EXPECT_EQ(savedFiles.count("loadFolderData"), 1);
}

// Coordination refused (the container's lock folder is unusable): the user is told, the editor
// stays open and unsaved with the typed text, and a later Save can run.
TEST_F(EditFileViewCloudTest, ASaveThatCannotBeCoordinatedKeepsTheTextAndTheDirtyFlag) {
    const fs::path file = store() / "notes.txt";
    auto editor = openAndType("typed here\n");
    fs::remove_all(lockOf("notes.txt").parent_path());
    test::writeFile(lockOf("notes.txt").parent_path(), "not a folder");
    editor->saveFile();
    ASSERT_TRUE(test::waitUntil([&] { return platform::UIAlertView::frontAlert() != nullptr; }, 10));
    EXPECT_EQ(platform::UIAlertView::frontAlert()->title(), "File Save Error");
    EXPECT_TRUE(editor->dirty());
    EXPECT_TRUE(editor->theText()->isEditable());
    EXPECT_EQ(editor->theText()->text(), "typed here\n");
    EXPECT_EQ(test::readFile(file), "cloud text\n");
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(ShowWorking::sharedManager().working(), nullptr);

    platform::UIAlertView::dismissAllForTesting();
    fs::remove(lockOf("notes.txt").parent_path());
    editor->saveFile();
    ASSERT_TRUE(test::waitUntil([&] { return !editor->dirty(); }, 10));
    EXPECT_EQ(test::readFile(file), "typed here\n");
}

// The editor goes while its save still waits for the lock: the write still lands, and nothing
// of the editor is touched after it went.
TEST_F(EditFileViewCloudTest, ASaveOutlivesTheEditorClosingMeanwhile) {
    const fs::path file = store() / "notes.txt";
    auto editor = openAndType("typed here\n");
    holdLockInAShell("notes.txt");
    editor->saveFile();
    std::weak_ptr<EditFileView> gone = editor;
    editor.reset();
    nav.reset();
    EXPECT_TRUE(gone.expired());
    ASSERT_TRUE(test::waitUntil([&] { return test::readFile(file) == "typed here\n"; }, 10));
    EXPECT_EQ(test::readFile(marks()), "shell-locked\nshell-unlocking\n");
    test::pumpMain();
    EXPECT_EQ(ShowWorking::sharedManager().working(), nullptr);
}

// Outside the container the file is read at once, as before.
TEST_F(EditFileViewCloudTest, OtherFilesAreReadDirectly) {
    const fs::path file = platform::Sandbox::tmp() / "local.txt";
    test::writeFile(file, "local\n");
    auto editor = open(file);
    EXPECT_EQ(editor->theText()->text(), "local\n");
}

}  // namespace
}  // namespace tw
