/*
 * Tests the picture scaling used for uploads and the bitmap drawing helpers. Pictures are built in
 * memory or encoded as JPEG, passed through the scaling functions, and checked for size, upright
 * orientation and pixel colours, with ImageMagick as the reference for the EXIF cases. One test
 * makes chosen allocations fail to see that the result is null and the source unchanged. The last
 * draws into a small context and reads single pixels back.
 */
#include "_SharedCode/KestrelWrenDrawing.h"

#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include <cstdlib>
#include <filesystem>

#include "GraphicsTestDevice.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/PictureFaults.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using platform::Rect;
using platform::UIColor;
using platform::UIImage;
using platform::UIImageOrientation;

// Pixels are 32-bit values with alpha in the top byte, followed by red, green and blue.
uint32_t alphaOf(uint32_t px) { return px >> 24; }

TEST(KestrelWrenDrawing, UprightSizesFollowTheBound) {
    // Sizes w and h are those of the stored pixels, before turning. A 3264 by 2448 picture marked
    // Right stands 2448 by 3264, and 3000 / 3264 brings that to 2250 by 3000. Pictures within the
    // bound are not enlarged, and -1 means no bound.
    struct Case {
        int w, h;
        UIImageOrientation orientation;
        int maxSide;
        int outW, outH;
    };
    const Case cases[] = {
        {4000, 3000, UIImageOrientation::Up, 3000, 3000, 2250},
        {2000, 1000, UIImageOrientation::Up, 3000, 2000, 1000},
        {3264, 2448, UIImageOrientation::Right, 3000, 2250, 3000},
        {3000, 4000, UIImageOrientation::Up, 3000, 2250, 3000},
        {3264, 2448, UIImageOrientation::LeftMirrored, 3000, 2250, 3000},
        {640, 480, UIImageOrientation::DownMirrored, -1, 640, 480},
        {640, 480, UIImageOrientation::Left, -1, 480, 640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " orientation " << static_cast<int>(c.orientation));
        auto image = UIImage::make(c.w, c.h, std::vector<uint32_t>(size_t(c.w) * c.h, 0xFF808080), 1, c.orientation);
        // A bound of 3000 goes through scaleAndRotateImage, which takes no size and so has to
        // apply that bound itself.
        auto out = c.maxSide == 3000 ? scaleAndRotateImage(image) : scaleToSizeAndRotateImage(image, c.maxSide);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->pixelWidth(), c.outW);
        EXPECT_EQ(out->pixelHeight(), c.outH);
        EXPECT_EQ(out->imageOrientation(), UIImageOrientation::Up);
        EXPECT_EQ(out->scale(), 1);
    }
    EXPECT_FALSE(scaleAndRotateImage(nullptr));
}

// The upload's scaling of a camera picture answers nothing when memory runs out (injected) for
// any surface or buffer it makes, never a blank picture, and leaves the picture as it was.
TEST(KestrelWrenDrawing, AnUploadScalingThatRunsOutOfMemoryAnswersNothing) {
    using platform::PictureStep;
    // The width of 4000 exceeds the 3000 bound, so scaling really happens, while 30 rows keep the
    // buffers small.
    const std::vector<uint32_t> pixels(size_t(4000) * 30, 0xFF808080);
    auto picture = UIImage::make(4000, 30, pixels, 1, UIImageOrientation::Up);
    auto turned = picture->withOrientation(UIImageOrientation::Right);
    // The Upright step is paired with the turned picture; the other steps are tried with one that
    // already stands upright.
    const std::pair<PictureStep, platform::UIImagePtr> cases[] = {
        {PictureStep::Scaling, picture}, {PictureStep::SourceView, picture}, {PictureStep::Bitmap, picture},
        {PictureStep::Context, picture}, {PictureStep::Upright, turned},
    };
    for (const auto& [step, image] : cases) {
        SCOPED_TRACE(static_cast<int>(step));
        // Arms a single failure at this step. The first call below uses it up, so the second call
        // on the same picture must succeed.
        platform::failNextPictureAllocationForTesting(step);
        EXPECT_EQ(scaleAndRotateImage(image), nullptr);
        EXPECT_TRUE(image->pixels() == pixels);
        auto scaled = scaleAndRotateImage(image);
        ASSERT_TRUE(scaled);
        // The longer side is 4000 in both pictures, though it becomes the height in the turned
        // one.
        EXPECT_EQ(std::max(scaled->pixelWidth(), scaled->pixelHeight()), 3000);
    }
}

// A JPEG of 64 by 48 pixels in four coloured quarters, carrying an EXIF orientation.
std::string orientedJPEG(int exifOrientation) {
    // Four different colours make each turn or mirroring show in the result, and the unequal sides
    // reveal a swap of width and height.
    std::vector<uint32_t> px(64 * 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            px[y * 64 + x] = y < 24 ? (x < 32 ? 0xFFE02020 : 0xFF20C020) : (x < 32 ? 0xFF2040E0 : 0xFFF0E020);
    std::string jpeg = *platform::ImageCodec::encodeJPEG(64, 48, px, 0.95);

    ExifData* exif = exif_data_new();
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* entry = exif_entry_new();
    // The entry has to belong to a directory before it is initialized, because libexif takes the
    // byte order from the data that owns it.
    exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, static_cast<ExifShort>(exifOrientation));
    // The directory holds its own reference, so this gives up just the local one. The later unref
    // of the whole data frees the entry.
    exif_entry_unref(entry);
    unsigned char* block = nullptr;
    unsigned int length = 0;
    // The library allocates the block and hands it over; it is copied into the segment and then
    // freed below.
    exif_data_save_data(exif, &block, &length);
    exif_data_unref(exif);
    std::string app1 = "\xFF\xE1";
    // The segment length is stored high byte first and counts its own two bytes but not the
    // marker, hence length + 2.
    app1 += static_cast<char>((length + 2) >> 8);
    app1 += static_cast<char>((length + 2) & 0xFF);
    app1.append(reinterpret_cast<const char*>(block), length);
    std::free(block);
    // The segment goes straight after the two-byte start-of-image marker, ahead of everything the
    // encoder wrote.
    return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

// The reference: ImageMagick turns the picture by its EXIF tag and shrinks it the same way.
class KestrelWrenOrientation : public ::testing::Test {
protected:
    static constexpr const char* kConvert = "/usr/bin/convert";  // the real one, not a wrapper on the PATH
    test::ScratchDir dir_{"orient"};
};

TEST_F(KestrelWrenOrientation, AllEightOrientationsComeOutAsImageMagickTurnsThem) {
    ASSERT_TRUE(fs::exists(kConvert)) << "ImageMagick is missing: run scripts/setup --peers";
    for (int exif = 1; exif <= 8; ++exif) {
        SCOPED_TRACE(testing::Message() << "EXIF orientation " << exif);
        std::string jpeg = orientedJPEG(exif);
        fs::path in = dir_ / ("in" + std::to_string(exif) + ".jpg"), ref = dir_ / ("ref" + std::to_string(exif) + ".png");
        test::writeFile(in, jpeg);
        // Turning comes before resizing. The 32x32 box keeps the proportions, so the result is 32
        // by 24, or 24 by 32 for the orientations that swap the sides.
        std::string command = std::string(kConvert) + " '" + in.string() + "' -auto-orient -resize 32x32 '" +
                              ref.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        auto expected = UIImage::imageWithContentsOfFile(ref);
        ASSERT_TRUE(expected);

        EXPECT_EQ(platform::ImageCodec::exifOrientation(jpeg), exif);
        auto picture = UIImage::imageWithData(jpeg);
        ASSERT_TRUE(picture);
        EXPECT_EQ(static_cast<int>(picture->imageOrientation()), static_cast<int>(platform::orientationFromExif(exif)));
        auto ours = scaleToSizeAndRotateImage(picture, 32);
        ASSERT_TRUE(ours);
        // Asserted rather than expected, because the loop below reads both pictures at the same
        // coordinates.
        ASSERT_EQ(ours->pixelWidth(), expected->pixelWidth());
        ASSERT_EQ(ours->pixelHeight(), expected->pixelHeight());

        // Whole and upright: opaque everywhere and, away from the seams, the same colours.
        int64_t total = 0, count = 0;
        const int W = ours->pixelWidth(), H = ours->pixelHeight();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint32_t a = ours->pixelAt(x, y), b = expected->pixelAt(x, y);
                ASSERT_EQ(alphaOf(a), 255u) << x << "," << y;
                int diff = 0;
                // Adds up the differences of blue, green and red, so the limit of 40 below applies
                // to the three channels together.
                for (int shift : {0, 8, 16}) diff += std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
                total += diff;
                ++count;
                // Leaves out the pixels within three of a middle line, where the two scalers may
                // blend the quarters differently. For W = 32 these are columns 13 to 18.
                bool nearSeam = std::abs(2 * x + 1 - W) <= 6 || std::abs(2 * y + 1 - H) <= 6;
                if (!nearSeam) { EXPECT_LT(diff, 40) << x << "," << y; }
            }
        // The total holds three channels per pixel, so dividing by the count and then by 3 gives
        // the mean per channel.
        EXPECT_LT(total / count / 3, 6);  // mean difference per channel
    }
}

TEST(KestrelWrenDrawing, GradientAndGlossStayInTheirRectangle) {
    auto ctx = CreateARGBBitmapContextSized(10, 40);
    ASSERT_TRUE(ctx);
    ctx->setFillColor(UIColor::redColor());
    drawGlossAndGradient(*ctx, Rect(0, 10, 10, 20), UIColor::blackColor(), UIColor::blackColor());
    EXPECT_EQ(ctx->pixelAt(5, 5), 0u);    // above
    EXPECT_EQ(ctx->pixelAt(5, 35), 0u);   // below
    // The rectangle covers rows 10 to 29, so these samples lie just inside its top and bottom
    // edges.
    uint32_t top = ctx->pixelAt(5, 11), bottom = ctx->pixelAt(5, 28);
    EXPECT_EQ(alphaOf(top), 255u);
    EXPECT_GT(top & 0xFF, 60u);  // black under the brighter end of the white gloss
    EXPECT_EQ(bottom, 0xFF000000u);  // no gloss on the lower half
    EXPECT_EQ(ctx->fillColor(), UIColor::redColor());  // state kept

    // The refusal is also reported on stderr, so the stream is captured before the call and the
    // exact message compared afterwards.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CreateARGBBitmapContextSized(0, 10));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error allocating color space\n");
}

}  // namespace
}  // namespace tw
