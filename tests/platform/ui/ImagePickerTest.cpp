/*
 * Runs an image picker over a small picture library on disk. A host screen opens the picker, acts
 * as its delegate and logs each pick or cancel as one string. The tests act on the picker through
 * the driver's taps and the console's "pick" command, then compare the whole log, so a missing,
 * doubled or reordered callback fails. The library root is set outside the fixture object, so it
 * is set before each test and cleared after it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/PhotoLibrary.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIImagePickerController.h"
#include "support/TestSupport.h"
#include "support/UiTest.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using platform::UIImagePickerController;
using Source = platform::UIImagePickerControllerSourceType;

// The picture's size is what the tests recognise later: 30x20 for beach.png and 8x6 for cat.png.
// The cast makes the product a size_t one, and the result of the encoder is dereferenced
// unchecked, so w and h must be sizes that it accepts.
std::string pngBytes(int w, int h) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0xFF00FF00u);
    return *platform::ImageCodec::encodePNG(w, h, px);
}

// A screen that shows a picker the way the application's screens do and lets go of it on a pick
// or a cancel, while the picker's own row or button is still on the stack.
class PickingScreen : public platform::UIViewController, public platform::UIImagePickerControllerDelegate {
public:
    PickingScreen() { setTitle("Host"); }
    // Each call makes a new picker, configured in full before it is presented. The picker gets
    // this screen as a plain pointer, which is why release() takes that pointer back.
    void open(Source source, std::vector<std::string> types) {
        picker = std::make_shared<UIImagePickerController>();
        picker->setSourceType(source);
        picker->setMediaTypes(std::move(types));
        picker->setDelegate(this);
        presentViewController(picker, false);
    }
    void imagePickerDidFinishPickingMedia(UIImagePickerController*, const platform::UIImagePickerMedia& media) override {
        const std::string size = media.originalImage ? " " + std::to_string(media.originalImage->pixelWidth()) + "x" +
                                                           std::to_string(media.originalImage->pixelHeight())
                                                     : "";
        picks.push_back(media.mediaType + " " + (media.mediaType == platform::kUTTypeMovie ? media.mediaURL : media.referenceURL) + size);
        release();
    }
    void imagePickerControllerDidCancel(UIImagePickerController*) override {
        picks.push_back("cancel");
        release();
    }
    // Needs an open picker. The delegate is cleared before reset(), because reset() empties the
    // pointer and because others may still hold the picker after this screen lets go.
    void release() {
        dismissViewController(false);
        picker->setDelegate(nullptr);
        picker.reset();
    }

    std::shared_ptr<UIImagePickerController> picker;
    // Grows over all the opens of one test and is not cleared between them.
    std::vector<std::string> picks;
};

class ImagePickerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        library = scratch.path() / "Library";
        fs::create_directories(library / "Trip");
        fs::create_directories(library / "Home");
        writeFile(library / "Trip" / "beach.png", pngBytes(30, 20));
        writeFile(library / "Trip" / "clip.mov", std::string(100, 'v'));
        writeFile(library / "Home" / "cat.png", pngBytes(8, 6));
        // Exists as a file but is no picture, so it must be refused even by its full path.
        writeFile(library / "Home" / "notes.txt", "no picture");
        platform::PhotoLibrary::setRoot(library);
        screen = std::make_shared<PickingScreen>();
        show(screen);
    }
    void TearDown() override {
        // The root is static state; left set, it would still name this test's folder when the next
        // test starts.
        platform::PhotoLibrary::setRoot(std::nullopt);
        UiTest::TearDown();
    }
    std::string url(const std::string& file) { return "file://" + (library / file).string(); }

    ScratchDir scratch{"picker"};
    fs::path library;
    std::shared_ptr<PickingScreen> screen;
    platform::Driver driver{nullptr};
};

TEST_F(ImagePickerTest, ListsTheLibrarysPicturesByAlbumAndPicksByNameRowOrCancel) {
    screen->open(Source::PhotoLibrary, {platform::kUTTypeImage});
    platform::CommandInterpreter console(driver);
    const std::string shown = driver.render();
    // Albums in name order, movies left out when only pictures are asked for.
    EXPECT_NE(shown.find("== modal \"Photos\"\n  Photo Library\n  [Cancel]\n  table:\n    -- Home --\n    1.1. cat.png\n"
                         "    -- Trip --\n    2.1. beach.png\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("clip.mov"), std::string::npos) << shown;

    EXPECT_EQ(console.run("pick beach.png").find("error:"), std::string::npos);
    screen->open(Source::PhotoLibrary, {platform::kUTTypeImage});
    // Row 1.1 is the first entry of the first album, Home, hence cat.png as the second pick.
    EXPECT_TRUE(driver.tap("row 1.1")) << driver.lastError();
    screen->open(Source::PhotoLibrary, {platform::kUTTypeImage});
    EXPECT_TRUE(driver.tap("Cancel")) << driver.lastError();
    screen->open(Source::PhotoLibrary, {platform::kUTTypeImage});
    EXPECT_EQ(console.run("pick cancel").find("error:"), std::string::npos);
    EXPECT_EQ(screen->picks, (std::vector<std::string>{"public.image " + url("Trip/beach.png") + " 30x20",
                                                       "public.image " + url("Home/cat.png") + " 8x6", "cancel", "cancel"}));
    EXPECT_EQ(driver.render().find("== modal"), std::string::npos) << driver.render();
    // Work still queued on the main loop is run first, so the check below sees the state after
    // everything has settled.
    platform::RunLoop::main().runPending();
    EXPECT_EQ(UIImagePickerController::shownPicker(), nullptr);
}

TEST_F(ImagePickerTest, OffersMoviesWhenAskedAndTakesAFileAsTheCamerasShot) {
    platform::CommandInterpreter console(driver);
    // Without an open picker the command reports an error and does not touch the screen's log.
    EXPECT_EQ(console.run("pick row 1"), "error: no picture picker is shown\n");

    screen->open(Source::PhotoLibrary, {platform::kUTTypeImage, platform::kUTTypeMovie});
    // Numbers inside an album are "album.entry", while "row N" runs on across albums: cat.png is
    // 1, beach.png 2 and clip.mov 3, so row 3 below picks the movie.
    EXPECT_NE(driver.render().find("2.1. beach.png\n    2.2. clip.mov\n"), std::string::npos) << driver.render();
    // "row N" counts through the albums.
    EXPECT_EQ(console.run("pick row 3").find("error:"), std::string::npos);

    screen->open(Source::Camera, {platform::kUTTypeImage});
    EXPECT_NE(driver.render().find("== modal \"Camera\""), std::string::npos) << driver.render();
    EXPECT_EQ(console.run("pick gone.png"), "error: the picker has no picture or file \"gone.png\" it can offer\n");
    // rfind with position 0 matches only at the start, so this asks whether the reply begins with
    // "error:". A refused pick leaves the picker open, and the next line picks from that same one.
    EXPECT_EQ(console.run("pick " + (library / "Home/notes.txt").string()).rfind("error:", 0), 0u);
    EXPECT_EQ(console.run("pick " + (library / "Home/cat.png").string()).find("error:"), std::string::npos);
    // A shot has no library address.
    EXPECT_EQ(screen->picks, (std::vector<std::string>{"public.movie " + url("Trip/clip.mov"), "public.image  8x6"}));
}

}  // namespace
}  // namespace tw::test
