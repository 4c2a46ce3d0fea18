#include "platform/graphics/GraphicsContext.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "platform/graphics/PictureFaults.h"
#include "platform/graphics/TextDrawing.h"

namespace tw::platform {
namespace {

uint32_t alphaOf(uint32_t px) { return px >> 24; }

TEST(GraphicsContext, DrawsAtScaleWithTopLeftOrigin) {
    auto ctx = GraphicsContext::bitmap({10, 5}, 2);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->pixelWidth(), 20);
    EXPECT_EQ(ctx->pixelHeight(), 10);
    ctx->setFillColor(UIColor::redColor());
    ctx->fillRect({0, 0, 5, 2});
    EXPECT_EQ(ctx->pixelAt(0, 0), 0xFFFF0000u);
    EXPECT_EQ(ctx->pixelAt(9, 3), 0xFFFF0000u);
    EXPECT_EQ(ctx->pixelAt(10, 3), 0u);  // right of the rectangle: still transparent
    EXPECT_EQ(ctx->pixelAt(0, 4), 0u);
    auto image = ctx->makeImage();
    EXPECT_EQ(image->size(), (Size{10, 5}));
    EXPECT_EQ(image->scale(), 2);
    EXPECT_FALSE(GraphicsContext::bitmap({0, 5}));
    EXPECT_FALSE(GraphicsContext::bitmapPixels(100000, 1));
}

TEST(GraphicsContext, BlendModesActOnlyUnderTheShape) {
    struct Case {
        BlendMode mode;
        UIColor colour;
        uint32_t inside;
    };
    const Case cases[] = {
        {BlendMode::Normal, UIColor(0, 0, 1, 1), 0xFF0000FF},
        {BlendMode::Copy, UIColor::clearColor(), 0x00000000},
        {BlendMode::SourceOut, UIColor::clearColor(), 0x00000000},  // how a badge cuts its letters out
        {BlendMode::Clear, UIColor::blueColor(), 0x00000000},
        {BlendMode::SourceIn, UIColor(0, 0, 1, 1), 0xFF0000FF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        auto ctx = GraphicsContext::bitmapPixels(10, 10);
        ctx->setFillColor(UIColor::greenColor());
        ctx->fillRect({0, 0, 10, 10});
        ctx->setBlendMode(c.mode);
        ctx->setFillColor(c.colour);
        ctx->fillRect({2, 2, 4, 4});
        EXPECT_EQ(ctx->pixelAt(3, 3), c.inside);
        EXPECT_EQ(ctx->pixelAt(8, 8), 0xFF00FF00u);  // outside the shape nothing changed
    }
}

TEST(GraphicsContext, GradientRunsFromStartToEndInsideClip) {
    auto ctx = GraphicsContext::bitmapPixels(4, 100);
    ctx->clipToRect({0, 0, 4, 50});
    ctx->drawLinearGradient({2, 0}, {2, 100}, UIColor::blackColor(), UIColor::whiteColor());
    EXPECT_LT((ctx->pixelAt(1, 1) & 0xFF), 10u);
    EXPECT_NEAR(int(ctx->pixelAt(1, 48) & 0xFF), 124, 6);
    EXPECT_EQ(ctx->pixelAt(1, 60), 0u);  // clipped away
}

TEST(GraphicsContext, StretchableImageKeepsItsCaps) {
    // 5 pixels wide: red cap of 2, one green middle, blue right cap of 2.
    std::vector<uint32_t> px = {0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0000FF};
    auto image = UIImage::make(5, 1, px)->stretchableImage(2, 0);
    auto ctx = GraphicsContext::bitmapPixels(20, 3);
    ctx->drawImage(*image, Rect{0, 0, 20, 3});
    EXPECT_EQ(ctx->pixelAt(0, 1), 0xFFFF0000u);
    EXPECT_EQ(ctx->pixelAt(1, 1), 0xFFFF0000u);
    EXPECT_EQ(ctx->pixelAt(10, 1), 0xFF00FF00u);
    EXPECT_EQ(ctx->pixelAt(17, 1), 0xFF00FF00u);
    EXPECT_EQ(ctx->pixelAt(18, 1), 0xFF0000FFu);
    EXPECT_EQ(ctx->pixelAt(19, 2), 0xFF0000FFu);
}

TEST(GraphicsContext, DrawsOrientedImageUpright) {
    std::vector<uint32_t> px = {0xFFFF0000, 0xFF00FF00};  // red left, green right
    auto image = UIImage::make(2, 1, px)->withOrientation(UIImageOrientation::Right);
    auto ctx = GraphicsContext::bitmapPixels(1, 2);
    ctx->drawImage(*image, Point{0, 0});
    EXPECT_EQ(ctx->pixelAt(0, 0), 0xFFFF0000u);  // turned clockwise: the left end is on top
    EXPECT_EQ(ctx->pixelAt(0, 1), 0xFF00FF00u);
}

TEST(GraphicsContext, RoundedPathLeavesCornersEmpty) {
    GraphicsPath path;
    Rect r{0, 0, 40, 40};
    path.moveTo({r.midX(), r.minY()});
    path.addArcToPoint({r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, 10);
    path.addArcToPoint({r.maxX(), r.maxY()}, {r.minX(), r.maxY()}, 10);
    path.addArcToPoint({r.minX(), r.maxY()}, {r.minX(), r.minY()}, 10);
    path.addArcToPoint({r.minX(), r.minY()}, {r.maxX(), r.minY()}, 10);
    path.closeSubpath();
    auto ctx = GraphicsContext::bitmapPixels(40, 40);
    ctx->addPath(path);
    ctx->fillPath();
    for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 39}, {39, 39}, {1, 2}}) EXPECT_EQ(alphaOf(ctx->pixelAt(x, y)), 0u) << x << "," << y;
    for (auto [x, y] : {std::pair{20, 20}, {20, 0}, {0, 20}, {39, 20}, {20, 39}, {5, 5}}) EXPECT_EQ(alphaOf(ctx->pixelAt(x, y)), 255u) << x << "," << y;
}

// Memory running out (injected) for any surface or context a drawing makes, or for the upright
// copy of a turned picture, leaves the bitmap unfinished: no picture is handed back, never a
// part-drawn one, and nothing is written through a surface cairo could not make. Only that one
// allocation fails: the next drawing is whole.
TEST(GraphicsContext, ADrawingWhoseSurfacesCannotBeMadeHandsBackNoPicture) {
    auto green = UIImage::make(4, 3, std::vector<uint32_t>(12, 0xFF00FF00));
    struct Case {
        const char* what;
        PictureStep step;
        int nth;
        UIImagePtr picture;
    };
    const Case cases[] = {
        {"the source view", PictureStep::SourceView, 1, green},
        {"the slice", PictureStep::Slice, 1, green},
        {"the middle slice of a stretchable picture", PictureStep::Slice, 5, green->stretchableImage(1, 1)},
        {"the bitmap", PictureStep::Bitmap, 1, green},
        {"the context", PictureStep::Context, 1, green},
        {"the finished picture", PictureStep::Drawing, 1, green},
        {"the upright copy of a turned picture", PictureStep::Upright, 1, green->withOrientation(UIImageOrientation::Right)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto draw = [&]() -> UIImagePtr {
            auto ctx = GraphicsContext::bitmapPixels(8, 8);
            if (!ctx) return nullptr;
            ctx->setFillColor(UIColor::redColor());
            ctx->fillRect({0, 0, 8, 8});
            ctx->drawImage(*c.picture, Rect{0, 0, 8, 8});
            return ctx->makeImage();
        };
        failNextPictureAllocationForTesting(c.step, c.nth);
        EXPECT_EQ(draw(), nullptr);
        auto whole = draw();
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->pixelAt(4, 4), 0xFF00FF00u);
    }
}

// A context cairo has put in error, as when memory runs out in a paint, hands back no picture.
TEST(GraphicsContext, ABitmapCairoGaveUpOnIsNotHandedBack) {
    auto ctx = GraphicsContext::bitmapPixels(4, 4);
    ASSERT_TRUE(ctx);
    ctx->fillRect({0, 0, 4, 4});
    cairo_scale(ctx->cairo(), 0, 0);  // a matrix cairo cannot use: the context is in error from here
    ctx->fillRect({0, 0, 2, 2});
    EXPECT_EQ(ctx->makeImage(), nullptr);
}

}  // namespace
}  // namespace tw::platform
