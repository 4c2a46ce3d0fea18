/*
 * Drives the Cloud Files screen the way a user would and checks what it shows: the action button,
 * sorting, searching, row text, marking and the row menu. Each test writes files into the store,
 * opens the screen with showCloud and waits for the expected rows before it touches anything,
 * because the listing arrives asynchronously. Tests that loop over cases open a new screen on each
 * pass when the device or setting under test has to be in place first. After a tap or menu choice
 * the results are mostly read at once, while changes made on disk are waited for.
 */
#include <gtest/gtest.h>

#include "_SharedCode/MyActionSheet.h"
#include "_SharedCode/SettingsKeys.h"
#include "localfiles/CloudFilesFixture.h"
#include "platform/ui/UIActionSheet.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

class CloudFilesScreenTest : public CloudFilesTest {
protected:
    // Starts from the standard phone and overrides what matters here: a 1.0 screen scale takes
    // away Retina, which gives this device its own edit limit in the table below.
    static platform::DeviceInfo fastPlainPhone() {
        platform::DeviceInfo d = platform::DeviceInfo::phoneDevice();
        d.machine = "iPhone2,1";
        d.systemVersion = "4.0";
        d.screenScale = 1.0;
        d.screenHeight = 480;
        return d;
    }
    // The shown menu's entries as the driver renders them: "[Delete]\n[Upload]...".
    std::string menuEntries() {
        // Cuts the text from "[Delete]" through "[Cancel]", the 8 added being the length of
        // "[Cancel]". If either is missing the whole rendering is returned, so a failed comparison
        // prints what was really on screen.
        const std::string shown = driver->render();
        const auto start = shown.find("[Delete]");
        const auto end = shown.find("[Cancel]");
        return start == std::string::npos || end == std::string::npos ? shown : shown.substr(start, end + 8 - start);
    }
};

// The text file sizes come in pairs around each device's limit, which is inclusive: 0x100000 (1
// MiB) on Retina phones and tablets, 0x80000 (512 KiB) on the fast plain phone, 0x40000 (256 KiB)
// on the old one. One byte more turns "Edit" into "View". Archives, programs and disc images get
// no button text, however small they are.
TEST_F(CloudFilesScreenTest, TheButtonFollowsTypeSizeAndDevice) {
    const struct {
        const char* device;  // "retina", "tablet", "fast" (no Retina, fast, 4.0), "old" (slow, 3.1.3)
        const char* name;
        uint64_t size;
        const char* button;
    } cases[] = {
        {"retina", "a.txt", 0x100000, "Edit"},
        {"retina", "a.txt", 0x100001, "View"},
        {"tablet", "a.txt", 0x100000, "Edit"},
        {"tablet", "a.txt", 0x100001, "View"},
        {"fast", "a.txt", 0x80000, "Edit"},
        {"fast", "a.txt", 0x80001, "View"},
        {"old", "a.txt", 0x40000, "Edit"},
        {"old", "a.txt", 0x40001, "View"},
        {"retina", "a.zip", 10, ""},
        {"retina", "a.tar.gz", 10, ""},
        {"retina", "setup.exe", 10, ""},
        {"retina", "disc.iso", 10, ""},
        {"retina", "song.m4a", 10, "Play"},
        {"retina", "clip.mov", 10, "Play"},
        {"retina", "photo.png", 10, "View"},
        {"retina", "manual.pdf", 10, "View"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.name + " " + std::to_string(c.size));
        const std::string device = c.device;
        // The device is switched before showCloud, so the new screen is built under it.
        useDevice(device == "old"      ? slowOldPhone()
                  : device == "fast"   ? fastPlainPhone()
                  : device == "tablet" ? platform::DeviceInfo::tabletDevice()
                                       : platform::DeviceInfo::phoneDevice());
        // Clears the previous case's file, as waitForRows expects this one to be the only row.
        fs::remove_all(store());
        sparse(store() / c.name, c.size);
        showCloud();
        ASSERT_TRUE(waitForRows({c.name}));
        ASSERT_TRUE(tapCloud(c.name));
        EXPECT_EQ(cloudButton(), c.button);
        EXPECT_TRUE(screen->uploadBtn()->isEnabled());  // every marked file can be uploaded
        ASSERT_TRUE(tapCloud(c.name));  // a second tap unmarks
        EXPECT_EQ(cloudButton(), "");
    }
}

// Both kinds go through clickView, but they part there: the .m4a opens in a viewer although its
// button reads "Play", and the .mp3 is handed to the app's media player with its full path in the
// store.
TEST_F(CloudFilesScreenTest, M4aIsViewedAndMp3IsPlayed) {
    for (const char* name : {"song.m4a", "song.mp3"}) writeFile(store() / name, "x");
    showCloud();
    ASSERT_TRUE(waitForRows({"song.m4a", "song.mp3"}));
    ASSERT_TRUE(tapCloud("song.m4a"));
    screen->clickView();
    ASSERT_TRUE(settle([&] { return viewers.count("viewer song.m4a") == 1; })) << ::testing::PrintToString(viewers.calls());
    EXPECT_EQ(app.count("playMediaFile"), 0);
    ASSERT_TRUE(tapCloud("song.mp3"));
    screen->clickView();
    ASSERT_TRUE(settle([&] { return app.count("playMediaFile") == 1; }));
    EXPECT_EQ(app.calls().back(), "playMediaFile " + (store() / "song.mp3").string());
}

TEST_F(CloudFilesScreenTest, SortMenuNamesTheNextOrderAndDatesStartNewestFirst) {
    writeFile(store() / "b.txt", "bb");
    writeFile(store() / "a.txt", "a");
    writeFile(store() / "c.txt", "ccc");
    // The ages give an order unlike the name order: b is one hour old, c two and a three, so
    // newest first is b, c, a.
    fs::last_write_time(store() / "a.txt", fs::file_time_type::clock::now() - std::chrono::hours(3));
    fs::last_write_time(store() / "b.txt", fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::last_write_time(store() / "c.txt", fs::file_time_type::clock::now() - std::chrono::hours(2));
    showCloud();
    ASSERT_TRUE(waitForRows({"a.txt", "b.txt", "c.txt"}));
    const struct {
        const char* choose;
        std::vector<std::string> rows;
        const char* stored;
    } steps[] = {
        {"Sort by Name (c,b,a)", {"c.txt", "b.txt", "a.txt"}, "0"},
        {"Sort by Name (a,b,c)", {"a.txt", "b.txt", "c.txt"}, "0"},
        {"Sort by Date", {"b.txt", "c.txt", "a.txt"}, "2"},
        {"Sort by Date (Old → New)", {"a.txt", "c.txt", "b.txt"}, "2"},
        {"Sort by Size", {"a.txt", "b.txt", "c.txt"}, "1"},
    };
    // The steps build on each other and cannot be reordered. Choosing the current key again flips
    // its direction, and the menu entry names the order that would come next: the list starts as
    // a, b, c, so the first offer is (c,b,a). The stored value holds just the key, which is why
    // both name steps store "0" and both date steps "2". Size order equals name order here, but
    // the step before it leaves a, c, b, so the last step still shows a change.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.choose);
        screen->clickSort();
        ASSERT_TRUE(driver->choose(s.choose)) << driver->lastError() << "\n" << driver->render();
        // Read without waiting: sorting rearranges the listed items at once, with no new query.
        EXPECT_EQ(cloudRows(), s.rows);
        EXPECT_EQ(platform::UserDefaults::standard().stringForKey(kDefaultSortKey), s.stored);
    }
}

TEST_F(CloudFilesScreenTest, SearchFiltersAndCancelRestores) {
    for (const char* name : {"alpha.txt", "beta.txt", "alphabet.md"}) writeFile(store() / name, "x");
    showCloud();
    ASSERT_TRUE(waitForRows({"alpha.txt", "alphabet.md", "beta.txt"}));
    ASSERT_TRUE(driver->type("Search Folder", "alpha"));
    EXPECT_EQ(cloudRows(), (std::vector<std::string>{"alpha.txt", "alphabet.md"}));
    // A name check sees only the shown entries.
    EXPECT_FALSE(screen->filenameAlreadyInUse("beta.txt"));
    // A name that is in use also raises an alert, which has to be answered before the test goes on
    // to the search bar.
    EXPECT_TRUE(screen->filenameAlreadyInUse("alpha.txt"));
    answer("OK");
    // The search bar sits in the table's header view; the cast gives null if something else is
    // there.
    auto* bar = dynamic_cast<platform::UISearchBar*>(screen->tableView()->tableHeaderView().get());
    ASSERT_TRUE(bar);
    screen->searchBarCancelButtonClicked(bar);
    EXPECT_EQ(bar->text(), "");
    EXPECT_EQ(cloudRows(), (std::vector<std::string>{"alpha.txt", "alphabet.md", "beta.txt"}));
}

// A row prints what its row view draws beside the name: the size (past 4 GiB), or the percent of
// a file not yet on the device, and the date; Cloud Files carry no permissions.
TEST_F(CloudFilesScreenTest, RowsPrintTheSizeOrPercentAndTheDate) {
    FixedRowDates dates;
    // Larger than 32 bits can hold, so a truncated size would show. 5,000,000,000 / 1,048,576 is
    // 4768.37, printed as "4768.4 MB".
    sparse(store() / "big.bin", 5'000'000'000ULL);
    writeFile(store() / "far.txt", "0123456789");
    for (const char* name : {"big.bin", "far.txt"}) FixedRowDates::stamp(store() / name);
    // An empty result leaves big.bin as an ordinary file that prints its size. far.txt reports 30,
    // and its row prints "30%" in place of the size.
    platform::CloudContainer::setStateProviderForTesting([](const fs::path& item) -> std::optional<platform::CloudItemState> {
        if (item.filename() != "far.txt") return std::nullopt;
        return platform::CloudItemState{false, false, 30};
    });
    const struct {
        const char* detail;  // "ExtraFolderDetails"
        std::vector<std::string> rows;
    } cases[] = {
        {"1", {"big.bin | 4768.4 MB | 2024-03-01 10:00", "far.txt | 30% | 2024-03-01 10:00"}},
        {"2", {"big.bin | 4768.4 MB", "far.txt | 30%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        platform::UserDefaults::standard().setObject(std::string(c.detail), kExtraFolderDetailsKey);
        showCloud();
        ASSERT_TRUE(waitForRows({"big.bin", "far.txt"}));
        const std::string shown = driver->render();
        // The ". " before and the line break after pin down the whole row. Without the line break,
        // the short form "big.bin | 4768.4 MB" would also be found inside a row that still prints
        // its date.
        for (const std::string& row : c.rows) EXPECT_NE(shown.find(". " + row + "\n"), std::string::npos) << row << "\n" << shown;
    }
}

TEST_F(CloudFilesScreenTest, MarkedFileIsKeptByItsAddressAcrossLiveRebuilds) {
    writeFile(store() / "m.txt", "m");
    showCloud();
    ASSERT_TRUE(waitForRows({"m.txt"}));
    ASSERT_TRUE(tapCloud("m.txt"));
    writeFile(store() / "a.txt", "a");  // arrives above the marked row
    ASSERT_TRUE(waitForRows({"a.txt", "m.txt"}));
    // The mark follows the file and not the row number: m.txt was marked at row 0, and a.txt
    // sorting in above it moves the mark to row 1.
    ASSERT_EQ(screen->saveIndexPath(), (platform::NSIndexPath{0, 1}));
    EXPECT_EQ(cloudButton(), "Edit");
    fs::remove(store() / "m.txt");  // gone: nothing stays marked
    ASSERT_TRUE(waitForRows({"a.txt"}));
    EXPECT_FALSE(screen->saveIndexPath());
    EXPECT_EQ(cloudButton(), "");
}

TEST_F(CloudFilesScreenTest, LiveUpdateInMultiSelectClearsTheSelection) {
    writeFile(store() / "a.txt", "a");
    writeFile(store() / "b.txt", "b");
    showCloud();
    ASSERT_TRUE(waitForRows({"a.txt", "b.txt"}));
    screen->clickMultiSelectOn();
    ASSERT_TRUE(screen->tableView()->tapRow({0, 0}));
    EXPECT_TRUE(screen->folderItems()[0]->selected);
    EXPECT_TRUE(screen->multiActionBtn()->isEnabled());
    writeFile(store() / "c.txt", "c");
    ASSERT_TRUE(waitForRows({"a.txt", "b.txt", "c.txt"}));
    // The rebuild drops every selection but stays in multi-select mode. The action button is not
    // recomputed by the rebuild, only by a later tap.
    for (const auto& item : screen->folderItems()) EXPECT_FALSE(item->selected);
    EXPECT_TRUE(screen->inMultiSelect());
    EXPECT_TRUE(screen->multiActionBtn()->isEnabled());  // until the next tap
    ASSERT_TRUE(screen->tableView()->tapRow({0, 1}));
    ASSERT_TRUE(screen->tableView()->tapRow({0, 1}));  // selected, then deselected again
    EXPECT_FALSE(screen->multiActionBtn()->isEnabled());
}

TEST_F(CloudFilesScreenTest, RowMenuOffersMailAndOpenInOnlyWhenThePlatformCan) {
    writeFile(store() / "a.txt", "a");
    const struct {
        bool mail, openIn;
        std::string entries;
    } cases[] = {
        {true, true, "[Delete]\n[Upload]\n[Email]\n[Open In...]\n[Copy From\\nCloud Files]\n[Cancel]"},
        {false, true, "[Delete]\n[Upload]\n[Open In...]\n[Copy From\\nCloud Files]\n[Cancel]"},
        {true, false, "[Delete]\n[Upload]\n[Email]\n[Copy From\\nCloud Files]\n[Cancel]"},
    };
    // Both abilities are set before the screen and its menu are built. Each one switched off
    // removes just its own entry and leaves the order of the others alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        platform::MFMailComposeViewController::setCanSendMailForTesting(c.mail);
        platform::UIDocumentInteractionController::setClassAvailableForTesting(c.openIn);
        showCloud();
        ASSERT_TRUE(waitForRows({"a.txt"}));
        screen->clickedTableButton(0);
        pumpMain();
        // The line break inside the copy entry's label is rendered as a backslash and an n, so
        // each entry stays on one line and the expected text needs the doubled backslash.
        EXPECT_EQ(menuEntries(), c.entries);
        // Closes the menu so that the next pass starts without one on screen.
        ASSERT_TRUE(driver->tap("Cancel"));
        advance(1);
    }
}

}  // namespace
}  // namespace tw::test
