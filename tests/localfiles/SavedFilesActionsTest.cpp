/*
 * Drives a folder screen the way a user would, through row menus, folder commands, name prompts,
 * choosers and alerts, and then checks the files on disk, the alert texts and what the platform
 * recorded as mailed, printed or handed over. A test lays out files, calls show() to build the
 * screen and its driver, and then chains the helpers, which return false when the expected screen
 * is not on top. Outcomes are read from disk or from outside tools such as zipinfo and
 * ImageMagick, not from the screen's own account. Work that finishes later is awaited with
 * advance, pumpMain or waitUntil before it is checked.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <sys/stat.h>

#include <optional>

#include "_SharedCode/EditDataViewController.h"
#include "_SharedCode/MyActionSheet.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TextPromptViewer.h"
#include "localfiles/SavedFilesFixture.h"
#include "platform/Sandbox.h"
#include "platform/graphics/PictureFaults.h"
#include "platform/ui/Driver.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIDocumentInteractionController.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIPrintInteractionController.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using platform::UIAlertView;

// Helpers that use the driver or the screen dereference them unchecked, so show() has to run
// before them. Most return bool because the gtest ASSERT macros compile only in functions
// returning void; the caller wraps the call in ASSERT_TRUE and stops at its own line.
class SavedFilesActionsTest : public SavedFilesTest {
protected:
    // The mail answer is forced to true so that the Email entry reaches a composer whatever the
    // machine running the tests can do.
    void SetUp() override {
        SavedFilesTest::SetUp();
        platform::MFMailComposeViewController::setCanSendMailForTesting(true);
        platform::UIDocumentInteractionController::setDeliveryFolder(home() / "delivered");
        // Some tests have zip or Python write an archive straight into this folder before any
        // other file is put there, and those commands would fail if it did not exist.
        fs::create_directories(files());
    }
    // The forced mail answer is static state that outlives the fixture object, so it is withdrawn
    // here with nullopt.
    void TearDown() override {
        platform::MFMailComposeViewController::setCanSendMailForTesting(std::nullopt);
        SavedFilesTest::TearDown();
    }
    // May be called again within a test: both members are replaced, and the new driver is made
    // after showFolder because it holds a raw pointer to the window. An empty folder name shows
    // the root.
    std::shared_ptr<LocalFolderViewController> show(const std::string& folder = "") {
        screen = showFolder(folder);
        driver = std::make_unique<platform::Driver>(window.get());
        return screen;
    }
    // Opens the row's menu and picks an entry.
    bool rowMenu(const std::string& name, const std::string& entry) {
        // rowOf counts from 0 and the driver's labels from 1, so the entry at index 0 is reached
        // as "row 1 button". top() is used instead of screen so that the menu also works in a
        // folder opened on top of the root.
        if (!driver->tap("row " + std::to_string(rowOf(*top(), name) + 1) + " button")) return false;
        const bool tapped = driver->tap(entry);
        advance(1);  // the menu slides away
        return tapped;
    }
    // The entry must match the label character for character, including its line break: some
    // labels hold a real newline ("Create\nFile"), others a backslash followed by an n
    // ("Import\\nPhoto/Video").
    bool folderCommand(const std::string& entry) {
        top()->clickMenuBtn();
        pumpMain();
        const bool tapped = driver->tap(entry);
        advance(1);
        return tapped;
    }
    // Types into the prompt on top and taps Done.
    bool prompt(const std::string& text) {
        // The cast gives null when something else is on top, so a command that failed to open its
        // prompt shows up here as false. Text already in the field gives way to the typed text:
        // "sideways.jpg" followed by "holiday" is stored as holiday.jpg.
        auto* p = dynamic_cast<TextPromptViewer*>(stack->topViewController());
        if (!p) return false;
        p->filename()->typeText(text);
        p->clickSave();
        pumpMain();
        return true;
    }
    // Picks a chooser row by its text and leaves the chooser.
    bool pick(const std::string& row) {
        // Leaving the chooser is part of the choice: the tests look at the disk only after this
        // returns, when the chosen row has been acted on.
        if (!dynamic_cast<EditDataViewController*>(stack->topViewController())) return false;
        if (!driver->tap(row)) {
            // ADD_FAILURE is allowed in a function that returns a value, and it records the
            // rendered screen while the chooser is still up.
            ADD_FAILURE() << driver->lastError() << "\n" << driver->render();
            return false;
        }
        // Choosers that keep a spinner while they work have Done in place of Back.
        const bool back = driver->back() || driver->tap("Done");
        advance(1);
        return back;
    }
    // Gives an empty list when no chooser is on top, so callers that use at(1) get an exception
    // instead of reading past the end. Index 0 is the cancel row, which makes index 1 the first
    // real choice.
    std::vector<std::string> chooserRows() {
        std::vector<std::string> rows;
        if (auto* chooser = dynamic_cast<EditDataViewController*>(stack->topViewController()))
            for (const auto& item : chooser->tableItems) rows.push_back(std::get<std::string>(item));
        return rows;
    }
    // The front alert's title and message, "" when none.
    std::string frontAlert() {
        // The list is ordered with the newest alert last. An alert with neither title nor message
        // would still give " / ", so an empty result means that no alert is up.
        auto alerts = UIAlertView::shownAlerts();
        return alerts.empty() ? "" : alerts.back()->title() + " / " + alerts.back()->message();
    }
    // The composer may have been presented by the folder screen or by the navigation stack, so
    // both are searched; the result is empty when no mail is offered.
    std::shared_ptr<platform::MFMailComposeViewController> presentedComposer() {
        return presentedMailComposer({screen.get(), stack.get()});
    }
    // A failed ASSERT leaves this function only. The test carries on, so the checks after the call
    // can fail as a consequence of a button that was not found.
    void answer(const std::string& button) { ASSERT_TRUE(driver->answer(button)) << driver->lastError(); }
    // The folder opened by show(). It stays the same when another folder is opened on top, which
    // is why helpers that must follow the visible folder use top().
    std::shared_ptr<LocalFolderViewController> screen;
    // Null until show() has run.
    std::unique_ptr<platform::Driver> driver;
};

// The cases share one set of files, and none of them may alter any of the three, so contents are
// compared after each case as well as the alert.
TEST_F(SavedFilesActionsTest, RenameRefusesListedHiddenAndPathNamesAndIgnoresItsOwnName) {
    writeFile(files() / "a.txt", "a");
    writeFile(files() / "b.txt", "b");
    writeFile(files() / "x.zip", "real");
    // The name with an embedded null is built with an explicit length of 4, since a plain literal
    // would end at the "n" and test an ordinary name. "a/../../x" enters a and climbs twice, so
    // like "../x" it names an x one level above the folder.
    const struct {
        std::string typed;
        std::string alert;  // "" none
    } cases[] = {
        {"a.txt", ""},
        {"b.txt", "File Name Error / A file with that name already exists in the folder."},
        {"../x", "File Name Error / A name cannot be empty, \".\" or \"..\", or contain \"/\"."},
        {"a/../../x", "File Name Error / A name cannot be empty, \".\" or \"..\", or contain \"/\"."},
        {".", "File Name Error / A name cannot be empty, \".\" or \"..\", or contain \"/\"."},
        {std::string("n\0ul", 4), "File Name Error / A name cannot be empty, \".\" or \"..\", or contain \"/\"."},
        // Filtered out by the search text, yet on disk.
        {"x.zip", "File Name Error / A file with that name already exists in the folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // An alert left from the case before would otherwise be read as this one's answer.
        UIAlertView::dismissAllForTesting();
        show();
        // The filter hides x.zip from the list, so its refusal can come only from a look at the
        // disk, not from the rows shown.
        ASSERT_TRUE(driver->type("Search Folder", ".txt"));
        ASSERT_TRUE(rowMenu("a.txt", "Rename"));
        ASSERT_TRUE(prompt(c.typed));
        EXPECT_EQ(frontAlert(), c.alert);
        EXPECT_EQ(readFile(files() / "a.txt"), "a");
        EXPECT_EQ(readFile(files() / "b.txt"), "b");
        EXPECT_EQ(readFile(files() / "x.zip"), "real");
    }
    EXPECT_FALSE(fs::exists(platform::Sandbox::documents() / "x"));
}

TEST_F(SavedFilesActionsTest, APromptActsOnItsOwnEntryAndNotWhenItVanished) {
    writeFile(files() / "a.txt", "a");
    writeFile(files() / "b.txt", "b");
    show();
    ASSERT_TRUE(rowMenu("a.txt", "Rename"));
    // Another row is chosen while the prompt is up: the rename still means a.txt.
    screen->viewWillAppear(false);
    // Makes b.txt the chosen row. Were the rename to look up the selection when saving, c.txt
    // would hold "b" and b.txt would be gone.
    ASSERT_TRUE(tap(*screen, "b.txt"));
    ASSERT_TRUE(prompt("c.txt"));
    EXPECT_EQ(readFile(files() / "c.txt"), "a");
    EXPECT_EQ(readFile(files() / "b.txt"), "b");

    ASSERT_TRUE(rowMenu("c.txt", "Rename"));
    // The file goes while its prompt is still up. Saving must then neither create d.txt nor raise
    // an alert.
    fs::remove(files() / "c.txt");
    ASSERT_TRUE(prompt("d.txt"));
    EXPECT_FALSE(fs::exists(files() / "d.txt"));
    EXPECT_EQ(frontAlert(), "");
}

TEST_F(SavedFilesActionsTest, CopyAndNewFileNeverReplaceAndCreateDirectoryStaysInside) {
    writeFile(files() / "a.txt", "a");
    writeFile(files() / "x.zip", "real");
    show();
    ASSERT_TRUE(rowMenu("a.txt", "Copy"));
    ASSERT_TRUE(prompt("copy.txt"));
    EXPECT_EQ(readFile(files() / "copy.txt"), "a");

    // Hides x.zip from the list, so the refusal below has to come from the folder on disk. The
    // filter stays on for the rest of the test.
    ASSERT_TRUE(driver->type("Search Folder", ".txt"));
    ASSERT_TRUE(folderCommand("Create\nFile"));
    ASSERT_TRUE(prompt("x.zip"));
    EXPECT_EQ(frontAlert(), "File Name Error / A file with that name already exists in the folder.");
    EXPECT_EQ(readFile(files() / "x.zip"), "real");
    UIAlertView::dismissAllForTesting();

    ASSERT_TRUE(folderCommand("Create\nFile"));
    ASSERT_TRUE(prompt("empty.zip"));
    // A ZIP archive without entries consists of its end-of-central-directory record alone, 22
    // bytes when there is no comment. The size therefore tells a proper empty archive from a
    // zero-byte file.
    EXPECT_EQ(fs::file_size(files() / "empty.zip"), 22u);

    for (const std::string bad : {"../up", "a/../../x", "/abs", "."}) {
        SCOPED_TRACE(bad);
        UIAlertView::dismissAllForTesting();
        ASSERT_TRUE(folderCommand("Create\nDirectory"));
        ASSERT_TRUE(prompt(bad));
        // Only the title is looked for, so the wording of the message may differ between these bad
        // paths.
        EXPECT_NE(frontAlert().find("File Name Error"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(platform::Sandbox::documents() / "up"));
    EXPECT_FALSE(fs::exists(platform::Sandbox::documents() / "x"));
    UIAlertView::dismissAllForTesting();
    ASSERT_TRUE(folderCommand("Create\nDirectory"));
    // Directories may be nested in one go: "p/q" makes p and then q inside it, although the rename
    // alert refuses any name with a "/".
    ASSERT_TRUE(prompt("p/q"));
    EXPECT_TRUE(fs::is_directory(files() / "p" / "q"));
}

// A video that cannot be copied in (gone from its place) says so; a good one arrives whole.
TEST_F(SavedFilesActionsTest, AVideoImportThatCannotBeWrittenSaysSo) {
    writeFile(home() / "picked.mov", "movie bytes");
    show();
    // The good video goes first and the missing one second, so the alert read after the loop
    // belongs to gone.mov, which is never written. Both typed names lack an extension; the stored
    // name gains ".mov".
    for (const auto& [source, typed] : {std::pair{"picked.mov", "clip"}, std::pair{"gone.mov", "lost"}}) {
        SCOPED_TRACE(source);
        platform::UIImagePickerMedia media;
        media.mediaType = platform::kUTTypeMovie;
        media.mediaURL = "file://" + (home() / source).string();
        // The delegate method is called directly with no picker, so this path has to work without
        // one.
        screen->imagePickerDidFinishPickingMedia(nullptr, media);
        screen->doNameVideo(typed);
    }
    EXPECT_EQ(readFile(files() / "clip.mov"), "movie bytes");
    EXPECT_FALSE(fs::exists(files() / "lost.mov"));
    EXPECT_EQ(frontAlert(), "Video File Name / The video could not be written.");
}

TEST_F(SavedFilesActionsTest, MovesFollowTheChosenEntryNotItsText) {
    writeFile(files() / "x", "outer");
    writeFile(files() / "sub" / "x", "inner");
    writeFile(files() / "y.txt", "y");
    // Has the same text as the row that leads to the parent folder elsewhere, so a chooser that
    // acted on row text alone could send a file to the wrong place.
    fs::create_directories(files() / "Up a Folder");
    show();
    // A sub-folder that holds x already: nothing changes, no message.
    ASSERT_TRUE(rowMenu("x", "Move"));
    // After the two fixed rows the folders are sorted without regard to case: "sub" comes before
    // "Up a Folder", whereas a plain byte comparison would put the capital U first.
    EXPECT_EQ(chooserRows(), (std::vector<std::string>{"Cancel, Don't Move", "Shared with iTunes", "sub", "Up a Folder"}));
    ASSERT_TRUE(pick("sub"));
    // Compared by content, not mere existence: had either x replaced the other, both names could
    // still be present.
    EXPECT_EQ(readFile(files() / "x"), "outer");
    EXPECT_EQ(readFile(files() / "sub" / "x"), "inner");
    EXPECT_EQ(frontAlert(), "");
    // A real folder named "Up a Folder" is a folder.
    ASSERT_TRUE(rowMenu("y.txt", "Move"));
    ASSERT_TRUE(pick("Up a Folder"));
    EXPECT_EQ(readFile(files() / "Up a Folder" / "y.txt"), "y");
    // "Up a Folder" of the Documents view leads into the Saved Files root.
    writeFile(documents() / "shared.txt", "s");
    // Opens the Documents view on top of the root, so from here rowMenu works on that view through
    // top().
    ASSERT_TRUE(driver->tap("Shared with iTunes"));
    ASSERT_TRUE(rowMenu("shared.txt", "Move"));
    ASSERT_EQ(chooserRows().at(1), "Up a Folder");
    // Tapped by number, not text. The driver counts from 1, so "row 2" is the entry at index 1
    // checked just above.
    ASSERT_TRUE(driver->tap("row 2"));
    ASSERT_TRUE(driver->back());
    EXPECT_EQ(readFile(files() / "shared.txt"), "s");
    EXPECT_FALSE(fs::exists(documents() / "shared.txt"));
}

TEST_F(SavedFilesActionsTest, DeleteConfirmationsSayWhatGoes) {
    writeFile(files() / "a.txt", "a");
    writeFile(files() / "abc1.txt", "1");
    writeFile(files() / "abc2.txt", "2");
    writeFile(files() / "Docs" / "d.txt", "d");
    writeFile(files() / "abcFolder" / "keep.txt", "k");
    show();
    ASSERT_TRUE(rowMenu("a.txt", "Delete"));
    EXPECT_EQ(frontAlert(), "Delete File / \"a.txt\" will be deleted from your saved files.  Continue?");
    // Cancelling has to leave the file in place; the confirmations answered further down show the
    // opposite outcome.
    answer("Cancel");
    EXPECT_TRUE(fs::exists(files() / "a.txt"));
    ASSERT_TRUE(rowMenu("Docs", "Delete"));
    EXPECT_EQ(frontAlert(), "Delete Folder / \"Docs\" and all files it contains will be deleted from your saved files.  Continue?");
    answer("Delete All");
    EXPECT_FALSE(fs::exists(files() / "Docs"));

    // The filter leaves abc1.txt, abc2.txt and abcFolder. The alert counts 2 because folders are
    // neither counted nor deleted by this command, and a.txt survives because it is filtered out.
    ASSERT_TRUE(driver->type("Search Folder", "abc"));
    ASSERT_TRUE(folderCommand("Delete\nAll Files"));
    EXPECT_EQ(frontAlert(), "Delete All Files / All 2 files in this folder will be deleted.  Continue?");
    answer("Delete All");
    EXPECT_FALSE(fs::exists(files() / "abc1.txt"));
    EXPECT_FALSE(fs::exists(files() / "abc2.txt"));
    EXPECT_TRUE(fs::exists(files() / "a.txt"));
    EXPECT_TRUE(fs::exists(files() / "abcFolder" / "keep.txt"));

    // a.txt does not match "abc", so the search has to be ended before its row can be tapped.
    ASSERT_TRUE(driver->tap("Cancel"));
    screen->clickMultiSelectOn();
    ASSERT_TRUE(tap(*screen, "a.txt"));
    ASSERT_TRUE(tap(*screen, "abcFolder"));
    screen->clickMultiSelectAction();
    pumpMain();
    ASSERT_TRUE(driver->tap("Delete"));
    // Here a folder does count: a.txt and abcFolder make 2, and the folder goes with its contents,
    // unlike with the delete-all command above.
    EXPECT_EQ(frontAlert(), "Delete Selected Files / All 2 selected files will be deleted.  Continue?");
    answer("Delete");
    EXPECT_FALSE(fs::exists(files() / "a.txt"));
    EXPECT_FALSE(fs::exists(files() / "abcFolder"));
    EXPECT_FALSE(screen->inMultiSelect());
}

TEST_F(SavedFilesActionsTest, ArchivesFromTheMenus) {
    writeFile(files() / "notes.txt", "notes");
    writeFile(files() / "Docs" / "a.txt", "a");
    writeFile(files() / "Docs" / "sub" / "b.txt", "b");
    // These two empty files take the names "Archive" and "Archive 2", which pushes the name
    // proposed for a mixed selection on to "Archive 3.zip".
    writeFile(files() / "Archive.zip", "");
    writeFile(files() / "Archive 2.zip", "");
    show();
    ASSERT_TRUE(rowMenu("notes.txt", "Add to\\nZIP File"));
    // For a single file the proposed archive takes the file's name with the extension exchanged:
    // notes.txt gives notes.zip. The "(new)" mark shows that it does not exist yet.
    EXPECT_EQ(chooserRows().at(1), "notes.zip (new)");
    ASSERT_TRUE(pick("notes.zip (new)"));
    ASSERT_TRUE(rowMenu("notes.txt", "Add to\\nZIP File"));
    // Now that notes.zip exists it is offered without "(new)", still ahead of the other archives,
    // which follow in sorted order.
    EXPECT_EQ(chooserRows(), (std::vector<std::string>{"Cancel, Don't Add", "notes.zip", "Archive 2.zip", "Archive.zip"}));
    ASSERT_TRUE(pick("notes.zip"));
    // Adding the same file again appends a second entry of that name and does not replace the
    // first, so two lines are expected.
    EXPECT_EQ(commandOutput("zipinfo -1 '" + (files() / "notes.zip").string() + "'"), "notes.txt\nnotes.txt\n");
    // The listing of unzip is thrown away and its exit status printed, so "0" means that the
    // archive is still sound after the second entry was appended.
    EXPECT_EQ(commandOutput("unzip -t '" + (files() / "notes.zip").string() + "' >/dev/null; echo $?"), "0\n");

    ASSERT_TRUE(rowMenu("Docs", "Compress to\nZIP File"));
    // Compressing one folder stores its contents at the archive's root, without a leading "Docs/".
    // The output is sorted so that the order of entries in the archive does not matter.
    EXPECT_EQ(commandOutput("zipinfo -1 '" + (files() / "Docs.zip").string() + "' | sort"), "a.txt\nsub/b.txt\n");

    screen->clickMultiSelectOn();
    ASSERT_TRUE(tap(*screen, "Docs"));
    ASSERT_TRUE(tap(*screen, "notes.txt"));
    screen->clickMultiSelectAction();
    pumpMain();
    ASSERT_TRUE(driver->tap("Add to\\nZIP File"));
    EXPECT_EQ(chooserRows().at(1), "Archive 3.zip (new)");
    ASSERT_TRUE(pick("Archive 3.zip (new)"));
    // With several selected entries the folder name is kept in the paths, unlike the single-folder
    // archive above, so files from different folders stay apart.
    EXPECT_EQ(commandOutput("zipinfo -1 '" + (files() / "Archive 3.zip").string() + "' | sort"),
              "Docs/a.txt\nDocs/sub/b.txt\nnotes.txt\n");
}

TEST_F(SavedFilesActionsTest, UnZipAsksForThePasswordAndAWrongOneSaysErrorOpening) {
    writeFile(home() / "src" / "secret.txt", "secret text");
    // Changing into src first makes zip store the entry as plain "secret.txt", the path expected
    // below the "locked" folder later.
    commandOutput("cd '" + (home() / "src").string() + "' && zip -q -P secret '" + (files() / "locked.zip").string() +
                  "' secret.txt");
    show();
    // The wrong password comes first, to show that a failed attempt does not stand in the way of
    // the next one on the same screen.
    for (const std::string password : {"wrong", "secret"}) {
        SCOPED_TRACE(password);
        ASSERT_TRUE(tap(*screen, "locked.zip"));
        ASSERT_TRUE(driver->tap("UnZip"));
        auto* editor = dynamic_cast<EditDataViewController*>(stack->topViewController());
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->title(), "ZIP Password");
        // The password is typed into an EditDataViewController, so prompt(), which expects a
        // TextPromptViewer, cannot be used here.
        editor->textData()->typeText(password);
        ASSERT_TRUE(driver->tap("Done")) << driver->lastError() << "\n" << driver->render();
        // Unpacking finishes later, so the two outcomes are polled for by different signs: an
        // alert for the wrong password, the unpacked file for the right one.
        ASSERT_TRUE(waitUntil([&] {
            advance(0.1);
            return password == "wrong" ? !frontAlert().empty() : fs::exists(files() / "locked" / "secret.txt");
        }, 5));
        EXPECT_EQ(frontAlert(), password == "wrong" ? "Error Opening / Unable to open the file." : "");
        UIAlertView::dismissAllForTesting();
        EXPECT_EQ(screen->currentEditButton(), EditButtonKind::None);
    }
    EXPECT_EQ(readFile(files() / "locked" / "secret.txt"), "secret text");
}

// An UnZip that could not write every entry shows as not whole, as UnTar does.
TEST_F(SavedFilesActionsTest, AnUnZipThatLeavesEntriesOutSaysSo) {
    // Python's zipfile keeps the name "../up.txt" as given. The archive unpacks into a folder
    // named mixed, so that entry would land beside it as up.txt, which is where the last check
    // looks; ok.txt must still arrive.
    commandOutput("/usr/bin/python3 -c \"import zipfile; z = zipfile.ZipFile('" + (files() / "mixed.zip").string() +
                  "', 'w'); z.writestr('../up.txt', 'x'); z.writestr('ok.txt', 'ok'); z.close()\"");
    show();
    ASSERT_TRUE(tap(*screen, "mixed.zip"));
    ASSERT_TRUE(driver->tap("UnZip"));
    ASSERT_TRUE(waitUntil([&] {
        advance(0.1);
        return !frontAlert().empty();
    }, 5));
    EXPECT_EQ(frontAlert(), "Files Left Out / 1 item of the archive was not unpacked. The log names it.");
    EXPECT_EQ(readFile(files() / "mixed" / "ok.txt"), "ok");
    EXPECT_FALSE(fs::exists(files() / "up.txt"));
}

TEST_F(SavedFilesActionsTest, FileMenuEntriesFollowTheFile) {
    // The Print entry is expected for p.gif and m.pdf below, so printing is reported as available
    // first.
    platform::UIPrintInteractionController::setPrintingAvailable(true);
    // The first two cases differ in one capital: just the lower-case "bookmarks.txt" gets the
    // import entry, and it loses "Open In..." in return. An archive is not offered for adding to
    // another archive.
    const struct {
        const char* name;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"bookmarks.txt", {"Import\\nBookmarks", "Add to\\nZIP File"}, {"Open In...", "Print", "Edit Image"}},
        {"Bookmarks.txt", {"Open In..."}, {"Import\\nBookmarks"}},
        {"a.zip", {"Open In..."}, {"Add to\\nZIP File"}},
        {"p.gif", {"Edit Image", "Print", "Add to\\nZIP File"}, {"Import\\nBookmarks"}},
        {"m.pdf", {"Print", "Email", "Upload", "Rename", "Move", "Copy"}, {"Edit Image"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(files());
        writeFile(files() / c.name, "x");
        show();
        // The row button is tapped directly because rowMenu would also pick an entry, and the menu
        // has to stay open to be rendered.
        ASSERT_TRUE(driver->tap("row " + std::to_string(rowOf(*screen, c.name) + 1) + " button")) << driver->lastError() << "\n" << driver->render();
        const std::string shown = driver->render();
        // Searching with the brackets matches a whole label, so an entry is not found by accident
        // inside a longer one.
        for (const auto& entry : c.present) EXPECT_NE(shown.find("[" + entry + "]"), std::string::npos) << entry << "\n" << shown;
        for (const auto& entry : c.absent) EXPECT_EQ(shown.find("[" + entry + "]"), std::string::npos) << entry;
        ASSERT_TRUE(driver->tap("Cancel"));
        advance(1);
    }
}

TEST_F(SavedFilesActionsTest, FolderCommandsOfTheRootAndTheDocumentsView) {
    show();
    screen->clickMenuBtn();
    pumpMain();
    std::string shown = driver->render();
    // The two labels are matched as one string, which fixes their order and shows that nothing
    // stands between the import entry and Cancel.
    EXPECT_NE(shown.find("[Import\\nPhoto/Video]\n[Cancel]"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Transfer\\nSaved Files"), std::string::npos);
    ASSERT_TRUE(driver->tap("Cancel"));
    advance(1);
    // With this URL scheme installed the transfer entry appears, and it has to sit between the
    // import entry and Cancel.
    platform::UIApplication::sharedApplication().installURLScheme("tidewater7");
    screen->clickMenuBtn();
    pumpMain();
    shown = driver->render();
    EXPECT_NE(shown.find("[Import\\nPhoto/Video]\n[Transfer\\nSaved Files]\n[Cancel]"), std::string::npos) << shown;
    ASSERT_TRUE(driver->tap("Cancel"));
    advance(1);
    ASSERT_TRUE(driver->tap("Shared with iTunes"));
    // screen is still the root underneath, so the menu of the Documents view is opened through
    // top().
    top()->clickMenuBtn();
    pumpMain();
    shown = driver->render();
    EXPECT_EQ(shown.find("Create Directory"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Transfer\nSaved"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Upload..."), std::string::npos) << shown;
}

TEST_F(SavedFilesActionsTest, MailBodyIsEscapedAndAttachmentsAreTheFiles) {
    // A legal file name made of characters that HTML treats specially: the mail body must show it
    // escaped, while the attachment must carry it unchanged.
    const std::string name = "<i>a&b.txt";
    writeFile(files() / name, "attached bytes");
    platform::UserDefaults::standard().setObject("1", kIncludeEmailLinksKey);
    platform::UserDefaults::standard().setObject("https://tidewater.example/", kProductWebPageKey);
    show();
    ASSERT_TRUE(rowMenu(name, "Email"));
    auto composer = presentedComposer();
    ASSERT_TRUE(composer) << driver->render();
    EXPECT_EQ(composer->messageBody(),
              "<b>&lt;i&gt;a&amp;b.txt</b> sent using <a href='https://tidewater.example/'>Tidewater PRO</a>.");
    composer->send();
    pumpMain();
    ASSERT_TRUE(composer->sentFile());
    // The sent message is parsed by Python's email module, which undoes the transfer encoding, so
    // the name, type and bytes are compared as a receiver would see them. The trailing newline
    // comes from print.
    const std::string check = commandOutput(
        "/usr/bin/python3 -c \"import email,sys\nm=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
        "parts=[p for p in m.walk() if p.get_filename()]\nprint(parts[0].get_filename(), parts[0].get_content_type(), "
        "parts[0].get_payload(decode=True).decode())\" '" + composer->sentFile()->string() + "'");
    EXPECT_EQ(check, "<i>a&b.txt text/plain attached bytes\n");
    // With the setting at "0" the body is left empty, file name included, and the composer still
    // opens.
    platform::UserDefaults::standard().setObject("0", kIncludeEmailLinksKey);
    ASSERT_TRUE(rowMenu(name, "Email"));
    composer = presentedComposer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->messageBody(), "");
}

// A file that cannot be read whole (here its buffer does not fit in memory) is never attached
// empty: no mail is offered, and the alert names it.
TEST_F(SavedFilesActionsTest, AFileThatCannotBeReadWholeIsNeverMailedEmpty) {
    writeFile(files() / "big.bin", "bytes a mail would carry");
    show();
    // The menu is opened and the entry tapped in two steps, unlike in rowMenu, so that the failure
    // can be armed between them and strike the read made for the mail.
    ASSERT_TRUE(driver->tap("row " + std::to_string(rowOf(*top(), "big.bin") + 1) + " button"));
    platform::failNextPictureAllocationForTesting(platform::PictureStep::WholeFile);
    ASSERT_TRUE(driver->tap("Email"));
    advance(1);
    EXPECT_FALSE(presentedComposer());
    EXPECT_EQ(frontAlert(), "Email Failed / These files could not be read and the email was not made:\nbig.bin");
    answer("OK");
    // The injected failure applies to one allocation, so the same file can be mailed on the second
    // attempt.
    ASSERT_TRUE(rowMenu("big.bin", "Email"));
    ASSERT_TRUE(presentedComposer());
}

TEST_F(SavedFilesActionsTest, OpenInWithoutAHandlerAndPrintRecordsTheJob) {
    writeFile(files() / "m.pdf", "%PDF");
    show();
    ASSERT_TRUE(rowMenu("m.pdf", "Open In..."));
    EXPECT_EQ(frontAlert(), "Can't Open File / There are no Apps installed for viewing this type of file.");
    answer("OK");
    // From here on the pdf type has a handler, so the same menu entry ends in a delivery instead
    // of the alert.
    platform::UIDocumentInteractionController::registerHandler("pdf", "Reader");
    ASSERT_TRUE(rowMenu("m.pdf", "Open In..."));
    ASSERT_TRUE(waitUntil([] { return platform::UIDocumentInteractionController::deliveries().size() == 1; }));
    EXPECT_EQ(readFile(platform::UIDocumentInteractionController::deliveries()[0].copy), "%PDF");
    ASSERT_TRUE(rowMenu("m.pdf", "Print"));
    ASSERT_EQ(platform::UIPrintInteractionController::jobs().size(), 1u);
    // Printing is given the URL of the file in its own folder, whereas the handler above received
    // a copy.
    EXPECT_EQ(platform::UIPrintInteractionController::jobs()[0].item, "file://" + (files() / "m.pdf").string());
}

TEST_F(SavedFilesActionsTest, EditImageOpensBetweenTheCrashMarkers) {
    writeFile(files() / "p.png", "png");
    platform::UserDefaults::standard().setObject("7", kImgEditEditingSizeKey);  // left by an earlier edit
    show();
    ASSERT_TRUE(rowMenu("p.png", "Edit Image"));
    EXPECT_EQ(viewers.calls(), (std::vector<std::string>{"image editor " + (files() / "p.png").string()}));
    // Recorded at the moment the editor opened: one marker stood at 1 then, yet both keys read "0"
    // afterwards. So the marker is set before the opening and cleared after it, and the stale "7"
    // is overwritten on the way.
    EXPECT_EQ(viewers.crashMarkersAtImageEditor, "1,0");
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(kImgEditEditingNowKey), "0");
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(kImgEditEditingSizeKey), "0");
}

// Compress, Add to ZIP and the transition archive each name every entry they left out as leading
// out of the application's files, at any depth, in one alert.
TEST_F(SavedFilesActionsTest, EachArchiveMakerNamesEveryEntryLeftOutAsLeadingOut) {
    const fs::path outside = home() / "outside";
    writeFile(outside / "secret", "keep");
    writeFile(files() / "Docs" / "in.txt", "in");
    writeFile(files() / "notes.txt", "notes");
    fs::create_directories(files() / "Docs" / "sub");
    // One link leads to a file and the other, a level deeper, to a directory, so both kinds are
    // covered. Following k2 would pull the secret in as well.
    fs::create_symlink(outside / "secret", files() / "Docs" / "k1");
    fs::create_symlink(outside, files() / "Docs" / "sub" / "k2");
    platform::UIApplication::sharedApplication().installURLScheme("tidewaterpro7");
    platform::UIDocumentInteractionController::registerHandler("zip", "Tidewater 7");
    show();
    ASSERT_TRUE(rowMenu("Docs", "Compress to\nZIP File"));
    // Names are given as they would stand in the archive: relative to Docs here, and with a
    // leading "Docs/" for the two archives below that keep the folder name.
    expectLedOutNamed({"k1", "sub/k2"});
    EXPECT_EQ(commandOutput("zipinfo -1 '" + (files() / "Docs.zip").string() + "'"), "in.txt\n");

    screen->clickMultiSelectOn();
    ASSERT_TRUE(tap(*screen, "Docs"));
    ASSERT_TRUE(tap(*screen, "notes.txt"));
    screen->clickMultiSelectAction();
    pumpMain();
    ASSERT_TRUE(driver->tap("Add to\\nZIP File"));
    ASSERT_TRUE(pick("Archive.zip (new)"));
    expectLedOutNamed({"Docs/k1", "Docs/sub/k2"});

    ASSERT_TRUE(folderCommand("Transfer\\nSaved Files"));
    ASSERT_TRUE(waitUntil([] { return platform::UIDocumentInteractionController::deliveries().size() == 1; }));
    expectLedOutNamed({"Docs/k1", "Docs/sub/k2"});
    // The link targets are untouched by all three archives; leaving a link out must not alter what
    // it points to.
    EXPECT_EQ(readFile(outside / "secret"), "keep");
}

TEST_F(SavedFilesActionsTest, TransitionArchiveIsHandedOverThenRemoved) {
    writeFile(files() / "doc1.txt", "1");
    writeFile(files() / "Docs" / "in.txt", "in");
    writeFile(files() / "other.txt", "o");
    platform::UIApplication::sharedApplication().installURLScheme("tidewaterpro7");
    platform::UIDocumentInteractionController::registerHandler("zip", "Tidewater 7");
    show();
    // The archive holds what the filter shows: "doc" matches doc1.txt and, regardless of case, the
    // folder Docs with its contents, but not other.txt.
    ASSERT_TRUE(driver->type("Search Folder", "doc"));
    ASSERT_TRUE(folderCommand("Transfer\\nSaved Files"));
    ASSERT_TRUE(waitUntil([] { return platform::UIDocumentInteractionController::deliveries().size() == 1; }));
    const auto copy = platform::UIDocumentInteractionController::deliveries()[0].copy;
    EXPECT_EQ(commandOutput("zipinfo -1 '" + copy.string() + "' | sort"), "Docs/in.txt\ndoc1.txt\n");
    // The temporary archive is removed some time after the hand-over, so its absence is waited
    // for. The path falls back to the sandbox's tmp folder when globalTempPath is empty; the
    // delivered copy checked above is a separate file.
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(fs::path(globalTempPath.empty() ? platform::Sandbox::tmp().string()
                                                                                 : globalTempPath) /
                                                  "TransitionSavedFiles.zip"); }));
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// A picture taken sideways (EXIF orientation 6) is stored upright, as ImageMagick's
// -auto-orient turns it, as JPEG at quality 99 or as PNG, named by the chosen type.
TEST_F(SavedFilesActionsTest, ImportedPicturesAreStoredUprightAtQuality99) {
    const fs::path sideways = home() / "sideways.jpg";
    // The gradient has a distinct top and bottom, so a picture turned the wrong way would have its
    // colours on the wrong side and fail the pixel comparison, even though its size would be
    // right.
    commandOutput("convert -size 40x20 gradient:red-blue '" + sideways.string() + "' && exiftool -q -overwrite_original "
                  "-Orientation=6 -n '" + sideways.string() + "'");
    // Makes sure that exiftool really wrote the tag; ImageMagick calls orientation 6 "RightTop".
    // Without the tag there would be nothing to turn.
    ASSERT_EQ(commandOutput("identify -format '%[orientation]' '" + sideways.string() + "'"), "RightTop");
    commandOutput("convert '" + sideways.string() + "' -auto-orient '" + (home() / "reference.png").string() + "'");
    platform::UIImagePickerController::setSourcesAvailable(false, true);
    platform::UserDefaults::standard().setObject("1", kVideoQualityKey);
    show();
    // The chosen type decides the extension, not the typed name: "holiday" as JPEG gives
    // holiday.jpg, while "upright.jpg" as PNG gives upright.jpg.png.
    const struct {
        const char* typed;
        int segment;  // 0 JPEG, 1 PNG
        const char* stored;
    } cases[] = {{"holiday", 0, "holiday.jpg"}, {"upright.jpg", 1, "upright.jpg.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(folderCommand("Import\\nPhoto/Video"));
        auto* picker = platform::UIImagePickerController::shownPicker();
        ASSERT_TRUE(picker);
        // The library opened at once: setting 1 is 640 x 480.
        EXPECT_EQ(picker->videoQuality(), platform::UIImagePickerControllerQualityType::Type640x480);
        ASSERT_TRUE(picker->pickImageFile(sideways.string()));
        advance(0.1);
        auto* namer = dynamic_cast<TextPromptViewer*>(stack->topViewController());
        ASSERT_TRUE(namer);
        EXPECT_EQ(namer->title(), "Import Picture");
        EXPECT_EQ(namer->filename()->text(), "sideways.jpg");
        // Set before prompt(), because prompt() saves at once and the type is needed by then.
        namer->segmentFileType()->setSelectedSegmentIndex(c.segment);
        ASSERT_TRUE(prompt(c.typed));
        ASSERT_TRUE(fs::exists(files() / c.stored));
        // The source is 40 by 20, so 20 by 40 shows that the pixels themselves were turned.
        EXPECT_EQ(commandOutput("identify -format '%wx%h' '" + (files() / c.stored).string() + "'"), "20x40");
    }
    EXPECT_EQ(commandOutput("identify -format '%Q' '" + (files() / "holiday.jpg").string() + "'"), "99");
    // The AE metric counts the pixels that differ, here by more than the 1% fuzz, and "0" means
    // none. compare prints it to stderr, hence the redirection, and null: discards the difference
    // image.
    EXPECT_EQ(commandOutput("compare -metric AE -fuzz 1% '" + (files() / "upright.jpg.png").string() + "' '" +
                            (home() / "reference.png").string() + "' null: 2>&1"),
              "0");
    // The same name again, filtered out of the list: refused, the stored picture kept.
    const std::string before = readFile(files() / "holiday.jpg");
    ASSERT_TRUE(driver->type("Search Folder", "zzz"));
    ASSERT_TRUE(folderCommand("Import\\nPhoto/Video"));
    // The reference picture is used this time, so replacing holiday.jpg would change its bytes and
    // be noticed by the comparison with before.
    ASSERT_TRUE(platform::UIImagePickerController::shownPicker()->pickImageFile((home() / "reference.png").string()));
    advance(0.1);
    auto* namer = dynamic_cast<TextPromptViewer*>(stack->topViewController());
    ASSERT_TRUE(namer);
    namer->segmentFileType()->setSelectedSegmentIndex(0);
    ASSERT_TRUE(prompt("holiday"));
    EXPECT_EQ(frontAlert(), "File Name Error / A file with that name already exists in the folder.");
    EXPECT_EQ(readFile(files() / "holiday.jpg"), before);
    // The available sources are static state, so both are switched on again for later tests.
    platform::UIImagePickerController::setSourcesAvailable(true, true);
}

// Memory running out (injected) while the picked picture is turned upright or encoded is told;
// nothing is stored, and the next import is.
TEST_F(SavedFilesActionsTest, AnImportedPictureThatRunsOutOfMemoryIsToldAndStoresNothing) {
    using platform::PictureStep;
    const fs::path sideways = home() / "sideways.jpg";
    commandOutput("convert -size 40x20 gradient:red-blue '" + sideways.string() + "' && exiftool -q -overwrite_original "
                  "-Orientation=6 -n '" + sideways.string() + "'");
    platform::UIImagePickerController::setSourcesAvailable(false, true);
    show();
    // An empty fail marks the plain import that ends the run. It stores a.png, the name refused
    // memory just before, which shows that the failure left nothing behind that blocks it.
    const struct {
        std::optional<PictureStep> fail;
        int segment;  // 0 JPEG, 1 PNG
        const char* stored;
    } cases[] = {{PictureStep::Upright, 0, "a.jpg"},
                 {PictureStep::EncodeJPEG, 0, "a.jpg"},
                 {PictureStep::EncodePNG, 1, "a.png"},
                 {{}, 1, "a.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(folderCommand("Import\\nPhoto/Video"));
        // Turning upright happens as soon as the picture is picked, so this failure is armed
        // before the pick. An empty optional compares unequal to any step, so the plain case
        // passes over it.
        if (c.fail == PictureStep::Upright) platform::failNextPictureAllocationForTesting(PictureStep::Upright);
        ASSERT_TRUE(platform::UIImagePickerController::shownPicker()->pickImageFile(sideways.string()));
        advance(0.1);
        // When turning fails there is no picture to name, so the naming prompt is expected in the
        // other cases only.
        if (c.fail != PictureStep::Upright) {
            auto* namer = dynamic_cast<TextPromptViewer*>(stack->topViewController());
            ASSERT_TRUE(namer);
            namer->segmentFileType()->setSelectedSegmentIndex(c.segment);
            // Encoding happens on saving, so these failures are armed at the last moment, after
            // the type is chosen and before prompt() saves.
            if (c.fail) platform::failNextPictureAllocationForTesting(*c.fail);
            ASSERT_TRUE(prompt("a"));
        }
        if (c.fail) {
            EXPECT_EQ(frontAlert(), "Import Picture / The picture is too large for the memory free. Nothing was saved.");
            EXPECT_FALSE(fs::exists(files() / c.stored));
            platform::UIAlertView::dismissAllForTesting();
        } else {
            EXPECT_EQ(frontAlert(), "");
            EXPECT_EQ(commandOutput("identify -format '%wx%h' '" + (files() / c.stored).string() + "'"), "20x40");
        }
    }
    platform::UIImagePickerController::setSourcesAvailable(true, true);
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// The Cloud store is flat: a selected folder stays; the chooser row is the pseudo-folder's entry
// even beside a real folder of the same name.
TEST_F(SavedFilesActionsTest, MovingSelectedEntriesToCloudFilesSkipsFolders) {
    std::vector<std::string> clouded;
    localStoreHooks().isiCloudAvailable = [] { return true; };
    // Stands in for the Cloud store by noting the path it is asked to copy, so the list shows
    // which entries were sent and in what number.
    localStoreHooks().copyToCloud = [&](const std::string& path) { clouded.push_back(path); };
    writeFile(files() / "a.txt", "a");
    writeFile(files() / "Docs" / "d.txt", "d");
    show();
    screen->clickMultiSelectOn();
    ASSERT_TRUE(tap(*screen, "a.txt"));
    ASSERT_TRUE(tap(*screen, "Docs"));
    screen->clickMultiSelectAction();
    pumpMain();
    ASSERT_TRUE(driver->tap("Move"));
    advance(1);
    ASSERT_TRUE(pick("Cloud Files"));
    // Both entries were selected, yet one path arrives. The folder is passed over without being
    // copied or removed, and the selection mode still ends.
    EXPECT_EQ(clouded, std::vector<std::string>{(files() / "a.txt").string()});
    EXPECT_TRUE(fs::exists(files() / "Docs" / "d.txt"));
    EXPECT_FALSE(screen->inMultiSelect());
}

}  // namespace
}  // namespace tw::test
