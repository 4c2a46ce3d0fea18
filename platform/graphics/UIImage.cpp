/*
 * Loads pictures from encoded bytes and derives new ones from them: turned, scaled, cropped or
 * encoded again. Loading goes from bundle name to file to bytes to decoder, and a stage that
 * cannot go on gives null. The stored pixels stay as decoded while orientation_ merely says how to
 * turn them, so operations that need real rows go through readUpright(), which turns first. Memory
 * running out while turning, scaling or cropping becomes a null result.
 */
#include "platform/graphics/UIImage.h"

#include <cairo.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <new>

#include "platform/Device.h"
#include "platform/FileIO.h"
#include "platform/Sandbox.h"
#include "platform/graphics/CairoSurfaces.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/PictureFaults.h"

namespace tw::platform {

namespace {

bool swapsSides(UIImageOrientation o) {
    return o == UIImageOrientation::Left || o == UIImageOrientation::Right ||
           o == UIImageOrientation::LeftMirrored || o == UIImageOrientation::RightMirrored;
}

// No picture the application shows comes near this; larger files are not read at all.
constexpr std::uintmax_t kMaxFileSize = 256u << 20;

// The size is asked for first, so that an oversized file is turned down before memory is set aside
// for its bytes.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxFileSize) return std::nullopt;
    return readWholeFile(path);
}

std::shared_ptr<UIImage> fromBitmap(DecodedBitmap bitmap, double scale) {
    return UIImage::make(bitmap.width, bitmap.height, std::move(bitmap.pixels), scale,
                         orientationFromExif(bitmap.exifOrientation));
}

// The upright picture drawn at another size; throws std::bad_alloc when memory for the bitmap
// runs out, null when cairo's own surfaces or buffers could not be made (a blank bitmap is never
// passed off as the picture).
std::shared_ptr<UIImage> resampled(const UIImage& up, int width, int height) {
    // Made before the surfaces, so that running out of memory leaves nothing to release.
    std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0);
    cairo_surface_t* source = surfaceOverPixels(PictureStep::SourceView, const_cast<uint32_t*>(up.pixels().data()),
                                                up.pixelWidth(), up.pixelHeight());
    cairo_surface_t* target = surfaceOverPixels(PictureStep::Bitmap, out.data(), width, height);
    cairo_t* cr = source && target ? newCairo(target) : nullptr;
    bool drawn = false;
    if (cr) {
        // Must come before the source is set, because cairo ties a source to the matrix in force
        // at that moment. Going from 200 to 50 pixels wide gives a factor of 0.25, and the whole
        // source then fills the target.
        cairo_scale(cr, static_cast<double>(width) / up.pixelWidth(), static_cast<double>(height) / up.pixelHeight());
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // Samples past the border repeat the edge pixels; otherwise they would count as
        // transparent and the filter could fade the outline.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        // cairo keeps an error in the context instead of returning it from each call, so one check
        // after painting covers the whole drawing.
        drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_flush(target);
    }
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
    if (!drawn) return nullptr;
    return std::make_shared<UIImage>(width, height, std::move(out), 1);
}

// Reads the upright form of an image: the image itself when it is upright, otherwise its turned
// copy; nothing when that copy cannot be made.
template <class Read>
auto readUpright(const UIImage& image, Read read) -> decltype(read(image)) {
    // An upright image is read in place. Otherwise the local pointer keeps the turned copy alive
    // only while read runs, so the result must not refer to that copy's pixels.
    if (image.imageOrientation() == UIImageOrientation::Up) return read(image);
    auto up = image.upright();
    if (!up) return {};
    return read(*up);
}

}  // namespace

UIImageOrientation orientationFromExif(int exifOrientation) {
    switch (exifOrientation) {
        case 2: return UIImageOrientation::UpMirrored;
        case 3: return UIImageOrientation::Down;
        case 4: return UIImageOrientation::DownMirrored;
        case 5: return UIImageOrientation::LeftMirrored;
        case 6: return UIImageOrientation::Right;
        case 7: return UIImageOrientation::RightMirrored;
        case 8: return UIImageOrientation::Left;
        default: return UIImageOrientation::Up;
    }
}

// pixels_ ends up holding exactly width times height words: a short vector is padded with 0, a
// long one is cut, and a negative side counts as 0. pixelAt() and turnedUpright() rely on this
// length when they index. A scale that is zero, negative or NaN becomes 1.
UIImage::UIImage(int pixelWidth, int pixelHeight, std::vector<uint32_t> pixels, double scale,
                 UIImageOrientation orientation)
    : width_(pixelWidth), height_(pixelHeight), scale_(scale > 0 ? scale : 1), orientation_(orientation),
      pixels_(std::move(pixels)) {
    pixels_.resize(static_cast<size_t>(std::max(width_, 0)) * std::max(height_, 0));
}

// Stricter than the constructor, which would pad or cut: a 2 by 3 bitmap needs exactly 6 words
// here.
std::shared_ptr<UIImage> UIImage::make(int pixelWidth, int pixelHeight, std::vector<uint32_t> pixels, double scale,
                                       UIImageOrientation orientation) {
    if (pixelWidth <= 0 || pixelHeight <= 0 || pixels.size() != static_cast<size_t>(pixelWidth) * pixelHeight)
        return nullptr;
    return std::make_shared<UIImage>(pixelWidth, pixelHeight, std::move(pixels), scale, orientation);
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::filesystem::path& path) {
    auto bytes = readFile(path);
    if (!bytes) return nullptr;
    double scale = path.stem().string().ends_with("@2x") ? 2 : 1;
    return imageWithData(*bytes, scale);
}

std::shared_ptr<UIImage> UIImage::imageWithData(std::string_view bytes, double scale, DecodeFailure* failure) {
    auto decoded = ImageCodec::decodeWithReason(bytes);
    if (failure) *failure = decoded.failure;
    if (!decoded.bitmap) return nullptr;
    return fromBitmap(std::move(*decoded.bitmap), scale);
}

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name) {
    std::filesystem::path file(name);
    // An absolute path would replace the resources folder when joined to it, so it is refused
    // together with the empty name.
    if (name.empty() || file.is_absolute()) return nullptr;
    for (const auto& part : file)
        if (part == "..") return nullptr;  // never outside the bundle
    if (!file.has_extension()) file += ".png";
    auto folder = Sandbox::resources();
    auto named = [&](std::shared_ptr<UIImage> image) {
        if (image) image->name_ = file.string();
        return image;
    };
    if (Device::current().screenScale >= 2 && !file.stem().string().ends_with("@2x")) {
        auto retina = file.parent_path() / (file.stem().string() + "@2x" + file.extension().string());
        if (auto image = imageWithContentsOfFile(folder / retina)) return named(image);
    }
    return named(imageWithContentsOfFile(folder / file));
}

// A stored 600 by 400 bitmap at scale 2 measures 300 by 200 points, and 200 by 300 when
// orientation_ is Right.
Size UIImage::size() const {
    double w = width_ / scale_, h = height_ / scale_;
    return swapsSides(orientation_) ? Size{h, w} : Size{w, h};
}

uint32_t UIImage::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

std::shared_ptr<UIImage> UIImage::stretchableImage(int leftCapWidth, int topCapHeight) const {
    auto copy = std::make_shared<UIImage>(*this);
    copy->leftCap_ = std::max(0, leftCapWidth);
    copy->topCap_ = std::max(0, topCapHeight);
    return copy;
}

std::shared_ptr<UIImage> UIImage::withScale(double scale) const {
    auto copy = std::make_shared<UIImage>(*this);
    copy->scale_ = scale > 0 ? scale : 1;
    return copy;
}

std::shared_ptr<UIImage> UIImage::withOrientation(UIImageOrientation orientation) const {
    auto copy = std::make_shared<UIImage>(*this);
    copy->orientation_ = orientation;
    return copy;
}

std::shared_ptr<UIImage> UIImage::upright() const {
    // Shared, not copied: a picture of hundreds of megabytes is not doubled to be read.
    if (orientation_ == UIImageOrientation::Up)
        if (auto self = weak_from_this().lock()) return std::const_pointer_cast<UIImage>(self);
    try {
        // Stands inside the try, so that a std::bad_alloc thrown here takes the same path to null
        // as one from the copies below.
        throwIfPictureAllocationFails(PictureStep::Upright);
        // Reached when the image is upright but has no shared owner, for example one on the stack;
        // only then is the bitmap copied.
        if (orientation_ == UIImageOrientation::Up) return std::make_shared<UIImage>(*this);
        return turnedUpright();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<UIImage> UIImage::turnedUpright() const {
    const int W = width_, H = height_;
    const bool swap = swapsSides(orientation_);
    const int outW = swap ? H : W, outH = swap ? W : H;
    std::vector<uint32_t> out(static_cast<size_t>(outW) * outH);
    for (int y = 0; y < outH; ++y) {
        for (int x = 0; x < outW; ++x) {
            // The loops walk the output and look up where each pixel comes from, so every output
            // word is written once. For W=3, H=2 and Right the result is 2 by 3: output (0,0)
            // comes from sx=0, sy=1, the stored bottom left, and output (1,0) from sx=0, sy=0, the
            // stored top left.
            int sx = x, sy = y;
            switch (orientation_) {
                case UIImageOrientation::Up: break;
                case UIImageOrientation::UpMirrored: sx = W - 1 - x; break;
                case UIImageOrientation::Down: sx = W - 1 - x; sy = H - 1 - y; break;
                case UIImageOrientation::DownMirrored: sy = H - 1 - y; break;
                case UIImageOrientation::LeftMirrored: sx = y; sy = x; break;
                case UIImageOrientation::Right: sx = y; sy = H - 1 - x; break;
                case UIImageOrientation::RightMirrored: sx = W - 1 - y; sy = H - 1 - x; break;
                case UIImageOrientation::Left: sx = W - 1 - y; sy = x; break;
            }
            out[static_cast<size_t>(y) * outW + x] = pixels_[static_cast<size_t>(sy) * W + sx];
        }
    }
    // The orientation is left at its default, Up, or the turn would be applied again by the next
    // reader. The name and the caps are not carried over.
    auto image = std::make_shared<UIImage>(outW, outH, std::move(out), scale_);
    image->accessibilityLabel_ = accessibilityLabel_;
    return image;
}

std::shared_ptr<UIImage> UIImage::scaledToPixels(int width, int height) const {
    if (!ImageCodec::sizeFits(width, height)) return nullptr;
    return readUpright(*this, [&](const UIImage& up) -> std::shared_ptr<UIImage> {
        try {
            throwIfPictureAllocationFails(PictureStep::Scaling);
            if (up.width_ == width && up.height_ == height) return up.withScale(1);
            return resampled(up, width, height);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    });
}

std::shared_ptr<UIImage> UIImage::cropped(int x, int y, int width, int height) const {
    return readUpright(*this, [&](const UIImage& up) -> std::shared_ptr<UIImage> {
        int x0 = std::max(x, 0), y0 = std::max(y, 0);
        // The sum is made in 64 bits, since x + width may exceed an int. With x=-5 and width=20,
        // columns 0 to 14 remain: x0=0, x1=15.
        int x1 = std::min<int64_t>(static_cast<int64_t>(x) + width, up.width_);
        int y1 = std::min<int64_t>(static_cast<int64_t>(y) + height, up.height_);
        if (x1 <= x0 || y1 <= y0) return nullptr;
        try {
            throwIfPictureAllocationFails(PictureStep::Drawing);
            std::vector<uint32_t> out;
            out.reserve(static_cast<size_t>(x1 - x0) * (y1 - y0));
            for (int row = y0; row < y1; ++row) {
                auto begin = up.pixels_.begin() + static_cast<ptrdiff_t>(row) * up.width_;
                out.insert(out.end(), begin + x0, begin + x1);
            }
            return std::make_shared<UIImage>(x1 - x0, y1 - y0, std::move(out), scale_);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    });
}

std::optional<std::string> UIImage::pngData() const {
    return readUpright(*this, [](const UIImage& up) { return ImageCodec::encodePNG(up.width_, up.height_, up.pixels_); });
}

std::optional<std::string> UIImage::jpegData(double quality) const {
    return readUpright(*this, [quality](const UIImage& up) {
        return ImageCodec::encodeJPEG(up.width_, up.height_, up.pixels_, quality);
    });
}

}  // namespace tw::platform
