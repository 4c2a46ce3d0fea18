/*
 * Opens editors on Saved Files, downloaded copies and Cloud files, types into them, and checks
 * what saving, closing, reloading and colouring leave on disk, in the transfer queue, in the
 * alerts and in the restore record. open() lets a test fill in the editor's fields before the view
 * loads, then pushes it over a root screen, so a depth of 2 means the editor is open and 1 that it
 * has closed. type() appends text and reports the change to the editor. Colouring and Cloud reads
 * end later, so the tests that depend on them wait for a visible sign of it.
 */
#include "editors/EditFileView.h"

#include <filesystem>
#include <optional>

#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "localfiles/CloudFilesStore.h"
#include "platform/CloudKeyValueStore.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UINavigationController.h"
#include "support/NamedPipe.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using platform::NSRange;
using platform::Sandbox;
using platform::UIAlertView;
using platform::UserDefaults;

class EditFileViewTest : public test::SandboxTest {
protected:
    // Shown alerts outlive the editor that raised them, so one left over could be taken for the
    // front alert of the next test.
    void TearDown() override {
        UIAlertView::dismissAllForTesting();
        test::SandboxTest::TearDown();
    }
    // An editor pushed over a root screen, its view loaded.
    std::shared_ptr<EditFileView> open(const fs::path& path, const std::function<void(EditFileView&)>& setUp) {
        auto editor = std::make_shared<EditFileView>(path.string());
        // The fields must be set before the push and the view() call, because loading the view is
        // what uses them: they decide whether this is a Saved File, a server file or a read-only
        // one.
        setUp(*editor);
        nav = std::make_shared<platform::UINavigationController>(std::make_shared<platform::UIViewController>());
        nav->pushViewController(editor, false);
        editor->view();
        return editor;
    }
    // Sets the whole text and then calls textViewDidChange() by hand, so that the editor learns of
    // the change as it would from a key press. Tests that call setText() alone leave that report
    // out on purpose.
    void type(EditFileView& editor, const std::string& text) {
        editor.theText()->setSelectedRange({editor.theText()->text().size(), 0});
        editor.theText()->setText(editor.theText()->text() + text);
        editor.textViewDidChange(editor.theText());
    }
    // Counts the root screen too: 2 with the editor open, 1 once it has popped itself.
    std::size_t depth() const { return nav->viewControllers().size(); }

    std::shared_ptr<platform::UINavigationController> nav;
    test::RecordingTransferQueue queue;
    test::RecordingLocalFileServices savedFiles;
};

// While a server file is open, no download writes its copy or the Saved File its saves also go
// to: a same-named download lands beside them. Both are free again once the editor goes.
TEST_F(EditFileViewTest, AnOpenEditorHoldsItsCopyAndTheSavedFileItsSavesGoTo) {
    const fs::path copy = Sandbox::tmp() / "x.txt", saved = Sandbox::savedFiles() / "x.txt";
    test::writeFile(copy, "f2\n");
    test::writeFile(saved, "f2\n");
    {
        // The handle owns the only reference to the editor, so the end of this block destroys
        // both.
        auto handle = std::make_shared<EditFileViewHandleImpl>(std::make_shared<EditFileView>(copy.string()));
        handle->setEditingSavedFilePath(saved.string());
        // unheldPath() gives the path itself while nobody holds it, and otherwise a numbered
        // neighbour: x.txt becomes x-2.txt.
        EXPECT_EQ(HeldLocalFiles::unheldPath(copy), Sandbox::tmp() / "x-2.txt");
        EXPECT_EQ(HeldLocalFiles::unheldPath(saved), Sandbox::savedFiles() / "x-2.txt");
        handle->setEditingSavedFilePath("");  // no Saved File any more: only the copy stays held
        EXPECT_EQ(HeldLocalFiles::unheldPath(saved), saved);
        // Holds the Saved File once more, so that the checks after the block show that destroying
        // the editor frees both paths and not the copy alone.
        handle->setEditingSavedFilePath(saved.string());
    }
    EXPECT_EQ(HeldLocalFiles::unheldPath(copy), copy);
    EXPECT_EQ(HeldLocalFiles::unheldPath(saved), saved);
}

TEST_F(EditFileViewTest, ASavedFileSavesInPlaceClosesOnceAndRelistsSavedFiles) {
    const fs::path file = Sandbox::savedFiles() / "notes.txt";
    test::writeFile(file, "one\n");
    // This local reference keeps the editor alive after it has been popped, so the second
    // clickSave() below still acts on a live object.
    auto editor = open(file, [&](EditFileView& e) {
        e.textFileName_ = "notes.txt";
        e.editingSavedFile = true;
        e.editingSavedFilePath_ = file.string();
    });
    EXPECT_EQ(editor->theText()->text(), "one\n");
    EXPECT_FALSE(editor->dirty());
    type(*editor, "two\n");
    EXPECT_TRUE(editor->dirty());
    ASSERT_EQ(depth(), 2u);
    editor->clickSave();
    EXPECT_EQ(test::readFile(file), "one\ntwo\n");
    EXPECT_EQ(depth(), 1u);
    EXPECT_TRUE(UIAlertView::shownAlerts().empty());
    // The list of Saved Files is loaded again exactly once, and no upload is queued: a Saved File
    // has no server side. No question is asked either, unlike for a server file.
    EXPECT_EQ(savedFiles.count("loadFolderData"), 1);
    EXPECT_TRUE(queue.calls().empty());
    // A second tap on the gone editor's Save saves nothing more.
    editor->clickSave();
    EXPECT_EQ(savedFiles.count("loadFolderData"), 1);
}

TEST_F(EditFileViewTest, AServerFileAsksThenSaveUploadsEachTimeAndSaveAndCloseOnce) {
    UserDefaults::standard().setObject("ftp.example.com", kServerNameKey);
    UserDefaults::standard().setObject("ann", kUserNameKey);
    UserDefaults::standard().setObject(myEncryptString1("pw"), kUserPassKey);
    const fs::path copy = Sandbox::tmp() / "dl" / "index.html";
    test::writeFile(copy, "<p>old</p>");
    auto editor = open(copy, [&](EditFileView& e) {
        e.textFileName_ = "index.html";
        e.directoryOfTheFile = "/www";
        // Restored from a record that says FTPS: never clear FTP.
        e.uploadProtocol = "ftps";
    });
    type(*editor, "!");
    editor->clickSave();
    // A server file is not written at once: clickSave() only raises the question, and the answer
    // decides whether the editor stays open.
    auto alert = UIAlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Confirm File Save");
    EXPECT_TRUE(alert->pressButton("Save"));
    EXPECT_EQ(test::readFile(copy), "<p>old</p>!");
    // The queued upload carries the file name, the server directory, the recorded protocol and the
    // path of the local copy. Seeing "ftps" here proves that the record's protocol was used.
    EXPECT_EQ(queue.calls(), std::vector<std::string>{"add 3 index.html /www ftps " + copy.string()});
    EXPECT_EQ(depth(), 2u);
    EXPECT_FALSE(editor->dirty());

    // Plain "Save" left the editor open and no longer dirty, so more typing and a second save must
    // queue a second upload. The copy ends up with both additions, "!?".
    type(*editor, "?");
    editor->clickSave();
    ASSERT_TRUE(UIAlertView::frontAlert()->pressButton("Save & Close"));
    EXPECT_EQ(queue.calls().size(), 2u);
    EXPECT_EQ(test::readFile(copy), "<p>old</p>!?");
    EXPECT_EQ(depth(), 1u);
}

TEST_F(EditFileViewTest, AnEditorWithoutConnectionOrRecordedProtocolUploadsTheWayTheSavedFieldsConnect) {
    UserDefaults::standard().setObject("sftp.example.com", kServerNameKey);
    // No uploadProtocol is set on this editor, so it has to come from the saved connection fields;
    // the value "2" makes it sftp in the expected call.
    UserDefaults::standard().setObject("2", kProtocolTypeKey);
    const fs::path copy = Sandbox::tmp() / "dl" / "app.js";
    test::writeFile(copy, "x");
    auto editor = open(copy, [&](EditFileView& e) {
        e.textFileName_ = "app.js";
        e.directoryOfTheFile = "/srv";
    });
    type(*editor, "y");
    // Calling saveFile() directly goes past the question that clickSave() would ask.
    editor->saveFile();
    EXPECT_EQ(queue.calls(), std::vector<std::string>{"add 31 app.js /srv sftp " + copy.string()});
}

TEST_F(EditFileViewTest, SaveTwiceUploadsTwiceAndSaveAndCloseTwiceSavesOnce) {
    const fs::path copy = Sandbox::tmp() / "dl" / "s.css";
    test::writeFile(copy, "a");
    auto editor = open(copy, [&](EditFileView& e) {
        e.textFileName_ = "s.css";
        e.uploadProtocol = "ftp";
    });
    // The rows run in order on one editor, so uploads is a running total and file holds all that
    // has been typed and saved so far: "a" plus "b" gives "ab", then "abc".
    struct Step {
        const char* typed;
        const char* button;
        std::size_t uploads;  // queued so far
        const char* file;     // the copy afterwards
        std::size_t depth;
    };
    const Step steps[] = {
        {"b", "Save", 1, "ab", 2},
        {"c", "Save", 2, "abc", 2},
        {"d", "Save & Close", 3, "abcd", 1},
        // The closing editor's second "Save & Close" (a double tap) writes and queues nothing.
        {"e", "Save & Close", 3, "abcd", 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.button) + " after " + step.typed);
        type(*editor, step.typed);
        editor->clickSave();
        // The question still appears in the last row, though the editor has already been popped.
        // It is the answer to it that must have no effect, which is why "e" never reaches the
        // file.
        ASSERT_TRUE(UIAlertView::frontAlert());
        ASSERT_TRUE(UIAlertView::frontAlert()->pressButton(step.button));
        EXPECT_EQ(queue.calls().size(), step.uploads);
        EXPECT_EQ(test::readFile(copy), step.file);
        EXPECT_EQ(depth(), step.depth);
    }
}

TEST_F(EditFileViewTest, ReadOnlySaveClosesAndLeavesTheFile) {
    const fs::path copy = Sandbox::tmp() / "ro.txt";
    test::writeFile(copy, "fixed");
    auto editor = open(copy, [](EditFileView& e) { e.fReadOnly = true; });
    editor->theText()->setText("changed");
    // No alert is answered here, yet the depth drops to 1: a read-only editor closes straight
    // away, and the changed text is neither written nor uploaded.
    editor->clickSave();
    EXPECT_EQ(test::readFile(copy), "fixed");
    EXPECT_EQ(depth(), 1u);
    EXPECT_TRUE(queue.calls().empty());
}

TEST_F(EditFileViewTest, DiscardAsksWhenDirtyThenDeletesTheCopyAndTheRecord) {
    UserDefaults::standard().setObject("1", kSavePasswordsKey);
    const fs::path copy = Sandbox::tmp() / "dl" / "a.css";
    test::writeFile(copy, "a{}");
    auto editor = open(copy, [](EditFileView& e) { e.textFileName_ = "a.css"; });
    type(*editor, "b{}");
    // Stores which file is being edited, so that it could be reopened later. The record holds the
    // path of the local copy.
    editor->saveEditState();
    EXPECT_EQ(UserDefaults::standard().stringForKey("0-EditingFTPFile"), copy.string());
    editor->clickCancel();
    auto alert = UIAlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Cancel Editing?");
    // "No" must change nothing: the copy stays and so does the editor, which is why clickCancel()
    // can be called a second time below.
    ASSERT_TRUE(alert->pressButton("No"));
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(depth(), 2u);
    editor->clickCancel();
    ASSERT_TRUE(UIAlertView::frontAlert()->pressButton("Yes, Discard"));
    // Discarding takes away the copy together with the record. A record left behind would point to
    // a file that no longer exists.
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(UserDefaults::standard().stringForKey("0-EditingFTPFile"), "");
    EXPECT_EQ(depth(), 1u);
}

// A saved or closed editor leaves no record for a later start or listing to reopen, and clears
// only its own: on a tablet the slot may have passed to another tab's file.
TEST_F(EditFileViewTest, SavingOrClosingClearsOnlyItsOwnRestoreRecord) {
    auto& store = UserDefaults::standard();
    store.setObject("1", kSavePasswordsKey);
    struct Case {
        const char* what;
        const char* button;  // of the save question; nullptr: Cancel, unchanged
        bool anotherRecord;  // the slot holds another file's record by then (the editor saved before)
    };
    const Case cases[] = {{"Save", "Save", false},
                          {"Save & Close", "Save & Close", false},
                          {"Cancel", nullptr, false},
                          {"Save & Close over another file's record", "Save & Close", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path copy = Sandbox::tmp() / "dl" / "r.css";
        // The cases share one path, so the file is written afresh each time; an earlier case has
        // left its own text in it.
        test::writeFile(copy, "a{}");
        auto editor = open(copy, [](EditFileView& e) {
            e.textFileName_ = "r.css";
            e.uploadProtocol = "ftp";
        });
        editor->saveEditState();
        ASSERT_EQ(store.stringForKey("0-EditingFTPFile"), copy.string());
        if (c.anotherRecord) {
            // The editor saves before the slot is handed to another file, so that this save cannot
            // touch the foreign record. The later "Save & Close" then meets a path that is not its
            // own and has to leave it alone.
            editor->saveFile();
            store.setObject("/elsewhere/other.css", "0-EditingFTPFile");
            store.setObject("other.css", "0-EditingFileName");
        }
        if (c.button) {
            type(*editor, "b{}");
            editor->clickSave();
            ASSERT_TRUE(UIAlertView::frontAlert()->pressButton(c.button));
        } else {
            // Nothing was typed in this case, so Cancel closes without asking and there is no
            // alert to answer.
            editor->clickCancel();
        }
        // A cleared key reads as an empty string. Path and name are checked together, since a
        // record with just one of them gone would be neither cleared nor kept.
        EXPECT_EQ(store.stringForKey("0-EditingFTPFile"), c.anotherRecord ? "/elsewhere/other.css" : "");
        EXPECT_EQ(store.stringForKey("0-EditingFileName"), c.anotherRecord ? "other.css" : "");
    }
}

TEST_F(EditFileViewTest, TypedTextSurvivesASchemeChangeWithSelectionAndDirtyFlag) {
    const fs::path file = Sandbox::savedFiles() / "t.txt";
    test::writeFile(file, "abc");
    auto editor = open(file, [&](EditFileView& e) {
        e.editingSavedFile = true;
        e.editingSavedFilePath_ = file.string();
    });
    type(*editor, "def");
    editor->theText()->setSelectedRange16({1, 2});
    // The file on disk still holds "abc". A scheme change that read it again would lose "def", so
    // the new look has to be applied to the text in the view, with the selection put back.
    editor->changeColorScheme();
    EXPECT_EQ(editor->theText()->text(), "abcdef");
    EXPECT_EQ(editor->theText()->selectedRange16(), (NSRange{1, 2}));
    EXPECT_TRUE(editor->dirty());
}

TEST_F(EditFileViewTest, ScrollToPercentClampsToTheText) {
    const fs::path file = Sandbox::savedFiles() / "p.txt";
    test::writeFile(file, "ab\xF0\x9F\x98\x80");  // the last character is two units long
    auto editor = open(file, [](EditFileView&) {});
    struct Case {
        int percent;
        NSRange range;
    };
    // The text is 4 UTF-16 units long: a, b and a surrogate pair. 25 percent is unit 1, the b, and
    // 50 percent is unit 2, where the whole pair is selected and not half of it. 150 ends on the
    // last character, which starts at 2, and -5 on the first.
    const Case cases[] = {{150, {2, 2}}, {-5, {0, 1}}, {50, {2, 2}}, {25, {1, 1}}};
    for (const auto& c : cases) {
        editor->scrollToPercent(c.percent);
        EXPECT_EQ(editor->theText()->selectedRange16(), c.range) << c.percent;
    }
}

TEST_F(EditFileViewTest, AnEncodingThatCannotReadTheFileKeepsTheText) {
    const fs::path file = Sandbox::savedFiles() / "latin.txt";
    // The single byte E9 is é in encoding 5, but cannot be read in encoding 4. The text view hands
    // out UTF-8, hence the two bytes C3 A9 in the comparison.
    test::writeFile(file, "caf\xE9");
    UserDefaults::standard().setObject("5", kDefaultEncodingKey);
    auto editor = open(file, [](EditFileView&) {});
    ASSERT_EQ(editor->theText()->text(), "caf\xC3\xA9");
    editor->reloadWithEncoding(4);
    EXPECT_EQ(editor->theText()->text(), "caf\xC3\xA9");
    // The recorded encoding must stay the one the shown text was read with. If it moved to 4
    // although the reload failed, text and encoding would no longer belong together.
    EXPECT_EQ(editor->encodingState().useEncoding, 5u);
    ASSERT_TRUE(UIAlertView::frontAlert());
}

// After "Save" the finished upload deletes the downloaded copy. Another encoding then reads the
// Saved Files copy, or keeps the text and says so: an empty text would be saved over the file.
TEST_F(EditFileViewTest, AnotherEncodingAfterTheCopyWentReadsTheSavedCopyOrKeepsTheText) {
    struct Case {
        const char* name;
        bool savedCopy;
        const char* shown;  // after the reload with Shift JIS
        bool alert;
    };
    const Case cases[] = {{"kept.html", false, "BA<p>\xC3\xA9</p>", true},
                          {"saved.html", true, "<p>\xE6\x97\xA5</p>", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIAlertView::dismissAllForTesting();
        const fs::path copy = Sandbox::tmp() / "dl" / c.name;
        const fs::path saved = Sandbox::savedFiles() / c.name;
        test::writeFile(copy, "<p>\xE9</p>");
        UserDefaults::standard().setObject("5", kDefaultEncodingKey);
        auto editor = open(copy, [&](EditFileView& e) {
            e.textFileName_ = c.name;
            e.uploadProtocol = "ftp";
            // Only the path is set, not editingSavedFile: this is still a server file whose saves
            // also go to a Saved File.
            if (c.savedCopy) e.editingSavedFilePath_ = saved.string();
        });
        editor->theText()->setSelectedRange16({0, 0});
        // Inserts at the front, where type() would append, and then reports the change by hand in
        // the same way.
        editor->theText()->insertText("A");
        editor->textViewDidChange(editor->theText());
        editor->saveFile();
        // The é is written back as the single byte E9, so the save keeps the encoding the file was
        // read with.
        ASSERT_EQ(test::readFile(copy), "A<p>\xE9</p>");
        fs::remove(copy);  // the upload is done
        // The Saved Files copy as another program left it: Shift JIS bytes.
        if (c.savedCopy) test::writeFile(saved, "<p>\x93\xFA</p>");
        // The "B" stays unsaved, which makes the two outcomes easy to tell apart. Without a Saved
        // Files copy the text remains "BA<p>é</p>" and dirty; with one, the bytes 93 FA are read
        // as one Japanese character and both typed letters are gone.
        editor->theText()->setSelectedRange16({0, 0});
        editor->theText()->insertText("B");
        editor->textViewDidChange(editor->theText());
        editor->reloadWithEncoding(8);
        EXPECT_EQ(editor->theText()->text(), c.shown);
        EXPECT_EQ(static_cast<bool>(UIAlertView::frontAlert()), c.alert);
        // The encoding changes to 8 only if something could be read with it. Otherwise it stays 5,
        // in step with the text that was kept.
        EXPECT_EQ(editor->encodingState().useEncoding, c.alert ? 5u : 8u);
        // A reload drops what was typed: nothing is left to ask about on Cancel.
        EXPECT_EQ(editor->dirty(), c.alert);
        // The next save writes what is shown, never an empty file.
        editor->saveFile();
        // The copy was removed above, so this save has to create it again from the text on show.
        EXPECT_FALSE(test::readFile(copy).empty());
    }
}

// A file that is there and cannot be read (refused: CI runs as root, which reads any file, so the
// refusal is injected; a named pipe) is told and gets no editor, or a Cloud file's editor closes
// as its read fails: nothing typed can replace its bytes. Only a missing file opens empty, at
// once as the pipe does, and its save makes it.
TEST_F(EditFileViewTest, AFileThatCannotBeReadIsToldAndNeverSavedOverAsAMissingOneIs) {
    const fs::path cloud = scratch_.path() / "cloud" / "Documents";
    fs::create_directories(cloud);
    // The store is given the folder above Documents, so a file inside Documents counts as a Cloud
    // file.
    platform::CloudKeyValueStore::configure(cloud.parent_path());
    CloudFilesStore::resetForTesting();
    // A destructor does the clean-up so that it also runs when a failed ASSERT leaves the test
    // early; otherwise later tests would find this Cloud folder still configured.
    struct CloudGone {
        ~CloudGone() { CloudFilesStore::resetForTesting(); }
    } cloudGone;
    ASSERT_TRUE(CloudFilesStore::isiCloudAvailable());
    enum class Kind { refused, pipe, missing };
    const struct {
        const char* what;
        fs::path path;
        Kind kind;
    } cases[] = {
        {"a Saved File whose read is refused", Sandbox::savedFiles() / "noread.txt", Kind::refused},
        {"a Cloud file whose read is refused", cloud / "noread.txt", Kind::refused},
        {"a named pipe among Saved Files", Sandbox::savedFiles() / "p.txt", Kind::pipe},
        {"a missing Saved File", Sandbox::savedFiles() / "new.txt", Kind::missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UIAlertView::dismissAllForTesting();
        std::optional<test::NamedPipe> pipe;
        if (c.kind == Kind::pipe) pipe.emplace(c.path);
        if (c.kind == Kind::refused) test::writeFile(c.path, "precious");
        // The refusal goes by file name and starts only after the file has been written. It is
        // created anew for each case that needs it.
        std::optional<test::RefusedReads> refused;
        if (c.kind == Kind::refused) refused.emplace(c.path.filename().string());
        std::shared_ptr<EditFileViewHandle> handle;
        auto makeEditor = [&] { handle = EditorFileViewerServices().makeEditFileView(c.path.string()); };
        // Opening a named pipe for reading normally blocks until somebody writes to it. The editor
        // is therefore made under a helper that fails the test if the call waits on the pipe.
        if (pipe) EXPECT_TRUE(test::endsWithoutWaitingOn(*pipe, makeEditor));
        else makeEditor();
        test::pumpMain();  // what the pipe's thread showed
        std::shared_ptr<EditFileView> editor;
        // No handle or no view controller means that the file was turned down before an editor
        // existed. The rest of the case then checks only the alert and the file.
        if (handle && handle->viewController()) {
            handle->setTextFileName(c.path.filename().string());
            handle->setEditingSavedFile(true);
            handle->setEditingSavedFilePath(c.path.string());
            editor = std::static_pointer_cast<EditFileView>(handle->viewController()->sharedSelf());
            nav = std::make_shared<platform::UINavigationController>(std::make_shared<platform::UIViewController>());
            nav->pushViewController(editor, false);
            // Loading the view starts the read. For a Cloud file the result comes later, so the
            // wait below ends either when the editor has closed itself or when it accepts typing.
            editor->view();
            // A Cloud file's text comes from a read on its own queue.
            EXPECT_TRUE(test::waitUntil([&] { return depth() == 1 || editor->theText()->isEditable(); }));
        }
        // Having been created is not enough: a Cloud file's editor can be popped once its read has
        // failed, so the depth and the text view count as well.
        const bool editable = editor && depth() == 2 && editor->theText()->isEditable();
        if (editable) {
            EXPECT_EQ(editor->theText()->text(), "");
            type(*editor, "X");
            editor->clickSave();
            EXPECT_TRUE(test::waitUntil([&] { return depth() == 1; }));
        }
        // Lifts the refusal before the checks, because the test itself now has to read the file to
        // compare its bytes.
        refused.reset();
        if (c.kind == Kind::missing) {
            EXPECT_TRUE(editable);
            EXPECT_EQ(test::readFile(c.path), "X");
            EXPECT_FALSE(UIAlertView::frontAlert());
            continue;
        }
        EXPECT_FALSE(editable);
        const auto told = UIAlertView::frontAlert();
        // Putting title and message into one string, with a fallback for no alert, makes a failure
        // show at once what the user was told.
        EXPECT_EQ(told ? told->title() + ": " + told->message() : "nothing told",
                  "Error Opening: The file could not be read.");
        // A save could have put an ordinary file in the pipe's place, so the kind of file is
        // checked here and not its content.
        if (pipe) EXPECT_TRUE(fs::is_fifo(c.path));
        else EXPECT_EQ(test::readFile(c.path), "precious");
        // No failed opening may load the Saved Files list again. The count runs across all cases,
        // and saving the missing file can raise it, so that case has to stay last in the table.
        EXPECT_EQ(savedFiles.count("loadFolderData"), 0);
    }
}

TEST(EditFileViewStyle, CodeTypesAndBaseFontSizes) {
    // Only the part behind the last dot counts, in either case: "x.min.js" is javascript and
    // "A.ASP" is asp. An ending without a type of its own falls back to html, and so does "js",
    // which has no dot.
    const std::pair<const char*, const char*> types[] = {
        {"a.aspx", "asp"}, {"A.ASP", "asp"}, {"x.min.js", "javascript"}, {"s.CSS", "css"},
        {"t.txt", "html"}, {"index.html", "html"}, {"js", "html"},
    };
    for (const auto& [name, type] : types) EXPECT_EQ(EditFileView::codeTypeForFileName(name), type) << name;
    // Settings 0 to 3 have sizes of their own. Values outside that range, here 4 and -1, get 14,
    // the same size as setting 1.
    const std::pair<int, double> sizes[] = {{0, 12}, {1, 14}, {2, 17}, {3, 22}, {4, 14}, {-1, 14}};
    for (const auto& [setting, size] : sizes) EXPECT_EQ(EditFileView::baseFontSize(setting), size) << setting;
}

TEST_F(EditFileViewTest, ColouringRunsOffTheMainLoopBehindItsCrashGuard) {
    auto& s = UserDefaults::standard();
    s.setObject("1", kUseRichTextEditorKey);
    s.setObject("1", kDefaultFontKey);
    s.setObject("2", kDefaultFontSizeKey);
    const fs::path file = Sandbox::savedFiles() / "c.css";
    test::writeFile(file, "a{}\r\nb{}");
    // The guard is a user defaults entry named after the file's path. It is "1" while a colouring
    // of that file runs, so after a crash it tells the next opening which file was being worked
    // on.
    const std::string guard = "crash-" + file.string();
    auto editor = open(file, [&](EditFileView& e) {
        e.editingSavedFile = true;
        e.editingSavedFilePath_ = file.string();
    });
    // The guard is on disk before the colouring starts; until it ends, Save refuses.
    EXPECT_EQ(s.stringForKey(guard), "1");
    // The view does not yet hold the file's real text at this point. Saving now could write the
    // wrong content, so the editor shows an error and the bytes on disk stay as they were.
    editor->clickSave();
    ASSERT_TRUE(UIAlertView::frontAlert());
    EXPECT_EQ(UIAlertView::frontAlert()->title(), "File Save Error");
    EXPECT_EQ(test::readFile(file), "a{}\r\nb{}");
    ASSERT_TRUE(test::waitUntil([&] { return !editor->theText()->styleRuns().empty(); }));
    EXPECT_EQ(editor->theText()->text(), "a{}\nb{}");
    const auto& run = editor->theText()->styleRuns().front();
    // The view turns CR LF into a single line feed, so the text has 3 + 1 + 3 = 7 units, and one
    // run covers all of it. The font size of 17 comes from setting "2".
    EXPECT_EQ(run.length, 7u);
    ASSERT_TRUE(run.font);
    EXPECT_EQ(run.font->pointSize(), 17);
    EXPECT_EQ(s.stringForKey(guard), "");

    // A colouring of this file that never finished: shown plain, the guard left as it is.
    s.setObject("1", guard);
    // Meant to look like the opening after a crash. No colouring is started, so the text is there
    // as soon as open() returns and no wait is needed.
    auto again = open(file, [](EditFileView&) {});
    EXPECT_EQ(again->theText()->text(), "a{}\nb{}");
    EXPECT_TRUE(again->theText()->styleRuns().empty());
    EXPECT_EQ(s.stringForKey(guard), "1");
}

// Typing after a tag starts in the scheme's plain text colour, not the tag's, until the next
// colouring.
TEST_F(EditFileViewTest, TextTypedAfterATagIsPlainUntilTheNextColouring) {
    struct Case {
        const char* scheme;
        platform::UIColor plain;
    };
    const Case cases[] = {{"0", platform::UIColor::blackColor()}, {"3", platform::UIColor::whiteColor()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        UserDefaults::standard().setObject("1", kUseRichTextEditorKey);
        UserDefaults::standard().setObject(c.scheme, "colorScheme");
        const fs::path file = Sandbox::savedFiles() / "t.html";
        test::writeFile(file, "<html>");
        auto editor = open(file, [](EditFileView&) {});
        ASSERT_TRUE(test::waitUntil([&] { return !editor->theText()->styleRuns().empty(); }));
        ASSERT_TRUE(editor->theText()->tap());
        // "<html>" is 6 units long, so the caret stands right behind the tag's run, where new text
        // would most easily take on the tag's colour.
        editor->theText()->setSelectedRange16({6, 0});
        ASSERT_TRUE(editor->theText()->insertText("abc"));
        const auto& runs = editor->theText()->styleRuns();
        // The typed text must form a run of its own, {6, 3}, in the plain colour of the scheme,
        // while the tag's run keeps its length of 6 and its own colour.
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].length, 6u);
        EXPECT_FALSE(runs[0].color == c.plain);
        EXPECT_EQ(runs[1].location, 6u);
        EXPECT_EQ(runs[1].length, 3u);
        EXPECT_TRUE(runs[1].color == c.plain);
    }
}

TEST_F(EditFileViewTest, TextTypedWhileColouringRunsIsNotOverwritten) {
    UserDefaults::standard().setObject("1", kUseRichTextEditorKey);
    const fs::path file = Sandbox::savedFiles() / "t.js";
    test::writeFile(file, "var a;");
    auto editor = open(file, [](EditFileView&) {});
    // The first display takes no typing until the file's text is in.
    EXPECT_EQ(editor->theText()->text(), "processing...");
    // Anything typed into the placeholder would be lost when the real text replaces it, so the
    // view stays locked until then.
    EXPECT_FALSE(editor->theText()->isEditable());
    ASSERT_TRUE(test::waitUntil([&] { return editor->theText()->text() == "var a;"; }));
    EXPECT_TRUE(editor->theText()->isEditable());
    // A recolour while the user types: what was typed after it started stays.
    editor->changeColorScheme();
    // Changes the text while the recolouring is still under way. Its result belongs to "var a;"
    // and must not be put over the longer text.
    editor->theText()->setText("var a; typed");
    // The cleared guard is the sign that the recolouring has ended. Waiting for the text would
    // prove nothing, since it is already right before the result arrives.
    ASSERT_TRUE(test::waitUntil(
        [&] { return UserDefaults::standard().stringForKey("crash-" + file.string()).empty(); }));
    EXPECT_EQ(editor->theText()->text(), "var a; typed");
}

}  // namespace
}  // namespace tw
