/*
 * Drives the Saved Files screen as a user would, by taps, buttons, the sort menu and the search
 * bar, and compares what it shows with real files in the scratch home. A typical test writes
 * files, calls showFolder(), acts on a row by name, then reads the rows, the chosen name, the
 * button title or the journals of the shell and viewer doubles. Journals accumulate, so tests that
 * loop or continue clear them before the next action. Work the screen defers to the main queue is
 * seen after pumpMain().
 */
#include <gtest/gtest.h>

#include "_SharedCode/Keychained.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/Tooltip.h"
#include "_SharedCode/TransferQueueServices.h"
#include "localfiles/SavedFilesFixture.h"
#include "platform/ui/Driver.h"
#include "remote/BatchListView.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using platform::UIActionSheet;

class SavedFilesScreenTest : public SavedFilesTest {
protected:
    void setSetting(const char* key, const std::string& value) { platform::UserDefaults::standard().setObject(value, key); }
    std::string setting(const char* key) { return platform::UserDefaults::standard().stringForKey(key); }
    // Touches the file's time, oldest first in the order given.
    void dated(const fs::path& path, int minutesAgo) {
        writeFile(path, path.filename().string());
        // The time is set after the write, since writing would make it current again. It counts
        // back from the real clock, not the manual one.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
    }
    // Returns the sheet shown first, or null when the tap opened none, so callers assert on it
    // before use where that matters.
    std::shared_ptr<UIActionSheet> sortSheet(LocalFolderViewController& screen) {
        screen.clickSort();
        auto sheets = UIActionSheet::shownSheets();
        return sheets.empty() ? nullptr : sheets.front();
    }
};

// The files hold zeros or nothing, so the button has to follow from name, size, device and folder.
// On the ordinary phone 1048576 bytes (1 MiB) still give Edit and one byte more gives View. The
// old phone gives Edit at 262144 (256 KiB) but View at 300000, a size far below the newer phone's
// limit. Archives get a button under Files and none under ./iTunes.
TEST_F(SavedFilesScreenTest, TheButtonFollowsTypeSizeAndDevice) {
    const struct {
        const char* device;  // "retina", "old" (slow, system 3.1.3), "tablet"
        const char* folder;
        const char* name;
        uint64_t size;
        const char* button;
    } cases[] = {
        {"retina", "Files", "a.txt", 1048576, "Edit"},
        {"retina", "Files", "a.txt", 1048577, "View"},
        {"tablet", "Files", "a.txt", 1048576, "Edit"},
        {"old", "Files", "a.txt", 300000, "View"},
        {"old", "Files", "a.txt", 262144, "Edit"},
        {"retina", "./iTunes", "a.zip", 10, ""},
        {"retina", "Files", "a.zip", 10, "UnZip"},
        {"retina", "Files", "a.tar.gz", 10, "UnTar"},
        {"retina", "./iTunes", "a.tgz", 10, ""},
        {"retina", "Files", "song.m4a", 10, "Play"},
        {"retina", "Files", "sound.aif", 5000000, "Play"},
        {"retina", "Files", "clip.mov", 10, "Play"},
        {"retina", "Files", "photo.png", 10, "View"},
        {"retina", "Files", "manual.pdf", 10, "View"},
        {"retina", "Files", "disc.iso", 10, ""},
        {"retina", "Files", "setup.exe", 10, ""},
        {"retina", "Files", "empty.txt", 0, "Edit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.folder + "/" + c.name + " " + std::to_string(c.size));
        const std::string device = c.device;
        // The device is switched before showFolder() builds the screen, so nothing of the previous
        // case's device is left in it.
        useDevice(device == "old" ? slowOldPhone() : device == "tablet" ? platform::DeviceInfo::tabletDevice()
                                                                        : platform::DeviceInfo::phoneDevice());
        const bool documentsView = std::string(c.folder) == "./iTunes";
        fs::remove_all(documents());
        fs::create_directories(files());
        // The ./iTunes screen lists Documents itself, so its file goes there and not into the
        // Files folder.
        sparse((documentsView ? documents() : files()) / c.name, c.size);
        auto screen = showFolder(documentsView ? "./iTunes" : "");
        ASSERT_TRUE(tap(*screen, c.name));
        EXPECT_EQ(button(*screen), c.button);
        EXPECT_EQ(screen->chosenName().value_or(""), c.name);
        EXPECT_TRUE(checked(*screen, c.name));
    }
}

// Expects the file's type to pick the destination: the shell's player, or a viewer that also
// receives the folder's pictures if the file is one. For b.png the list is a.png, b.png, c.jpg, so
// its position counted from zero is 1.
TEST_F(SavedFilesScreenTest, PlayAndViewOpenTheRightScreen) {
    for (const char* name : {"song.m4a", "sound.aif", "b.png", "manual.pdf", "a.png", "c.jpg"}) writeFile(files() / name, "x");
    fs::create_directories(files() / "z.png");  // a folder is no picture
    auto screen = showFolder();
    const struct {
        const char* name;
        std::vector<std::string> viewers;  // the viewer journal
        std::string shell;                 // the shell journal
    } cases[] = {
        {"song.m4a", {}, "playMediaFile " + (files() / "song.m4a").string()},
        // Audio by its type, but not one the player takes: the viewer, not in a picture list.
        {"sound.aif", {"viewer sound.aif " + (files() / "sound.aif").string(), "savedFile 1"}, ""},
        {"manual.pdf", {"viewer manual.pdf " + (files() / "manual.pdf").string(), "savedFile 1"}, ""},
        {"b.png",
         {"viewer b.png " + (files() / "b.png").string(), "savedFile 1", "pictures a.png,b.png,c.jpg", "picture 1"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A viewer pushed by the previous case is removed first, so the stack size checked at the
        // end counts this case's screens.
        stack->popToRootViewControllerAnimated(false);
        pumpMain();
        viewers.clear();
        app.clear();
        // Tapping a file that is already chosen would unchoose it and take the button away, so the
        // tap is skipped then.
        if (screen->chosenName() != c.name) {
            ASSERT_TRUE(tap(*screen, c.name));
        }
        ASSERT_TRUE(screen->navigationItem().rightBarButtonItem());
        ASSERT_TRUE(screen->navigationItem().rightBarButtonItem()->tap());
        pumpMain();
        EXPECT_EQ(viewers.calls(), c.viewers);
        EXPECT_EQ(app.calls(), c.shell.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shell});
        // A phone pushes the viewer; the player needs no screen.
        EXPECT_EQ(stack->viewControllers().size(), c.viewers.empty() ? 1u : 2u);
    }
}

// The screen asks the shell whether the file is open in an editor and does nothing more if it is.
// The comparison is by full path: a notes.txt in another folder does not keep this one from
// opening.
TEST_F(SavedFilesScreenTest, EditOpensTheEditorUnlessThatFileHasOneAlready) {
    writeFile(files() / "notes.txt", "n");
    auto screen = showFolder();
    const std::string path = (files() / "notes.txt").string();
    ASSERT_TRUE(tap(*screen, "notes.txt"));
    // The shell double now reports this very path as being edited.
    app.pathInEditor = path;
    screen->clickEdit();
    EXPECT_EQ(viewers.calls(), std::vector<std::string>{});
    EXPECT_EQ(app.calls(), std::vector<std::string>{"isFileInEditor " + path});
    app.pathInEditor = (files() / "other" / "notes.txt").string();
    screen->clickEdit();
    // The journal was not cleared, but the first clickEdit() left it empty, so these five calls
    // all come from the second one.
    EXPECT_EQ(viewers.calls(), (std::vector<std::string>{"edit " + path, "name notes.txt", "folder ",
                                                         "savedFile 1", "saved " + path}));
    // The editor is counted in the stack after the main queue has run.
    pumpMain();
    EXPECT_EQ(stack->viewControllers().size(), 2u);
}

// On the tablet the shell is asked to show a tab, so nothing is pushed and the stack keeps its
// root alone; on the phone the same action leaves two screens.
TEST_F(SavedFilesScreenTest, TheTabletShowsOpenedFilesInATab) {
    useDevice(platform::DeviceInfo::tabletDevice());
    writeFile(files() / "notes.txt", "n");
    auto screen = showFolder();
    ASSERT_TRUE(tap(*screen, "notes.txt"));
    screen->clickEdit();
    EXPECT_EQ(app.count("showSavedFileTab notes.txt"), 1);
    EXPECT_EQ(stack->viewControllers().size(), 1u);
}

TEST_F(SavedFilesScreenTest, ASecondTapOnTheChosenFileUnchoosesIt) {
    writeFile(files() / "a.txt", "a");
    writeFile(files() / "b.txt", "b");
    auto screen = showFolder();
    ASSERT_TRUE(tap(*screen, "a.txt"));
    ASSERT_TRUE(tap(*screen, "b.txt"));
    // One file is chosen at a time: choosing b.txt takes the mark from a.txt.
    EXPECT_FALSE(checked(*screen, "a.txt"));
    EXPECT_TRUE(checked(*screen, "b.txt"));
    EXPECT_EQ(button(*screen), "Edit");
    ASSERT_TRUE(tap(*screen, "b.txt"));
    EXPECT_FALSE(checked(*screen, "b.txt"));
    EXPECT_FALSE(screen->chosenName());
    EXPECT_EQ(button(*screen), "");
    EXPECT_EQ(screen->currentEditButton(), EditButtonKind::None);
    // With nothing chosen, Edit and View only reset the buttons.
    screen->clickEdit();
    screen->clickView();
    EXPECT_TRUE(viewers.calls().empty());
}

TEST_F(SavedFilesScreenTest, TheChosenFileIsKeptByNameAcrossReListings) {
    writeFile(files() / "m.txt", "m");
    writeFile(files() / "z.txt", "z");
    auto screen = showFolder();
    ASSERT_TRUE(tap(*screen, "m.txt"));
    // Row 0 is the pseudo-folder, m.txt is row 1 and z.txt row 2.
    ASSERT_EQ(screen->saveIndexPath()->row, 1);  // after "Shared with iTunes"
    // Rows come in above it: the mark and the button stay with m.txt.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(files() / name, name);
    screen->clickRefresh();
    // Three names now sort between the pseudo-folder and m.txt, moving it from row 1 to row 4. A
    // choice remembered by row number would have passed to a.txt.
    EXPECT_EQ(screen->saveIndexPath()->row, 4);
    EXPECT_TRUE(checked(*screen, "m.txt"));
    EXPECT_FALSE(checked(*screen, "b.txt"));
    EXPECT_EQ(button(*screen), "Edit");
    // Any value other than the path of m.txt will do here; it lets clickEdit() go on to open the
    // editor.
    app.pathInEditor = "none";
    screen->clickEdit();
    EXPECT_EQ(viewers.count("edit " + (files() / "m.txt").string()), 1);
    // Another process deletes it: the choice and the button go.
    commandOutput("rm '" + (files() / "m.txt").string() + "'");
    screen->clickRefresh();
    EXPECT_FALSE(screen->chosenName());
    EXPECT_FALSE(screen->saveIndexPath());
    EXPECT_EQ(button(*screen), "");
    // z.txt now takes row 4, the place m.txt had, and must not inherit its mark.
    for (const char* name : {"a.txt", "b.txt", "c.txt", "z.txt"}) EXPECT_FALSE(checked(*screen, name)) << name;
    viewers.clear();
    screen->clickEdit();
    EXPECT_TRUE(viewers.calls().empty());
}

// Follows the menu through its states. The entry for the current column offers the opposite
// direction, while the other columns carry plain titles. Folder rows stay ahead of files in the
// orders checked here, though their own order changes with the direction.
TEST_F(SavedFilesScreenTest, SortMenuTextsAndOrders) {
    dated(files() / "old.txt", 30);
    dated(files() / "mid.txt", 20);
    dated(files() / "new.txt", 10);
    fs::create_directories(files() / "folder");
    auto screen = showFolder();
    auto names = [&] { return rows(*screen); };
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "Shared with iTunes", "mid.txt", "new.txt", "old.txt"}));

    auto sheet = sortSheet(*screen);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Sort Folder");
    EXPECT_EQ(sheet->buttonTitles(),
              (std::vector<std::string>{"Sort by Name (c,b,a)", "Sort by Size", "Sort by Date", "Cancel"}));
    ASSERT_TRUE(sheet->pressButton("Sort by Date"));
    // Picking another column starts with the newest first: new.txt is 10 minutes old, mid.txt 20
    // and old.txt 30.
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "Shared with iTunes", "new.txt", "mid.txt", "old.txt"}));
    EXPECT_EQ(setting(kDefaultSortKey), "2");

    sheet = sortSheet(*screen);
    EXPECT_EQ(sheet->buttonTitles(),
              (std::vector<std::string>{"Sort by Name", "Sort by Size", "Sort by Date (Old → New)", "Cancel"}));
    ASSERT_TRUE(sheet->pressButton("Sort by Date (Old → New)"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Shared with iTunes", "folder", "old.txt", "mid.txt", "new.txt"}));
    // The stored value is the column and carries no direction, so reversing the order leaves it at
    // 2.
    EXPECT_EQ(setting(kDefaultSortKey), "2");
    sheet = sortSheet(*screen);
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Sort by Date (New → Old)");
    ASSERT_TRUE(sheet->pressButton("Cancel"));
    // Cancel leaves both the column and the direction as they were, so the newest file is still
    // last.
    EXPECT_EQ(names().back(), "new.txt");

    // A new screen takes the stored column and starts oldest first.
    auto again = showFolder();
    EXPECT_EQ(again->sortColumn(), 2);
    EXPECT_FALSE(again->descending());
    EXPECT_EQ(rows(*again).back(), "new.txt");
}

TEST_F(SavedFilesScreenTest, SortingForgetsTheChosenFileAndAnOpenMenuIsNotOpenedTwice) {
    writeFile(files() / "a.txt", "a");
    auto screen = showFolder();
    ASSERT_TRUE(tap(*screen, "a.txt"));
    auto sheet = sortSheet(*screen);
    // The menu is still open, so this second click must leave a single sheet.
    screen->clickSort();
    EXPECT_EQ(UIActionSheet::shownSheets().size(), 1u);
    // Button 1 is "Sort by Size", and the same number is what the setting holds afterwards.
    ASSERT_TRUE(sheet->pressButton(1));
    EXPECT_FALSE(screen->chosenName());
    EXPECT_EQ(button(*screen), "");
    EXPECT_EQ(setting(kDefaultSortKey), "1");
}

// Text is matched inside the name without regard to case, and a leading < or > compares sizes
// instead. All five names contain an "n", big.bin by its ending, so the first case removes
// nothing; "no" is found within annotation.txt but "note" is not. notes.txt has exactly 10 bytes
// and is still listed for "<10".
TEST_F(SavedFilesScreenTest, SearchFiltersAtEveryKeystrokeAndCancelRestores) {
    writeFile(files() / "notes.txt", std::string(10, 'n'));
    writeFile(files() / "big.bin", std::string(2000, 'b'));
    writeFile(files() / "note.md", "m");
    writeFile(files() / "annotation.txt", "a");
    auto screen = showFolder();
    auto* bar = screen->searchBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->placeholder(), "Search Folder");
    const struct {
        const char* typed;
        std::vector<std::string> rows;
    } cases[] = {
        {"n", {"Shared with iTunes", "annotation.txt", "big.bin", "note.md", "notes.txt"}},
        {"no", {"annotation.txt", "note.md", "notes.txt"}},
        {"note", {"note.md", "notes.txt"}},
        {"notes", {"notes.txt"}},
        {"note ", {"note.md", "notes.txt"}},  // a trailing space: names starting with it
        {" .txt", {"annotation.txt", "notes.txt"}},  // a leading space: names ending with it
        {">1000", {"big.bin"}},
        {"<10", {"Shared with iTunes", "annotation.txt", "note.md", "notes.txt"}},
        {"NOTES", {"notes.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The expected searchString() shows that typed text replaces the previous case's text and
        // is not appended to it.
        ASSERT_TRUE(bar->typeText(c.typed));
        EXPECT_TRUE(bar->showsCancelButton());
        EXPECT_EQ(screen->searchString(), c.typed);
        EXPECT_EQ(rows(*screen), c.rows);
        // The table has to agree with the item list, or it would ask for rows that are no longer
        // there.
        EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), static_cast<int>(c.rows.size()));
    }
    ASSERT_TRUE(bar->pressCancel());
    EXPECT_EQ(bar->text(), "");
    EXPECT_EQ(screen->searchString(), "");
    EXPECT_FALSE(bar->showsCancelButton());
    EXPECT_EQ(rows(*screen).size(), 5u);
}

TEST_F(SavedFilesScreenTest, TheFirstChosenFileShowsATipOncePerInstallation) {
    writeFile(files() / "a.txt", "a");
    writeFile(files() / "b.png", "b");
    auto screen = showFolder();
    // An empty setting means that the tip has not been shown yet; it becomes "1" with the first
    // tip and holds back later ones.
    EXPECT_EQ(setting(kShownLocalFolderTooltipKey), "");
    ASSERT_TRUE(tap(*screen, "a.txt"));
    ASSERT_TRUE(Tooltip::lastBubbleTip());
    std::vector<std::string> texts;
    platform::collectTexts(Tooltip::lastBubbleTip().get(), texts);
    EXPECT_EQ(texts, std::vector<std::string>{"Tap to Edit File"});
    EXPECT_EQ(Tooltip::lastBubbleTip()->superview(), screen->view().get());
    EXPECT_EQ(setting(kShownLocalFolderTooltipKey), "1");
    Tooltip::bubbleTipHideNow();
    // Moves the manual clock on by 30 seconds and runs what fell due, so a tip missing after the
    // next tap is not merely waiting behind the first.
    advance(30);
    // Taken after the old tip is hidden, so a new one would show up below as a different pointer.
    auto shown = Tooltip::lastBubbleTip();
    ASSERT_TRUE(tap(*screen, "b.png"));
    EXPECT_EQ(Tooltip::lastBubbleTip(), shown);  // no new tip
}

TEST_F(SavedFilesScreenTest, PseudoFolderRowsHaveNoMenuButtonAndCannotBeChosen) {
    fs::create_directories(files() / "sub");
    writeFile(files() / "a.txt", "a");
    auto screen = showFolder();
    // Three kinds of row: the pseudo-folder has no visible menu button, a real folder has one but
    // cannot be edited, and a file has both.
    for (const auto& [name, shown] : {std::pair<std::string, bool>{"Shared with iTunes", false}, {"sub", true}, {"a.txt", true}}) {
        SCOPED_TRACE(name);
        auto* cell = screen->tableView()->cellForRowAtIndexPath({0, rowOf(*screen, name)});
        ASSERT_TRUE(cell);
        auto* menu = cell->contentView().viewWithTag(2);
        ASSERT_TRUE(menu);
        // The button exists in the pseudo-folder's row too and is merely hidden, so its visibility
        // is compared and not its presence.
        EXPECT_EQ(!menu->isHidden(), shown);
        EXPECT_EQ(menu->accessibilityLabel(), name + " Menu");
        EXPECT_EQ(screen->canEditRowAtIndexPath(screen->tableView(), {0, rowOf(*screen, name)}), name == "a.txt");
    }
    // The row's menu button chooses its file.
    screen->clickedTableButton(rowOf(*screen, "a.txt"));
    EXPECT_EQ(screen->chosenName().value_or(""), "a.txt");
}

// A row prints what its row view draws beside the name: the size (past 4 GiB), the date or the
// permissions as "ExtraFolderDetails" asks, a pseudo-folder's description; a file in transfer,
// whose size the row view hides, is marked so that it does not read as an empty file.
TEST_F(SavedFilesScreenTest, RowsPrintTheSizeAndDetailLineTheRowViewDraws) {
    FixedRowDates dates;
    // 5,000,000,000 is past 4,294,967,296, so a size cut to 32 bits would print wrongly. Divided
    // by 1048576 it is 4768.37, shown as 4768.4 MB.
    sparse(files() / "big.bin", 5'000'000'000ULL);
    fs::create_directories(files() / "sub");
    writeFile(files() / "up.bin", "12345");
    writeFile(files() / "empty.txt", "");
    // Set explicitly because the defaults depend on the umask of the machine: 0640 prints as
    // -rw-r-----, and 0750 on the folder as drwxr-x---.
    for (const char* name : {"big.bin", "up.bin", "empty.txt"}) fs::permissions(files() / name, fs::perms(0640));
    fs::permissions(files() / "sub", fs::perms(0750));
    // Stamping comes after the files are written, since a later write would replace the time.
    for (const char* name : {"big.bin", "sub", "up.bin", "empty.txt"}) FixedRowDates::stamp(files() / name);
    BatchTiming idle;
    // Delays this long keep the queued upload from starting while the rows are checked, so up.bin
    // stays in transfer throughout.
    idle.firstStart = idle.firstKick = idle.kick = 1e6;
    auto queue = std::make_shared<BatchListView>(idle);
    setTransferQueueServices(queue.get());
    queue->view();
    // The local path given here, /Files/up.bin, is what ties the job to the row of that name in
    // the Files folder.
    queue->addBatchItemAction(TransferAction::Upload, "up.bin", "/in", 5, "h", 21, "u", "", "ftp", "/Files/up.bin", false,
                              false);
    // The screen finds the queue through the shell double, so this is set before showFolder()
    // makes the first listing.
    app.queue = queue.get();
    auto screen = showFolder();
    platform::Driver driver(window.get());

    const struct {
        const char* detail;  // "ExtraFolderDetails"
        const char* row;
    } cases[] = {
        {"1", "big.bin | 4768.4 MB | 2024-03-01 10:00"},
        {"1", "sub | 2024-03-01 10:00"},
        {"1", "Shared with iTunes | in iTunes: Device→ Apps Tab→ File Sharing"},
        {"1", "up.bin | (in transfer) | 2024-03-01 10:00"},
        {"1", "empty.txt | 2024-03-01 10:00"},
        {"2", "big.bin | 4768.4 MB | -rw-r-----"},
        {"2", "sub | drwxr-x---"},
        {"2", "Shared with iTunes | in iTunes: Device→ Apps Tab→ File Sharing"},
        {"2", "up.bin | (in transfer) | -rw-r-----"},
        {"0", "big.bin | 4768.4 MB"},
        {"0", "up.bin | (in transfer)"},
        {"0", "sub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.detail) + ": " + c.row);
        setSetting(kExtraFolderDetailsKey, c.detail);
        // The rows are listed and drawn again, so that they follow the setting just changed.
        screen->clickRefresh();
        const std::string shown = driver.render();
        // The ". " before and the line break after pin the text to a whole row: "sub" with detail
        // 0 would fail if a date still followed it.
        EXPECT_NE(shown.find(std::string(". ") + c.row + "\n"), std::string::npos) << shown;
    }

    // Both places hold a plain pointer to the queue, so they are cleared before the queue is
    // released.
    app.queue = nullptr;
    setTransferQueueServices(nullptr);
    queue.reset();
    // Waits for writes still under way, so that they end within this test and do not run into the
    // next one.
    Keychained::waitForPendingWrites();
}

TEST_F(SavedFilesScreenTest, ScrollingByPercentStaysInsideTheList) {
    for (int i = 0; i < 9; ++i) writeFile(files() / ("f" + std::to_string(i) + ".txt"), "x");
    auto screen = showFolder();  // ten rows with "Shared with iTunes"
    // With ten rows, 50 percent is row 5 and 99 percent is 9.9, cut to row 9. 100 percent would be
    // row 10, one past the end, so it stops at 9 as 250 does; -5 stops at 0.
    const std::pair<int, int> cases[] = {{0, 0}, {50, 5}, {99, 9}, {100, 9}, {250, 9}, {-5, 0}};
    for (auto [percent, row] : cases) {
        SCOPED_TRACE(percent);
        screen->scrollToPercent(percent);
        ASSERT_TRUE(screen->tableView()->lastScrolledRow());
        EXPECT_EQ(screen->tableView()->lastScrolledRow()->row, row);
    }
}

TEST_F(SavedFilesScreenTest, ARealFolderOpensItsOwnScreenAndForgetsTheChoice) {
    fs::create_directories(files() / "sub" / "deeper");
    writeFile(files() / "a.txt", "a");
    auto screen = showFolder();
    ASSERT_TRUE(tap(*screen, "a.txt"));
    ASSERT_TRUE(tap(*screen, "sub"));
    // The folder's screen is looked up after the main queue has run, when the push has taken
    // effect.
    pumpMain();
    EXPECT_FALSE(screen->chosenName());
    auto* sub = top();
    ASSERT_NE(sub, screen.get());
    EXPECT_EQ(sub->currentFolder(), "Files/sub");
    EXPECT_EQ(sub->title(), "sub");
    // The "Shared with iTunes" row belongs to the root listing, so a subfolder shows just its own
    // entries.
    EXPECT_EQ(rows(*sub), std::vector<std::string>{"deeper"});
    // The global that names the folder on display has to follow the push; the fixture clears it
    // after the test.
    EXPECT_EQ(currentLocalFolder.value_or(""), "Files/sub");
    EXPECT_FALSE(stack->isToolbarHidden());
}

}  // namespace
}  // namespace tw::test
