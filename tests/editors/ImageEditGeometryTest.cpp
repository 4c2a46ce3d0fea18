#include "editors/ImageEditGeometry.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

using platform::Rect;
using platform::Size;

TEST(ImageEditGeometry, SliderProposesWidthsCutToTensFromAHundredPixelsUp) {
    struct Case {
        int w, h;
        double v;
        PixelSize expected;
    };
    const Case cases[] = {
        {1234, 800, 1.0, {1230, 797}},  // 1230 / 1234 * 800 = 797.4
        {1234, 800, 0.5, {610, 395}},   // 617 cut to 610
        {1234, 800, 0.08, {98, 64}},    // 98.72: below 100, w x v uncut
        {1000, 1000, 0.1, {100, 100}},  // exactly 100 is cut to tens
        {150, 90, 0.6, {90, 54}},       // 90 is below 100: 150 x 0.6, 90 x 0.6
        {1234, 800, 0.0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.v));
        EXPECT_EQ(resizeForSlider(c.w, c.h, c.v), c.expected);
    }
}

// The height the width's Return proposes: none past the limit (30000 a side, 100 million in all),
// never a wrapped or negative number.
TEST(ImageEditGeometry, ProportionalHeightIsNonePastTheLimit) {
    struct Case { int newWidth, w, h; std::optional<int> expected; };
    const Case cases[] = {
        {617, 1234, 800, 400},
        {617, 0, 800, std::nullopt},           // a picture without a width
        {0, 100, 2000, 0},
        {1500, 100, 2000, 30000},              // exactly the longest side
        {1501, 100, 2000, std::nullopt},       // 30020 high
        {10000, 3000, 1000, 3333},
        {30000, 3000, 1000, std::nullopt},     // 300 million pixels
        {30001, 30001, 1, std::nullopt},
        {2147483647, 100, 2000, std::nullopt}, // what 99999999999 reads as: the height would wrap
        {-5, 100, 2000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.newWidth) + " for " + std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(proportionalHeight(c.newWidth, c.w, c.h), c.expected);
    }
}

TEST(ImageEditGeometry, BigPictureNoticeStartsAboveEightMegabytes) {
    EXPECT_FALSE(isBigPicture(1024, 2048));
    EXPECT_TRUE(isBigPicture(1024, 2049));
    // Sizes beyond 32 bits stay exact.
    EXPECT_EQ(uncompressedBytes(30000, 30000), 3600000000LL);
    EXPECT_TRUE(isBigPicture(30000, 30000));
}

TEST(ImageEditGeometry, ZoomShowsAPictureThatFitsAtOneElseFitsItButNotBelowAFifth) {
    struct Case {
        Size view, picture;
        double expected;
    };
    const Case cases[] = {
        {{320, 480}, {64, 48}, 1},         // smaller: as it is, never enlarged
        {{320, 480}, {320, 480}, 1},       // exactly the view
        {{320, 480}, {400, 300}, 0.8},     // wider only: the width's ratio
        {{320, 480}, {300, 960}, 0.5},     // taller only: the height's ratio
        {{320, 480}, {640, 1920}, 0.25},   // both larger: the smaller ratio (the height's)
        {{320, 480}, {321, 480}, 320.0 / 321},  // one pixel too wide is enough
        {{320, 480}, {6000, 4000}, 0.2},   // 0.0533: held at the smallest zoom
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height));
        EXPECT_DOUBLE_EQ(zoomToFit(c.view, c.picture), c.expected);
    }
}

TEST(ImageEditGeometry, AspectFitCentresThePictureInTheArea) {
    struct Case {
        Size area, picture;
        Rect expected;
    };
    const Case cases[] = {
        {{320, 400}, {400, 300}, {0, 80, 320, 240}},     // wide: full width, centred vertically
        {{320, 400}, {300, 300}, {0, 40, 320, 320}},     // square on a tall area: full width
        {{320, 400}, {300, 330}, {0, 24, 320, 352}},     // mildly tall: still limited by the width
        {{320, 400}, {300, 600}, {60, 0, 200, 400}},     // tall: full height, centred across
        {{1024, 680}, {400, 300}, {58.6666666666667, 0, 906.666666666667, 680}},  // 4:3 on a wide area
    };
    for (const auto& c : cases) {
        const Rect r = aspectFitRect(c.area, c.picture);
        EXPECT_NEAR(r.minX(), c.expected.minX(), 1e-6);
        EXPECT_NEAR(r.minY(), c.expected.minY(), 1e-6);
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-6);
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-6);
    }
}

// The rectangle the view draws is where the picture is: a drag over the grey margins maps to
// nothing, and a rectangle reaching past the picture is clipped to it.
TEST(ImageEditGeometry, CropMapsThroughTheShownRectangleAndClipsToThePicture) {
    struct Case {
        const char* what;
        Rect crop;
        Size area;
        int pw, ph;
        std::optional<PixelRect> expected;
    };
    const Case cases[] = {
        // 400x300 in 320x400: shown at (0, 80) scale 0.8.
        {"inside a wide picture", {40, 120, 160, 120}, {320, 400}, 400, 300, PixelRect{50, 50, 200, 150}},
        {"past the bottom edge", {40, 300, 160, 200}, {320, 400}, 400, 300, PixelRect{50, 275, 200, 25}},
        {"over the top margin only", {40, 0, 160, 60}, {320, 400}, 400, 300, std::nullopt},
        // 300x300 in 320x400: shown at (0, 40) scale 320/300; the old tall-picture rule put it at y 0.
        {"square on a tall area", {0, 40, 160, 160}, {320, 400}, 300, 300, PixelRect{0, 0, 150, 150}},
        // 400x300 in 1024x680 (a tablet in landscape): shown at (58.67, 0) scale 680/300.
        {"4:3 on a wide area", {80, 20, 200, 300}, {1024, 680}, 400, 300, PixelRect{9, 8, 88, 133}},
        {"left of the picture", {0, 0, 50, 680}, {1024, 680}, 400, 300, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cropInPicture(c.crop, c.area, c.pw, c.ph), c.expected);
    }
}

TEST(ImageEditGeometry, DraggingHandlesMovesEdgesUntilASideReachesThirtyPoints) {
    CropDrag drag({100, 100, 100, 80});
    // Corners are taken before the centre, within 24 points (squared distance below 576).
    EXPECT_EQ(drag.touchDown({110, 110}), CropDrag::Handle::TopLeft);
    EXPECT_EQ(drag.touchDown({190, 110}), CropDrag::Handle::TopRight);
    EXPECT_EQ(drag.touchDown({110, 175}), CropDrag::Handle::BottomLeft);
    EXPECT_EQ(drag.touchDown({195, 185}), CropDrag::Handle::BottomRight);
    EXPECT_EQ(drag.touchDown({150, 140}), CropDrag::Handle::Centre);
    EXPECT_EQ(drag.touchDown({124, 100}), CropDrag::Handle::None);  // 24 points away: outside

    drag.touchDown({100, 100});
    drag.touchMove({90, 95}, {100, 100});
    EXPECT_EQ(drag.rect(), (Rect{90, 95, 110, 85}));
    drag.touchUp();

    drag.touchDown({200, 180});
    drag.touchMove({130, 180}, {200, 180});  // width 40: allowed
    EXPECT_EQ(drag.rect(), (Rect{90, 95, 40, 85}));
    drag.touchMove({120, 180}, {130, 180});  // width 30: the drag ends, the rectangle stays
    EXPECT_EQ(drag.handle(), CropDrag::Handle::None);
    EXPECT_EQ(drag.rect(), (Rect{90, 95, 40, 85}));
    drag.touchMove({100, 180}, {120, 180});  // later moves do nothing
    EXPECT_EQ(drag.rect(), (Rect{90, 95, 40, 85}));

    drag.touchDown({110, 137.5});
    drag.touchMove({200, 300}, {110, 137.5});
    EXPECT_EQ(drag.rect(), (Rect{180, 257.5, 40, 85}));
}

TEST(ImageEditGeometry, SaveNameIsOnePlainComponentWithTheFormatsExtension) {
    struct Case {
        const char* name;
        int format;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"photo", 0, "photo.jpg"},
        {"photo.jpg", 0, "photo.jpg"},
        {"photo.jpeg", 0, "photo.jpeg"},
        {"photo.jpe", 0, "photo.jpe"},
        {"x.JPG", 0, "x.JPG.jpg"},  // the test is case-sensitive
        {"photo.png", 1, "photo.png"},
        {"photo.jpg", 1, "photo.jpg.png"},
        {"photo", 7, "photo.jpg"},  // an unknown stored format saves as JPG
        {"photo", -1, "photo.jpg"},
        {"../x", 0, std::nullopt},
        {"a/b", 1, std::nullopt},
        {"..", 0, std::nullopt},
        {".", 1, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(savedImageName(c.name, c.format), c.expected);
    }
    EXPECT_EQ(savedImageName(std::string("a\0b", 3), 0), std::nullopt);
}

}  // namespace
}  // namespace tw
