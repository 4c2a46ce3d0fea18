#include "platform/graphics/ImageCodec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/graphics/UIImage.h"
#include "support/TestSupport.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

const char* const kConvert = "/usr/bin/convert";  // the real one, not a wrapper on the PATH

std::string le16(uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string be16(uint32_t v) { return {char(v >> 8 & 0xFF), char(v & 0xFF)}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// A GIF up to its first frame's descriptor and code size: two-colour global palette, no pixel data.
std::string gifHeader(int screenW, int screenH, int left, int top, int frameW, int frameH) {
    std::string s = "GIF89a" + le16(screenW) + le16(screenH) + "\x80" + std::string(2, '\0');
    s += std::string("\0\0\0\xFF\xFF\xFF", 6);
    return s + "\x2C" + le16(left) + le16(top) + le16(frameW) + le16(frameH) + std::string("\0\x02", 2);
}

// A grey TIFF's first directory, its one strip lying past the end of the file.
std::string tiffHeader(uint32_t width, uint32_t height, bool bigEndian = false) {
    auto u16 = bigEndian ? be16 : le16;
    auto u32 = bigEndian ? be32 : le32;
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const Entry entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},     {259, 3, 1},
                             {262, 3, 1},     {273, 4, 4096},   {278, 4, height}, {279, 4, width * height}};
    std::string s = std::string(bigEndian ? "MM" : "II") + u16(42) + u32(8) + u16(std::size(entries));
    for (const auto& e : entries)
        s += u16(e.tag) + u16(e.type) + u32(1) + (e.type == 3 ? u16(e.value) + u16(0) : u32(e.value));
    return s + u32(0);
}

std::string pngChunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    return be32(static_cast<uint32_t>(data.size())) + body +
           be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// Signature, header and the start of the first data chunk: what libpng reads before the pixels.
std::string pngHeader(uint32_t width, uint32_t height) {
    std::string ihdr = be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5);
    return std::string("\x89PNG\r\n\x1a\n") + pngChunk("IHDR", ihdr) + be32(10) + "IDAT";
}

// A small JPEG of ours turned progressive and given other dimensions in its frame header:
// libjpeg accepts the header and would set up coefficient buffers for the whole of it.
std::string progressiveJPEG(uint16_t width, uint16_t height) {
    std::vector<uint32_t> px(16 * 16, 0xFF808080u);
    std::string jpeg = *ImageCodec::encodeJPEG(16, 16, px, 0.9);
    size_t sof = jpeg.find("\xFF\xC0");
    if (sof == std::string::npos) return {};
    jpeg[sof + 1] = '\xC2';
    jpeg.replace(sof + 5, 4, be16(height) + be16(width));
    return jpeg;
}

// A sound JPEG of ours whose end carries a Huffman table claiming 4080 codes: libjpeg fails on
// it only after the pixel rows are read.
std::string jpegWithBadTableAtTheEnd() {
    std::vector<uint32_t> px(16 * 16, 0xFF336699u);
    std::string jpeg = *ImageCodec::encodeJPEG(16, 16, px, 0.9);
    jpeg.resize(jpeg.size() - 2);  // the end marker
    return jpeg + "\xFF\xC4" + be16(19) + "\x11" + std::string(16, '\xFF') + "\xFF\xD9";
}

struct RefusedCase {
    const char* name;
    std::string bytes;
    DecodeFailure failure;
};

// Every format refuses a picture over the caps from its header alone, and a header cut short
// or broken is damaged; neither crashes (the sanitizer build watches). A side of exactly
// kMaxSide is not too large: its missing pixels make it damaged.
TEST(ImageCodec, RefusesDamagedAndOversizedHeaders) {
    const RefusedCase cases[] = {
        {"GIF signature only", "GIF89a", DecodeFailure::kDamaged},
        {"GIF screen cut short", "GIF89a\x10", DecodeFailure::kDamaged},
        {"GIF frame descriptor cut short", gifHeader(4, 4, 0, 0, 4, 4).substr(0, 25), DecodeFailure::kDamaged},
        {"GIF without a frame", gifHeader(4, 4, 0, 0, 4, 4).substr(0, 19) + ";", DecodeFailure::kDamaged},
        {"GIF frame without pixels", gifHeader(4, 4, 0, 0, 4, 4), DecodeFailure::kDamaged},
        {"GIF frame of no width", gifHeader(4, 4, 0, 0, 0, 4), DecodeFailure::kDamaged},
        {"GIF at the side limit", gifHeader(30000, 1, 0, 0, 30000, 1), DecodeFailure::kDamaged},
        {"GIF screen over the side limit", gifHeader(30001, 1, 0, 0, 1, 1), DecodeFailure::kTooLarge},
        {"GIF screen of 400 million pixels", gifHeader(20000, 20000, 0, 0, 1, 1), DecodeFailure::kTooLarge},
        {"GIF frame reaching past a small screen", gifHeader(1, 1, 29000, 0, 2000, 1), DecodeFailure::kTooLarge},
        {"GIF empty screen, frame of 144 million pixels", gifHeader(0, 0, 0, 0, 12000, 12000),
         DecodeFailure::kTooLarge},
        {"GIF of 25 million pixels in 31 bytes", gifHeader(5000, 5000, 0, 0, 5000, 5000), DecodeFailure::kTooLarge},

        {"TIFF byte order only", std::string("II*\0", 4), DecodeFailure::kDamaged},
        {"TIFF directory past the end", std::string("MM\0*", 4) + be32(4096), DecodeFailure::kDamaged},
        {"TIFF directory cut short", tiffHeader(4, 4).substr(0, 40), DecodeFailure::kDamaged},
        {"TIFF strip past the end", tiffHeader(4, 4), DecodeFailure::kDamaged},
        {"TIFF at the side limit", tiffHeader(30000, 1), DecodeFailure::kDamaged},
        {"TIFF over the side limit", tiffHeader(30001, 1), DecodeFailure::kTooLarge},
        {"TIFF over the side limit, big-endian", tiffHeader(1, 30001, true), DecodeFailure::kTooLarge},
        {"TIFF of 400 million pixels", tiffHeader(20000, 20000), DecodeFailure::kTooLarge},
        {"TIFF of 9 million pixels in 110 bytes", tiffHeader(3000, 3000), DecodeFailure::kTooLarge},

        {"PNG signature only", "\x89PNG\r\n\x1a\n", DecodeFailure::kDamaged},
        {"PNG header cut short", pngHeader(4, 4).substr(0, 20), DecodeFailure::kDamaged},
        {"PNG without pixels", pngHeader(4, 4), DecodeFailure::kDamaged},
        {"PNG over the side limit", pngHeader(30001, 1), DecodeFailure::kTooLarge},
        {"PNG of 400 million pixels", pngHeader(20000, 20000), DecodeFailure::kTooLarge},
        {"PNG of 16 million pixels in 45 bytes", pngHeader(4000, 4000), DecodeFailure::kTooLarge},

        {"JPEG start only", "\xFF\xD8\xFF", DecodeFailure::kDamaged},
        {"JPEG cut in its tables", progressiveJPEG(16, 16).substr(0, 30), DecodeFailure::kDamaged},
        {"JPEG with a broken table after its pixels", jpegWithBadTableAtTheEnd(), DecodeFailure::kDamaged},
        {"progressive JPEG over the side limit", progressiveJPEG(30001, 1), DecodeFailure::kTooLarge},
        {"progressive JPEG of 400 million pixels", progressiveJPEG(20000, 20000), DecodeFailure::kTooLarge},

        {"empty", "", DecodeFailure::kUnknownFormat},
        {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", DecodeFailure::kUnknownFormat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeResult result = ImageCodec::decodeWithReason(c.bytes);
        EXPECT_FALSE(result.bitmap);
        EXPECT_EQ(result.failure, c.failure) << ImageCodec::failureText(result.failure);
        EXPECT_FALSE(ImageCodec::failureText(result.failure).empty());
        EXPECT_FALSE(UIImage::imageWithData(c.bytes));
    }
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

struct Probe {
    int x, y;
    uint32_t argb;  // premultiplied
};

struct MadeCase {
    const char* name;
    std::string command;  // makes the file named `name` in the current folder
    int width, height;
    std::vector<Probe> probes;
    int tolerance;  // per channel
};

void checkMade(const fs::path& dir, const MadeCase& c) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(run("cd '" + dir.string() + "' && " + c.command)) << c.command;
    // Decoded by content: every file is called .jpg whatever it holds.
    fs::path file = dir / (std::string(c.name) + ".jpg");
    fs::rename(dir / c.name, file);
    auto image = UIImage::imageWithContentsOfFile(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), c.width);
    EXPECT_EQ(image->pixelHeight(), c.height);
    for (const auto& p : c.probes) {
        const uint32_t got = image->pixelAt(p.x, p.y);
        int worst = 0;
        for (int shift : {0, 8, 16, 24})
            worst = std::max(worst, std::abs(int(got >> shift & 0xFF) - int(p.argb >> shift & 0xFF)));
        EXPECT_LE(worst, c.tolerance) << "at " << p.x << "," << p.y << ": " << std::hex << got << " not " << p.argb;
    }
}

// The first frame of an animation only; the transparent index transparent; a frame smaller
// than its screen at its offset with nothing around it; interlaced rows in their places.
TEST(ImageCodec, DecodesGIFsImageMagickWrites) {
    ASSERT_TRUE(fs::exists(kConvert)) << "ImageMagick is missing: run scripts/setup --peers";
    tw::test::ScratchDir dir("codec-gif");
    const std::string convert = kConvert;
    std::string rows;
    std::vector<Probe> rowProbes;
    for (uint32_t y = 0; y < 16; ++y) {
        char colour[16];
        std::snprintf(colour, sizeof colour, " xc:#%02x%02x%02x", y * 17, y * 17, y * 17);
        rows += colour;
        rowProbes.push_back({1, int(y), 0xFF000000u | y * 17 * 0x010101u});
    }
    const MadeCase cases[] = {
        {"two-frames.gif", convert + " -size 8x6 xc:red xc:blue -loop 0 two-frames.gif", 8, 6,
         {{0, 0, 0xFFFF0000u}, {7, 5, 0xFFFF0000u}}, 0},
        {"transparent.gif", convert + " -size 8x6 xc:none -fill lime -draw 'rectangle 0,0 3,5' transparent.gif", 8, 6,
         {{0, 0, 0xFF00FF00u}, {3, 5, 0xFF00FF00u}, {4, 0, 0u}, {7, 5, 0u}}, 0},
        {"offset.gif", convert + " -size 2x2 xc:red -repage 8x6+3+2 offset.gif", 8, 6,
         {{3, 2, 0xFFFF0000u}, {4, 3, 0xFFFF0000u}, {2, 2, 0u}, {5, 3, 0u}, {3, 4, 0u}, {0, 0, 0u}}, 0},
        {"interlaced.gif", convert + " -size 2x1" + rows + " -append -interlace GIF interlaced.gif", 2, 16, rowProbes,
         0},
        {"gif87.gif", convert + " -size 5x3 xc:'#123456' GIF87:gif87.gif", 5, 3, {{4, 2, 0xFF123456u}}, 0},
    };
    for (const auto& c : cases) checkMade(dir.path(), c);

    auto thumb = ImageCodec::thumbnail(tw::test::readFile(dir / "two-frames.gif.jpg"), 4);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width, 4);
    EXPECT_EQ(thumb->height, 3);
    EXPECT_EQ(thumb->pixels[0], 0xFFFF0000u);
}

// Quadrants red, green, blue and white at half alpha (premultiplied 0x80808080), or greys 00,
// 40, C0 and FF at half alpha, in the TIFF layouts ImageMagick writes. Without alpha the last
// quadrant is opaque white.
TEST(ImageCodec, DecodesTIFFsImageMagickWrites) {
    ASSERT_TRUE(fs::exists(kConvert)) << "ImageMagick is missing: run scripts/setup --peers";
    tw::test::ScratchDir dir("codec-tiff");
    const std::string convert = kConvert;
    ASSERT_TRUE(run("cd '" + dir.path().string() + "' && " + convert +
                    " -size 4x4 \\( xc:red xc:lime +append \\) \\( xc:blue xc:'#ffffff80' +append \\) -append"
                    " PNG32:colour.png && " +
                    convert +
                    " -size 4x4 \\( xc:'#000000' xc:'#404040' +append \\) \\( xc:'#c0c0c0' xc:'#ffffff80' +append \\)"
                    " -append PNG32:grey.png"));
    auto colour = [&](const char* name, const std::string& options) { return convert + " colour.png " + options + " " + name; };
    auto grey = [&](const char* name, const std::string& options) { return convert + " grey.png " + options + " " + name; };
    auto quadrants = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return std::vector<Probe>{{1, 1, a}, {6, 1, b}, {1, 6, c}, {6, 6, d}};
    };
    const auto rgba = quadrants(0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80808080u);
    const auto rgb = quadrants(0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu);
    const auto greys = quadrants(0xFF000000u, 0xFF404040u, 0xFFC0C0C0u, 0xFFFFFFFFu);
    const MadeCase cases[] = {
        {"rgba.tif", colour("rgba.tif", ""), 8, 8, rgba, 1},
        {"rgb.tif", colour("rgb.tif", "-alpha off"), 8, 8, rgb, 0},
        {"rgba16.tif", colour("rgba16.tif", "-depth 16"), 8, 8, rgba, 1},
        {"rgb16.tif", colour("rgb16.tif", "-alpha off -depth 16"), 8, 8, rgb, 0},
        {"lzw.tif", colour("lzw.tif", "-compress LZW"), 8, 8, rgba, 1},
        {"zip-big-endian.tif", colour("zip-big-endian.tif", "-compress Zip -define tiff:endian=msb"), 8, 8, rgba, 1},
        {"tiled.tif", colour("tiled.tif", "-define tiff:tile-geometry=16x16"), 8, 8, rgba, 1},
        {"palette.tif", colour("palette.tif", "-alpha off -type Palette"), 8, 8, rgb, 0},
        {"cmyk.tif", colour("cmyk.tif", "-alpha off -colorspace CMYK"), 8, 8, rgb, 2},
        {"jpeg.tif", colour("jpeg.tif", "-alpha off -compress JPEG -quality 95"), 8, 8, rgb, 24},
        {"grey.tif", grey("grey.tif", "-alpha off -colorspace Gray"), 8, 8, greys, 1},
        {"grey16.tif", grey("grey16.tif", "-alpha off -colorspace Gray -depth 16"), 8, 8, greys, 1},
        // libtiff's reader leaves grey beside its own alpha as stored: premultiplied by us.
        {"grey-alpha.tif", grey("grey-alpha.tif", "-colorspace Gray"), 8, 8,
         quadrants(0xFF000000u, 0xFF404040u, 0xFFC0C0C0u, 0x80808080u), 1},
        {"fax.tif", grey("fax.tif", "-alpha off -threshold 50% -type Bilevel -compress Group4"), 8, 8,
         quadrants(0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu), 0},
    };
    for (const auto& c : cases) checkMade(dir.path(), c);
}

// Every cut of real files: damaged or, once all the pixels are there, whole; never taken for
// too large, never a crash. Four threads decode at once, as the photo library's thumbnails do,
// so libtiff's error paths run side by side (the ThreadSanitizer build watches).
TEST(ImageCodec, CutFilesAreDamaged) {
    ASSERT_TRUE(fs::exists(kConvert)) << "ImageMagick is missing: run scripts/setup --peers";
    tw::test::ScratchDir dir("codec-cut");
    const std::string convert = kConvert;
    ASSERT_TRUE(run("cd '" + dir.path().string() + "' && " + convert +
                    " -size 12x9 plasma:fractal -seed 4 \\( +clone -fill none -draw 'rectangle 0,0 3,3' \\) "
                    "-loop 0 cut.gif && " +
                    convert + " -size 12x9 gradient:red-blue -compress LZW cut.tif"));
    for (const char* name : {"cut.gif", "cut.tif"}) {
        SCOPED_TRACE(name);
        const std::string bytes = tw::test::readFile(dir / name);
        ASSERT_TRUE(ImageCodec::decode(bytes));
        std::vector<DecodeResult> results(bytes.size());
        std::vector<std::thread> threads;
        for (size_t first = 0; first < 4; ++first)
            threads.emplace_back([&, first] {
                for (size_t length = first; length < bytes.size(); length += 4)
                    results[length] = ImageCodec::decodeWithReason(std::string_view(bytes).substr(0, length));
            });
        for (auto& t : threads) t.join();
        int damaged = 0;
        for (size_t length = 0; length < bytes.size(); ++length) {
            const DecodeResult& result = results[length];
            if (result.bitmap) {
                EXPECT_EQ(result.bitmap->width, 12);
                EXPECT_EQ(result.bitmap->height, 9);
                continue;
            }
            EXPECT_NE(result.failure, DecodeFailure::kTooLarge) << length;
            damaged += result.failure == DecodeFailure::kDamaged;
        }
        EXPECT_GT(damaged, static_cast<int>(bytes.size()) / 2);
    }
}

}  // namespace
}  // namespace tw::platform
