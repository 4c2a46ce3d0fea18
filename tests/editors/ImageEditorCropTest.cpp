#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ImageEditorFixture.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::shellQuoted;
using test::shell;

// A test card: four coloured quadrants under a black grid every 25 pixels, so a crop that is
// off by a pixel or takes the wrong area differs in many pixels.
std::string testCard(int w, int h) {
    std::string draw = "-size " + std::to_string(w) + "x" + std::to_string(h) + " xc:white";
    const char* colours[] = {"#d02020", "#20a020", "#2040d0", "#e0c020"};
    for (int q = 0; q < 4; ++q) {
        const int x0 = q % 2 ? w / 2 : 0, y0 = q / 2 ? h / 2 : 0;
        draw += std::string(" -fill '") + colours[q] + "' -draw 'rectangle " + std::to_string(x0) + "," +
                std::to_string(y0) + " " + std::to_string(x0 + w / 2 - 1) + "," + std::to_string(y0 + h / 2 - 1) + "'";
    }
    draw += " -fill black";
    for (int x = 25; x < w; x += 25)
        draw += " -draw 'rectangle " + std::to_string(x) + ",0 " + std::to_string(x) + "," + std::to_string(h - 1) + "'";
    for (int y = 25; y < h; y += 25)
        draw += " -draw 'rectangle 0," + std::to_string(y) + " " + std::to_string(w - 1) + "," + std::to_string(y) + "'";
    return draw + " -type TrueColor";
}

class ImageEditorCropTest : public test::ImageEditorFixture {};

// The rectangle is dragged on screen, mapped through the rectangle the image view draws the
// picture in (aspect kept, centred), clipped to the picture, and saved; ImageMagick crops the
// expected pixels out of the same card.
TEST_F(ImageEditorCropTest, DraggedRectangleCropsWhatImageMagickCrops) {
    struct Case {
        const char* name;
        bool tablet;
        int w, h;
        const char* drag;      // points of the editor's view
        const char* expected;  // WxH+X+Y of the card
    };
    const Case cases[] = {
        // Phone in portrait, image area 320 x 436: 400 x 300 is shown at (0, 98) at 0.8. The
        // top-left corner (64, 96) goes to (32, 130); the bottom reaches below the picture.
        {"phone-4x3", false, 400, 300, "64,96 32,130", "280x260+40+40"},
        // A square picture is shown 320 x 320 at (0, 58): the bottom-right corner (256, 384)
        // moves to (300, 330).
        {"phone-square", false, 300, 300, "256,384 300,330", "221x220+60+35"},
        // Tablet in landscape, image area 1024 x 724 below the tool bar: 400 x 300 is shown
        // 965.3 x 724 at (29.3, 0); the centre handle moves from (512, 428) to (400, 300).
        {"tablet-landscape-4x3", true, 400, 300, "512,428 400,300", "254x191+26+10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path card = makePicture(std::string("card-") + c.name + ".png", testCard(c.w, c.h));
        auto editor = c.tablet ? openOnTablet(card, true) : openOnPhone(card);
        ASSERT_TRUE(editor);
        std::string screen = run("tap Crop");
        ASSERT_EQ(editor->mode(), ImageEditorView::Mode::Cropping) << screen;
        screen = run(std::string("drag ") + c.drag);
        ASSERT_FALSE(screen.rfind("error:", 0) == 0) << screen;
        screen = run("tap Crop To Rect");
        ASSERT_TRUE(finishStep(editor));
        EXPECT_EQ(editor->mode(), ImageEditorView::Mode::Normal);
        screen = run("show");
        const std::string size = std::string(c.expected).substr(0, std::string(c.expected).find('+'));
        EXPECT_NE(screen.find("picture " + size + " px"), std::string::npos) << screen;

        if (c.tablet) run("tap Save");
        else run("tap Save");
        set(kImgSaveFileNameKey, std::string("cropped-") + c.name);
        set(kImgSaveFormatKey, "1");
        editor->doSaveImage();
        const fs::path ours = test::keptPictures() / (std::string("crop-") + c.name + ".png");
        fs::copy_file(savedFile(std::string("cropped-") + c.name + ".png"), ours, fs::copy_options::overwrite_existing);
        const fs::path expected = test::keptPictures() / (std::string("crop-") + c.name + "-imagemagick.png");
        auto r = shell(std::string(test::kConvert) + " " + shellQuoted(card) + " -crop " + c.expected + " +repage PNG24:" +
                       shellQuoted(expected));
        ASSERT_TRUE(r.ok) << r.output;
        EXPECT_EQ(test::differingPixels(ours, expected), "0") << "see " << test::keptPictures();
        platform::UIPopoverController::dismissAllForTesting();
    }
    std::printf("crop pictures kept in %s\n", test::keptPictures().c_str());
}

// The overlay shows the rectangle; a corner dragged to leave a side of 30 points ends the drag.
TEST_F(ImageEditorCropTest, DriverShowsTheRectangleAndAShortSideEndsTheDrag) {
    auto editor = openOnPhone(makePicture("card.png", testCard(400, 300)));
    ASSERT_TRUE(editor);
    std::string screen = run("tap Crop");
    EXPECT_NE(screen.find("crop overlay 320x436 px rect 64,96 192x288"), std::string::npos) << screen;
    // Bottom-right corner from (256, 384) towards (90, 384): steps of 41.5 points leave 150.5,
    // 109, 67.5, then 26: the fourth step ends the drag.
    screen = run("drag 256,384 90,384");
    EXPECT_NE(screen.find("rect 64,96 67.5x288"), std::string::npos) << screen;
    EXPECT_EQ(editor->clippingRect(), (platform::Rect{64, 96, 67.5, 288}));
}

}  // namespace
}  // namespace tw
