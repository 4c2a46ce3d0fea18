#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::platform {

// A decoded bitmap in the image layout: premultiplied ARGB32, native byte order.
struct DecodedBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    int exifOrientation = 1;  // 1..8, from a JPEG's EXIF block
};

// Why a picture did not decode.
enum class DecodeFailure {
    kNone,
    kUnknownFormat,  // none of the formats below
    kDamaged,        // cut short or broken
    kTooLarge,       // over kMaxSide or kMaxPixels, or more pixels than its bytes can hold
    kOutOfMemory,    // within the limits, but its bitmap did not fit in the memory free
};

struct DecodeResult {
    std::optional<DecodedBitmap> bitmap;
    DecodeFailure failure = DecodeFailure::kNone;
};

// Decoders of PNG, JPEG, GIF (the first frame) and TIFF, encoders of PNG and JPEG. Broken or
// hostile input gives absent, never a crash; the size is refused from the header, before the
// pixels are allocated.
class ImageCodec {
public:
    static bool looksLikePNG(std::string_view bytes);
    static bool looksLikeJPEG(std::string_view bytes);
    static bool looksLikeGIF(std::string_view bytes);
    static bool looksLikeTIFF(std::string_view bytes);
    // By content, whatever the file is called.
    static std::optional<DecodedBitmap> decode(std::string_view bytes);
    static DecodeResult decodeWithReason(std::string_view bytes);
    static std::string failureText(DecodeFailure failure);
    static std::optional<DecodedBitmap> decodePNG(std::string_view bytes);
    static std::optional<DecodedBitmap> decodeJPEG(std::string_view bytes);
    // The first frame, on the logical screen; the transparent colour index comes out transparent.
    static std::optional<DecodedBitmap> decodeGIF(std::string_view bytes);
    // The first page, through libtiff's RGBA reader (8 or 16 bits, grey, palette, RGB, CMYK).
    static std::optional<DecodedBitmap> decodeTIFF(std::string_view bytes);
    // A JPEG decoded at 1/2, 1/4 or 1/8 of its size, the smallest whose shorter side still
    // reaches minSide (full size when even that is short).
    static std::optional<DecodedBitmap> decodeJPEGScaled(std::string_view bytes, int minSide);
    // Shrinks to fit a square of maxSide, keeping the aspect; a smaller image comes back as it is.
    static DecodedBitmap scaledToFit(const DecodedBitmap& image, int maxSide);
    // A picture of any decoded format that fits a square of maxSide.
    static std::optional<DecodedBitmap> thumbnail(std::string_view bytes, int maxSide);
    // EXIF orientation of a JPEG (1..8), 1 when it has none.
    static int exifOrientation(std::string_view jpegBytes);

    // Absent when memory for the encoder's buffers runs out.
    static std::optional<std::string> encodePNG(int width, int height, const std::vector<uint32_t>& pixels);
    // quality 0..1; transparent parts come out black (the pixels are premultiplied).
    static std::optional<std::string> encodeJPEG(int width, int height, const std::vector<uint32_t>& pixels,
                                                 double quality);

    // Largest side accepted when decoding, against decompression bombs, and the largest bitmap
    // any picture step makes (400 MB uncompressed).
    static constexpr int kMaxSide = 30000;
    static constexpr int64_t kMaxPixels = 100'000'000;
    // 1 to kMaxSide pixels a side and at most kMaxPixels in all.
    static bool sizeFits(int64_t width, int64_t height);
};

}  // namespace tw::platform
