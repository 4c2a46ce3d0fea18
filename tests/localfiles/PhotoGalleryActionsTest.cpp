#include <gtest/gtest.h>

#include <filesystem>

#include "_SharedCode/SettingsKeys.h"
#include "localfiles/PhotoGalleryBatch.h"
#include "localfiles/PhotoGalleryFixture.h"
#include "platform/RunLoop.h"
#include "platform/ui/UIApplication.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Rebuilds the id part of a listed name from the asset identifier: dashes are dropped, letters
// lowered, then characters 0 to 3 and 5 to 8 are joined by a dash. Character 4 is skipped, so an
// identifier starting "ABCD1234-5EF" gives "abcd-2345". The identifier needs at least five
// characters besides dashes, or the second substr throws.
std::string shortId(const std::string& album, const std::string& stem) {
    std::string bare;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char ch : platform::PhotoLibrary::assetIdentifier(album, stem))
        if (ch != '-') bare += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return bare.substr(0, 4) + "-" + bare.substr(5, 4);
}

// Gives the tests an album "Trip" with one picture and one movie, and keeps the picture's bytes
// and both listed names for later comparison.
class PhotoGalleryActionsTest : public PhotoGalleryTest {
protected:
    void SetUp() override {
        PhotoGalleryTest::SetUp();
        picture = jpeg(40, 30, 0xFFAA2200u);
        put("Trip", "a.jpg", picture);
        put("Trip", "b.mov", std::string(3000, 'v'));
        // The listed name is not the stored one: "a.jpg" shows as img_ plus its short id, and
        // "b.mov" as mov_ plus its own. Tests must look rows up by these names.
        pictureName = "img_" + shortId("Trip", "a") + ".jpg";
        movieName = "mov_" + shortId("Trip", "b") + ".mov";
    }
    // Goes through the album list, as a user would. Callers check the result for null before they
    // use it.
    PhotoGalleryView* openTrip() {
        showAlbums();
        return openAlbum("Trip");
    }
    std::string picture, pictureName, movieName;
};

TEST_F(PhotoGalleryActionsTest, RowMenusByKindAndMail) {
    struct Case {
        bool mail;
        const char* row;
        std::vector<std::string> offered;  // in menu order
    };
    // Two things shape the menu: Email needs a device that can send mail, and Edit Image is
    // offered for pictures but not for movies.
    const Case cases[] = {
        {true, "picture", {"Upload", "Email", "Copy", "Open In...", "Edit Image"}},
        {true, "movie", {"Upload", "Email", "Copy", "Open In..."}},
        {false, "picture", {"Upload", "Copy", "Open In...", "Edit Image"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.row) + (c.mail ? " mail" : " no mail"));
        // Set before the album is opened and its menu built, so that each case sees its own mail
        // setting.
        platform::MFMailComposeViewController::setCanSendMailForTesting(c.mail);
        PhotoGalleryView* album = openTrip();
        ASSERT_TRUE(album);
        const std::string name = std::string(c.row) == "picture" ? pictureName : movieName;
        album->clickedTableButton(rowIn(*album, name));
        ASSERT_TRUE(album->menuFileActions());
        const int first = album->uploadFileIndex();
        std::vector<std::string> offered;
        // The pairs must stay in menu order, because the loop below works out each expected index
        // from the number of entries already found.
        const std::pair<int, const char*> indexes[] = {{album->uploadFileIndex(), "Upload"},
                                                       {album->emailFileIndex(), "Email"},
                                                       {album->copyFileIndex(), "Copy"},
                                                       {album->openWithIndex(), "Open In..."},
                                                       {album->editFileIndex(), "Edit Image"}};
        for (const auto& [index, title] : indexes)
            if (index != MyActionSheet::kNotOffered) {
                // Without mail the picture's menu has no gap: Upload is at first, Copy at first +
                // 1, Open In at first + 2 and Edit Image at first + 3.
                EXPECT_EQ(index, first + static_cast<int>(offered.size())) << title;  // later entries move up
                offered.push_back(title);
            }
        EXPECT_EQ(offered, c.offered);
        // The menu is closed so that the next case starts without one on the screen.
        album->menuFileActions()->clickCancel();
        advance(1);
    }
}

// A video's menu, opened after an image's, has its Cancel where the image's Edit Image was:
// pressing it does nothing.
TEST_F(PhotoGalleryActionsTest, CancelOnAVideoMenuAfterAnImageMenuDoesNothing) {
    PhotoGalleryView* album = openTrip();
    ASSERT_TRUE(album);
    album->clickedTableButton(rowIn(*album, pictureName));
    const int editIndex = album->editFileIndex();
    album->menuFileActions()->clickCancel();
    advance(1);
    album->clickedTableButton(rowIn(*album, movieName));
    ASSERT_TRUE(album->menuFileActions());
    // The index has to be cleared for each menu. If it kept the image menu's value, the call below
    // would be taken for Edit Image.
    EXPECT_EQ(album->editFileIndex(), MyActionSheet::kNotOffered);
    // Calls the handler directly with the old index. With mail available the image menu has Edit
    // Image at first + 4, while the video menu ends at first + 3 and puts Cancel at first + 4.
    album->actionSheetClickedButtonAtIndex(album->menuFileActions().get(), editIndex);
    advance(1);
    EXPECT_FALSE(working(*album));
    EXPECT_EQ(viewers.count("image editor"), 0);
    EXPECT_TRUE(tempFilesToCleanup.empty());
}

// Open In and the image editor get the exported file; the editor's crash markers are set
// around its opening and back to "0" after.
TEST_F(PhotoGalleryActionsTest, OpenInAndEditImageTakeTheExport) {
    // Registered before the export, so that there is a handler for the jpg file when Open In
    // presents it.
    platform::UIDocumentInteractionController::registerHandler("jpg", "Viewer");
    PhotoGalleryView* album = openTrip();
    ASSERT_TRUE(album);
    ASSERT_TRUE(rowMenu(pictureName, "Open In..."));
    ASSERT_TRUE(exportEnded(*album));
    // The delivery is waited for separately, since the end of the export does not yet mean that
    // the other application has its copy.
    ASSERT_TRUE(waitUntil([] { return platform::UIDocumentInteractionController::deliveries().size() == 1; }));
    EXPECT_EQ(readFile(platform::UIDocumentInteractionController::deliveries()[0].copy), picture);

    ASSERT_TRUE(rowMenu(pictureName, "Edit Image"));
    ASSERT_TRUE(exportEnded(*album));
    ASSERT_EQ(viewers.count("image editor "), 1);
    const std::string call = viewers.calls().back();
    // The recorded call is "image editor " followed by the path. That prefix is 13 characters
    // long, so substr(13) is the path alone.
    EXPECT_EQ(fs::path(call.substr(13)).filename(), pictureName);
    EXPECT_EQ(readFile(call.substr(13)), picture);
    EXPECT_EQ(viewers.crashMarkersAtImageEditor, "1,0");
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(kImgEditEditingNowKey), "0");
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(kImgEditEditingSizeKey), "0");
    // Both exports are entered for clean-up, each file before its folder.
    ASSERT_EQ(tempFilesToCleanup.size(), 4u);
    // Entries 0 and 1 belong to the Open In export, 2 and 3 to the one for Edit Image. A folder
    // can be removed only once its file is gone, hence the order.
    EXPECT_EQ(fs::path(tempFilesToCleanup[2]).parent_path().string(), tempFilesToCleanup[3]);
}

TEST(PhotoGalleryUploadName, TypedNamesGetTheExtension) {
    struct Case {
        const char* typed;
        const char* entry;
        const char* sent;
    };
    // Only the last path component of the typed text counts, so "a/b.jpg" is sent as "b.jpg". The
    // entry's extension is added unless the name already ends in it with the same case, which is
    // why "holiday.JPG" becomes "holiday.JPG.jpg". An empty name or ".." gives an empty result.
    const Case cases[] = {
        {"holiday", "img_10001.jpg", "holiday.jpg"},
        {"holiday.JPG", "img_10001.jpg", "holiday.JPG.jpg"},
        {"holiday.jpg", "img_10001.jpg", "holiday.jpg"},
        {"clip", "mov_1.mov", "clip.mov"},
        {"../../etc/holiday", "img_10001.jpg", "holiday.jpg"},
        {"a/b.jpg", "img_10001.jpg", "b.jpg"},
        {"..", "img_10001.jpg", ""},
        {"", "img_10001.jpg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(PhotoGalleryView::uploadName(c.typed, c.entry), c.sent);
    }
}

// Covers both ways to upload, the row's menu and the album's own menu. No connection is set up, so
// each must end in the alert.
TEST_F(PhotoGalleryActionsTest, UploadsNeedAConnection) {
    PhotoGalleryView* album = openTrip();
    ASSERT_TRUE(album);
    ASSERT_TRUE(rowMenu(pictureName, "Upload"));
    EXPECT_FALSE(album->menuFileActions());
    EXPECT_EQ(frontAlert(), "Not Connected");
    // The refusal comes before the user is asked for a name, so no text prompt may be on top.
    EXPECT_FALSE(dynamic_cast<TextPromptViewer*>(stack->topViewController()));
    ASSERT_TRUE(driver->answer("OK")) << driver->lastError();
    advance(1);
    album->clickMenuBtn();
    ASSERT_TRUE(driver->tap("Upload New Files")) << driver->lastError();
    EXPECT_EQ(frontAlert(), "Not Connected");
    ASSERT_TRUE(driver->answer("OK")) << driver->lastError();
    advance(1);
}

// The note is opened from the application's resources and not from an exported copy. The viewer
// must therefore be told "cleanup 0", where an exported picture gets "cleanup 1".
TEST_F(PhotoGalleryActionsTest, ViewingTheNoteNeverDeletesIt) {
    auto albums = showAlbums();
    const fs::path note = platform::Sandbox::resources() / "About-Photo-Library.rtf";
    ASSERT_TRUE(fs::exists(note));
    ASSERT_TRUE(albums->tableView()->tapRow({0, rowIn(*albums, "About-Photo-Library.rtf")}));
    albums->clickView();
    EXPECT_EQ(viewers.count("viewer About-Photo-Library.rtf " + note.string()), 1);
    EXPECT_EQ(viewers.count("cleanup 0"), 1);
    EXPECT_EQ(viewers.count("cleanup 1"), 0);
    EXPECT_TRUE(fs::exists(note));
}

// The viewer's steps carry their entries: after a search hides them and the browser is gone,
// stepping still exports the right picture.
TEST_F(PhotoGalleryActionsTest, ViewingAPictureStepsThroughItsOwnEntries) {
    const std::string second = png(6, 6);
    put("Trip", "c.png", second);
    const std::string secondName = "img_" + shortId("Trip", "c") + ".png";
    PhotoGalleryView* album = openTrip();
    ASSERT_TRUE(album);
    ASSERT_TRUE(album->tableView()->tapRow({0, rowIn(*album, pictureName)}));
    album->clickView();
    // The export is still running at this point, and the edit button shows a spinner meanwhile.
    EXPECT_EQ(album->currentEditButton(), PhotoGalleryView::kButtonSpinner);
    ASSERT_TRUE(exportEnded(*album));
    EXPECT_EQ(viewers.count("cleanup 1"), 1);
    EXPECT_EQ(viewers.count("hideSave 1"), 1);
    // The viewer gets the pictures in list order without the movie. The entry made from c.png
    // comes before the one from a.jpg, so the tapped picture has index 1.
    EXPECT_EQ(viewers.count("pictures " + secondName + "," + pictureName), 1) << testing::PrintToString(viewers.calls());
    EXPECT_EQ(viewers.count("picture 1"), 1);
    ASSERT_TRUE(viewers.nextDataSource);
    ASSERT_TRUE(driver->back());
    advance(1);
    ASSERT_TRUE(driver->type("Search Folder", ".mov"));
    driver->back();
    advance(1);
    // Dropping the stack and the window's root releases the browser, and pumpMain runs what is
    // still pending. The album pointer must not be used after this.
    stack.reset();
    window->setRootViewController(nullptr);
    pumpMain();
    // Index 0 is the c.png entry, which was not the one tapped, so its export has to be made now,
    // without the browser.
    const std::string path = viewers.nextDataSource(0);
    EXPECT_EQ(readFile(path), second);
    EXPECT_EQ(fs::path(path).filename(), secondName);
    // With two pictures the valid indexes are 0 and 1. A step past the end returns an empty path.
    EXPECT_EQ(viewers.nextDataSource(2), "");
}

TEST_F(PhotoGalleryActionsTest, ViewingAVideoPlaysItWithCleanUp) {
    PhotoGalleryView* album = openTrip();
    ASSERT_TRUE(album);
    ASSERT_TRUE(album->tableView()->tapRow({0, rowIn(*album, movieName)}));
    album->clickView();
    ASSERT_TRUE(exportEnded(*album));
    ASSERT_EQ(app.count("playMediaFile"), 1);
    const std::string call = app.calls().back();
    EXPECT_EQ(call.substr(call.size() - 8), " cleanup");
    // The call reads "playMediaFile ", the path, then " cleanup". The prefix takes 14 characters
    // and the suffix 8, so the path is the whole length less 22.
    EXPECT_EQ(readFile(call.substr(14, call.size() - 22)), std::string(3000, 'v'));
}

// The message carries the form's bytes under the entry's name, and the filled-in values are
// escaped in the HTML body.
TEST_F(PhotoGalleryActionsTest, MailCarriesTheExportAndAnEscapedBody) {
    // Both settings are in place before the message is composed. The address holds an ampersand
    // and angle brackets on purpose, so that a body filled in without escaping would differ from
    // the one expected.
    platform::UserDefaults::standard().setObject("1", kIncludeEmailLinksKey);
    platform::UserDefaults::standard().setObject("https://tide.example/?a=1&b=<2>", kProductWebPageKey);
    PhotoGalleryView* album = openTrip();
    ASSERT_TRUE(album);
    ASSERT_TRUE(rowMenu(pictureName, "Email"));
    ASSERT_TRUE(exportEnded(*album));
    std::shared_ptr<platform::MFMailComposeViewController> composer;
    // The composer may be presented by the album or by the navigation stack, so both are asked and
    // the first one found is used.
    for (platform::UIViewController* at : {static_cast<platform::UIViewController*>(album), static_cast<platform::UIViewController*>(stack.get())})
        if (!composer) composer = std::dynamic_pointer_cast<platform::MFMailComposeViewController>(at->presentedViewController());
    ASSERT_TRUE(composer);
    composer->send();
    ASSERT_TRUE(composer->sentFile());
    // Python's own mail parser reads the sent message, so the check does not depend on the code
    // that wrote it. The script saves the attachment to its second argument and prints the
    // attachment's name and type, and the HTML body.
    const std::string script =
        "import email,sys\n"
        "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
        "for p in m.walk():\n"
        "  if p.get_filename(): open(sys.argv[2],'wb').write(p.get_payload(decode=True)); print('name', p.get_filename(), p.get_content_type())\n"
        "  elif p.get_content_type()=='text/html': print('body', p.get_payload(decode=True).decode())\n";
    writeFile(home() / "read.py", script);
    const std::string out = commandOutput("/usr/bin/python3 '" + (home() / "read.py").string() + "' '" +
                                          composer->sentFile()->string() + "' '" + (home() / "attached").string() + "'");
    EXPECT_NE(out.find("name " + pictureName + " image/jpeg"), std::string::npos) << out;
    EXPECT_EQ(readFile(home() / "attached"), picture);
    EXPECT_NE(out.find("body <b>" + pictureName + "</b> sent using <a href='https://tide.example/?a=1&amp;b=&lt;2&gt;'>"
                       "Tidewater PRO</a> from my iPhone."),
              std::string::npos)
        << out;
    advance(1);
    // Once the message is sent, neither possible presenter may still hold the composer.
    EXPECT_FALSE(album->presentedViewController());
    EXPECT_FALSE(stack->presentedViewController());
}

TEST_F(PhotoGalleryActionsTest, CopyIntoSavedFilesAndOntoATakenName) {
    // The folder must exist before the picker is opened, since the picker's rows are expected to
    // include it.
    fs::create_directories(files() / "Pictures");
    PhotoGalleryView* album = openTrip();
    ASSERT_TRUE(album);
    struct Case {
        const char* folder;
        fs::path target;
    };
    for (const Case& c : {Case{"Saved Files", files() / pictureName}, Case{"Pictures", files() / "Pictures" / pictureName}}) {
        SCOPED_TRACE(c.folder);
        ASSERT_TRUE(rowMenu(pictureName, "Copy"));
        auto* picker = dynamic_cast<EditDataViewController*>(stack->topViewController());
        ASSERT_TRUE(picker);
        std::vector<std::string> rows;
        for (const auto& item : picker->tableItems) rows.push_back(std::get<std::string>(item));
        EXPECT_EQ(rows, (std::vector<std::string>{"<Do Not Copy>", "Saved Files", "Pictures"}));
        // Row 1 is "Saved Files", so the picker starts on a real destination and not on "<Do Not
        // Copy>".
        EXPECT_EQ(picker->rowSelected, 1);
        ASSERT_TRUE(driver->tap(c.folder)) << driver->lastError();
        // Tapping a row only marks the choice. The copy starts after the picker has been left.
        ASSERT_TRUE(driver->back());
        advance(0.5);
        ASSERT_TRUE(exportEnded(*album));
        EXPECT_EQ(readFile(c.target), picture);
        EXPECT_EQ(app.savedFilesBadge, std::optional<std::string>("+"));
        // The "+" badge is temporary: it is there when the export has ended and must be gone 3.1
        // seconds of test time later.
        advance(3.1);
        EXPECT_EQ(app.savedFilesBadge, std::nullopt);
    }

    // The name is taken now: the folder stays as it was, no badge, and the user is told.
    writeFile(files() / pictureName, "mine");
    ASSERT_TRUE(rowMenu(pictureName, "Copy"));
    ASSERT_TRUE(driver->tap("Saved Files"));
    ASSERT_TRUE(driver->back());
    advance(0.5);
    ASSERT_TRUE(exportEnded(*album));
    EXPECT_EQ(readFile(files() / pictureName), "mine");
    EXPECT_EQ(app.savedFilesBadge, std::nullopt);
    EXPECT_EQ(frontAlert(), "File Name Error");
}

// The export's result acts on the entry it was started for, whatever the list shows when it
// arrives.
TEST_F(PhotoGalleryActionsTest, AnExportKeepsItsEntryAcrossASearch) {
    PhotoGalleryView* album = openTrip();
    ASSERT_TRUE(album);
    ASSERT_TRUE(rowMenu(pictureName, "Copy"));
    ASSERT_TRUE(driver->tap("Saved Files"));
    ASSERT_TRUE(driver->back());
    // Typed before time is advanced, so the list has already changed when the export's result
    // arrives.
    ASSERT_TRUE(driver->type("Search Folder", ".mov"));  // the picture's row is gone, the movie is row 1
    advance(0.5);
    ASSERT_TRUE(exportEnded(*album));
    EXPECT_EQ(readFile(files() / pictureName), picture);
    // Finding the entry by its row at arrival would have copied the movie instead.
    EXPECT_FALSE(fs::exists(files() / movieName));
}

// Saving three pictures: the bar at 1/3, 2/3, 3/3 and the badge 2, 1, 0, then no bar and no
// task; the album gets them in list order. A text file counts but is skipped.
TEST_F(PhotoGalleryActionsTest, SaveBatchCountsDownIntoTheAlbum) {
    // After k of n items are taken the bar stands at k/n and the badge at n - k. For three
    // pictures the first step is 1/3 with badge 2.
    struct Case {
        std::vector<std::string> names;
        std::vector<std::pair<float, int>> steps;  // bar and badge after each picture is taken
        int saved;
    };
    const Case cases[] = {
        {{"1.jpg", "2.png", "3.jpg"}, {{1.0f / 3, 2}, {2.0f / 3, 1}, {1.0f, 0}}, 3},
        // The text file counts: the picture is item 2 of 2.
        {{"notes.txt", "1.jpg"}, {{1.0f, 0}}, 1},
        {{}, {}, 0},
    };
    const std::map<std::string, std::string> bytes{{"1.jpg", jpeg(5, 5, 0xFF010203u)}, {"2.png", png(5, 5)},
                                                   {"3.jpg", jpeg(6, 6)}, {"notes.txt", "text"}};
    for (const auto& [name, data] : bytes) writeFile(files() / name, data);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.size());
        // Starting without the album makes the numbering begin again at IMG_0001 in each case.
        fs::remove_all(library() / "Saved Photos");
        DirItemList list;
        for (const auto& name : c.names) {
            auto entry = std::make_shared<DirItemInfo>();
            entry->setName(name);
            list.push_back(entry);
        }
        // A weak pointer lets the test watch the batch without keeping it alive. After the block
        // below, only the batch's own pending work can hold it, and an empty list leaves none, so
        // that batch is gone at once.
        std::weak_ptr<PhotoGalleryBatch> weak;
        {
            auto batch = std::make_shared<PhotoGalleryBatch>();
            weak = batch;
            batch->addBatch(list, files().string());
        }
        auto& application = platform::UIApplication::sharedApplication();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            auto batch = weak.lock();
            ASSERT_TRUE(batch && batch->progress());
            EXPECT_EQ(batch->max(), static_cast<float>(c.names.size()));
            EXPECT_FLOAT_EQ(batch->progress()->progress(), c.steps[i].first);
            EXPECT_EQ(application.applicationIconBadgeNumber(), c.steps[i].second);
            EXPECT_EQ(application.openBackgroundTasks(), 1u);
            const float before = batch->progress()->progress();
            // Released before the loop runs, or this reference would keep the batch alive and hide
            // whether it ends by itself.
            batch.reset();
            // Handlers are run one at a time, so the loop can stop at the very next change of the
            // bar and no step is missed. It also stops when the bar or the batch is gone, and the
            // limit of 100 keeps a stalled batch from hanging the test.
            for (int n = 0; n < 100; ++n) {
                platform::RunLoop::main().context().poll_one();
                auto now = weak.lock();
                if (!now || !now->progress() || now->progress()->progress() != before) break;
            }
        }
        EXPECT_TRUE(weak.expired());
        EXPECT_EQ(application.applicationIconBadgeNumber(), 0);
        EXPECT_EQ(application.openBackgroundTasks(), 0u);
        // Counts only what was saved. The text file uses up no number, so in the second case 1.jpg
        // becomes IMG_0001.jpg although it was the second item.
        int n = 0;
        for (const auto& name : c.names) {
            if (name == "notes.txt") continue;
            char file[32];
            std::snprintf(file, sizeof file, "IMG_%04d%s", ++n, fs::path(name).extension().c_str());
            EXPECT_EQ(readFile(library() / "Saved Photos" / file), bytes.at(name)) << file;
        }
        EXPECT_EQ(n, c.saved);
    }
}

// The background task's expiry removes the bar and ends the task; the chain goes on and makes
// a new bar for what is left.
TEST_F(PhotoGalleryActionsTest, SaveBatchOutlivesItsBackgroundTask) {
    auto& application = platform::UIApplication::sharedApplication();
    application.launch();
    application.becomeActive();
    // The allowance of 10 seconds is what the advance of 11 below exceeds.
    application.setBackgroundTimeAllowed(10);
    for (const char* name : {"1.jpg", "2.jpg"}) writeFile(files() / name, jpeg(4, 4));
    DirItemList list;
    for (const char* name : {"1.jpg", "2.jpg"}) {
        auto entry = std::make_shared<DirItemInfo>();
        entry->setName(name);
        list.push_back(entry);
    }
    // The application is in the background before the batch is added, so the batch's task is
    // subject to the allowance from its start.
    application.resignActive();
    application.enterBackground();
    auto batch = std::make_shared<PhotoGalleryBatch>();
    batch->addBatch(list, files().string());
    ASSERT_TRUE(batch->progress());
    platform::Clock::advance(11);
    platform::RunLoop::main().runPending();
    // The wait accepts either state after the expiry: no bar at all, or already the new one, whose
    // maximum is 1 because one of the two pictures is left.
    ASSERT_TRUE(waitUntil([&] { return batch->progress() == nullptr || batch->max() == 1.0f; }));
    EXPECT_TRUE(waitUntil([&] { return fs::exists(library() / "Saved Photos" / "IMG_0002.jpg"); }));
    EXPECT_TRUE(waitUntil([&] { return application.openBackgroundTasks() == 0; }));
    EXPECT_EQ(batch->max(), 1.0f);  // the second bar counted what was left
    EXPECT_FALSE(batch->progress());
}

// Copying two photos queues two exports that arrive in list order after the batch queued them;
// the background task lasts until the last one has ended.
TEST_F(PhotoGalleryActionsTest, CopyBatchKeepsItsTaskUntilTheLastExport) {
    put("Trip", "c.png", png(7, 7));
    PhotoGalleryView* album = openTrip();
    ASSERT_TRUE(album);
    album->clickMultiSelectOn();
    album->clickMultiSelectAll();
    // The selection holds all three entries, the movie as well as the two pictures.
    EXPECT_EQ(numberOfSelectedRows(album->folderItems()), 3);
    album->clickMultiSelectAction();
    ASSERT_TRUE(driver->tap("Copy")) << driver->lastError() << driver->render();
    advance(1);
    auto* picker = dynamic_cast<EditDataViewController*>(stack->topViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->title(), "Copy 3 Files");
    auto& application = platform::UIApplication::sharedApplication();
    ASSERT_TRUE(driver->tap("Saved Files"));
    ASSERT_TRUE(driver->back());
    advance(0.5);
    // When the task ends, every export has arrived.
    ASSERT_TRUE(waitUntil([&] { return application.openBackgroundTasks() == 0; }));
    for (const auto& entry : album->folderItems()) {
        const fs::path copy = files() / entry->name().value_or("");
        ASSERT_TRUE(fs::exists(copy)) << copy;
        // The listed size is text, so it is converted before being compared with the size of the
        // copy.
        EXPECT_EQ(fs::file_size(copy), static_cast<uintmax_t>(std::stoll(entry->size)));
    }
    // Modification times show the order in which the copies arrived. They are compared with "less
    // or equal" because two quick writes can share a timestamp.
    auto time = [&](std::size_t row) { return fs::last_write_time(files() / album->folderItems()[row]->name().value_or("")); };
    EXPECT_LE(time(0), time(1));
    EXPECT_LE(time(1), time(2));
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// Saved Files reaches the library through its hooks: its root lists "Photo Library", and the
// file menu, the multi-select menu and the move chooser fill the saved-photos album.
TEST_F(PhotoGalleryTest, SavedFilesFillTheSavedPhotosAlbum) {
    // The hooks go in before the folder is shown, because the folder's "Photo Library" row and the
    // photo menu entries depend on them.
    installPhotoLibraryHooks();
    const std::map<std::string, std::string> bytes{
        {"one.jpg", jpeg(9, 9)}, {"two.jpg", jpeg(10, 10)}, {"clip.mov", "a movie"}, {"three.png", png(5, 5)}};
    for (const auto& [name, data] : bytes) writeFile(files() / name, data);
    auto root = showFolder("");
    driver = std::make_unique<platform::Driver>(window.get());
    auto rowOfName = [&](const std::string& name) { return rowOf(*top(), name); };
    const fs::path album = library() / "Saved Photos";

    // rowOf counts from 0, as tapRow does, while the driver's "row N button" counts from 1.
    ASSERT_TRUE(driver->tap("row " + std::to_string(rowOfName("one.jpg") + 1) + " button"));
    ASSERT_TRUE(menuEntry("Add to Photo\nLibrary")) << driver->render();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(album / "IMG_0001.jpg"); }));
    EXPECT_EQ(readFile(album / "IMG_0001.jpg"), bytes.at("one.jpg"));
    // Adding to the library copies the file, so the original stays in Saved Files.
    EXPECT_TRUE(fs::exists(files() / "one.jpg"));

    root->clickMultiSelectOn();
    ASSERT_TRUE(root->tableView()->tapRow({0, rowOfName("two.jpg")}));
    ASSERT_TRUE(root->tableView()->tapRow({0, rowOfName("clip.mov")}));
    root->clickMultiSelectAction();
    ASSERT_TRUE(menuEntry("Images to\nPhoto Lib")) << driver->render();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(album / "IMG_0003.jpg"); }));
    EXPECT_EQ(readFile(album / "IMG_0002.mov"), "a movie");  // the folder's sort order: clip.mov first
    EXPECT_EQ(readFile(album / "IMG_0003.jpg"), bytes.at("two.jpg"));
    root->clickMultiSelectOff();

    // The third way in is the move chooser, where "Photo Library" is offered as a destination. The
    // album's numbering continues from the three items already saved, so this one is IMG_0004.
    ASSERT_TRUE(driver->tap("row " + std::to_string(rowOfName("three.png") + 1) + " button"));
    ASSERT_TRUE(menuEntry("Move"));
    ASSERT_TRUE(driver->tap("Photo Library")) << driver->render();
    driver->back();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(album / "IMG_0004.png"); }));
    EXPECT_EQ(readFile(album / "IMG_0004.png"), bytes.at("three.png"));

    // The pseudo-folder opens the album list, which shows the album that was filled.
    advance(1);
    while (stack->viewControllers().size() > 1) stack->popViewControllerAnimated(false);
    // The root is read again so that its rows match the folder after the changes above.
    root->loadFolderData();
    ASSERT_TRUE(root->tableView()->tapRow({0, rowOfName("Photo Library")}));
    auto* albums = dynamic_cast<PhotoGalleryView*>(stack->topViewController());
    ASSERT_TRUE(albums);
    // A little time has to pass for the album list to begin loading. Its rows are valid only once
    // loaded() is true.
    advance(0.02);
    ASSERT_TRUE(waitUntil([&] { return albums->loaded(); }));
    EXPECT_EQ(names(*albums), (std::vector<std::string>{"About-Photo-Library.rtf", "Saved Photos"}));
    // Four files: one from the row menu, two from the multi-select menu and one from the move.
    EXPECT_EQ(albums->folderItems()[1]->fileCount, 4);
}

// "Images to\nPhoto Lib" leaves out a video and a picture that are links to files outside the
// application's and names both, as the other multi-select actions do; the plain video beside
// them still reaches the album, and nothing from outside does.
TEST_F(PhotoGalleryTest, ThePhotoBatchLeavesOutWhatLeadsOutsideAndNamesIt) {
    installPhotoLibraryHooks();
    // The folder lies beside the application's files, under the test's home, so that the links
    // made below lead out of Saved Files.
    const fs::path outside = home() / "outside";
    writeFile(outside / "secret.mov", "outside movie");
    writeFile(outside / "secret.jpg", jpeg(8, 8));
    fs::create_symlink(outside / "secret.mov", files() / "lv.mov");
    fs::create_symlink(outside / "secret.jpg", files() / "lp.jpg");
    writeFile(files() / "clip.mov", "a movie");
    auto root = showFolder("");
    driver = std::make_unique<platform::Driver>(window.get());
    root->clickMultiSelectOn();
    for (const char* name : {"lv.mov", "lp.jpg", "clip.mov"}) ASSERT_TRUE(tap(*root, name)) << name;
    root->clickMultiSelectAction();
    ASSERT_TRUE(menuEntry("Images to\nPhoto Lib")) << driver->render();
    expectLedOutNamed({"lp.jpg", "lv.mov"});
    const fs::path album = library() / "Saved Photos";
    // The links that are left out use up no number, so the plain video becomes IMG_0001.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(album / "IMG_0001.mov"); }));
    // The album is counted only after the background task has ended, so that a file added late
    // would still be noticed.
    ASSERT_TRUE(waitUntil([] { return platform::UIApplication::sharedApplication().openBackgroundTasks() == 0; }));
    EXPECT_EQ(readFile(album / "IMG_0001.mov"), "a movie");
    EXPECT_EQ(std::distance(fs::directory_iterator(album), fs::directory_iterator()), 1);
    // The link's target must also be unchanged, not just absent from the album.
    EXPECT_EQ(readFile(outside / "secret.mov"), "outside movie");
}

}  // namespace
}  // namespace tw::test
