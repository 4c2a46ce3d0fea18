// Pictures from outside (downloads, shared files, the photo library) in any of the formats the
// codec reads by content. Whatever the bytes: a bitmap inside the size caps with premultiplied
// pixels, or a reason; no crash, leak or allocation beyond the caps (the fuzzer's memory limit
// sees one).
#include "platform/graphics/ImageCodec.h"
#include "support/FuzzSupport.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using tw::platform::DecodedBitmap;
using tw::platform::DecodeFailure;
using tw::platform::ImageCodec;

void checkBitmap(const DecodedBitmap& b, int maxSide, const char* what) {
    if (b.width <= 0 || b.height <= 0 || b.width > maxSide || b.height > maxSide ||
        static_cast<int64_t>(b.width) * b.height > ImageCodec::kMaxPixels)
        tw::fuzz::finding(std::string(what) + " of " + std::to_string(b.width) + "x" + std::to_string(b.height));
    if (b.pixels.size() != static_cast<size_t>(b.width) * b.height)
        tw::fuzz::finding(std::string(what) + " holds " + std::to_string(b.pixels.size()) + " pixels");
    for (uint32_t p : b.pixels) {
        const uint32_t a = p >> 24;
        if ((p >> 16 & 0xFF) > a || (p >> 8 & 0xFF) > a || (p & 0xFF) > a)
            tw::fuzz::finding(std::string(what) + " has a pixel that is not premultiplied");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const tw::platform::DecodeResult result = ImageCodec::decodeWithReason(bytes);
    if (result.bitmap) {
        if (result.failure != DecodeFailure::kNone) tw::fuzz::finding("a picture came with a failure");
        checkBitmap(*result.bitmap, ImageCodec::kMaxSide, "a picture");
    } else if (result.failure == DecodeFailure::kNone) {
        tw::fuzz::finding("no picture and no reason");
    }
    // Thumbnails of JPEGs take libjpeg's scaled path.
    if (auto thumb = ImageCodec::thumbnail(bytes, 64)) checkBitmap(*thumb, 64, "a thumbnail");
    const int orientation = ImageCodec::exifOrientation(bytes);
    if (orientation < 1 || orientation > 8) tw::fuzz::finding("orientation " + std::to_string(orientation));
    return 0;
}
