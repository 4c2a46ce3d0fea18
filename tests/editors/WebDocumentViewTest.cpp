/*
 * Drives the document viewer over files in a sandbox and checks what it displays, saves, deletes
 * and records. The fixture points the temporary folder, photo album, device kind and alert list at
 * known state before a test and puts them back afterwards, because these are shared by the whole
 * process. A typical test writes a file, builds a viewer for it, sets the flags its opener would
 * set, and only then shows it, which waits for the first load to end. It then calls the button
 * handlers directly and reads the results from the navigation stack, the alerts, the settings and
 * the disk. Some work finishes off the main thread, so results that come later are polled for and
 * not read at once.
 */
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/SettingsKeys.h"
#include "editors/EditFileView.h"
#include "editors/WebDocumentViewController.h"
#include "localfiles/CloudFilesStore.h"
#include "platform/CloudKeyValueStore.h"
#include "platform/Device.h"
#include "platform/PhotoLibrary.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/PictureFaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using platform::UIAlertView;

// Keeps the two calls the viewer makes on the shell as text, so a test can count them by the exact
// string, for example "didRotate 1" for a turn from orientation 1.
class ViewerShell : public test::RecordingAppServices {
public:
    void cancelFileViewTab(platform::UIViewController*) override { record("cancelFileViewTab"); }
    void didRotateFromInterfaceOrientation(int from) override { record("didRotate " + std::to_string(from)); }
};

// Shared ground for the viewer tests: a phone by default, empty folders for temporary, stored and
// album files, and a window to show the viewer in. Whatever SetUp changes in process-wide state,
// TearDown has to put back, or the next test starts with it.
class WebDocumentViewTest : public test::SandboxTest {
protected:
    void SetUp() override {
        test::SandboxTest::SetUp();
        platform::UIApplication::resetForTesting();
        UIAlertView::dismissAllForTesting();
        // Files under tmp() now count as temporary for the viewer, while files() lies outside. The
        // deletion tests rest on that difference.
        globalTempPath = platform::Sandbox::tmp().string();
        fs::create_directories(tmp());
        fs::create_directories(files());
        platform::PhotoLibrary::setRoot(scratch_.path() / "photos");
        fs::create_directories(album());
        useDevice(false);
        window = std::make_shared<platform::UIWindow>();
    }
    void TearDown() override {
        // The stack and the window go first, then the main loop is drained, so work still queued
        // by a viewer runs while the sandbox, the album and the device are in place.
        nav.reset();
        window.reset();
        test::pumpMain();
        UIAlertView::dismissAllForTesting();
        platform::PhotoLibrary::setAccessDenied(false);
        platform::PhotoLibrary::setRoot(std::nullopt);
        platform::Device::setCurrent(platform::DeviceInfo::phoneDevice());
        resetHardwareCaches();
        iPAD = false;
        globalTempPath.clear();
        test::SandboxTest::TearDown();
    }
    // The device, the hardware caches and iPAD must change together, otherwise the code under test
    // would see a mix of both kinds. The caches are reset after the device is set, so that later
    // answers come from the new one. An empty machine keeps the default model of that kind.
    void useDevice(bool tablet, const std::string& machine = {}) {
        platform::DeviceInfo d = tablet ? platform::DeviceInfo::tabletDevice() : platform::DeviceInfo::phoneDevice();
        if (!machine.empty()) d.machine = machine;
        platform::Device::setCurrent(d);
        resetHardwareCaches();
        iPAD = tablet;
    }
    fs::path tmp() const { return platform::Sandbox::tmp(); }
    fs::path files() const { return home() / "Documents" / "Files"; }
    fs::path album() const { return scratch_.path() / "photos" / platform::PhotoLibrary::kSavedPhotosAlbum; }
    platform::UserDefaults& store() { return platform::UserDefaults::standard(); }

    // Builds a viewer whose title is the file's name, without showing it. The file need not exist:
    // one test only questions a viewer for a PDF that was never written.
    std::shared_ptr<WebDocumentViewController> make(const fs::path& path) {
        return std::make_shared<WebDocumentViewController>(path.filename().string(), path.string());
    }
    // Pushes the viewer on a stack in the window and waits for its first load to end.
    void show(const std::shared_ptr<WebDocumentViewController>& viewer) {
        // A plain controller sits at the bottom of the stack, so an open viewer means two
        // controllers and a closed one means one. The tests check closing by that count.
        nav = std::make_shared<platform::UINavigationController>(std::make_shared<platform::UIViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewController(viewer, false);
        viewer->view();
        // Not loading is also true before the load has begun, so a non-empty address is required
        // as well. The function returns void because ASSERT_TRUE can only be used in such a
        // function.
        ASSERT_TRUE(test::waitUntil([&] { return viewer->webNews() && !viewer->webNews()->isLoading() &&
                                                 !viewer->webNews()->currentURL().empty(); }));
    }
    // Titles in the order shownAlerts gives them. Tests compare the whole list, so an extra alert
    // fails them just as a missing one does.
    std::vector<std::string> alertTitles() {
        std::vector<std::string> titles;
        for (const auto& a : UIAlertView::shownAlerts()) titles.push_back(a->title());
        return titles;
    }
    // Encodes a picture of a single colour, so its content is the same on each run. Both sides are
    // widened before they are multiplied, which does the product in size_t, for example 1920 by
    // 1280 giving 2457600 pixels. value() throws if the encoding gave nothing.
    static std::string jpeg(int width, int height) {
        std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xff3366ccu);
        return platform::UIImage::make(width, height, std::move(pixels))->jpegData(0.9).value();
    }
    // The tablet toolbar's items, spaces left out.
    static std::vector<std::string> toolbarLabels(const WebDocumentViewController& viewer) {
        std::vector<std::string> labels;
        for (const auto& item : viewer.titleBarView()->items())
            if (!item->isSpace()) labels.push_back(item->label());
        return labels;
    }
    // The order of the entries is unspecified, so callers use only the count, or the first entry
    // once they know it is the only one.
    std::vector<fs::path> albumFiles() {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(album())) out.push_back(e.path());
        return out;
    }

    ViewerShell shell;
    std::shared_ptr<platform::UIWindow> window;
    // Each call of show puts a new stack here, so a second viewer in the same test does not sit on
    // top of the first.
    std::shared_ptr<platform::UINavigationController> nav;
};

// How each opener sets the viewer, where its file lies, and what closing leaves behind.
TEST_F(WebDocumentViewTest, ClosingDeletesOnlyTemporaryFilesTheFlagsMark) {
    fs::create_directories(home() / "Cloud" / "Documents");
    struct Case {
        const char* opener;
        fs::path file;
        bool editingSavedFile, cleanupWhenDone, hideSave;
        bool recorded;  // "ViewingFile" names the file while it shows
        bool deleted;
    };
    // In these rows a file goes on closing only if it lies in the temporary folder and either
    // editingSavedFile is off or cleanupWhenDone is on. The photo export meets this through the
    // second flag; kept.jpg has the same flags but lies in files() and stays. The record is made
    // exactly where editingSavedFile is off, wherever the file lies.
    const Case cases[] = {
        {"server download", tmp() / "report.pdf", false, false, false, true, true},
        {"Saved Files", files() / "report.pdf", true, false, false, false, false},
        {"Cloud Files", home() / "Cloud" / "Documents" / "report.pdf", true, false, false, false, false},
        {"photo export", tmp() / "IMG_0001.jpg", true, true, true, false, true},
        {"no flags, stored file", files() / "stored.pdf", false, false, false, true, false},
        {"photo flags on a stored file", files() / "kept.jpg", true, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opener);
        test::writeFile(c.file, "%PDF-1.4 or a picture");
        // Emptied before each case, so a path left by an earlier one cannot pass for a new record,
        // and the rows without a record have a known value to compare with.
        store().setObject("", kWasViewingFile);
        auto viewer = make(c.file);
        viewer->setEditingSavedFile(c.editingSavedFile);
        viewer->setCleanupWhenDone(c.cleanupWhenDone);
        viewer->setHideSaveButton(c.hideSave);
        show(viewer);
        EXPECT_EQ(store().stringForKey(kWasViewingFile), c.recorded ? c.file.string() : "");
        UIAlertView::dismissAllForTesting();
        viewer->clickDone();
        EXPECT_EQ(nav->viewControllers().size(), 1u);
        // Closing leaves the key present with an empty value. A removed key would give nullopt and
        // fail here.
        EXPECT_EQ(store().objectForKey(kWasViewingFile), std::optional<std::string>(""));
        EXPECT_EQ(fs::exists(c.file), !c.deleted);
    }
}

// Closing has to clear the record before it does anything final. If that write fails, the viewer
// stays on the stack and the file on the disk, so the same click can be tried again and then
// completes.
TEST_F(WebDocumentViewTest, AFailedSettingsWriteAlertsAndKeepsTheViewerAndItsFile) {
    const fs::path file = tmp() / "report.pdf";
    test::writeFile(file, "%PDF-1.4");
    auto viewer = make(file);
    show(viewer);
    // The record has to be written while the settings file still works, so that the later failure
    // belongs to the closing and not to the load.
    ASSERT_EQ(store().stringForKey(kWasViewingFile), file.string());
    // A folder in the settings file's place: the atomic rename fails, even for root.
    const fs::path prefs = platform::UserDefaults::standardPath();
    fs::remove(prefs);
    fs::create_directories(prefs / "blocked");
    viewer->clickDone();
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Settings Not Saved"});
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(fs::exists(file));
    // The folder is not empty, so it takes remove_all to clear it. With the path free again the
    // second click can write its setting and close.
    fs::remove_all(prefs);
    UIAlertView::dismissAllForTesting();
    viewer->clickDone();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(fs::exists(file));

    // The record made on load: the failure is told, and the file still shows.
    test::writeFile(file, "%PDF-1.4");
    // The close that succeeded wrote a settings file here again, so a plain remove is enough this
    // time.
    fs::remove(prefs);
    fs::create_directories(prefs / "blocked");
    auto again = make(file);
    show(again);
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Settings Not Saved"});
    EXPECT_EQ(again->webNews()->page().title, "report.pdf");
    fs::remove_all(prefs);
}

// A list with a single entry leaves nothing to step to, so both layouts drop the arrows and the
// counter: the phone shows a plain title and the tablet its shorter toolbar.
TEST_F(WebDocumentViewTest, OneEntryShowsNoArrowsOnThePhoneAndTheSingleFileToolbarOnTheTablet) {
    test::writeFile(files() / "a.jpg", jpeg(8, 8));
    auto phone = make(files() / "a.jpg");
    phone->setEditingSavedFile(true);
    phone->setLocalFileArray({"a.jpg"});
    show(phone);
    EXPECT_EQ(phone->navigationItem().titleView(), nullptr);
    EXPECT_EQ(phone->navigationItem().title(), "a.jpg");

    useDevice(true);
    auto tablet = make(files() / "a.jpg");
    tablet->setEditingSavedFile(true);
    tablet->setLocalFileArray({"a.jpg"});
    show(tablet);
    // The empty string is an item that has no label but is not a space, so toolbarLabels keeps it.
    // With more entries the arrows and the counter come between it and Save.
    EXPECT_EQ(toolbarLabels(*tablet), (std::vector<std::string>{"Resize Screen", "Close", "a.jpg", "", "Save"}));
}

// Next on the last entry keeps the index at 1 and so asks for key 1 once more. The shown file is
// deleted before that request, so the source has to write it anew under the same path.
TEST_F(WebDocumentViewTest, NextOnTheLastPictureAsksTheDataSourceAgainAfterDeletingTheShownFile) {
    // The photo browser's source exports a picture again into the temporary folder.
    std::mutex mutex;
    // Guarded by the mutex together with stillThere, since the source can run on another thread
    // while the test is reading them.
    std::vector<int> asked;
    std::vector<bool> stillThere;  // whether the shown file was still there when the source was asked
    auto exportPicture = [&](int key) {
        std::lock_guard lock(mutex);
        asked.push_back(key);
        const fs::path out = tmp() / ("IMG_" + std::to_string(key) + ".jpg");
        // Looked up before the write below, which would make the answer true each time.
        stillThere.push_back(fs::exists(out));
        test::writeFile(out, jpeg(4, 4));
        return out.string();
    };
    // The first export only provides the file to open. Its entries are cleared so that the lists
    // hold nothing but the viewer's own requests.
    exportPicture(1);
    asked.clear();
    stillThere.clear();
    auto viewer = make(tmp() / "IMG_1.jpg");
    viewer->setEditingSavedFile(true);
    viewer->setCleanupWhenDone(true);
    viewer->setHideSaveButton(true);
    viewer->setLocalFileArray({"IMG_0.jpg", "IMG_1.jpg"});
    // Runs parallel to the names above: the entry at position i is fetched by passing the key at
    // position i to the source.
    viewer->setDataIndexArray({0, 1});
    viewer->setLocalFileArrayIndex(1);
    viewer->setNextDataSource(exportPicture);
    show(viewer);
    ASSERT_NE(viewer->navigationItem().titleView(), nullptr);
    EXPECT_EQ(viewer->titleCaption()->text(), "2 / 2");
    EXPECT_TRUE(viewer->prevButton()->isEnabled());
    // The button is disabled on the last entry, yet clickNext is called directly below, so the
    // handler has to cope with the end of the list by itself.
    EXPECT_FALSE(viewer->nextButton()->isEnabled());
    EXPECT_EQ(viewer->navigationItem().rightBarButtonItems().size(), 0u);  // hidden Save

    viewer->clickNext();
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        // The request is noted before its file has been written and shown, so the list of keys
        // alone would end the wait too early. The tab title and the end of loading show that the
        // step has finished.
        return asked == std::vector<int>{1} && !viewer->tabBarItem().title().empty() && !viewer->webNews()->isLoading();
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(stillThere, std::vector<bool>{false});  // deleted before the source was asked
    }
    EXPECT_EQ(viewer->localFileArrayIndex(), 1);
    EXPECT_EQ(viewer->docLocalFile(), (tmp() / "IMG_1.jpg").string());
    EXPECT_EQ(viewer->tabBarItem().title(), "IMG_1.jpg");

    viewer->clickPrev();
    // The index goes from 1 to 0, so key 0 is asked for and the path changes only when the new
    // picture has arrived. With cleanupWhenDone set, stepping away also removes the picture that
    // was shown.
    ASSERT_TRUE(test::waitUntil([&] { return viewer->docLocalFile() == (tmp() / "IMG_0.jpg").string(); }));
    EXPECT_EQ(viewer->titleCaption()->text(), "1 / 2");
    EXPECT_FALSE(viewer->prevButton()->isEnabled());
    EXPECT_FALSE(fs::exists(tmp() / "IMG_1.jpg"));
}

TEST_F(WebDocumentViewTest, TwoEntriesOnTheTabletShowTheArrowsTheCounterAndSave) {
    useDevice(true);
    test::writeFile(files() / "a.jpg", jpeg(4, 4));
    test::writeFile(files() / "b.jpg", jpeg(4, 4));
    auto viewer = make(files() / "a.jpg");
    viewer->setEditingSavedFile(true);
    // Set on purpose: Save still has to appear in the toolbar expected below.
    viewer->setHideSaveButton(true);
    viewer->setLocalFileArray({"a.jpg", "b.jpg"});
    show(viewer);
    EXPECT_EQ(toolbarLabels(*viewer), (std::vector<std::string>{"Resize Screen", "Close", "a.jpg", "", "Previous Image",
                                                                "1 / 2", "Next Image", "Save"}));
    EXPECT_EQ(viewer->navigationItem().titleView(), nullptr);
    viewer->clickNext();
    ASSERT_TRUE(test::waitUntil([&] { return viewer->titleBar()->title() == "b.jpg" && !viewer->webNews()->isLoading(); }));
    EXPECT_EQ(viewer->captionBar()->title(), "2 / 2");
    // Fetched after the step, so that the enabled states belong to the second picture.
    auto items = viewer->titleBarView()->items();
    // The empty pointer is written with its full type because the lambda names no return type, and
    // both returns must then agree.
    auto labelled = [&](const std::string& label) {
        for (const auto& i : items)
            if (i->label() == label) return i;
        return std::shared_ptr<platform::UIBarButtonItem>();
    };
    EXPECT_TRUE(labelled("Previous Image")->isEnabled());
    EXPECT_FALSE(labelled("Next Image")->isEnabled());
    // The split view's width is the title's less the other items' 355 points.
    viewer->view()->setFrame({0, 0, 700, 900});
    viewer->layoutSubviews();
    // 700 points of view width less 355 for the other items leaves 345.
    EXPECT_EQ(viewer->titleBar()->width(), 345);
}

// A slow export answered after a later step must not replace the later step's picture.
TEST_F(WebDocumentViewTest, AnOlderStepsFileArrivingLateIsDropped) {
    std::mutex mutex;
    // The flag is read and written under the mutex, and the wait tests it, so a notification sent
    // before the export starts waiting is not lost and a spurious wake-up does no harm.
    std::condition_variable released;
    bool release = false;
    auto exportPicture = [&](int key) {
        // Only key 0 is held back. Key 1 is answered at once, so the later step can overtake the
        // earlier one.
        if (key == 0) {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
        }
        const fs::path out = tmp() / ("IMG_" + std::to_string(key) + ".jpg");
        test::writeFile(out, jpeg(4, 4));
        return out.string();
    };
    test::writeFile(tmp() / "IMG_1.jpg", jpeg(4, 4));
    auto viewer = make(tmp() / "IMG_1.jpg");
    viewer->setEditingSavedFile(true);
    viewer->setLocalFileArray({"IMG_0.jpg", "IMG_1.jpg"});
    viewer->setDataIndexArray({0, 1});
    viewer->setLocalFileArrayIndex(1);
    viewer->setNextDataSource(exportPicture);
    show(viewer);
    // The source must not run on the calling thread: this first step would then block in it, and
    // the second click, as well as the release after it, would never be reached.
    viewer->clickPrev();
    viewer->clickNext();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    // IMG_0.jpg on the disk proves that the held export has run to its write. The main loop is
    // then drained, so that its late answer can arrive before the checks; otherwise they could
    // pass just because it was still on its way.
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(tmp() / "IMG_0.jpg") && !viewer->tabBarItem().title().empty(); }));
    test::pumpMain();
    EXPECT_EQ(viewer->docLocalFile(), (tmp() / "IMG_1.jpg").string());
    EXPECT_EQ(viewer->localFileArrayIndex(), 1);
}

// Without a data source the next path is the folder of the shown file plus the name from the list.
// The record keeps the file that was opened first, even though another one is now on screen.
TEST_F(WebDocumentViewTest, SteppingWithoutASourceJoinsTheFolderAndLeavesViewingFileAlone) {
    const fs::path folder = tmp() / "download";
    test::writeFile(folder / "one.jpg", jpeg(4, 4));
    test::writeFile(folder / "two.jpg", jpeg(4, 4));
    auto viewer = make(folder / "one.jpg");
    // The third entry climbs out of the download folder. Stepping from index 1 to it must leave
    // the shown path as it is.
    viewer->setLocalFileArray({"one.jpg", "two.jpg", "../../escape.jpg"});
    show(viewer);
    ASSERT_EQ(store().stringForKey(kWasViewingFile), (folder / "one.jpg").string());
    viewer->clickNext();
    ASSERT_TRUE(test::waitUntil([&] { return !viewer->webNews()->isLoading(); }));
    EXPECT_EQ(viewer->docLocalFile(), (folder / "two.jpg").string());
    EXPECT_EQ(viewer->titleFilename()->text(), "two.jpg");
    EXPECT_EQ(store().stringForKey(kWasViewingFile), (folder / "one.jpg").string());
    EXPECT_TRUE(fs::exists(folder / "one.jpg"));  // cleanupWhenDone is not set
    // An entry that is not a name in the folder is never opened.
    viewer->clickNext();
    EXPECT_EQ(viewer->docLocalFile(), (folder / "two.jpg").string());
}

TEST_F(WebDocumentViewTest, FourMebibytesGetTheSaveTipOneByteMoreTheBigFileNote) {
    struct Case {
        std::int64_t size;
        const char* alert;
        const char* key;
    };
    // 4 times 1024 times 1024 is 4194304, which still gets the save tip. The next byte, 4194305,
    // gets the big file note instead, and the exact list of titles shows that the two never come
    // together here.
    const Case cases[] = {
        {4194304, "Saving to Photo Library", kShownSaveMessageKey},
        {4194305, "Really Big File", kShownBigFileMessageKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Both keys are cleared because each alert is held back once its key is set, and the
        // second case would otherwise depend on what the first one left.
        store().removeObjectForKey(kShownSaveMessageKey);
        store().removeObjectForKey(kShownBigFileMessageKey);
        const fs::path file = files() / ("big" + std::to_string(c.size) + ".jpg");
        test::writeFile(file, jpeg(8, 8));  // a picture it can show, padded after its end
        fs::resize_file(file, static_cast<std::uintmax_t>(c.size));
        auto viewer = make(file);
        viewer->setEditingSavedFile(true);
        show(viewer);
        EXPECT_EQ(alertTitles(), std::vector<std::string>{c.alert});
        EXPECT_EQ(store().stringForKey(c.key), "1");
        UIAlertView::dismissAllForTesting();
        // Once only.
        auto again = make(file);
        again->setEditingSavedFile(true);
        show(again);
        EXPECT_TRUE(alertTitles().empty());
    }
    const std::string message = "Note:  Viewing large images or documents could cause Tidewater PRO to be closed";
    store().removeObjectForKey(kShownBigFileMessageKey);
    // Uses the file the second case left behind. Only the key of the big file note was cleared, so
    // the alert comes once more and its text can be read.
    auto viewer = make(files() / "big4194305.jpg");
    viewer->setEditingSavedFile(true);
    show(viewer);
    ASSERT_EQ(UIAlertView::shownAlerts().size(), 1u);
    // A search from the back that starts at position 0 can match only there, so this tests that
    // the message begins with the text.
    EXPECT_EQ(UIAlertView::shownAlerts()[0]->message().rfind(message, 0), 0u);
    EXPECT_NE(UIAlertView::shownAlerts()[0]->message().find("of your iPhone's memory."), std::string::npos);
}

// The three decisions are separate for this type: the tip comes up, the tablet offers Save, and
// the phone does not.
TEST_F(WebDocumentViewTest, SvgGetsTheTabletSaveAndTheTipButNoPhoneSave) {
    test::writeFile(files() / "logo.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    auto phone = make(files() / "logo.svg");
    phone->setEditingSavedFile(true);
    show(phone);
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Saving to Photo Library"});
    EXPECT_EQ(phone->navigationItem().rightBarButtonItems().size(), 0u);
    UIAlertView::dismissAllForTesting();

    // A JPEG on the phone does get the Save button.
    test::writeFile(files() / "a.jpg", jpeg(4, 4));
    auto picture = make(files() / "a.jpg");
    picture->setEditingSavedFile(true);
    show(picture);
    ASSERT_EQ(picture->navigationItem().rightBarButtonItems().size(), 1u);
    EXPECT_EQ(picture->navigationItem().rightBarButtonItems()[0]->label(), "Save");

    useDevice(true);
    // The phone part has used the tip up. Clearing its key makes sure that its absence below comes
    // from hideSaveButton and not from having been shown before.
    store().removeObjectForKey(kShownSaveMessageKey);
    UIAlertView::dismissAllForTesting();
    auto tablet = make(files() / "logo.svg");
    tablet->setEditingSavedFile(true);
    tablet->setHideSaveButton(true);  // the tablet's Save does not depend on it
    show(tablet);
    EXPECT_EQ(tablet->titleBarView()->items().back()->label(), "Save");
    EXPECT_TRUE(alertTitles().empty());  // but the tip does
}

// On a slow device a tall picture is saved at half size in both directions, others as they are.
// The album copy is measured with an outside tool, so the check does not lean on the picture code
// being tested.
TEST_F(WebDocumentViewTest, AlbumSaveOnASlowDeviceHalvesAPictureAndKeepsShortOnes) {
    if (test::commandOutput("command -v identify").empty()) GTEST_SKIP() << "ImageMagick's identify is needed";
    useDevice(false, "iPhone1,1");
    // The halving depends on this, so the test stops here if the chosen model does not count as
    // slow.
    ASSERT_FALSE(isFasterDevice());
    struct Case {
        int width, height;
        const char* saved;
        bool sameBytes;
    };
    // 1920 by 1280 becomes 960 by 640. 2000 by 600 is wider still but is kept, so width alone does
    // not bring on the halving. Kept pictures must match byte for byte, which rules out a second
    // encoding.
    const Case cases[] = {
        {1920, 1280, "960 640", false},
        {800, 800, "800 800", true},
        {2000, 600, "2000 600", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        // With the album emptied, a count of one further down can only be the copy saved in this
        // case. albumFiles returns a finished list, so deleting while looping over it disturbs
        // nothing.
        for (const auto& f : albumFiles()) fs::remove(f);
        const fs::path file = files() / (std::to_string(c.width) + ".jpg");
        const std::string bytes = jpeg(c.width, c.height);
        test::writeFile(file, bytes);
        auto viewer = make(file);
        viewer->setEditingSavedFile(true);
        show(viewer);
        UIAlertView::dismissAllForTesting();
        viewer->clickSave();
        // The file can be there before the viewer has tidied its bar, so both are awaited. After a
        // successful save the right side is empty, with neither a spinner nor a Save button.
        ASSERT_TRUE(test::waitUntil([&] { return albumFiles().size() == 1 &&
                                                 viewer->navigationItem().rightBarButtonItems().empty(); }));
        const fs::path saved = albumFiles()[0];
        EXPECT_EQ(test::commandOutput("identify -format '%w %h' '" + saved.string() + "'"), c.saved);
        EXPECT_EQ(test::readFile(saved) == bytes, c.sameBytes);
        EXPECT_TRUE(alertTitles().empty());
    }
}

// Memory running out (injected) for the picture's bytes, its bitmap or the smaller copy a slow
// device saves is told as that.
TEST_F(WebDocumentViewTest, AFailedAlbumWriteOrAnUnreadablePictureAlertsAndStopsTheSpinner) {
    using platform::PictureStep;
    test::writeFile(files() / "a.jpg", jpeg(4, 4));
    test::writeFile(files() / "big.jpg", jpeg(1920, 1280));
    test::writeFile(files() / "broken.png", "not a picture");
    const std::string memory = "The picture is too large for the memory free.";
    struct Case {
        const char* name;
        bool denied;
        std::optional<PictureStep> fail;
        std::string message;
    };
    // The first two rows fail for real, by denied access and by unreadable bytes. The others run
    // out of memory at a chosen step, and the scaling step needs big.jpg because a 4 by 4 picture
    // is not made smaller.
    const Case cases[] = {
        {"a.jpg", true, {}, "The picture could not be saved to the Photo Library."},
        {"broken.png", false, {}, "This picture can not be read."},
        {"a.jpg", false, PictureStep::WholeFile, memory},
        {"a.jpg", false, PictureStep::Decode, memory},
        {"big.jpg", false, PictureStep::Scaling, memory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.fail ? " out of memory" : ""));
        // A slow device redraws big.jpg smaller before saving it.
        useDevice(false, c.name == std::string("big.jpg") ? "iPhone1,1" : "");
        platform::PhotoLibrary::setAccessDenied(c.denied);
        auto viewer = make(files() / c.name);
        viewer->setEditingSavedFile(true);
        show(viewer);
        UIAlertView::dismissAllForTesting();
        // Armed after the viewer has loaded and just before the click, so that reading the picture
        // for display cannot use up the failure meant for the save.
        if (c.fail) platform::failNextPictureAllocationForTesting(*c.fail);
        viewer->clickSave();
        if (c.fail) platform::failNextPictureAllocationForTesting(*c.fail, 0);
        // Earlier alerts were dismissed before the click, so the first one to appear belongs to
        // this save.
        ASSERT_TRUE(test::waitUntil([&] { return !UIAlertView::shownAlerts().empty(); }));
        EXPECT_EQ(UIAlertView::shownAlerts()[0]->title(), "Save Failed");
        EXPECT_EQ(UIAlertView::shownAlerts()[0]->message(), c.message);
        EXPECT_TRUE(viewer->navigationItem().rightBarButtonItems().empty()) << "the spinner stays";
        EXPECT_FALSE(platform::UIApplication::sharedApplication().isNetworkActivityIndicatorVisible());
        EXPECT_TRUE(albumFiles().empty());
        UIAlertView::dismissAllForTesting();
    }
}

// A true result lets the web view load the address itself. For a tapped link to a foreign host the
// answer is false and the address goes to the application to open, with the page left where it is.
TEST_F(WebDocumentViewTest, TappedLinksLoadInPlaceOnlyOnTheProductHosts) {
    const fs::path page = files() / "help.html";
    test::writeFile(page, "<html><body><a href='https://xtidewater-help.example/a'>x</a></body></html>");
    auto viewer = make(page);
    viewer->setEditingSavedFile(true);
    show(viewer);
    struct Case {
        const char* url;
        platform::UIWebViewNavigationType type;
        bool inPlace;
    };
    using Nav = platform::UIWebViewNavigationType;
    // A host passes if it is a product host or ends in one after a dot, in any letter case. An
    // extra letter in front of the name, or the product name followed by another domain, does not
    // pass. The last row has a foreign host too, but a redirect is not a tap, so it loads in
    // place.
    const Case cases[] = {
        {"https://tidewater-help.example/faq.html", Nav::LinkClicked, true},
        {"https://docs.tidewater-help.example/faq.html", Nav::LinkClicked, true},
        {"HTTP://WWW.TIDEWATER-APP.EXAMPLE/", Nav::LinkClicked, true},
        {"https://xtidewater-help.example/faq.html", Nav::LinkClicked, false},
        {"https://tidewater-help.example.evil.example/", Nav::LinkClicked, false},
        {"https://other.example/", Nav::LinkClicked, false},
        {"https://other.example/redirect", Nav::Other, true},  // not a tapped link
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Clears the list of opened addresses, so that each case is compared with its own result
        // only.
        platform::UIApplication::resetForTesting();
        EXPECT_EQ(viewer->shouldStartLoadWithRequest(viewer->webNews(), c.url, c.type), c.inPlace);
        EXPECT_EQ(platform::UIApplication::sharedApplication().openedURLs(),
                  c.inPlace ? std::vector<std::string>{} : std::vector<std::string>{c.url});
    }
    // Through the web view: the page stays on screen.
    platform::UIApplication::resetForTesting();
    // The same decision by the real route: the page holds a single link, numbered from 1, and its
    // host is the one with the extra letter in front.
    EXPECT_TRUE(viewer->webNews()->clickLinkNumber(1));
    test::pumpMain();
    EXPECT_EQ(viewer->webNews()->currentURL(), "file://" + page.string());
    EXPECT_EQ(platform::UIApplication::sharedApplication().openedURLs(),
              std::vector<std::string>{"https://xtidewater-help.example/a"});
}

TEST_F(WebDocumentViewTest, UnknownTypesGetTheErrorPageAndLargeDocumentsStillShow) {
    test::writeFile(files() / "data.bin", "\x01\x02");
    auto unknown = make(files() / "data.bin");
    unknown->setEditingSavedFile(true);
    show(unknown);
    EXPECT_NE(unknown->webNews()->pageSource().find("can not display this type of file"), std::string::npos);
    EXPECT_NE(unknown->webNews()->pageSource().find("your iPhone"), std::string::npos);
    EXPECT_EQ(unknown->navigationItem().rightBarButtonItems().size(), 0u);

    // Over the web view's 32 MiB read cap, a PDF and an HTML page are framed, not refused.
    for (const char* name : {"manual.pdf", "huge.html"}) {
        SCOPED_TRACE(name);
        const fs::path big = files() / name;
        // The PDF gets a proper first line because a file with that ending but other content is
        // answered with the error page. The HTML page may start out empty.
        test::writeFile(big, std::string(name).ends_with(".pdf") ? "%PDF-1.4\n" : "");
        // 33 MiB is one more than the cap. Growing the file this way fills the rest with zeros and
        // leaves the first line in place.
        fs::resize_file(big, 33u * 1024 * 1024);
        auto viewer = make(big);
        viewer->setEditingSavedFile(true);
        show(viewer);
        UIAlertView::dismissAllForTesting();
        EXPECT_EQ(viewer->webNews()->pageSource().find("can not display"), std::string::npos);
        EXPECT_EQ(viewer->webNews()->page().title, name);
    }

    // A missing file: the web view's failure, in the same page.
    auto missing = make(tmp() / "gone.html");
    show(missing);
    EXPECT_NE(missing->webNews()->pageSource().find("The requested URL was not found on this server."),
              std::string::npos);
}

// A picture or PDF the viewer cannot show: the error page, and no Save on either device.
TEST_F(WebDocumentViewTest, APictureOrPdfItCannotShowGetsTheErrorPageAndNoSave) {
    std::string noise(3000, '\0');
    // A fixed formula gives the same bytes on each run, starting 13, 151, 38. A PNG file begins
    // with the byte 137, so this one fails as a picture from its first byte.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    test::writeFile(files() / "broken.png", noise);
    // Starts as a real JPEG but stops after 200 bytes, so looking at the beginning alone would not
    // reveal that it is damaged.
    test::writeFile(files() / "cut.jpg", jpeg(40, 30).substr(0, 200));
    test::writeFile(files() / "notes.pdf", "just some text");
    for (bool tablet : {false, true}) {
        useDevice(tablet);
        for (const char* name : {"broken.png", "cut.jpg", "notes.pdf"}) {
            SCOPED_TRACE(std::string(name) + (tablet ? " tablet" : " phone"));
            auto viewer = make(files() / name);
            viewer->setEditingSavedFile(true);
            show(viewer);
            UIAlertView::dismissAllForTesting();
            EXPECT_NE(viewer->webNews()->pageSource().find("Sorry, there was an error"), std::string::npos);
            EXPECT_EQ(viewer->navigationItem().rightBarButtonItems().size(), 0u);
            // The tablet may leave its Save item in the toolbar, but then it must be disabled.
            if (tablet && viewer->saveBar()) EXPECT_FALSE(viewer->saveBar()->isEnabled());
        }
    }

    // A picture removed while another screen was in front says so when it is shown again.
    useDevice(false);
    test::writeFile(tmp() / "shot.jpg", jpeg(40, 30));
    auto viewer = make(tmp() / "shot.jpg");
    show(viewer);
    UIAlertView::dismissAllForTesting();
    // Makes sure that there was a Save button to lose, or its absence at the end would prove
    // nothing.
    ASSERT_EQ(viewer->navigationItem().rightBarButtonItems().size(), 1u);
    // The callbacks are made by hand: the first showing is completed, the file disappears, and the
    // next showing begins. That last call has to notice the loss and load the error page.
    viewer->viewDidAppear(false);
    fs::remove(tmp() / "shot.jpg");
    viewer->viewWillAppear(false);
    ASSERT_TRUE(test::waitUntil([&] { return !viewer->webNews()->isLoading(); }));
    EXPECT_NE(viewer->webNews()->pageSource().find("The file is no longer there."), std::string::npos);
    EXPECT_EQ(viewer->navigationItem().rightBarButtonItems().size(), 0u);
}

TEST_F(WebDocumentViewTest, ScrollsByPercentClampedAndAnswersTheSplitViewScroller) {
    test::writeFile(files() / "page.html", "<html><body>text</body></html>");
    auto viewer = make(files() / "page.html");
    viewer->setEditingSavedFile(true);
    show(viewer);
    // Percentages are limited to 0 to 100 and passed on as a fraction: 250 gives 1.0, -5 gives 0.0
    // and 37 gives 0.37. The exact comparison holds for 37 because dividing it by 100 rounds to
    // the same double as the literal.
    viewer->scrollToPercent(250);
    EXPECT_EQ(viewer->webNews()->lastScrollFraction(), std::optional<double>(1.0));
    viewer->scrollToPercent(-5);
    EXPECT_EQ(viewer->webNews()->lastScrollFraction(), std::optional<double>(0.0));
    viewer->scrollToPercent(37);
    EXPECT_EQ(viewer->webNews()->lastScrollFraction(), std::optional<double>(0.37));
    EXPECT_EQ(viewer->usesMyScroller(), std::optional<bool>(true));
    // The ending is in capitals, so the type must be recognised in either case. A PDF answers
    // false where the HTML page answers true.
    EXPECT_EQ(make(files() / "a.PDF")->usesMyScroller(), std::optional<bool>(false));
    EXPECT_EQ(viewer->shellScreenKind(), ShellScreen::Kind::DocumentViewer);
    // The phone turns only when the shell allows landscape; the turn is passed on.
    EXPECT_FALSE(viewer->shouldAutorotateToInterfaceOrientation(3));
    shell.allowLandscape = true;
    EXPECT_TRUE(viewer->shouldAutorotateToInterfaceOrientation(3));
    viewer->didRotateFromInterfaceOrientation(1);
    EXPECT_EQ(shell.count("didRotate 1"), 1);
}

// On the tablet the viewer asks the shell to close its tab, where the phone tests see it popped
// from the stack. The temporary file is deleted on this route too.
TEST_F(WebDocumentViewTest, TheTabletClosesThroughTheShellsFileTab) {
    useDevice(true);
    const fs::path file = tmp() / "report.pdf";
    test::writeFile(file, "%PDF-1.4");
    auto viewer = make(file);
    show(viewer);
    viewer->clickDone();
    EXPECT_EQ(shell.count("cancelFileViewTab"), 1);
    EXPECT_FALSE(fs::exists(file));
}

// The picture viewer of the photo library, made through the factory: it offers no Save, leaves
// nothing to continue at the next start, and takes its temporary copy with it when it closes.
TEST_F(WebDocumentViewTest, TheEditorsFactoryHandsOutTheViewerWithTheOpenersSettings) {
    const fs::path picture = tmp() / "a.jpg";
    test::writeFile(picture, jpeg(4, 4));
    store().setObject("", kWasViewingFile);
    EditorFileViewerServices services;
    auto handle = services.makeWebDocumentView("a.jpg", picture.string());
    handle->setEditingSavedFile(true);
    handle->setCleanupWhenDone(true);
    handle->setHideSaveButton(true);
    // The flags were set through the handle. The cast reaches the viewer behind it, which then has
    // to behave according to them.
    auto viewer = std::dynamic_pointer_cast<WebDocumentViewController>(handle->viewController());
    ASSERT_NE(viewer, nullptr);
    show(viewer);
    EXPECT_EQ(viewer->navigationItem().title(), "a.jpg");
    EXPECT_FALSE(viewer->navigationItem().rightBarButtonItem());
    EXPECT_EQ(store().stringForKey(kWasViewingFile), "");
    viewer->clickDone();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(fs::exists(picture));
    // Only the type of the result is checked. The viewer is never shown, so its path need not
    // exist.
    EXPECT_NE(dynamic_cast<WebDocumentViewController*>(services.makeWebDocumentViewController("b", "/x/b.pdf").get()),
              nullptr);
}

// Adds a cloud folder in the scratch area to the fixture, so that files below it are read by way
// of the cloud store.
class WebDocumentViewCloudTest : public WebDocumentViewTest {
protected:
    void SetUp() override {
        WebDocumentViewTest::SetUp();
        fs::create_directories(scratch_.path() / "cloud" / "Documents");
        platform::CloudKeyValueStore::configure(scratch_.path() / "cloud");
        // The store is reset after the new location is configured, so that nothing it held from
        // before is used. The check that follows stops the test if the folder was not accepted.
        CloudFilesStore::resetForTesting();
        ASSERT_TRUE(CloudFilesStore::isiCloudAvailable());
    }
    void TearDown() override {
        // Releases the viewer before the store is reset. The base TearDown resets nav again, which
        // does nothing the second time.
        nav.reset();
        CloudFilesStore::resetForTesting();
        WebDocumentViewTest::TearDown();
    }
};

// The read waits for a writer elsewhere (a shell holding the item's lock), off the main loop.
TEST_F(WebDocumentViewCloudTest, ACloudFileIsReadUnderCoordinationAndKeptOnClose) {
    const fs::path file = scratch_.path() / "cloud" / "Documents" / "notes.html";
    test::writeFile(file, "<html><head><title>cloud page</title></head></html>");
    // The helper process has to lock the very file the store uses for this item, or the read would
    // not wait at all.
    const fs::path lock = scratch_.path() / "cloud" / ".locks" / "notes.html.lock";
    fs::create_directories(lock.parent_path());
    const fs::path marks = scratch_.path() / "marks";
    // The mark is touched by the command that flock runs, so it appears only once the lock is
    // held, for about a second. The ampersand lets system return at once; its result tells nothing
    // about the lock, which is why the mark is awaited next.
    ASSERT_EQ(std::system(("flock -x '" + lock.string() + "' sh -c 'touch " + marks.string() + "; sleep 1' &").c_str()), 0);
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(marks); }));
    test::LogCapture log;
    auto viewer = make(file);
    viewer->setEditingSavedFile(true);
    // show cannot be used here: it waits for the load to end, and the test has to look at the
    // viewer while the read is still blocked.
    nav = std::make_shared<platform::UINavigationController>(std::make_shared<platform::UIViewController>());
    nav->pushViewController(viewer, false);
    viewer->view();
    // Returns although the lock is held, so the waiting does not take place on the main loop.
    test::pumpMain();
    EXPECT_TRUE(viewer->webNews()->currentURL().empty());  // still waiting for the lock
    ASSERT_TRUE(test::waitUntil([&] { return viewer->webNews()->page().title == "cloud page"; }, 10));
    EXPECT_TRUE(log.contains("iCloud:file://" + file.string()));
    viewer->clickDone();
    // The file lies outside the temporary folder and was opened with editingSavedFile, so closing
    // must not touch it.
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace tw
