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

}  // namespace
}  // namespace tw::platform
