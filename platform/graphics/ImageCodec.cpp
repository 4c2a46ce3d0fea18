/*
 * Turns encoded pictures into premultiplied ARGB32 bitmaps and bitmaps back into PNG or JPEG. A
 * decode picks its decoder by the leading bytes, checks the claimed size against fixed limits and
 * the encoded length, and then converts the library's channel order and alpha to the common form.
 * Each decoder reports a reason, and decodeWith hands out a bitmap only when that reason is kNone,
 * so half-filled pixels do not escape. libjpeg errors travel by longjmp, so the JPEG routines keep
 * their scratch memory in malloc and free it by hand, while the GIF and TIFF ones rely on small
 * closing structs. Thumbnails join a reduced JPEG decode, or a full decode of another format, to a
 * box filter.
 */
#include "platform/graphics/ImageCodec.h"

#include "platform/graphics/PictureFaults.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include <gif_lib.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <tiffio.h>

namespace tw::platform {

namespace {

// Besides the fixed limits, a picture may not claim more pixels than its encoded bytes can
// hold: deflate packs at most about 1032 to 1 and a JPEG needs some bits for every 8x8 block,
// so a small hostile file cannot make us allocate gigabytes.
bool sizeAcceptable(int64_t width, int64_t height, size_t encodedSize, int64_t pixelsPerByte) {
    // sizeFits comes first, so the product is formed only from sides already within the limits.
    // The extra 1 << 20 leaves room for small files: 100 bytes of PNG may claim 100 * 8800 +
    // 1048576 = 1928576 pixels.
    return ImageCodec::sizeFits(width, height) && width * height <= static_cast<int64_t>(encodedSize) * pixelsPerByte + (1 << 20);
}

constexpr int64_t kPNGPixelsPerByte = 8 * 1100;  // one-bit pixels at deflate's best ratio
constexpr int64_t kJPEGPixelsPerByte = 4000;  // far beyond a uniform picture of any coding
// LZW's longest string is under 4096 codes of 12 bits each.
constexpr int64_t kGIFPixelsPerByte = 4096;
constexpr int64_t kTIFFPixelsPerByte = kPNGPixelsPerByte;  // deflate, LZW or PackBits of one-bit pixels

// Adding 127 before dividing by 255 rounds to the nearest value: 200 at alpha 128 gives 25727 /
// 255 = 100. Opaque pixels skip the arithmetic, and alpha 0 turns any colour into 0.
uint32_t premultiply(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    if (a != 255) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
    }
    return a << 24 | r << 16 | g << 8 | b;
}

// base must stay the first member: libjpeg only knows the jpeg_error_mgr, and jpegErrorExit casts
// its address back to the whole struct.
struct JpegError {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg requires that this handler does not return. The jump lands in the setjmp of the routine
// that is running, which must therefore still be on the stack.
void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}
void jpegNoOutput(j_common_ptr) {}

// Errors jump back instead of exiting; warnings of broken data stay silent.
jpeg_error_mgr* quietErrors(JpegError& err) {
    jpeg_std_error(&err.base);
    err.base.error_exit = jpegErrorExit;
    err.base.emit_message = jpegQuiet;
    err.base.output_message = jpegNoOutput;
    return &err.base;
}

// Answers 1, the upright orientation, whenever the block cannot be read, has no such entry, or
// holds a value outside 1 to 8. The format and size are checked before the two bytes are read, in
// the byte order the block itself declares.
int orientationFromExifBlock(const unsigned char* data, unsigned int length) {
    ExifData* exif = exif_data_new_from_data(data, length);
    if (!exif) return 1;
    int value = 1;
    if (ExifEntry* entry = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION)) {
        if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data && entry->size >= 2) {
            int v = exif_get_short(entry->data, exif_data_get_byte_order(exif));
            if (v >= 1 && v <= 8) value = v;
        }
    }
    exif_data_unref(exif);
    return value;
}

// Runs the whole decode between setjmp and the end so that a libjpeg error unwinds no C++ object.
// scaleDenom 1, 2, 4 or 8: libjpeg decodes straight to that fraction of the size, skipping
// most of the work, which is what makes thumbnails of large photos cheap.
DecodeFailure decodeJPEGInto(std::string_view bytes, DecodedBitmap& out, bool headerOnly, int minSide = 0) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // Set before the decompressor is created, because creating it can already report an error.
    cinfo.err = quietErrors(err);
    // volatile: set after setjmp, it must keep its value across the longjmp to be freed there.
    JSAMPLE* volatile row = nullptr;
    // setjmp answers 0 on the first pass and 1 when jpegErrorExit jumps here. row is then either
    // null, which free accepts, or the line buffer allocated further down.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(row);
        return DecodeFailure::kDamaged;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // libjpeg throws application markers away unless asked to keep them before the header is read.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        // The length is tested before the compare so that it stays inside the marker. The first
        // Exif marker decides and later ones are not looked at.
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            out.exifOrientation = orientationFromExifBlock(m->data, m->data_length);
            break;
        }
    }
    // On this path only the orientation is filled in; width, height and pixels stay as they were.
    if (headerOnly) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeFailure::kNone;
    }
    // Before jpeg_start_decompress: a progressive picture gets coefficient buffers for all of
    // itself there.
    if (!sizeAcceptable(cinfo.image_width, cinfo.image_height, bytes.size(), kJPEGPixelsPerByte)) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeFailure::kTooLarge;
    }
    // libjpeg can turn YCCK into CMYK but not CMYK into RGB, so those pictures are taken as four
    // inks and converted in the row loop. Both output choices have four bytes a pixel, which the
    // row buffer depends on.
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    if (minSide > 0) {
        // Picks the strongest reduction that keeps the smaller side at minSide or more. For
        // 4000x3000 and minSide 400, an eighth gives 375, which is too small, so a quarter is used
        // and the result is 1000x750. A picture already smaller than minSide ends at denominator
        // 1.
        const unsigned smaller = std::min(cinfo.image_width, cinfo.image_height);
        unsigned denom = 8;
        while (denom > 1 && (smaller + denom - 1) / denom < static_cast<unsigned>(minSide)) denom /= 2;
        cinfo.scale_num = 1;
        cinfo.scale_denom = denom;
    }
    jpeg_start_decompress(&cinfo);
    // The output size is known only now that scaling is settled, and it is the size the bitmap is
    // allocated from.
    if (!sizeAcceptable(cinfo.output_width, cinfo.output_height, bytes.size(), kJPEGPixelsPerByte)) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeFailure::kTooLarge;
    }
    if (cinfo.output_components != 4) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeFailure::kDamaged;
    }
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    // Caught here and not left to decodeWith, because cinfo has no destructor and would keep its
    // memory if the exception passed through.
    try {
        out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0xFF000000u);
    } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeFailure::kOutOfMemory;
    }
    // Plain malloc, since a longjmp out of jpeg_read_scanlines would not run the destructor of a
    // vector made here.
    row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(out.width) * 4));
    if (!row) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeFailure::kOutOfMemory;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row};
        // Read before the call below, which moves output_scanline on; afterwards it would name the
        // next row.
        int y = static_cast<int>(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, rows, 1);
        uint32_t* dst = out.pixels.data() + static_cast<size_t>(y) * out.width;
        for (int x = 0; x < out.width; ++x) {
            const JSAMPLE* p = row + x * 4;
            if (cmyk) {
                // Adobe writes CMYK inverted; the product with K gives the RGB.
                uint32_t k = p[3];
                // The samples are inverted, so 255 means no ink: 200 with a K of 128 gives 200 *
                // 128 / 255 = 100. With alpha 255 premultiply merely packs the channels.
                dst[x] = premultiply(p[0] * k / 255, p[1] * k / 255, p[2] * k / 255, 255);
            } else {
                // The bytes arrive as B, G, R and a filler, and the alpha is set to opaque here
                // whatever the filler holds.
                dst[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    return DecodeFailure::kNone;
}

// A read position over bytes owned by the caller, shared by the giflib and libtiff callbacks. at
// never passes the end of bytes, so the subtraction that gives the remaining length cannot wrap.
struct MemoryReader {
    std::string_view bytes;
    size_t at = 0;
};

int gifRead(GifFileType* gif, GifByteType* buffer, int length) {
    auto* in = static_cast<MemoryReader*>(gif->UserData);
    // A negative length counts as 0, and a request past the end is cut to what remains. The short
    // count tells giflib that the data has run out.
    const size_t n = std::min(static_cast<size_t>(std::max(length, 0)), in->bytes.size() - in->at);
    std::memcpy(buffer, in->bytes.data() + in->at, n);
    in->at += n;
    return static_cast<int>(n);
}

// giflib reports errors as values and prints nothing, so a failure needs no more than closing.
DecodeFailure decodeGIFInto(std::string_view bytes, DecodedBitmap& out) {
    // giflib keeps a pointer to this reader, so it must outlive the handle. Being declared before
    // closer, it is destroyed after it.
    MemoryReader reader{bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, gifRead, &error);
    if (!gif) return DecodeFailure::kDamaged;
    // Closes the handle on every later return, and also when one of the vectors below throws
    // bad_alloc.
    struct Closer {
        GifFileType* gif;
        ~Closer() {
            int ignored = 0;
            DGifCloseFile(gif, &ignored);
        }
    } closer{gif};

    const int64_t screenWidth = gif->SWidth, screenHeight = gif->SHeight;
    // An empty screen is let through here, because the frame may still supply a size; the canvas
    // made from both is checked again below.
    if (screenWidth > 0 && screenHeight > 0 && !sizeAcceptable(screenWidth, screenHeight, bytes.size(), kGIFPixelsPerByte))
        return DecodeFailure::kTooLarge;
    // The constant is negative, so without a control block no colour index can match it.
    int transparent = NO_TRANSPARENT_COLOR;
    // Walks the records up to the first image descriptor. Only that frame is decoded, so an
    // animation gives its first picture.
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return DecodeFailure::kDamaged;
        if (type == TERMINATE_RECORD_TYPE) return DecodeFailure::kDamaged;  // no frame at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return DecodeFailure::kDamaged;
            // Only the control block of the first frame matters: its transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                // block[0] holds the length of the block and the data starts one byte later.
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
            }
            // The remaining sub-blocks must be read until giflib answers null, or the next record
            // would be looked for in the middle of this extension.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return DecodeFailure::kDamaged;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return DecodeFailure::kDamaged;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return DecodeFailure::kDamaged;
        break;
    }

    const GifImageDesc& frame = gif->Image;
    const int64_t left = frame.Left, top = frame.Top, width = frame.Width, height = frame.Height;
    if (width <= 0 || height <= 0) return DecodeFailure::kDamaged;
    // Some writers leave the screen smaller than the frame, or empty: the picture is both.
    const int64_t canvasWidth = std::max(screenWidth, left + width), canvasHeight = std::max(screenHeight, top + height);
    if (!sizeAcceptable(canvasWidth, canvasHeight, bytes.size(), kGIFPixelsPerByte)) return DecodeFailure::kTooLarge;
    // A palette belonging to the frame takes precedence over the one shared by the whole file.
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || !colours->Colors) return DecodeFailure::kDamaged;

    out.width = static_cast<int>(canvasWidth);
    out.height = static_cast<int>(canvasHeight);
    out.pixels.assign(static_cast<size_t>(canvasWidth) * canvasHeight, 0);  // outside the frame: transparent
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    // Rows can only be read in the order they are stored; y just says where the next one lands.
    // The canvas covers left + width and top + height, so the writes stay inside it.
    auto readRow = [&](int64_t y) {
        if (DGifGetLine(gif, line.data(), static_cast<int>(width)) == GIF_ERROR) return false;
        uint32_t* dst = out.pixels.data() + static_cast<size_t>(top + y) * canvasWidth + left;
        for (int64_t x = 0; x < width; ++x) {
            const int index = line[x];
            // Skipped pixels keep the 0 the canvas was filled with, which is fully transparent.
            if (index == transparent) continue;
            // An index past the end of the palette becomes opaque black instead of reading beyond
            // the colour table.
            if (index >= colours->ColorCount) {
                dst[x] = 0xFF000000u;
                continue;
            }
            const GifColorType& c = colours->Colors[index];
            dst[x] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
        }
        return true;
    };
    // In a picture 10 rows high the stored rows land at 0, 8, 4, 2, 6, 1, 3, 5, 7 and 9. A pass
    // whose first row lies below the picture reads nothing.
    if (frame.Interlace) {
        // Rows 0, 8, 16...; then 4, 12...; then 2, 6...; then the odd ones.
        const int64_t firstRow[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int64_t y = firstRow[pass]; y < height; y += step[pass])
                if (!readRow(y)) return DecodeFailure::kDamaged;
    } else {
        for (int64_t y = 0; y < height; ++y)
            if (!readRow(y)) return DecodeFailure::kDamaged;
    }
    return DecodeFailure::kNone;
}

// libtiff's messages go to the decode that caused them, never to stderr.
int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t length) {
    auto* in = static_cast<MemoryReader*>(handle);
    // At the end this answers 0 bytes, which libtiff sees as a short read.
    if (length <= 0 || in->at >= in->bytes.size()) return 0;
    const size_t n = std::min(static_cast<size_t>(length), in->bytes.size() - in->at);
    std::memcpy(buffer, in->bytes.data() + in->at, n);
    in->at += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* in = static_cast<MemoryReader*>(handle);
    // For example, 10 back from position 100 arrives as 2^64 - 10, and the sum wraps round to 90.
    // A target past the end is refused and leaves the position alone, while the end itself is
    // allowed.
    uint64_t base = whence == SEEK_CUR ? in->at : whence == SEEK_END ? in->bytes.size() : 0;
    // Offsets are unsigned: a step back arrives as a huge number that wraps around.
    uint64_t target = base + offset;
    if (target > in->bytes.size()) return static_cast<toff_t>(-1);
    in->at = static_cast<size_t>(target);
    return target;
}

// There is nothing to release: the reader is a local of decodeTIFFInto and the bytes belong to its
// caller.
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle) { return static_cast<MemoryReader*>(handle)->bytes.size(); }
// Answering 0 says the data cannot be mapped, so libtiff goes through tiffRead and tiffSeek.
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}

DecodeFailure decodeTIFFInto(std::string_view bytes, DecodedBitmap& out) {
    // Handlers of a libtiff that is not opened through the options below (none of ours is) stay
    // silent too rather than writing to stderr.
    static std::once_flag silenced;
    // These two handlers are global to the process, so they are set once even when several threads
    // decode at the same time.
    std::call_once(silenced, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return DecodeFailure::kDamaged;
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuiet, nullptr);
    // One strip of the largest picture accepted, at 16 bits a sample with alpha.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(ImageCodec::kMaxPixels) * 8);
    // Must outlive the handle, which closer ends before this reader goes out of scope.
    MemoryReader reader{bytes};
    TIFF* tiff = TIFFClientOpenExt("picture", "rm", &reader, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                   tiffMap, tiffUnmap, options);
    // The options are needed only while opening, so they are freed before the result is looked at
    // and no return can leak them.
    TIFFOpenOptionsFree(options);
    if (!tiff) return DecodeFailure::kDamaged;
    struct Closer {
        TIFF* tiff;
        ~Closer() { TIFFClose(tiff); }
    } closer{tiff};

    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
        return DecodeFailure::kDamaged;
    // Comes before the raster is allocated, since width and height are so far only what the file
    // claims.
    if (!sizeAcceptable(width, height, bytes.size(), kTIFFPixelsPerByte)) return DecodeFailure::kTooLarge;
    char message[1024];
    // Asks whether libtiff can convert this layout to RGBA at all. The text it writes on refusal
    // is not used.
    if (!TIFFRGBAImageOK(tiff, message)) return DecodeFailure::kDamaged;

    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    // Top-left orientation gives the rows from the top down, as DecodedBitmap stores them. The
    // final 1 stops at the first error, so a broken strip fails the decode and no partial picture
    // is returned.
    if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1))
        return DecodeFailure::kDamaged;
    // The reader premultiplies colour by a separate alpha, except for grey with alpha; stored
    // premultiplied colour is taken as it is, so colour above its alpha is cut to it.
    uint16_t photometric = 0, samples = 1, extraCount = 0;
    uint16_t* extraKinds = nullptr;
    // The defaulted getter fills in the standard value when a file omits a tag.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    // True for grey plus one alpha channel not marked as premultiplied, the case in which the
    // multiplication has to be done below.
    const bool greyAlphaApart = grey && samples == 2 && extraCount >= 1 && extraKinds &&
                                extraKinds[0] != EXTRASAMPLE_ASSOCALPHA;

    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.pixels.resize(raster.size());
    for (size_t i = 0; i < raster.size(); ++i) {
        const uint32_t p = raster[i];  // TIFFGetR and the rest: R in the low byte, A in the high one
        const uint32_t r = p & 0xFF, g = p >> 8 & 0xFF, b = p >> 16 & 0xFF, a = p >> 24;
        // Swaps red and blue into ARGB order. A stored red of 200 under alpha 100 is cut to 100,
        // because no premultiplied channel may exceed its alpha.
        out.pixels[i] = greyAlphaApart ? premultiply(r, g, b, a)
                                       : a << 24 | std::min(r, a) << 16 | std::min(g, a) << 8 | std::min(b, a);
    }
    return DecodeFailure::kNone;
}

// Where libjpeg leaves the finished file. The buffer comes from its own malloc, so encodeJPEG
// copies it and releases it with std::free.
struct JpegSink {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

bool encodeJPEGInto(int width, int height, const std::vector<uint32_t>& pixels, int quality, JpegSink& sink) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = quietErrors(err);
    // volatile: set after setjmp, it must keep its value across the longjmp to be freed there.
    JSAMPLE* volatile row = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(row);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // A null buffer makes libjpeg allocate one and enlarge it as needed. The sink belongs to the
    // caller, so its fields are not locals put in doubt by a longjmp.
    jpeg_mem_dest(&cinfo, &sink.buffer, &sink.size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE holds the quantisation tables to baseline values, which matters at low qualities.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(width) * 3));
    if (!row) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint32_t* src = pixels.data() + static_cast<size_t>(cinfo.next_scanline) * width;
        for (int x = 0; x < width; ++x) {
            // The cast keeps the low eight bits, so no mask is needed. Alpha is dropped, and since
            // the colours are premultiplied, a translucent picture comes out as if laid over
            // black.
            row[x * 3] = static_cast<JSAMPLE>(src[x] >> 16);
            row[x * 3 + 1] = static_cast<JSAMPLE>(src[x] >> 8);
            row[x * 3 + 2] = static_cast<JSAMPLE>(src[x]);
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Flushes the last data into the sink; its size is final only after this call.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(row);
    return true;
}

// Throws std::bad_alloc when memory runs out.
std::optional<std::string> encodePNGUnguarded(int width, int height, const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> raw(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        uint32_t px = pixels[i];
        uint32_t a = px >> 24, r = px >> 16 & 0xFF, g = px >> 8 & 0xFF, b = px & 0xFF;
        // PNG stores colour not multiplied by alpha, so this undoes premultiply with rounding: 100
        // at alpha 128 gives (25500 + 64) / 128 = 199. The cap at 255 covers colour above its
        // alpha, such as 200 at alpha 100, which would give 510.
        if (a != 0 && a != 255) {
            r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
            g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
            b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
        } else if (a == 0) {
            // No colour can be recovered at alpha 0, and dividing by it must be avoided.
            r = g = b = 0;
        }
        uint8_t* p = raw.data() + i * 4;
        p[0] = static_cast<uint8_t>(r);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(b);
        p[3] = static_cast<uint8_t>(a);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // This first pass has no output buffer and only reports the size; the second writes into a
    // string of that length.
    if (!png_image_write_get_memory_size(image, size, 0, raw.data(), 0, nullptr)) return std::nullopt;
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, raw.data(), 0, nullptr)) return std::nullopt;
    out.resize(size);
    return out;
}

}  // namespace

bool ImageCodec::looksLikePNG(std::string_view bytes) {
    // The length test guards the compare, which would otherwise read past a shorter input.
    return bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

bool ImageCodec::looksLikeJPEG(std::string_view bytes) {
    return bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0;
}

bool ImageCodec::looksLikeGIF(std::string_view bytes) {
    return bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a");
}

bool ImageCodec::looksLikeTIFF(std::string_view bytes) {
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero bytes inside these signatures; as plain literals they would end
    // at the first one.
    return bytes.starts_with("II\x2a\0"sv) || bytes.starts_with("MM\0\x2a"sv) || bytes.starts_with("II\x2b\0"sv) ||
           bytes.starts_with("MM\0\x2b"sv);
}

std::optional<DecodedBitmap> ImageCodec::decode(std::string_view bytes) {
    return decodeWithReason(bytes).bitmap;
}

namespace {

DecodeFailure decodePNGInto(std::string_view bytes, DecodedBitmap& out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Reads only the header, so the claimed size can be judged before memory for pixels is taken.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return DecodeFailure::kDamaged;
    if (!sizeAcceptable(image.width, image.height, bytes.size(), kPNGPixelsPerByte)) {
        png_image_free(&image);
        return DecodeFailure::kTooLarge;
    }
    // Set between begin and finish, this makes libpng convert whatever the file holds to 8-bit B,
    // G, R, A.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> raw;
    // Caught here so that the state libpng holds for the image is freed; png_image has no
    // destructor to do it.
    try {
        raw.resize(PNG_IMAGE_SIZE(image));
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return DecodeFailure::kOutOfMemory;
    }
    if (!png_image_finish_read(&image, nullptr, raw.data(), 0, nullptr)) {
        png_image_free(&image);
        return DecodeFailure::kDamaged;
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // Finishing the read has already released libpng's state, so if this throws, decodeWith can
    // catch it with nothing left to clean up.
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const uint8_t* p = raw.data() + i * 4;
        out.pixels[i] = premultiply(p[2], p[1], p[0], p[3]);
    }
    return DecodeFailure::kNone;
}

using Decoder = DecodeFailure (*)(std::string_view, DecodedBitmap&);

// Shared frame for the whole-picture decoders. The bitmap is moved into the result only on kNone,
// so callers may take a present bitmap as a complete one.
DecodeResult decodeWith(std::string_view bytes, Decoder decoder) {
    DecodeResult result;
    DecodedBitmap out;
    // A picture within the limits may still not fit in the memory free.
    try {
        // Inside the try, so a bad_alloc from here takes the same way out as a real one.
        throwIfPictureAllocationFails(PictureStep::Decode);
        result.failure = decoder(bytes, out);
    } catch (const std::bad_alloc&) {
        return {std::nullopt, DecodeFailure::kOutOfMemory};
    }
    if (result.failure == DecodeFailure::kNone) result.bitmap = std::move(out);
    return result;
}

// Fits decodeJPEGInto to the Decoder pointer type, which cannot carry its extra parameters.
DecodeFailure decodeWholeJPEG(std::string_view bytes, DecodedBitmap& out) {
    return decodeJPEGInto(bytes, out, false);
}

}  // namespace

// The signatures exclude one another, so the order of the tests does not change the result. Once
// one matches, a failure is final and no other decoder is tried.
DecodeResult ImageCodec::decodeWithReason(std::string_view bytes) {
    if (looksLikePNG(bytes)) return decodeWith(bytes, decodePNGInto);
    if (looksLikeJPEG(bytes)) return decodeWith(bytes, decodeWholeJPEG);
    if (looksLikeGIF(bytes)) return decodeWith(bytes, decodeGIFInto);
    if (looksLikeTIFF(bytes)) return decodeWith(bytes, decodeTIFFInto);
    return {std::nullopt, DecodeFailure::kUnknownFormat};
}

bool ImageCodec::sizeFits(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

std::string ImageCodec::failureText(DecodeFailure failure) {
    switch (failure) {
        case DecodeFailure::kNone: return "";
        case DecodeFailure::kUnknownFormat: return "not a PNG, JPEG, GIF or TIFF picture";
        case DecodeFailure::kDamaged: return "the picture is damaged or cut short";
        case DecodeFailure::kTooLarge:
            return "the picture is too large (over " + std::to_string(kMaxSide) + " pixels a side or " +
                   std::to_string(kMaxPixels) + " pixels)";
        case DecodeFailure::kOutOfMemory: return "the picture is too large for the memory free";
    }
    // Reached only by a value that is not one of the enumerators.
    return "";
}

// Unlike decode, this refuses other formats even when they could be decoded; the three functions
// after it do the same for theirs.
std::optional<DecodedBitmap> ImageCodec::decodePNG(std::string_view bytes) {
    if (!looksLikePNG(bytes)) return std::nullopt;
    return decodeWith(bytes, decodePNGInto).bitmap;
}

std::optional<DecodedBitmap> ImageCodec::decodeJPEG(std::string_view bytes) {
    if (!looksLikeJPEG(bytes)) return std::nullopt;
    return decodeWith(bytes, decodeWholeJPEG).bitmap;
}

std::optional<DecodedBitmap> ImageCodec::decodeGIF(std::string_view bytes) {
    if (!looksLikeGIF(bytes)) return std::nullopt;
    return decodeWith(bytes, decodeGIFInto).bitmap;
}

std::optional<DecodedBitmap> ImageCodec::decodeTIFF(std::string_view bytes) {
    if (!looksLikeTIFF(bytes)) return std::nullopt;
    return decodeWith(bytes, decodeTIFFInto).bitmap;
}

// minSide bounds the smaller side from below and is no exact size, so callers that need one must
// scale the result. The call does not go through decodeWith, hence its own catch.
std::optional<DecodedBitmap> ImageCodec::decodeJPEGScaled(std::string_view bytes, int minSide) {
    if (!looksLikeJPEG(bytes) || minSide <= 0) return std::nullopt;
    DecodedBitmap out;
    try {
        if (decodeJPEGInto(bytes, out, false, minSide) != DecodeFailure::kNone) return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return out;
}

DecodedBitmap ImageCodec::scaledToFit(const DecodedBitmap& image, int maxSide) {
    if (maxSide <= 0 || image.width <= 0 || image.height <= 0 || (image.width <= maxSide && image.height <= maxSide))
        return image;
    // The longer side sets the factor for both: 4000x3000 into 400 gives 0.1 and 400x300. A 5000x2
    // strip into 100 would round to height 0, which the max below raises to 1.
    const double factor = static_cast<double>(maxSide) / std::max(image.width, image.height);
    DecodedBitmap out;
    out.width = std::max(1, static_cast<int>(image.width * factor + 0.5));
    out.height = std::max(1, static_cast<int>(image.height * factor + 0.5));
    out.exifOrientation = image.exifOrientation;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    // Box filter: every source pixel counts once, so a shrunk photo does not shimmer.
    for (int y = 0; y < out.height; ++y) {
        // Each output row covers the source rows from y0 up to but not including y1, and the next
        // begins where it ends. Ten rows into four are split as 0-2, 2-5, 5-7 and 7-10. The
        // products are taken in 64 bits, and y0 + 1 keeps a range from being empty, so n is at
        // least 1.
        const int y0 = static_cast<int>(static_cast<int64_t>(y) * image.height / out.height);
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * image.height / out.height));
        for (int x = 0; x < out.width; ++x) {
            const int x0 = static_cast<int>(static_cast<int64_t>(x) * image.width / out.width);
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(x + 1) * image.width / out.width));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const uint32_t* row = image.pixels.data() + static_cast<size_t>(sy) * image.width;
                for (int sx = x0; sx < x1; ++sx) {
                    const uint32_t p = row[sx];
                    // Averaging all four channels alike is right only because the colours are
                    // premultiplied: a transparent pixel adds no colour of its own.
                    for (int c = 0; c < 4; ++c) sum[c] += (p >> (c * 8)) & 0xFF;
                }
            }
            const uint64_t n = static_cast<uint64_t>(y1 - y0) * (x1 - x0);
            uint32_t value = 0;
            // Adding n / 2 rounds to nearest; an average of bytes cannot exceed 255, so no channel
            // spills into the next.
            for (int c = 0; c < 4; ++c) value |= static_cast<uint32_t>((sum[c] + n / 2) / n) << (c * 8);
            out.pixels[static_cast<size_t>(y) * out.width + x] = value;
        }
    }
    return out;
}

std::optional<DecodedBitmap> ImageCodec::thumbnail(std::string_view bytes, int maxSide) {
    if (maxSide <= 0) return std::nullopt;
    // The JPEG path asks for a smaller side of at least maxSide, leaving the box filter something
    // to shrink: 4000x3000 for 400 is decoded at 1000x750 and then scaled to 400x300. The
    // orientation is passed along and not applied to the pixels.
    std::optional<DecodedBitmap> full = looksLikeJPEG(bytes) ? decodeJPEGScaled(bytes, maxSide) : decode(bytes);
    if (!full) return std::nullopt;
    return scaledToFit(*full, maxSide);
}

int ImageCodec::exifOrientation(std::string_view jpegBytes) {
    DecodedBitmap header;
    // Reads the header without decoding pixels. Anything that is not a JPEG, or whose header is
    // broken, counts as upright.
    if (!looksLikeJPEG(jpegBytes) || decodeJPEGInto(jpegBytes, header, true) != DecodeFailure::kNone) return 1;
    return header.exifOrientation;
}

std::optional<std::string> ImageCodec::encodePNG(int width, int height, const std::vector<uint32_t>& pixels) {
    // The signs are tested before the cast to size_t, where a negative side would become huge. The
    // exact count keeps the encoder's loops inside pixels.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height) return std::nullopt;
    // Both buffers are as large as the picture: memory running out is a failure, not an end.
    try {
        throwIfPictureAllocationFails(PictureStep::EncodePNG);
        return encodePNGUnguarded(width, height, pixels);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::string> ImageCodec::encodeJPEG(int width, int height, const std::vector<uint32_t>& pixels,
                                                  double quality) {
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height) return std::nullopt;
    // Maps 0 to 1 onto whole percents, so 0.8 becomes 80. A result of 0 is raised to 1 in the call
    // below, the lowest quality libjpeg works with.
    int q = static_cast<int>(std::clamp(quality, 0.0, 1.0) * 100 + 0.5);
    // Declared outside the try, so that the free at the end still reaches the buffer when copying
    // it throws.
    JpegSink sink;
    std::optional<std::string> out;
    try {
        throwIfPictureAllocationFails(PictureStep::EncodeJPEG);
        // libjpeg's own allocations fail through its error handler; the copy out may throw.
        if (encodeJPEGInto(width, height, pixels, std::max(q, 1), sink) && sink.buffer)
            out.emplace(reinterpret_cast<const char*>(sink.buffer), sink.size);
    } catch (const std::bad_alloc&) {
        out.reset();
    }
    // Runs whether or not the copy was made; free accepts the null left when nothing was
    // allocated.
    std::free(sink.buffer);
    return out;
}

}  // namespace tw::platform
