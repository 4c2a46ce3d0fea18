/*
 * Times resizing and watermarking stage by stage, so a slow decode, step or encode shows on its
 * own. Each test reuses one start time, which is reset only after the previous stage has been
 * checked and measured, so no stage counts towards the next. A failed assertion ends the test
 * before its BENCH line is printed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "editors/ImageEditorView.h"
#include "editors/ImagePictureSteps.h"
#include "platform/PropertyList.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

// bench/image-editor.sh runs these on its own pictures (TW_IMAGE_BENCH_IN, _WATERMARK, _OUT);
// without them they skip. Each does what the editor does for the step: read the file, the step,
// encode at quality 98 and write; it prints its in-process times.
double since(std::chrono::steady_clock::time_point t) {
    // The steady clock does not follow changes to the system time, so a difference is never
    // negative.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

const char* env(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as missing, so a blank path skips the test.
    return v && *v ? v : nullptr;
}

TEST(ImageEditorBench, ResizeToHalfAtQuality98) {
    const char* in = env("TW_IMAGE_BENCH_IN");
    const char* out = env("TW_IMAGE_BENCH_OUT");
    if (!in || !out) GTEST_SKIP() << "run by bench/image-editor.sh";
    auto t = std::chrono::steady_clock::now();
    auto picture = ImageEditorView::loadPicture(in);
    ASSERT_TRUE(picture);
    const double decode = since(t);
    t = std::chrono::steady_clock::now();
    // Integer division rounds an odd side down: 1235 x 801 becomes 617 x 400.
    auto half = resizedPicture(*picture, picture->pixelWidth() / 2, picture->pixelHeight() / 2);
    ASSERT_TRUE(half);
    const double resize = since(t);
    t = std::chrono::steady_clock::now();
    auto jpeg = half->jpegData(0.975);
    ASSERT_TRUE(jpeg);
    ASSERT_TRUE(platform::writeFileAtomically(out, *jpeg, 0644));
    // since(t) is read after the write, so the encode figure includes writing the file.
    std::printf("BENCH decode=%.4f resize=%.4f encode=%.4f\n", decode, resize, since(t));
}

TEST(ImageEditorBench, WatermarkAtQuality98) {
    const char* in = env("TW_IMAGE_BENCH_IN");
    const char* mark = env("TW_IMAGE_BENCH_WATERMARK");
    const char* out = env("TW_IMAGE_BENCH_OUT");
    if (!in || !mark || !out) GTEST_SKIP() << "run by bench/image-editor.sh";
    auto t = std::chrono::steady_clock::now();
    auto picture = ImageEditorView::loadPicture(in);
    auto watermark = ImageEditorView::loadPicture(mark);
    ASSERT_TRUE(picture && watermark);
    // Covers both loads, the picture and the watermark, unlike the decode figure of the resize
    // test.
    const double decode = since(t);
    t = std::chrono::steady_clock::now();
    auto stamped = stampedPicture(*picture, nullptr, watermark.get());
    ASSERT_TRUE(stamped);
    const double composite = since(t);
    t = std::chrono::steady_clock::now();
    auto jpeg = stamped->jpegData(0.975);
    ASSERT_TRUE(jpeg);
    ASSERT_TRUE(platform::writeFileAtomically(out, *jpeg, 0644));
    std::printf("BENCH decode=%.4f composite=%.4f encode=%.4f\n", decode, composite, since(t));
}

}  // namespace
}  // namespace tw
