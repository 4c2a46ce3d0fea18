/*
 * Tests the functions that draw shapes, badges and buttons into images, and those that load
 * pictures by name or path. Drawing results are checked by reading single pixels at places worked
 * out from the geometry, so the scale of the simulated device decides which pixel belongs to which
 * point. The loader test writes one-pixel files in different colours, and the colour that comes
 * back tells which file was chosen.
 */
#include "_SharedCode/KestrelWrenImage.h"

#include <gtest/gtest.h>

#include "GraphicsTestDevice.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"

namespace tw {
namespace {

using platform::GraphicsContext;
using platform::Size;
using platform::UIColor;
using platform::UIImage;

uint32_t alphaOf(uint32_t px) { return px >> 24; }

// The default device is a phone at scale 2, where one point is two pixels. Tests that want points
// and pixels to be equal call useDevice again with scale 1 before drawing.
class KestrelWrenImage : public test::GraphicsTestDevice {
protected:
    void SetUp() override { useDevice(false, 2); }
    // A single pixel is enough because its colour identifies the file. The test that uses this
    // calls useResources first.
    void writePicture(const std::string& name, uint32_t colour) {
        test::writeFile(resources_ / name, *UIImage::make(1, 1, {colour})->pngData());
    }
};

TEST_F(KestrelWrenImage, RoundRectRoundsTheCornersThePositionAsks) {
    const UIColor red = UIColor::redColor(), blue = UIColor::blueColor();
    struct Case {
        const char* what;
        platform::UIImagePtr image;
        bool topRound, bottomRound;
    };
    // The images are made while the table is built, so the device from SetUp is already in place.
    // The corner flags state which corners should be transparent.
    const Case cases[] = {
        {"all corners", imageRoundRect({40, 40}, 10, red, blue), true, true},
        {"position 5: top only", imageRoundRect({40, 40}, 5, 10, red, blue, 4), true, false},
        {"position 6: bottom only", imageRoundRect({40, 40}, 6, 10, red, blue, 4), false, true},
        {"position 4: none", imageRoundRect({40, 40}, 4, 10, red, blue, 4), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.image);
        ASSERT_EQ(c.image->scale(), 2);
        ASSERT_EQ(c.image->pixelWidth(), 80);
        const auto& im = *c.image;
        // A rounded corner leaves its outermost pixel fully clear, while a square one is covered
        // by the opaque outline.
        EXPECT_EQ(alphaOf(im.pixelAt(0, 0)), c.topRound ? 0u : 255u);
        EXPECT_EQ(alphaOf(im.pixelAt(79, 0)), c.topRound ? 0u : 255u);
        EXPECT_EQ(alphaOf(im.pixelAt(0, 79)), c.bottomRound ? 0u : 255u);
        EXPECT_EQ(alphaOf(im.pixelAt(79, 79)), c.bottomRound ? 0u : 255u);
        EXPECT_EQ(im.pixelAt(40, 40), 0xFFFF0000u);  // filled centre
        // Column 3, like row 76 below, lies within four pixels of the edge. That is half of a
        // 4-point stroke at scale 2, so it is covered even if the outer half is cut off.
        EXPECT_EQ(im.pixelAt(3, 40), 0xFF0000FFu);   // the 4-point outline along the edge
        EXPECT_EQ(im.pixelAt(40, 76), 0xFF0000FFu);
    }
}

TEST_F(KestrelWrenImage, DoubleRoundRectInnerOutlineAtAQuarterAlpha) {
    struct Case {
        double outlineAlpha, innerAlpha;
    };
    // The inner outline takes a quarter of the outer alpha, so 0.8 gives 0.2, or 51 of 255. A
    // fully clear outer outline still yields 0.25, or about 64.
    for (auto c : {Case{0, 0.25}, Case{0.8, 0.2}}) {
        SCOPED_TRACE(c.outlineAlpha);
        auto image = imageDoubleRoundRect({60, 60}, 10, UIColor::clearColor(), UIColor(0, 0, 0, c.outlineAlpha), 2);
        ASSERT_TRUE(image);
        // The inner outline runs along x = 6 points (pixel 12 at scale 2), 2 points wide.
        EXPECT_NEAR(int(alphaOf(image->pixelAt(12, 60))), int(c.innerAlpha * 255 + 0.5), 2);
        EXPECT_EQ(alphaOf(image->pixelAt(30, 60)), 0u);  // nothing between the outlines (clear fill)
        EXPECT_EQ(alphaOf(image->pixelAt(60, 60)), 0u);
    }
}

TEST_F(KestrelWrenImage, EllipseOutlineStrokesOnlyTheRing) {
    auto image = imageEllipseOutline({20, 10}, UIColor::blackColor(), 2);
    ASSERT_TRUE(image);
    // At scale 2 the image is 40 by 20 pixels, so column 20 is the middle and row 1 lies inside
    // the 2-point stroke.
    EXPECT_EQ(image->pixelAt(20, 1), 0xFF000000u);  // top of the ring
    EXPECT_EQ(alphaOf(image->pixelAt(20, 10)), 0u);  // centre
    EXPECT_EQ(alphaOf(image->pixelAt(0, 0)), 0u);
}

TEST_F(KestrelWrenImage, BadgeCutsItsLettersOut) {
    useDevice(false, 1);
    auto base = UIImage::make(60, 30, std::vector<uint32_t>(60 * 30, 0xFF00FF00));
    auto font = platform::UIFont::boldSystemFontOfSize(12);
    // Two digits and one digit give badges of different widths, which tests that the badge stays
    // at the right edge.
    for (std::string text : {"88", "5"}) {
        SCOPED_TRACE(text);
        auto badged = imageWithBadge(*base, text);
        ASSERT_TRUE(badged);
        Size t = platform::TextDrawing::sizeWithFont(text, font);
        // Where the letters alone would be solid, the badge must show through to nothing.
        auto letters = GraphicsContext::bitmapPixels(60, 30);
        // Draws the same text at the place the badge should use: three points of margin from the
        // top and from the right edge. Its fully opaque pixels then serve as a mask for the cut.
        platform::TextDrawing::drawAtPoint(*letters, text, {60 - (t.width + 3), 3}, font);
        int cut = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x)
                if (alphaOf(letters->pixelAt(x, y)) == 255) {
                    EXPECT_EQ(badged->pixelAt(x, y), 0u) << x << "," << y;
                    ++cut;
                }
        // Guards against a mask without solid pixels, for which the loop above would pass without
        // checking anything.
        EXPECT_GT(cut, 5);
        // The badge itself is red round the letters; the picture is untouched outside it.
        int badgeLeft = 60 - static_cast<int>(t.width + 6), red = 0, area = 0;
        // The badge measures the text size plus 6 each way and sits in the top right corner, so
        // the scan covers just that area.
        for (int y = 0; y < static_cast<int>(t.height + 6); ++y)
            for (int x = badgeLeft; x < 60; ++x, ++area) {
                uint32_t p = badged->pixelAt(x, y);
                if (alphaOf(p) == 255 && (p >> 16 & 0xFF) > 180 && (p >> 8 & 0xFF) < 90) ++red;
            }
        // A quarter is a loose bound, since the cut letters, the rounded corners and softened
        // edges all take pixels away from the red.
        EXPECT_GT(red, area / 4);
        EXPECT_EQ(badged->pixelAt(0, 29), 0xFF00FF00u);
        EXPECT_EQ(badged->pixelAt(badgeLeft - 2, 5), 0xFF00FF00u);
    }
}

TEST_F(KestrelWrenImage, EmptyBadgeIsASixBySixPiece) {
    useDevice(false, 1);
    auto base = UIImage::make(30, 30, std::vector<uint32_t>(900, 0xFF00FF00));
    auto badged = imageWithBadge(*base, "");
    ASSERT_TRUE(badged);
    // With no text only the margins remain, 3 + 3 each way, so the badge covers columns 24 to 29
    // and rows 0 to 5. The two points after this one lie just left of it and below it.
    EXPECT_NE(badged->pixelAt(27, 3), 0xFF00FF00u);  // inside the 6 by 6 corner piece
    EXPECT_EQ(badged->pixelAt(22, 3), 0xFF00FF00u);
    EXPECT_EQ(badged->pixelAt(27, 8), 0xFF00FF00u);
}

TEST_F(KestrelWrenImage, CenteredInWidthPlacesTheImage) {
    useDevice(false, 1);
    auto square = UIImage::make(10, 10, std::vector<uint32_t>(100, 0xFFFF0000));
    auto centred = centeredInWidth(*square, 30);
    ASSERT_TRUE(centred);
    EXPECT_EQ(centred->size(), (Size{30, 10}));
    // The spare width is 30 - 10 = 20, half of it on each side, so the square fills columns 10 to
    // 19.
    EXPECT_EQ(centred->pixelAt(9, 5), 0u);
    EXPECT_EQ(centred->pixelAt(10, 5), 0xFFFF0000u);
    EXPECT_EQ(centred->pixelAt(19, 5), 0xFFFF0000u);
    EXPECT_EQ(centred->pixelAt(20, 5), 0u);
    // The offset is added to the centred position: columns 12 to 21, starting at row 3.
    auto moved = centeredInWidth(*square, 30, {2, 3});
    EXPECT_EQ(moved->pixelAt(11, 2), 0u);
    EXPECT_EQ(moved->pixelAt(12, 3), 0xFFFF0000u);
    EXPECT_EQ(moved->pixelAt(21, 5), 0xFFFF0000u);
}

TEST_F(KestrelWrenImage, ButtonIsGlossyUnderOwnIdentifiersAndFlatOtherwise) {
    useDevice(false, 1);
    auto glossy = imageForButton({100, 44}, UIColor::blueColor());
    ASSERT_TRUE(glossy);
    EXPECT_EQ(alphaOf(glossy->pixelAt(50, 2)), 0u);    // above the 4-point inset
    // The face starts after the inset, so row 4 is the first drawn row and carries the outline.
    EXPECT_EQ(glossy->pixelAt(50, 4), 0xFF000000u);    // black outline
    EXPECT_EQ(alphaOf(glossy->pixelAt(0, 5)), 0u);     // rounded corner
    uint32_t middle = glossy->pixelAt(50, 22);
    EXPECT_EQ(alphaOf(middle), 255u);
    EXPECT_GT(middle & 0xFF, 200u);  // blue under a faint gloss
    EXPECT_EQ(alphaOf(glossy->pixelAt(50, 42)), 0u);
    // Compares whole pixel buffers: the selected template must equal a light grey button of the
    // same size.
    EXPECT_EQ(imageTemplateForButtonSelected({100, 44}, 3)->pixels(), imageForButton({100, 44}, UIColor::lightGrayColor())->pixels());

    // Another identifier together with version 7.0 switches to the flat style, in which the
    // requested blue no longer fills the face.
    useDevice(false, 1, "org.example.other", "7.0");
    auto flat = imageForButton({100, 44}, UIColor::blueColor());
    EXPECT_EQ(flat->pixelAt(50, 22), 0xFFFFFFFFu);  // white face, outlined
}

TEST_F(KestrelWrenImage, LoadersPreferTheirVariants) {
    useResources();
    writePicture("pic.png", 0xFFFF0000);
    writePicture("pic@2x.png", 0xFF00FF00);
    writePicture("pic@hd.png", 0xFF0000FF);
    writePicture("solo.png", 0xFF123456);
    // The loader is held as a function pointer, so functions with the same signature can share one
    // table and one loop.
    struct Case {
        const char* what;
        bool tablet;
        double scale;
        platform::UIImagePtr (*load)(const std::string&);
        const char* name;
        uint32_t colour;
    };
    // The tablet loaders prefer different variants: imageNamedForiPad takes @hd and
    // imageNamediPad2x takes @2x. On a phone both use the plain name, as does a tablet when no
    // variant exists.
    const Case cases[] = {
        {"tablet: @hd first", true, 1, imageNamedForiPad, "pic.png", 0xFF0000FF},
        {"phone: the name", false, 1, imageNamedForiPad, "pic.png", 0xFFFF0000},
        {"tablet: @2x", true, 1, imageNamediPad2x, "pic.png", 0xFF00FF00},
        {"phone: the name", false, 1, imageNamediPad2x, "pic.png", 0xFFFF0000},
        {"tablet without variants", true, 1, imageNamedForiPad, "solo.png", 0xFF123456},
        {"plain", false, 1, imageNamedMakeRetina, "pic.png", 0xFFFF0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        useDevice(c.tablet, c.scale);
        auto image = c.load(c.name);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelAt(0, 0), c.colour);
    }
    useDevice(false, 1);
    // With neither the name nor a variant present the result is null.
    EXPECT_FALSE(imageNamedForiPad("missing.png"));

    const std::string file = (resources_ / "pic.png").string();
    useDevice(false, 2);
    // At scale 2 the @2x file beside the given path is preferred, and solo.png, which has none, is
    // loaded itself. At scale 1 the given path is used although a variant exists.
    EXPECT_EQ(imageWithContentsOfFile2x(file)->pixelAt(0, 0), 0xFF00FF00u);
    EXPECT_EQ(imageWithContentsOfFile2x((resources_ / "solo.png").string())->pixelAt(0, 0), 0xFF123456u);
    useDevice(false, 1);
    EXPECT_EQ(imageWithContentsOfFile2x(file)->pixelAt(0, 0), 0xFFFF0000u);

    auto labelled = imageNamed("solo.png", "Upload");
    ASSERT_TRUE(labelled);
    EXPECT_EQ(labelled->accessibilityLabel(), "Upload");
    auto data = test::readFile(resources_ / "pic.png");
    // One pixel at scale 2 measures half a point each way.
    EXPECT_EQ(myImageWithData(data, 2)->size(), (Size{0.5, 0.5}));
    // Compares pointers, so on this device the same image object must come back and not a copy.
    EXPECT_EQ(templateIf7(labelled), labelled);
}

}  // namespace
}  // namespace tw
