#include "platform/graphics/UIImage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "platform/Device.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/PictureFaults.h"
#include "support/TestSupport.h"

namespace tw::platform {
namespace {

// A 3 by 2 picture with distinct opaque corners and one half-transparent pixel.
std::shared_ptr<UIImage> sample() {
    std::vector<uint32_t> px = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,  //
                                0xFFFFFFFF, 0x80400000, 0xFF000000};
    return UIImage::make(3, 2, px);
}

TEST(UIImage, PNGRoundTripKeepsPixelsAndAlpha) {
    auto image = sample();
    auto png = image->pngData();
    ASSERT_TRUE(png);
    auto back = UIImage::imageWithData(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 3);
    EXPECT_EQ(back->pixelHeight(), 2);
    EXPECT_EQ(back->pixels(), image->pixels());
}

TEST(UIImage, JPEGRoundTripIsCloseAndOpaque) {
    std::vector<uint32_t> px(64 * 32, 0xFF3366CC);
    auto image = UIImage::make(64, 32, px);
    auto jpeg = image->jpegData(0.9);
    ASSERT_TRUE(jpeg);
    auto back = UIImage::imageWithData(*jpeg);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), (Size{64, 32}));
    uint32_t p = back->pixelAt(10, 10);
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_NEAR(int(p >> 16 & 0xFF), 0x33, 4);
    EXPECT_NEAR(int(p >> 8 & 0xFF), 0x66, 4);
    EXPECT_NEAR(int(p & 0xFF), 0xCC, 4);
}

TEST(UIImage, BrokenInputGivesNoImage) {
    auto png = *sample()->pngData();
    auto jpeg = *UIImage::make(8, 8, std::vector<uint32_t>(64, 0xFF808080))->jpegData(0.5);
    const std::string cases[] = {"", "hello", png.substr(0, 30), jpeg.substr(0, 40), "\xFF\xD8\xFF\xE0garbage",
                                 std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x')};
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        EXPECT_FALSE(UIImage::imageWithData(bytes));
    }
    EXPECT_FALSE(UIImage::imageWithContentsOfFile("/nonexistent/picture.png"));
}

void putBigEndian(std::string& bytes, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
}

// Small files whose headers claim a picture of 9000 by 9000 pixels.
TEST(UIImage, HeadersClaimingHugePicturesAreRefused) {
    std::string png = *UIImage::make(1, 1, {0xFF000000})->pngData();
    putBigEndian(png, 16, 9000, 4);  // IHDR width and height, then its CRC
    putBigEndian(png, 20, 9000, 4);
    putBigEndian(png, 29, crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17), 4);
    EXPECT_FALSE(UIImage::imageWithData(png));

    std::string jpeg = *UIImage::make(8, 8, std::vector<uint32_t>(64, 0xFF000000))->jpegData(0.5);
    size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    putBigEndian(jpeg, sof + 5, 9000, 2);
    putBigEndian(jpeg, sof + 7, 9000, 2);
    EXPECT_FALSE(UIImage::imageWithData(jpeg));
}

TEST(UIImage, OrientationSwapsSizeAndUprightTurnsPixels) {
    auto image = sample()->withOrientation(UIImageOrientation::Right);
    EXPECT_EQ(image->size(), (Size{2, 3}));
    auto up = image->upright();
    ASSERT_EQ(up->pixelWidth(), 2);
    ASSERT_EQ(up->pixelHeight(), 3);
    // Turned a quarter clockwise: the stored bottom-left corner shows at the top left.
    EXPECT_EQ(up->pixelAt(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(up->pixelAt(1, 0), 0xFFFF0000u);
    EXPECT_EQ(up->pixelAt(1, 2), 0xFF0000FFu);
}

TEST(UIImage, CropAndScale) {
    auto image = sample();
    auto part = image->cropped(1, 0, 5, 1);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->pixels(), (std::vector<uint32_t>{0xFF00FF00, 0xFF0000FF}));
    EXPECT_FALSE(image->cropped(3, 0, 1, 1));
    auto big = UIImage::make(4, 4, std::vector<uint32_t>(16, 0xFF00FF00))->scaledToPixels(2, 2);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->pixels(), std::vector<uint32_t>(4, 0xFF00FF00));
}

// A scaling whose bitmap cannot be made answers null, never throws: a size past the limits is
// refused before anything is allocated, and memory running out (injected) is caught.
TEST(UIImage, AScalingThatCannotBeMadeIsNull) {
    auto image = UIImage::make(4, 3, std::vector<uint32_t>(12, 0xFF00FF00));
    struct Case { int width, height; bool made; };
    const Case cases[] = {
        {30000, 1, true}, {30001, 1, false}, {1, 30001, false}, {10000, 10000, true},
        {10000, 10001, false}, {100000, 74999, false}, {0, 3, false}, {4, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(platform::ImageCodec::sizeFits(c.width, c.height), c.made);
        if (!c.made) EXPECT_EQ(image->scaledToPixels(c.width, c.height), nullptr);
    }
}

// Every step whose buffer grows with the picture answers null or nothing when memory runs out
// (injected), never throws, and the next call of the same step is made.
TEST(UIImage, EachPictureStepThatRunsOutOfMemoryAnswersNothing) {
    using platform::PictureStep;
    auto upright = UIImage::make(4, 3, std::vector<uint32_t>(12, 0xFF00FF00));
    auto turned = upright->withOrientation(UIImageOrientation::Right);
    struct Case {
        const char* what;
        PictureStep step;
        std::function<bool()> made;
    };
    const Case cases[] = {
        {"scale", PictureStep::Scaling, [&] { return upright->scaledToPixels(8, 6) != nullptr; }},
        {"scale a turned picture", PictureStep::Upright, [&] { return turned->scaledToPixels(6, 8) != nullptr; }},
        {"scale: the source view", PictureStep::SourceView, [&] { return upright->scaledToPixels(8, 6) != nullptr; }},
        {"scale: the bitmap", PictureStep::Bitmap, [&] { return upright->scaledToPixels(8, 6) != nullptr; }},
        {"scale: the context", PictureStep::Context, [&] { return upright->scaledToPixels(8, 6) != nullptr; }},
        {"turn upright", PictureStep::Upright, [&] { return turned->upright() != nullptr; }},
        {"crop", PictureStep::Drawing, [&] { return upright->cropped(1, 1, 2, 2) != nullptr; }},
        {"encode PNG", PictureStep::EncodePNG, [&] { return upright->pngData().has_value(); }},
        {"encode JPEG", PictureStep::EncodeJPEG, [&] { return upright->jpegData(0.9).has_value(); }},
        {"encode a turned picture", PictureStep::Upright, [&] { return turned->pngData().has_value(); }},
        {"draw", PictureStep::Drawing, [] {
             auto ctx = platform::GraphicsContext::bitmapPixels(4, 3);
             return ctx && ctx->makeImage() != nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::failNextPictureAllocationForTesting(c.step);
        EXPECT_FALSE(c.made());
        EXPECT_TRUE(c.made());  // only the one allocation failed
    }
}

// An upright picture is read where it is: turning it upright gives the same image, not a copy
// of its bitmap; a turned one gets a bitmap of its own.
TEST(UIImage, AnUprightPictureIsNotCopiedToBeTurnedUpright) {
    auto image = UIImage::make(4, 3, std::vector<uint32_t>(12, 0xFF00FF00));
    EXPECT_EQ(image->upright(), image);
    auto turned = image->withOrientation(UIImageOrientation::Down);
    // Nothing is allocated for the upright one: a failure armed for the turning is met only by
    // the turned picture.
    platform::failNextPictureAllocationForTesting(platform::PictureStep::Upright);
    EXPECT_EQ(image->upright(), image);
    EXPECT_EQ(turned->upright(), nullptr);
    auto up = turned->upright();
    ASSERT_TRUE(up);
    EXPECT_NE(up, turned);
    EXPECT_NE(up->pixels().data(), turned->pixels().data());
}

// Reads pictures from a resources folder of its own.
class UIImageNamed : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TIDEWATER_RESOURCES", dir_.path().c_str(), 1);
        auto one = UIImage::make(1, 1, {0xFFFF0000});
        auto two = UIImage::make(2, 2, std::vector<uint32_t>(4, 0xFF0000FF));
        tw::test::writeFile(dir_ / "pic.png", *one->pngData());
        tw::test::writeFile(dir_ / "pic@2x.png", *two->pngData());
        tw::test::writeFile(dir_ / "plain.png", *one->pngData());
    }
    void TearDown() override {
        unsetenv("TIDEWATER_RESOURCES");
        Device::setCurrent(DeviceInfo::phoneDevice());
    }
    tw::test::ScratchDir dir_{"images"};
};

TEST_F(UIImageNamed, PrefersRetinaFileOnRetinaScreenAndFallsBack) {
    auto device = DeviceInfo::phoneDevice();
    device.screenScale = 2;
    Device::setCurrent(device);
    auto retina = UIImage::imageNamed("pic.png");
    ASSERT_TRUE(retina);
    EXPECT_EQ(retina->scale(), 2);
    EXPECT_EQ(retina->size(), (Size{1, 1}));
    EXPECT_EQ(retina->pixelAt(0, 0), 0xFF0000FFu);
    auto plain = UIImage::imageNamed("plain");  // no extension means PNG; no @2x file: the plain one
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->scale(), 1);

    device.screenScale = 1;
    Device::setCurrent(device);
    auto normal = UIImage::imageNamed("pic.png");
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->scale(), 1);
    EXPECT_EQ(normal->pixelAt(0, 0), 0xFFFF0000u);

    for (const char* bad : {"no-such-picture", "../pic.png", "/etc/passwd", ""}) EXPECT_FALSE(UIImage::imageNamed(bad)) << bad;
}

}  // namespace
}  // namespace tw::platform
