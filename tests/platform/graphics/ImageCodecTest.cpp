#include "platform/graphics/ImageCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/graphics/UIImage.h"
#include "support/TestSupport.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// Pictures in the forms other programs write, made by ImageMagick from one source picture, and
// decoded by us and by ImageMagick into plain 8-bit RGBA for comparison.
TEST(ImageCodec, ReadsTheFormsImageMagickWrites) {
    const char* convert = "/usr/bin/convert";  // the real one, not a wrapper on the PATH
    ASSERT_TRUE(fs::exists(convert)) << "ImageMagick is missing: run scripts/setup --peers";
    tw::test::ScratchDir dir("codec");
    std::vector<uint32_t> px(40 * 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            uint32_t a = x < 10 ? 0x80 : 0xFF;  // a half-transparent band on the left
            uint32_t r = x * 6 * a / 255, g = y * 8 * a / 255, b = (x < 20 ? 200 : 40) * a / 255;
            px[y * 40 + x] = a << 24 | r << 16 | g << 8 | b;
        }
    fs::path source = dir / "source.png";
    tw::test::writeFile(source, *UIImage::make(40, 30, px)->pngData());

    struct Case {
        const char* name;
        const char* options;
        int tolerance;  // per channel
    };
    const Case cases[] = {
        {"palette.png", "-colors 16 -type PaletteAlpha", 2},
        {"deep.png", "-depth 16", 1},
        {"interlaced.png", "-interlace PNG", 1},
        {"grey-alpha.png", "-colorspace Gray -type GrayscaleAlpha", 1},
        {"grey.jpg", "-background black -alpha remove -colorspace Gray -quality 95", 12},
        {"progressive.jpg", "-background black -alpha remove -interlace JPEG -quality 95", 24},
        {"cmyk.jpg", "-background black -alpha remove -colorspace CMYK -quality 95", 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path made = dir / c.name, reference = dir / (std::string(c.name) + ".ref.png");
        std::string make = std::string(convert) + " '" + source.string() + "' " + c.options + " '" + made.string() + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        std::string read = std::string(convert) + " '" + made.string() + "' -colorspace sRGB -depth 8 PNG32:'" +
                           reference.string() + "'";
        ASSERT_EQ(std::system(read.c_str()), 0) << read;
        auto ours = UIImage::imageWithContentsOfFile(made);
        auto theirs = UIImage::imageWithContentsOfFile(reference);
        ASSERT_TRUE(ours);
        ASSERT_TRUE(theirs);
        ASSERT_EQ(ours->pixelWidth(), 40);
        ASSERT_EQ(ours->pixelHeight(), 30);
        int worst = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                for (int shift : {0, 8, 16, 24})
                    worst = std::max(worst, std::abs(int(ours->pixelAt(x, y) >> shift & 0xFF) -
                                                     int(theirs->pixelAt(x, y) >> shift & 0xFF)));
        EXPECT_LE(worst, c.tolerance);
    }
}

// libjpeg's scaled decoding picks the smallest of 1/1, 1/2, 1/4, 1/8 whose shorter side still
// reaches the asked side; the thumbnail then fits the square exactly, keeping the aspect.
TEST(ImageCodec, ScaledDecodingAndThumbnails) {
    std::vector<uint32_t> px(800 * 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 800; ++x) px[y * 800 + x] = x < 400 ? 0xFFFF0000u : 0xFF0000FFu;
    const std::string jpeg = *ImageCodec::encodeJPEG(800, 400, px, 0.95);
    const std::string png = *ImageCodec::encodePNG(800, 400, px);
    struct Case {
        int minSide, width, height;
    };
    const Case scaled[] = {{88, 200, 100}, {50, 100, 50}, {49, 100, 50}, {101, 400, 200}, {400, 800, 400}, {900, 800, 400}};
    for (const auto& c : scaled) {
        SCOPED_TRACE(c.minSide);
        auto decoded = ImageCodec::decodeJPEGScaled(jpeg, c.minSide);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, c.width);
        EXPECT_EQ(decoded->height, c.height);
    }
    for (const std::string* bytes : {&jpeg, &png}) {
        auto thumb = ImageCodec::thumbnail(*bytes, 88);
        ASSERT_TRUE(thumb);
        EXPECT_EQ(thumb->width, 88);
        EXPECT_EQ(thumb->height, 44);
        // The halves stay apart: red on the left, blue on the right (JPEG blurs the seam only).
        const uint32_t left = thumb->pixels[20 * 88 + 10], right = thumb->pixels[20 * 88 + 78];
        EXPECT_GT(left >> 16 & 0xFF, 200u);
        EXPECT_LT(left & 0xFF, 60u);
        EXPECT_GT(right & 0xFF, 200u);
        EXPECT_LT(right >> 16 & 0xFF, 60u);
    }
    EXPECT_FALSE(ImageCodec::thumbnail("not a picture", 88));
    EXPECT_FALSE(ImageCodec::thumbnail(jpeg, 0));
    EXPECT_FALSE(ImageCodec::decodeJPEGScaled(jpeg.substr(0, 200), 88));
}

// The box filter averages every source pixel once: a 4x2 of two colour columns per half
// shrinks to their means.
TEST(ImageCodec, ScaledToFitAveragesBoxes) {
    DecodedBitmap image;
    image.width = 4;
    image.height = 2;
    image.pixels = {0xFF000000u, 0xFF0000FEu, 0xFFFF0000u, 0xFFFF0000u,
                    0xFF000000u, 0xFF0000FEu, 0xFF00FF00u, 0xFF00FF00u};
    DecodedBitmap half = ImageCodec::scaledToFit(image, 2);
    ASSERT_EQ(half.width, 2);
    ASSERT_EQ(half.height, 1);
    EXPECT_EQ(half.pixels[0], 0xFF00007Fu);
    EXPECT_EQ(half.pixels[1], 0xFF808000u);
    DecodedBitmap same = ImageCodec::scaledToFit(image, 4);
    EXPECT_EQ(same.width, 4);
    EXPECT_EQ(same.pixels, image.pixels);
}

}  // namespace
}  // namespace tw::platform
