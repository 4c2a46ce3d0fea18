/*
 * Drives the remote folder browser through the app's window with made-up listings and checks what
 * a person would see and what would be sent. The helpers open a browser on a connection object and
 * hand it entries directly; taps and typed text then go in through the driver. Results are read
 * back from the browser, the front alert, the stored defaults or the queue's record of calls,
 * where a job line has 1 for a folder, 2 for a file and 3 for an upload. Since no server answers,
 * the tests call the SFTP delegate callbacks themselves to deliver listings, errors and the end of
 * an operation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "BrowserFixture.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/UploadPictureView.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/PictureFaults.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UISearchBar.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Holds the connection of the browser opened last, so a test can pass the same object to the
// browser's callbacks or open another browser on it.
class DirViewerTest : public BrowserTest {
protected:
    // The listing arrives through the same callback a live connection would use, so sorting and
    // the toolbar are set up by the browser itself. The browser is opened first, then told its
    // folder, then given the entries; the folder is what later shows up in the queued jobs, such
    // as "/x". Each call replaces the fixture's sftp.
    std::shared_ptr<DirViewer> sftpBrowser(const DirItemList& entries, const std::string& folder = "/x") {
        sftp = std::make_shared<SFTPWrapper>();
        sftp->server = "example.test";
        auto browser = DirViewer::initWithExistingSFTPConnection(sftp);
        open(browser);
        browser->setCurrentWorkingDirectory(folder);
        browser->sftpConnectionGotDirectory(sftp.get(), entries);
        driver.settle();
        return browser;
    }
    // No login user is set, which is what makes the login anonymous. The listing is put in by hand
    // here, so the loaded flag and the folder toolbar have to be set by hand as well.
    std::shared_ptr<DirViewer> anonymousFTPBrowser(const DirItemList& entries) {
        ftp = std::make_shared<FTPConnection>();
        ftp->serverAddress = "127.0.0.1:1";
        auto browser = DirViewer::initWithExistingConnection(ftp);
        open(browser);
        browser->showListing(entries, "/pub");
        browser->setLoadedDirectory(true);
        browser->showDirToolbar();
        driver.settle();
        return browser;
    }
    // The values are picked so that every order differs: by name big, huge, notes, site; by size
    // site, notes, big, huge; by date huge, big, site, notes. The last number acts as an age, the
    // smallest being the newest. The two text files lie on either side of the size limit for
    // editing, and huge.iso needs more than 32 bits.
    DirItemList sample() {
        return {entry("notes.txt", 200000, false, 300), entry("big.txt", 300000, false, 100),
                entry("site.zip", 1000, false, 200), entry("docs", 0, true, 50), entry("huge.iso", 5368709120, false, 10)};
    }
    // Gives an empty string when no sheet is up, so a missing sheet fails the comparison instead
    // of reading the front of an empty list.
    std::string sheetTitle() {
        auto sheets = platform::UIActionSheet::shownSheets();
        return sheets.empty() ? "" : sheets.front()->title();
    }

    // Counts in the order shown, not the order given. A name that is not shown yields the number
    // of rows, one past the last valid row.
    int rowOf(const DirViewer& browser, const std::string& name) const {
        auto names = shownNames(browser);
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    }

    // Kept beyond the helper because the callbacks take the connection as their first argument and
    // some tests open a second browser on it.
    std::shared_ptr<SFTPWrapper> sftp;
    std::shared_ptr<FTPConnection> ftp;
};

// The button at the right depends on the checked file's type and size, and the Download button is
// enabled just while a file is checked.
TEST_F(DirViewerTest, FileButtonFollowsTheCheckedFileAndASecondTapUnchecksIt) {
    auto browser = sftpBrowser(sample());
    EXPECT_EQ(browser->currentToolbar(), 2);
    // The folder comes first whatever its name; the files follow by name.
    EXPECT_EQ(shownNames(*browser), (std::vector<std::string>{"docs", "big.txt", "huge.iso", "notes.txt", "site.zip"}));
    EXPECT_FALSE(browser->downloadButton()->isEnabled());

    // notes.txt has 200000 bytes and can be edited; big.txt below has 300000 and can just be
    // viewed, so the limit lies between them. The checked row is 3 because docs, big.txt and
    // huge.iso stand before it.
    ASSERT_TRUE(driver.tap("notes.txt"));
    EXPECT_EQ(rightItem(), "Edit");
    EXPECT_EQ(browser->checkedRow(), 3);
    EXPECT_TRUE(browser->downloadButton()->isEnabled());
    ASSERT_TRUE(driver.tap("big.txt"));
    EXPECT_EQ(rightItem(), "View");
    ASSERT_TRUE(driver.tap("site.zip"));
    EXPECT_EQ(rightItem(), "UnZip");
    // The same row again: this takes the check away, and the right button goes with it.
    ASSERT_TRUE(driver.tap("site.zip"));
    EXPECT_EQ(rightItem(), "");
    EXPECT_FALSE(browser->checkedRow().has_value());
    EXPECT_FALSE(browser->downloadButton()->isEnabled());
}

// The same notes.txt that offers Edit over SFTP offers View here, and the menu sheet is left with
// nothing but its Close button.
TEST_F(DirViewerTest, AnonymousFTPLoginViewsFilesAndHasNoFolderCommands) {
    auto browser = anonymousFTPBrowser(sample());
    ASSERT_TRUE(driver.tap("notes.txt"));
    EXPECT_EQ(rightItem(), "View");
    ASSERT_TRUE(driver.tap("Menu"));
    EXPECT_EQ(sheetTitle(), "Anonymous Login; No Menu Commands");
    auto sheet = platform::UIActionSheet::shownSheets().front();
    EXPECT_EQ(sheet->buttonTitles(), std::vector<std::string>{"Close"});
}

TEST_F(DirViewerTest, SortIsRememberedPerServerAndEachBrowserStartsAscending) {
    auto browser = sftpBrowser(sample());
    EXPECT_EQ(browser->sortColumn(), 0);
    ASSERT_TRUE(driver.tap("Sort"));
    // The entry for the column in use offers the reverse order, here "(c,b,a)", while the other
    // columns are offered plainly.
    EXPECT_EQ(platform::UIActionSheet::shownSheets().front()->buttonTitles(),
              (std::vector<std::string>{"Sort by Name (c,b,a)", "Sort by Size", "Sort by Date", "Cancel"}));
    ASSERT_TRUE(driver.choose("Sort by Date"));
    // The first choice of a column puts the newest first: ages 10, 100, 200, 300. Choosing the
    // same column again turns the files round, while the folder stays on top.
    EXPECT_EQ(shownNames(*browser), (std::vector<std::string>{"docs", "huge.iso", "big.txt", "site.zip", "notes.txt"}));
    // The stored text is the column's number: 0 for name, 1 for size, 2 for date. The key ends in
    // the server's name, which keeps servers apart.
    EXPECT_EQ(globalUserDefaults->stringForKey("Sort-example.test"), "2");
    ASSERT_TRUE(driver.tap("Sort"));
    ASSERT_TRUE(driver.choose("Sort by Date (Old → New)"));
    EXPECT_EQ(shownNames(*browser), (std::vector<std::string>{"docs", "notes.txt", "site.zip", "big.txt", "huge.iso"}));
    ASSERT_TRUE(driver.tap("Sort"));
    ASSERT_TRUE(driver.choose("Sort by Size"));
    // Changing the column drops the reversed order left from the date sort: the sizes run up from
    // 1000 to 5368709120.
    EXPECT_EQ(shownNames(*browser), (std::vector<std::string>{"docs", "site.zip", "notes.txt", "big.txt", "huge.iso"}));

    // The last choice was by size, so the date column is written back here. A new browser
    // reporting 2 must then have read it from the defaults, and its order starts ascending because
    // the direction is not taken over.
    globalUserDefaults->setObject("2", "Sort-example.test");
    auto next = DirViewer::initWithExistingSFTPConnection(sftp);
    next->view();
    EXPECT_EQ(next->sortColumn(), 2);
    EXPECT_FALSE(next->descending());
    // A server with nothing stored falls back to sorting by name.
    auto other = std::make_shared<SFTPWrapper>();
    other->server = "never-sorted.test";
    auto fresh = DirViewer::initWithExistingSFTPConnection(other);
    fresh->view();
    EXPECT_EQ(fresh->sortColumn(), 0);
}

// A root's view loads before its FTP connection names the server: the connection does that on
// its own thread once it starts connecting. Held here until the view has loaded, the name comes
// late, and still the root sorts by the column stored for the server and the next level's back
// button carries the name (cut after 8 characters); a named root keeps its folder's name there.
TEST_F(DirViewerTest, RootTakesTheServerNameThatArrivesAfterItsViewLoaded) {
    // Column 1 is the size. The key has the server's name without the port, although the address
    // below includes one.
    globalUserDefaults->setObject("1", "Sort-127.0.0.1");
    struct Case {
        const char* title;
        const char* back;
    };
    const Case cases[] = {{"", "127.0.0.\u2026"}, {".", "127.0.0.\u2026"}, {"pub", "pub"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ftp = std::make_shared<FTPConnection>();
        ftp->serverAddress = "127.0.0.1:1";
        auto browser = DirViewer::initWithExistingConnection(ftp);
        open(browser, c.title);
        // Proves that the view loaded while the name was still unknown; without this the case
        // could pass without testing the late arrival.
        ASSERT_EQ(ftp->currentServerName(), "");
        // Port 1 refuses: only the name the connect gives matters here.
        ftp->connect();
        // The name is set on the connection's own thread, so it has to be waited for before the
        // listing is shown, which is when the sort column is checked.
        ASSERT_TRUE(waitFor([&] { return ftp->currentServerName() == "127.0.0.1"; }));
        browser->showListing(sample(), "/");
        EXPECT_EQ(browser->sortColumn(), 1);
        EXPECT_EQ(shownNames(*browser), (std::vector<std::string>{"docs", "site.zip", "notes.txt", "big.txt", "huge.iso"}));
        // A back button shows the title of the level below, so a further screen is pushed just to
        // make it appear.
        ftpTab->pushViewController(std::make_shared<JournalScreen>("Next", &journal), false);
        driver.settle();
        EXPECT_EQ(stack->backButtonTitle(), c.back);
        ftpTab->popToRootViewControllerAnimated(false);
        driver.settle();
        // The refused connect ends on its own thread before the next case or the fixture's end.
        ASSERT_TRUE(waitFor([&] { return !ftp->isBusy(); }));
    }
}

TEST_F(DirViewerTest, SearchFieldFiltersBySizeEndingStartAndPart) {
    // The sizes are set around 500, with beta.txt exactly on it to show what the limits include.
    auto browser = sftpBrowser({entry("alpha.txt", 10), entry("beta.txt", 500), entry("alphabet.md", 2000),
                                entry("gamma", 5000)});
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // Both size filters include the limit itself, so beta.txt with 500 bytes passes ">500" and
    // "<500". A leading space asks for the ending, a trailing space for the start, and plain text
    // for a part in either case: "HAB" is found in "alphabet.md". Empty text brings everything
    // back.
    const Case cases[] = {
        {">500", {"alphabet.md", "beta.txt", "gamma"}},
        {"<500", {"alpha.txt", "beta.txt"}},
        {" txt", {"alpha.txt", "beta.txt"}},
        {"alpha ", {"alpha.txt", "alphabet.md"}},
        {"HAB", {"alphabet.md"}},
        {"", {"alpha.txt", "alphabet.md", "beta.txt", "gamma"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(driver.type("Search Folder", c.text));
        // The browser's filtered list and the table's row count are checked separately, since a
        // table that was not reloaded would still have the old number of rows.
        EXPECT_EQ(shownNames(*browser), c.names);
        EXPECT_EQ(browser->tableView()->numberOfRowsInSection(0), static_cast<int>(c.names.size()));
    }
}

TEST_F(DirViewerTest, DownloadsQueueTheRightJobsWith64BitSizes) {
    // The folder "/x" given here is the remote path expected in each job below.
    auto browser = sftpBrowser(sample(), "/x");
    ASSERT_TRUE(driver.tap("huge.iso"));
    ASSERT_TRUE(driver.tap("Download"));
    ASSERT_TRUE(driver.tap("docs Menu"));
    ASSERT_TRUE(pick("Download"));  // the row menu's entry
    // 5368709120 is above 4294967295, the largest unsigned 32-bit number; cut to 32 bits it would
    // arrive as 1073741824. The folder is queued as kind 1 with size 0. Each job asked for singly
    // carries its own "kick".
    EXPECT_EQ(queue.calls(), (std::vector<std::string>{"job sftp 2 huge.iso /x 5368709120 kick",
                                                       "job sftp 1 docs /x 0 kick"}));
    queue.clear();
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Download All\nFiles & Folders"));
    // In a batch the files are queued without "kick" and a single "start" follows the last of
    // them; the folder's job still has its own. The jobs follow the order of the rows.
    EXPECT_EQ(queue.calls(), (std::vector<std::string>{"job sftp 1 docs /x 0 kick", "job sftp 2 big.txt /x 300000",
                                                       "job sftp 2 huge.iso /x 5368709120",
                                                       "job sftp 2 notes.txt /x 200000", "job sftp 2 site.zip /x 1000",
                                                       "start"}));
    queue.clear();
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Download\nAll Files"));
    // This command leaves folders out: docs gets no job and the four files get one each.
    EXPECT_EQ(queue.count("job sftp 1"), 0);
    EXPECT_EQ(queue.count("job sftp 2"), 4);
}

// The explanation is shown for the first UnZip and remembered in the defaults; the second one
// queues its job without an alert.
TEST_F(DirViewerTest, UnZipQueuesACleanWhenDoneDownloadAndExplainsOnce) {
    auto browser = sftpBrowser(sample(), "/x");
    ASSERT_TRUE(driver.tap("site.zip"));
    ASSERT_TRUE(driver.tap("UnZip"));
    // The "clean" mark is what sets this job apart from a plain download of the same file.
    EXPECT_EQ(queue.calls(), std::vector<std::string>{"job sftp 2 site.zip /x 1000 clean kick"});
    EXPECT_EQ(frontAlert(), "Download and UnZip: When UnZipping, the file is downloaded to \"Saved Files\" and UnZipped "
                            "into a folder there.");
    EXPECT_EQ(globalUserDefaults->stringForKey(kShownUnZipMessageKey), "1");
    ASSERT_TRUE(driver.answer("OK"));
    // One tap checks the row again, so the first UnZip must have unchecked it: a tap on a checked
    // row would have removed the UnZip button.
    ASSERT_TRUE(driver.tap("site.zip"));
    ASSERT_TRUE(driver.tap("UnZip"));
    EXPECT_EQ(queue.count("job sftp 2 site.zip"), 2);
    EXPECT_EQ(platform::UIAlertView::frontAlert(), nullptr);
}

TEST_F(DirViewerTest, MultiSelectMarksOnlyRealEntriesAndCountsThem) {
    DirItemList entries = sample();
    // A row the app adds itself rather than an entry on the server. Its flag has to keep it from
    // being marked and downloaded.
    auto itunes = entry("Shared with iTunes", 0, true);
    itunes->isToiTunes = true;
    entries.push_back(itunes);
    auto browser = sftpBrowser(entries);
    ASSERT_TRUE(driver.tap("Multi Select"));
    // The value -99 stands for the multi-select toolbar, 2 for the normal folder toolbar.
    EXPECT_EQ(browser->currentToolbar(), -99);
    ASSERT_TRUE(driver.tap("notes.txt"));
    ASSERT_TRUE(driver.tap("Actions for Selected Files"));
    EXPECT_NE(driver.render().find("1 File"), std::string::npos);
    // Cancel closes the menu but leaves multi-select on, with notes.txt still marked; " All " is
    // tapped in that state.
    ASSERT_TRUE(pick("Cancel"));
    ASSERT_TRUE(driver.tap(" All "));
    int marked = 0;
    for (const auto& item : browser->currentDirectory()) marked += item->selected;
    // Six rows are listed and five get marked, notes.txt among them: marking all must not flip a
    // row that was already marked.
    EXPECT_EQ(marked, 5);
    EXPECT_FALSE(itunes->selected);
    ASSERT_TRUE(driver.tap("Actions for Selected Files"));
    EXPECT_NE(driver.render().find("5 Files"), std::string::npos);
    ASSERT_TRUE(pick("Download"));
    // One job for each marked row, folder included, then one start for the whole batch.
    EXPECT_EQ(queue.count("job sftp"), 5);
    EXPECT_EQ(queue.count("start"), 1);
    EXPECT_EQ(browser->currentToolbar(), 2);  // the menu's Download leaves multi-select
    EXPECT_FALSE(browser->tableView()->isEditing());
}

TEST_F(DirViewerTest, TypedNamesLeavingTheFolderAreRefused) {
    auto browser = sftpBrowser(sample());
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Create File"));
    // This is neither empty nor "." or "..", so it is the slash that gets it refused.
    ASSERT_TRUE(driver.type("New File Name:", "../x"));
    ASSERT_TRUE(driver.tap("Done"));
    EXPECT_EQ(frontAlert(), "File Name Error: A name cannot be empty, \".\" or \"..\", or contain \"/\".");
    ASSERT_TRUE(driver.answer("OK"));
    EXPECT_TRUE(fs::is_empty(globalTempPath));  // nothing written for it
}

TEST_F(DirViewerTest, PictureWithExifOrientationUploadsUprightUnderItsExtension) {
    // A camera picture stored 60 x 20 whose EXIF block says to turn it right (orientation 6).
    const fs::path photo = scratch.path() / "IMG_0001.JPG";
    // 60 x 20 makes the 1200 pixels of the vector.
    const std::string jpeg = *platform::UIImage::make(60, 20, std::vector<uint32_t>(1200, 0xffff0000))->jpegData(0.9);
    // The length is given because the literal contains zero bytes, where a string built from the
    // bare literal would end. The literal is split after \x22 because the E of "Exif" would
    // otherwise be read as another hex digit.
    const std::string exif("\xFF\xE1\x00\x22" "Exif\0\0" "MM\0\x2A\0\0\0\x08" "\0\x01"
                           "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0" "\0\0\0\0", 36);
    // A JPEG begins with a two-byte start marker, and the EXIF segment has to come right after it,
    // so the block is put in at offset 2.
    writeFile(photo, jpeg.substr(0, 2) + exif + jpeg.substr(2));
    // Checks the test's own picture first: if the orientation were not readable, the sizes below
    // would say nothing about turning.
    ASSERT_EQ(platform::ImageCodec::exifOrientation(readFile(photo)), 6);
    auto browser = sftpBrowser(sample(), "/x");
    // The same picture is sent twice under the same name, so that two uploads compete for one file
    // name.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(driver.tap("Menu"));
        ASSERT_TRUE(pick("Upload\nPicture/Video"));
        ASSERT_TRUE(driver.choose("Select from Library"));
        auto* picker = platform::UIImagePickerController::shownPicker();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->mediaTypes().size(), 2u);
        ASSERT_TRUE(picker->pickImageFile(photo.string()));
        driver.advance(0.05);
        ASSERT_TRUE(driver.type("File Name", "beach"));
        ASSERT_TRUE(driver.tap("Done"));
        browser->sftpConnectionDone(sftp.get());  // an unconnected SFTP browser shows its status otherwise
    }
    EXPECT_EQ(queue.count("job sftp 3 beach.jpg /x 0 local clean kick"), 2);
    ASSERT_EQ(queue.uploads.size(), 2u);
    // Each upload has its own copy: the first job's clean-up cannot take the second's file.
    EXPECT_NE(queue.uploads[0], queue.uploads[1]);
    for (const auto& local : queue.uploads) {
        // Both copies are called beach.jpg, so their paths can differ just in the folder they are
        // in.
        EXPECT_EQ(fs::path(local).filename(), "beach.jpg");
        auto image = platform::UIImage::imageWithContentsOfFile(local);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), 20);  // turned upright: the stored 60 x 20 stands 20 x 60
        EXPECT_EQ(image->pixelHeight(), 60);
    }
}

// The width typed in the prompt brings the proportional height, and the upload has that size.
TEST_F(DirViewerTest, APictureUploadedWithAWidthAndHeightHasThatSize) {
    const fs::path photo = scratch.path() / "wide.png";
    // 80 x 40 makes the 3200 pixels of the vector.
    writeFile(photo, *platform::UIImage::make(80, 40, std::vector<uint32_t>(3200, 0xff00ff00))->pngData());
    auto browser = sftpBrowser(sample(), "/x");
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Upload\nPicture/Video"));
    ASSERT_TRUE(driver.choose("Select from Library"));
    ASSERT_TRUE(platform::UIImagePickerController::shownPicker()->pickImageFile(photo.string()));
    driver.advance(0.05);
    ASSERT_TRUE(driver.type("File Name", "small"));
    // The height is not typed: 20 is a quarter of the width of 80, so the height of 40 becomes 10.
    ASSERT_TRUE(driver.type("Width", "20"));
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_EQ(queue.uploads.size(), 1u);
    auto image = platform::UIImage::imageWithContentsOfFile(queue.uploads[0]);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 20);
    EXPECT_EQ(image->pixelHeight(), 10);
}

// A JPEG carrying EXIF orientation 6 (a quarter turn), as a camera writes a portrait photo.
std::string turnedJPEG(const std::string& jpeg) {
    // The explicit length of 32 keeps the zero bytes, which would otherwise end the string early.
    const std::string exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 32);
    std::string app1 = "\xFF\xE1";
    // Appended as a single character, since appending the literal "\0" would add nothing. It is
    // the high byte of the segment's length.
    app1 += '\0';
    // A segment's length counts its own two bytes but not the marker: 32 + 2 = 34. One low byte is
    // enough as long as the sum stays below 256.
    app1 += static_cast<char>(exif.size() + 2);
    return jpeg.substr(0, 2) + app1 + exif + jpeg.substr(2);
}

// Sizes typed in the prompt for a 400 x 300 picture: one that fits is uploaded at that size; one
// far too large is refused with the limit; a zero keeps the prompt's rules (with the switch on it
// empties the other side; with it off the picture goes as it is). Memory running out (injected)
// while turning a portrait photo upright, scaling or encoding is told, uploads nothing and leaves
// the browser working.
TEST_F(DirViewerTest, PictureSizesTypedInThePromptFitAreRefusedOrKeepTheirRules) {
    using platform::PictureStep;
    const fs::path photo = scratch.path() / "card.png";
    writeFile(photo, *platform::UIImage::make(400, 300, std::vector<uint32_t>(120000, 0xff00ff00))->pngData());
    const fs::path portrait = scratch.path() / "portrait.jpg";
    writeFile(portrait, turnedJPEG(*platform::UIImage::make(400, 300, std::vector<uint32_t>(120000, 0xff00ff00))
                                        ->jpegData(0.9)));
    const std::string memory = "Error: The picture is too large for the memory free. Nothing was uploaded.";
    // One upload attempt: what is typed, which step is made to run out of memory, and either the
    // alert expected or the size of the uploaded picture. A null width stands for the portrait,
    // where the failure comes before anything can be typed.
    struct Case {
        const char* width;
        const char* height;  // typed with the switch off; nullptr: the switch proportions it
        std::optional<PictureStep> fail;
        bool png;
        std::string alert;  // "" when uploaded
        int uploadedWidth, uploadedHeight;
    };
    // With the switch on, 200 of 400 halves the height of 300 to 150. 100000 breaks the limit for
    // one side; 20000 x 20000 keeps within it but makes 400 million pixels, over the limit for the
    // whole. The last row repeats a plain upload to show that the failures before it left nothing
    // behind.
    const Case cases[] = {
        {"200", nullptr, {}, true, "", 200, 150},
        {"100000", nullptr, {}, true,
         "Invalid Size: A picture can be at most 30000 pixels wide or high and 100 million pixels in all (400 MB "
         "uncompressed).", 0, 0},
        {"20000", "20000", {}, true,
         "Invalid Size: A picture can be at most 30000 pixels wide or high and 100 million pixels in all (400 MB "
         "uncompressed).", 0, 0},
        {"0", nullptr, {}, true, "Need Width & Height: To resize, you must enter both the Width and Height.", 0, 0},
        {"0", "0", {}, true, "", 400, 300},
        {"200", nullptr, PictureStep::Scaling, true, memory, 0, 0},
        {"200", nullptr, PictureStep::EncodePNG, true, memory, 0, 0},
        {"0", "0", PictureStep::EncodePNG, true, memory, 0, 0},  // the picture as it is
        {"200", nullptr, PictureStep::EncodeJPEG, false, memory, 0, 0},
        {nullptr, nullptr, PictureStep::Upright, true, memory, 0, 0},  // the portrait, told as it is picked
        {"300", "400", {}, false, "", 300, 400},  // and the next one goes
    };
    // One browser serves every case, so each case also shows that the one before it left the
    // browser usable.
    auto browser = sftpBrowser(sample(), "/x");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width ? c.width : "portrait") + " " + (c.height ? c.height : "proportional"));
        // Emptied for each case, so the checks below on the number of uploads concern this attempt
        // alone.
        queue.uploads.clear();
        ASSERT_TRUE(driver.tap("Menu"));
        ASSERT_TRUE(pick("Upload\nPicture/Video"));
        ASSERT_TRUE(driver.choose("Select from Library"));
        const bool turned = c.fail == PictureStep::Upright;
        // Has to be set before the picture is picked, because the turning happens then and not at
        // Done.
        if (turned) platform::failNextPictureAllocationForTesting(PictureStep::Upright);
        ASSERT_TRUE(platform::UIImagePickerController::shownPicker()->pickImageFile((turned ? portrait : photo).string()));
        driver.advance(0.05);
        if (c.width) {
            ASSERT_TRUE(driver.type("File Name", "card"));
            if (!c.png) ASSERT_TRUE(driver.tap("JPEG"));
            else ASSERT_TRUE(driver.tap("PNG"));
            // The switch starts on in every new prompt. It is turned off before the sizes are
            // typed, or the width would bring its own height.
            if (c.height) ASSERT_TRUE(driver.tap("Scale Proportionally"));
            ASSERT_TRUE(driver.type("Width", c.width));
            if (c.height) ASSERT_TRUE(driver.type("Height", c.height));
            // Set as late as possible, just before Done, so that the failure meets the scaling or
            // encoding of this upload and not earlier picture work.
            if (c.fail) platform::failNextPictureAllocationForTesting(*c.fail);
            ASSERT_TRUE(driver.tap("Done"));
        }
        // An empty text means that no alert is up, so this one check covers both the refused and
        // the uploaded cases.
        EXPECT_EQ(frontAlert(), c.alert);
        if (!c.alert.empty()) {
            EXPECT_TRUE(queue.uploads.empty());
            ASSERT_TRUE(driver.answer("OK"));
            // The portrait fails before there is a prompt, so there is nothing to cancel in that
            // case.
            if (dynamic_cast<UploadPictureView*>(ftpTab->topViewController())) {  // the prompt stays for another try
                ASSERT_TRUE(driver.tap("Cancel"));
                driver.advance(0.05);
            }
        } else {
            ASSERT_EQ(queue.uploads.size(), 1u);
            auto image = platform::UIImage::imageWithContentsOfFile(queue.uploads[0]);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->pixelWidth(), c.uploadedWidth);
            EXPECT_EQ(image->pixelHeight(), c.uploadedHeight);
        }
        browser->sftpConnectionDone(sftp.get());
    }
}

TEST_F(DirViewerTest, VideoNamesGetMovOnceAndTheirOwnCopy) {
    const fs::path movie = scratch.path() / "clip.MOV";
    // The content is never played, just copied, so any recognisable text will do; it is compared
    // again at the end.
    writeFile(movie, "not really a movie");
    auto browser = sftpBrowser(sample(), "/x");
    // A name without the ending gets ".mov"; one that has it in any mix of cases is sent exactly
    // as typed, not as "TRIP.Mov.mov".
    const std::pair<const char*, const char*> names[] = {{"holiday", "holiday.mov"}, {"TRIP.Mov", "TRIP.Mov"}};
    for (const auto& [typed, sent] : names) {
        ASSERT_TRUE(driver.tap("Menu"));
        ASSERT_TRUE(pick("Upload\nPicture/Video"));
        ASSERT_TRUE(driver.choose("Use Camera"));
        ASSERT_TRUE(platform::UIImagePickerController::shownPicker()->pickMovieFile(movie.string()));
        driver.settle();
        ASSERT_TRUE(driver.type("Video File Name:", typed));
        ASSERT_TRUE(driver.tap("Done"));
        EXPECT_EQ(queue.count(std::string("job sftp 3 ") + sent + " /x 0 local clean kick"), 1);
        browser->sftpConnectionDone(sftp.get());
    }
    ASSERT_EQ(queue.uploads.size(), 2u);
    EXPECT_NE(queue.uploads[0], queue.uploads[1]);
    EXPECT_EQ(readFile(queue.uploads[1]), "not really a movie");
    EXPECT_TRUE(fs::exists(movie));  // the picked movie itself is left alone
}

// The movie is gone by the time it is copied for sending: the person is told, not asked for a
// name that would upload nothing.
TEST_F(DirViewerTest, AVideoThatCannotBeCopiedIsToldInsteadOfNamed) {
    auto browser = sftpBrowser(sample(), "/x");
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Upload\nPicture/Video"));
    ASSERT_TRUE(driver.choose("Use Camera"));
    auto* picker = platform::UIImagePickerController::shownPicker();
    ASSERT_NE(picker, nullptr);
    // The picker's answer is put together by hand and given straight to the browser's callback,
    // with the address of a file that was never created.
    platform::UIImagePickerMedia media;
    media.mediaType = platform::kUTTypeMovie;
    media.mediaURL = "file://" + (scratch.path() / "gone.MOV").string();
    browser->imagePickerDidFinishPickingMedia(picker, media);
    driver.settle();
    EXPECT_EQ(frontAlert(), "Upload Video: The video could not be copied for uploading.");
    // The browser still being on top means that no name prompt was pushed.
    EXPECT_EQ(top(), browser.get());
    EXPECT_TRUE(queue.uploads.empty());
}

TEST_F(DirViewerTest, StatusLabelSearchBarAndTheTabletRowMenuSitWhereTheyShould) {
    auto browser = sftpBrowser(sample(), "/x");
    // The search bar starts scrolled away above the first row.
    EXPECT_EQ(browser->tableView()->contentOffset().y, 44);
    // The label is looked at while the working toolbar is up.
    browser->showWorkingTextToolbar();
    auto label = browser->progressTextLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textAlignment(), platform::NSTextAlignment::Left);
    EXPECT_EQ(label->shadowColor(), navigationTitleHighlightColor());
    browser->sftpConnectionDone(sftp.get());
    // On a tablet a row's menu points at that row: below the search bar, where it is scrolled to.
    iPAD = true;
    // Scrolled away from the start position, so that an anchor worked out without regard to
    // scrolling or the search bar would show.
    browser->tableView()->setContentOffset({0, 100});
    ASSERT_TRUE(driver.tap("site.zip Menu"));
    auto popovers = platform::UIPopoverController::shownPopovers();
    ASSERT_FALSE(popovers.empty());
    const platform::Rect rect = popovers.front()->anchor().rect;
    EXPECT_EQ(popovers.front()->anchor().view, browser->tableView().get());
    // The search bar, the section's header, then the rows before it.
    EXPECT_EQ(rect.origin.y, 44 + 22 + 44 * rowOf(*browser, "site.zip"));
    EXPECT_EQ(rect.height(), 44);
    iPAD = false;
    platform::UIPopoverController::dismissAllForTesting();
}

TEST_F(DirViewerTest, WithoutCameraTheLibraryOpensAtOnceAndWithoutEitherAPhotoError) {
    auto browser = sftpBrowser(sample());
    // The first argument is the camera, the second the library. With one source left there is
    // nothing to choose, so the picker comes up without the sheet that the other upload tests
    // answer.
    platform::UIImagePickerController::setSourcesAvailable(false, true);
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Upload\nPicture/Video"));
    auto* picker = platform::UIImagePickerController::shownPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->sourceType(), platform::UIImagePickerControllerSourceType::PhotoLibrary);
    ASSERT_TRUE(picker->cancel());
    driver.settle();
    EXPECT_EQ(platform::UIImagePickerController::shownPicker(), nullptr);
    browser->sftpConnectionDone(sftp.get());
    platform::UIImagePickerController::setSourcesAvailable(false, false);
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Upload\nPicture/Video"));
    EXPECT_EQ(frontAlert(), "Photo Error: No camera or photo library was found!");
}

// The connection has one delegate at a time. It must follow the browser on top, from parent to
// child and back, or callbacks would reach a browser that is not shown.
TEST_F(DirViewerTest, TheBrowserOnTopHearsItsSFTPConnection) {
    auto parent = sftpBrowser(sample());
    EXPECT_EQ(sftp->delegate(), parent.get());
    {
        auto child = DirViewer::initWithExistingSFTPConnection(sftp);
        child->currentTitle = "docs";
        ftpTab->pushViewController(child, false);
        driver.settle();
        EXPECT_EQ(sftp->delegate(), child.get());
        ftpTab->popViewControllerAnimated(false);
        driver.settle();
        EXPECT_EQ(sftp->delegate(), parent.get());
        // A browser that goes away while it is still the delegate lets go of it.
        sftp->setDelegate(child.get());
    }
    driver.settle();
    // The connection holds a plain pointer, so the child has to clear it on its way out; the
    // parent is not put in its place.
    EXPECT_EQ(sftp->delegate(), nullptr);
}

// The first line becomes the alert's title and the rest its message. An error of a single line has
// no title of its own and gets "Error".
TEST_F(DirViewerTest, SFTPErrorsOfTwoLinesTitleTheirAlert) {
    auto browser = sftpBrowser(sample());
    browser->sftpConnectionErrorStatus(sftp.get(), "Permission denied\ncannot remove /x/a");
    EXPECT_EQ(frontAlert(), "Permission denied: cannot remove /x/a");
    // An error also moves the browser to toolbar 3, away from the normal folder toolbar.
    EXPECT_EQ(browser->currentToolbar(), 3);
    ASSERT_TRUE(driver.answer("OK"));
    browser->sftpConnectionErrorStatus(sftp.get(), "Connection lost");
    EXPECT_EQ(frontAlert(), "Error: Connection lost");
}

TEST_F(DirViewerTest, ScrollToPercentClampsToTheLastRow) {
    DirItemList ten;
    for (int i = 0; i < 10; ++i) ten.push_back(entry("f" + std::to_string(i)));
    auto browser = sftpBrowser(ten);
    // 150 percent of ten rows would lie past the end; the last valid row is 9.
    browser->scrollToPercent(150);
    ASSERT_TRUE(browser->tableView()->lastScrolledRow().has_value());
    EXPECT_EQ(browser->tableView()->lastScrolledRow()->row, 9);
    // An empty listing has no row to go to, so no scroll may be asked for at all: even row 0 would
    // be out of range.
    auto empty = sftpBrowser({});
    empty->scrollToPercent(50);
    EXPECT_FALSE(empty->tableView()->lastScrolledRow().has_value());
}

}  // namespace
}  // namespace tw::test
