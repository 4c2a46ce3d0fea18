/*
 * Drives the photo browser as a user would and checks what it lists and allows: the album list
 * with its note, the rows of an album, sorting and search, row buttons, scrolling, marking and
 * ticking. Each test fills the scratch library first, opens the screens through the fixture and
 * then compares entry lists, button states or the driver's text rendering. Reading is
 * asynchronous, so a test waits for loaded() or for an entry count before it looks. Where that
 * wait can never end well, as with reading errors, or would spoil the case, as when leaving early,
 * the screens are opened by hand.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "localfiles/PhotoGalleryFixture.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Sandbox.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIButton.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

TEST_F(PhotoGalleryTest, AlbumListSortsTheNoteAmongTheAlbumsAndRefreshesCleanly) {
    put("Beach", "a.jpg", jpeg(8, 8));
    put("Beach", "b.jpg", jpeg(8, 8));
    // An album without pictures must still be listed.
    fs::create_directories(library() / "Zoo");
    auto albums = showAlbums();
    const std::vector<std::string> expected{"About-Photo-Library.rtf", "Beach", "Zoo"};
    EXPECT_EQ(names(*albums), expected);
    EXPECT_EQ(albums->folderItems()[1]->fileCount, 2);
    EXPECT_EQ(albums->folderItems()[1]->attrib, "dr--r--r--");
    // A second refresh lists each entry once, also when it starts before the first ended.
    albums->clickRefresh();
    albums->clickRefresh();
    ASSERT_TRUE(waitUntil([&] { return albums->folderItems().size() == 3; }));
    // The list may already stand at three when the wait looks at it, so this gives a late reading
    // the time to add its doubles before the names are compared.
    advance(0.1);
    EXPECT_EQ(names(*albums), expected);
    EXPECT_EQ(albums->folderItemsEverything().size(), 3u);

    // No toolbar, and no row can be ticked.
    EXPECT_TRUE(albums->toolbarItems().empty());
    // Editing is switched on first, so that the refusal comes from the rows themselves and not
    // from the table's mode.
    albums->tableView()->setEditing(true);
    for (int row = 0; row < 3; ++row) EXPECT_FALSE(albums->canEditRowAtIndexPath(albums->tableView(), {0, row}));
}

TEST_F(PhotoGalleryTest, ReadingErrorsPushTheirPage) {
    struct Case {
        bool denied;
        const char* page;
    };
    // The refusal comes first because the second case deletes the library folder, which would
    // leave nothing to refuse.
    const Case cases[] = {{true, "showErrorForTopSavedFilesTab error-photo-library-global.html"},
                          {false, "showErrorForTopSavedFilesTab error-photo-library.html"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        app.clear();
        platform::PhotoLibrary::setAccessDenied(c.denied);
        if (!c.denied) fs::remove_all(library());
        // Built by hand because showAlbums() waits for loaded(), which stays false after a reading
        // error.
        auto albums = std::make_shared<PhotoGalleryView>();
        stack = std::make_shared<platform::UINavigationController>(albums);
        window->setRootViewController(stack);
        advance(0.02);
        ASSERT_TRUE(waitUntil([&] { return app.count("showErrorForTopSavedFilesTab") == 1; }));
        EXPECT_EQ(app.calls(), std::vector<std::string>{c.page});
        EXPECT_FALSE(albums->loaded());
        // The progress bar stays: the screen does not go back to its normal toolbar under the
        // error page.
        EXPECT_TRUE(working(*albums));
    }
}

TEST_F(PhotoGalleryTest, AlbumRowsSearchAndSort) {
    // Three pictures with different sizes and times; one asset in two forms.
    const auto old = std::chrono::file_clock::now() - std::chrono::hours(48);
    // The times put c.jpg two days back and a.jpg one day back, while a.png and b.mov keep the
    // time of writing. b.mov is written last, which makes it the newest and c.jpg the oldest.
    fs::last_write_time(put("Trip", "c.jpg", jpeg(60, 60)), old);
    fs::last_write_time(put("Trip", "a.jpg", jpeg(8, 8)), old + std::chrono::hours(24));
    put("Trip", "a.png", png(8, 8));
    put("Trip", "b.mov", std::string(5000, 'm'));
    showAlbums();
    PhotoGalleryView* album = openAlbum("Trip");
    ASSERT_TRUE(album);
    EXPECT_EQ(album->title(), "Trip");
    const std::string a = platform::PhotoLibrary::assetIdentifier("Trip", "a");
    const std::string c = platform::PhotoLibrary::assetIdentifier("Trip", "c");
    // Shortens an identifier as the browser does: dashes out, lower case, then characters 0 to 3,
    // a dash and characters 5 to 8. The one at index 4 is left out, so "ABCD-EFGH-I" would give
    // "abcd-fghi".
    auto short9 = [](std::string id) {
        std::string bare;
        for (char ch : id)
            if (ch != '-') bare += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return bare.substr(0, 4) + "-" + bare.substr(5, 4);
    };
    const std::string aJpg = "img_" + short9(a) + ".jpg", aPng = "img_" + short9(a) + ".png",
                      cJpg = "img_" + short9(c) + ".jpg";
    // Three assets make four rows, because each form of "a" has a row of its own.
    ASSERT_EQ(album->folderItems().size(), 4u);
    for (const auto& item : album->folderItems()) {
        EXPECT_FALSE(item->isDirectory);
        EXPECT_EQ(item->attrib, "-r--r--r--");
        if (item->fileType() == kPhotoPictureType) { EXPECT_TRUE(item->thumbnail) << item->name().value_or(""); }
    }
    std::vector<std::string> byName = names(*album);
    EXPECT_EQ(std::count_if(byName.begin(), byName.end(), [](const std::string& n) { return n.rfind("mov_", 0) == 0; }), 1);
    // The names come from computed identifiers whose order cannot be read off the files, so the
    // test checks that they are sorted and does not spell out a sequence.
    EXPECT_TRUE(std::is_sorted(byName.begin(), byName.end()));

    // Date: newest first, then again oldest first (the movie is the newest file).
    album->clickSort();
    ASSERT_TRUE(driver->tap("Sort by Date")) << driver->lastError();
    auto dated = names(*album);
    EXPECT_EQ(dated.back(), cJpg);
    // rfind with position 0 looks only at the start of the text, so this is a test for the prefix.
    EXPECT_EQ(dated.front().rfind("mov_", 0), 0u);
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(kDefaultSortKey), "2");
    album->clickSort();
    ASSERT_TRUE(driver->tap("Sort by Date (Old → New)")) << driver->lastError();
    EXPECT_EQ(names(*album).front(), cJpg);

    // Search filters the shown list only; clearing brings every entry back.
    ASSERT_TRUE(driver->type("Search Folder", ".png")) << driver->lastError() << "\n" << driver->render();
    EXPECT_EQ(names(*album), std::vector<std::string>{aPng});
    // The unfiltered list must keep all four, since it is what the cancelled search restores from.
    EXPECT_EQ(album->folderItemsEverything().size(), 4u);
    album->searchBarCancelButtonClicked(album->searchBar());
    EXPECT_EQ(album->folderItems().size(), 4u);
}

// Album rows carry the album image on a dead button; the note and picture rows the live menu
// button. The images are told apart by their pixels, read straight from the bundle's files.
TEST_F(PhotoGalleryTest, AlbumRowButtonsShowTheAlbumImageAndDoNothing) {
    put("Beach", "a.jpg", jpeg(8, 8));
    // A missing file gives an empty vector instead of a crash, and the check for emptiness below
    // then reports it by name.
    auto pixelsOf = [](const std::string& file) {
        auto image = platform::UIImage::imageWithContentsOfFile(platform::Sandbox::resources() / file);
        return image ? image->pixels() : std::vector<uint32_t>{};
    };
    const auto albumImage = pixelsOf("iall-gallery-dir.png");
    ASSERT_FALSE(albumImage.empty()) << "the album button image is missing from resources/";
    // If the album image had the same pixels as the other folder button, a row that carried the
    // wrong one would still pass.
    ASSERT_NE(albumImage, pixelsOf("iphone-button-dir.png"));
    const auto menuImage = pixelsOf("iphone-button.png");
    struct Case {
        const char* row;
        bool inAlbum;
        bool album;
    };
    const Case cases[] = {{"Beach", false, true}, {"About-Photo-Library.rtf", false, false}, {"a.jpg", true, false}};
    auto albums = showAlbums();
    PhotoGalleryView* beach = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // Opened only when the first row that needs it comes up, so the rows of the album list are
        // looked at while that list is still on top.
        if (c.inAlbum && !beach) beach = openAlbum("Beach");
        PhotoGalleryView* screen = c.inAlbum ? beach : albums.get();
        ASSERT_TRUE(screen);
        int row = 0;
        // The album lists the picture under a made name, not "a.jpg", so it is found by being the
        // only row.
        if (c.inAlbum) ASSERT_EQ(screen->folderItems().size(), 1u);
        else row = rowIn(*screen, c.row);
        auto cell = screen->tableView()->cellForRowAtIndexPath({0, row});
        ASSERT_TRUE(cell);
        auto* button = dynamic_cast<platform::UIButton*>(cell->contentView().viewWithTag(2));
        ASSERT_TRUE(button);
        auto image = button->imageForState(platform::UIControlStateNormal);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixels(), c.album ? albumImage : menuImage);
        // The album's button is visible but disabled; a hidden one would fail the line after.
        EXPECT_EQ(button->isEnabled(), !c.album);
        EXPECT_FALSE(button->isHidden());
    }
}

// A row prints what its row view draws beside the name: an album's count, a video's size (past
// 4 GiB), and the detail line "ExtraFolderDetails" asks for (an album has no date).
TEST_F(PhotoGalleryTest, RowsPrintTheCountSizeAndDetailLine) {
    FixedRowDates dates;
    put("Trip", "a.jpg", jpeg(8, 8));
    // 5,000,000,000 bytes are past the 32-bit limit of 4,294,967,296 and print as 5,000,000,000 /
    // 1,048,576 = 4768.4 MB.
    sparse(library() / "Trip" / "b.mov", 5'000'000'000ULL);
    FixedRowDates::stamp(library() / "Trip" / "b.mov");
    const struct {
        const char* detail;  // "ExtraFolderDetails"
        bool inAlbum;        // the album's video row, else the album list's row
        const char* value;
    } cases[] = {
        {"1", false, "2"},
        {"2", false, "2 | dr--r--r--"},
        {"1", true, "4768.4 MB | 2024-03-01 10:00"},
        {"2", true, "4768.4 MB | -r--r--r--"},
    };
    auto albums = showAlbums();
    PhotoGalleryView* trip = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.detail) + ": " + c.value);
        platform::UserDefaults::standard().setObject(std::string(c.detail), kExtraFolderDetailsKey);
        if (c.inAlbum && !trip) trip = openAlbum("Trip");
        PhotoGalleryView* screen = c.inAlbum ? trip : albums.get();
        ASSERT_TRUE(screen);
        // Taken before the refresh, so the wait below can tell when the list is whole again. The
        // refresh makes the rows pick up the changed setting.
        const std::size_t count = screen->folderItems().size();
        screen->clickRefresh();
        ASSERT_TRUE(waitUntil([&] { return screen->loaded() && screen->folderItems().size() == count; }));
        advance(0.1);
        std::string name = "Trip";
        // The video's name is made from its identifier, so it is found by its extension; the album
        // row keeps the plain folder name.
        if (c.inAlbum)
            for (const auto& item : screen->folderItems())
                if (item->name().value_or("").ends_with(".mov")) name = *item->name();
        const std::string shown = driver->render();
        // The ". " after the row number and the line end close the match on both sides, so an
        // extra column or a longer detail line fails it.
        EXPECT_NE(shown.find(". " + name + " | " + c.value + "\n"), std::string::npos) << shown;
    }
}

TEST_F(PhotoGalleryTest, ScrollToPercent) {
    for (int i = 0; i < 10; ++i) put("Many", "p" + std::to_string(i) + ".png", png(4, 4));
    fs::create_directories(library() / "Empty");
    showAlbums();
    PhotoGalleryView* album = openAlbum("Many");
    ASSERT_TRUE(album);
    struct Case {
        int percent, row;
    };
    // Values outside 0 to 100 are held to the ends: -5 goes to the first row and 250 to the last,
    // the same as 100. In between, 55 lands on row 5 of 0 to 9.
    for (const Case& c : {Case{100, 9}, Case{-5, 0}, Case{55, 5}, Case{250, 9}}) {
        SCOPED_TRACE(c.percent);
        album->scrollToPercent(c.percent);
        ASSERT_TRUE(album->tableView()->lastScrolledRow());
        EXPECT_EQ(album->tableView()->lastScrolledRow()->row, c.row);
    }
    driver->back();
    // Lets the way back finish, so that openAlbum() finds the album list on top.
    advance(1);
    PhotoGalleryView* empty = openAlbum("Empty");
    ASSERT_TRUE(empty);
    empty->scrollToPercent(100);
    // With no rows there is nothing to scroll to, so even 100 percent must not ask the table for a
    // row.
    EXPECT_FALSE(empty->tableView()->lastScrolledRow());
}

// The count is of entries and the total of assets: twenty assets in two forms pass 1.0.
TEST_F(PhotoGalleryTest, TwoFormsReportProgressPastOne) {
    for (int i = 0; i < 20; ++i) {
        put("Pairs", "p" + std::to_string(100 + i) + ".jpg", jpeg(4, 4));
        put("Pairs", "p" + std::to_string(100 + i) + ".png", png(4, 4));
    }
    showAlbums();
    PhotoGalleryView* album = openAlbum("Pairs");
    ASSERT_TRUE(album);
    EXPECT_EQ(album->totalCount(), 20);
    EXPECT_EQ(album->folderItems().size(), 40u);
    // 40 entries over 20 assets give 2.0, so code that shows this value must allow for more than
    // 1.
    EXPECT_FLOAT_EQ(album->lastProgress(), 2.0f);
}

// Leaving an album while it is read stops the reading; nothing reaches the released screen.
TEST_F(PhotoGalleryTest, LeavingAnAlbumWhileItLoads) {
    // Sixty larger pictures keep the reading busy long enough for the screen to be left in the
    // middle of it.
    for (int i = 0; i < 60; ++i) put("Big", "p" + std::to_string(i) + ".jpg", jpeg(400, 300));
    showAlbums();
    auto* list = gallery();
    ASSERT_TRUE(list->tableView()->tapRow({0, rowIn(*list, "Big")}));
    // Held weakly, so the test itself does not keep the screen alive and hide a reference left
    // behind by the reading.
    std::weak_ptr<platform::UIViewController> album = stack->topViewController()->sharedSelf();
    advance(0.02);  // the reading starts
    stack->popViewControllerAnimated(false);
    advance(1);
    EXPECT_TRUE(waitUntil([&] { return album.expired(); }));
    // Runs what is still queued for the main thread after the screen is gone; a block that used
    // the released screen would show here.
    pumpMain();
    EXPECT_EQ(gallery(), list);
}

TEST_F(PhotoGalleryTest, TappingMarksAndTheButtonsFollow) {
    put("Trip", "a.jpg", jpeg(8, 8));
    auto albums = showAlbums();
    // The note: View, and no upload.
    ASSERT_TRUE(albums->tableView()->tapRow({0, rowIn(*albums, "About-Photo-Library.rtf")}));
    EXPECT_EQ(albums->currentEditButton(), PhotoGalleryView::kButtonView);
    PhotoGalleryView* album = openAlbum("Trip");
    ASSERT_TRUE(album);
    // The mark set on the note belongs to the list's screen, so the album starts with nothing
    // marked and its upload button off.
    EXPECT_FALSE(album->uploadBtn()->isEnabled());
    ASSERT_TRUE(album->tableView()->tapRow({0, 0}));
    EXPECT_EQ(album->currentEditButton(), PhotoGalleryView::kButtonView);
    EXPECT_TRUE(album->uploadBtn()->isEnabled());
    // Compares pointers, so the mark must be the listed entry itself and not a copy of it.
    EXPECT_EQ(album->markedEntry(), album->folderItems()[0]);
    ASSERT_TRUE(album->tableView()->tapRow({0, 0}));  // a second tap un-marks
    EXPECT_FALSE(album->markedEntry());
    EXPECT_EQ(album->currentEditButton(), PhotoGalleryView::kButtonNone);
    EXPECT_FALSE(album->uploadBtn()->isEnabled());
}

TEST_F(PhotoGalleryTest, MultiSelectTicksOnlyFiles) {
    put("Trip", "a.jpg", jpeg(8, 8));
    put("Trip", "b.jpg", jpeg(8, 8));
    showAlbums();
    PhotoGalleryView* album = openAlbum("Trip");
    ASSERT_TRUE(album);
    album->clickMultiSelectOn();
    EXPECT_TRUE(album->inMultiSelect());
    EXPECT_TRUE(album->canEditRowAtIndexPath(album->tableView(), {0, 1}));
    album->clickMultiSelectAll();
    EXPECT_EQ(numberOfSelectedRows(album->folderItems()), 2);
    album->clickMultiSelectNone();
    // All ticks are gone before the single tap below, so the tick found afterwards can only come
    // from it.
    EXPECT_EQ(numberOfSelectedRows(album->folderItems()), 0);
    ASSERT_TRUE(album->tableView()->tapRow({0, 1}));
    EXPECT_TRUE(album->folderItems()[1]->selected);
    album->clickMultiSelectOff();
    EXPECT_FALSE(album->inMultiSelect());
    // Leaving the mode must clear the tick; otherwise the row would still count as selected when
    // the mode is entered again.
    EXPECT_FALSE(album->folderItems()[1]->selected);
}

}  // namespace
}  // namespace tw::test
