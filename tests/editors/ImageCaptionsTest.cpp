#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ImageEditorFixture.h"
#include "editors/ImagePictureSteps.h"
#include "platform/graphics/PictureFaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UITextField.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using platform::UIImage;
using platform::UIImagePtr;
using test::shellQuoted;
using test::shell;

UIImagePtr white(int w, int h) { return UIImage::make(w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, 0xffffffffu)); }

int grey(const UIImage& image, int x, int y) { return static_cast<int>((image.pixelAt(x, y) >> 8) & 0xff); }

// The brightest green level in a box of the picture.
int brightest(const UIImage& image, int x0, int y0, int x1, int y1) {
    int most = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) most = std::max(most, grey(image, x, y));
    return most;
}

void keep(const UIImage& image, const std::string& name) {
    test::writeFile(test::keptPictures() / name, *image.pngData());
}

TEST(ImageCaptions, BandCaptionAndLabelsOnAWhitePicture) {
    auto picture = white(2000, 1500);
    auto drawn = captionedPicture(*picture, {"Harbour at dawn", 0, "(c) Tidewater", "", ""});
    ASSERT_TRUE(drawn);
    keep(*drawn, "caption-bottom.png");
    // Above the band the picture is as it was; the band is white under 50 % black, edge to edge.
    EXPECT_EQ(grey(*drawn, 5, 1300), 255);
    for (int x : {0, 5, 1000, 1999}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(grey(*drawn, x, 1380), 128, 1);
    }
    // The caption is white at alpha 0.9 over the band: 0.9 x 255 + 0.1 x 128 at most.
    const int caption = brightest(*drawn, 500, 1360, 1500, 1500);
    EXPECT_GE(caption, 238);
    EXPECT_LE(caption, 245);
    // The labels are opaque white at the right.
    EXPECT_EQ(brightest(*drawn, 1600, 1460, 2000, 1500), 255);
    EXPECT_LT(brightest(*drawn, 0, 1460, 400, 1500), 250);
}

TEST(ImageCaptions, LabelsAloneDarkenABoxReachingTheRightEdge) {
    auto drawn = captionedPicture(*white(2000, 1500), {"", 0, "(c) Tidewater", "Photo: Ana", ""});
    ASSERT_TRUE(drawn);
    keep(*drawn, "labels-only.png");
    EXPECT_NEAR(grey(*drawn, 1999, 1490), 128, 1);
    EXPECT_EQ(grey(*drawn, 5, 1490), 255);   // no band across
    EXPECT_EQ(grey(*drawn, 1000, 1490), 255);
    EXPECT_EQ(brightest(*drawn, 1700, 1440, 2000, 1500), 255);
}

TEST(ImageCaptions, ADateWithoutLineTwoTakesLineTwosPlace) {
    auto picture = white(800, 600);
    auto withDate = captionedPicture(*picture, {"Pier", 0, "Line one", "", "2026-12-15"});
    auto asLine2 = captionedPicture(*picture, {"Pier", 0, "Line one", "2026-12-15", ""});
    ASSERT_TRUE(withDate && asLine2);
    EXPECT_EQ(withDate->pixels(), asLine2->pixels());
    // Line 1 empty keeps its place blank: line 2 is not moved up.
    auto noLine1 = captionedPicture(*picture, {"Pier", 0, "", "Line two", ""});
    auto line2First = captionedPicture(*picture, {"Pier", 0, "Line two", "", ""});
    EXPECT_NE(noLine1->pixels(), line2First->pixels());
}

TEST(ImageCaptions, ALongCaptionBesideWideLabelsIsFittedAgainAtSixteen) {
    const std::string longCaption(200, 'w');
    const CaptionLayout alone = captionLayout(2000, 1500, {longCaption, 0, "", "", ""});
    EXPECT_EQ(alone.captionFontSize, 20);
    const CaptionLayout beside = captionLayout(2000, 1500, {longCaption, 0, std::string(100, 'L'), "", ""});
    EXPECT_EQ(beside.captionFontSize, 16);
    EXPECT_LE(beside.captionRect.maxX(), beside.labelsLeft);
    // A short caption keeps the size of 7.5 % of the height.
    EXPECT_EQ(captionLayout(2000, 1500, {"Pier", 1, "", "", ""}).captionFontSize, 112.5);
}

class ImageCaptionsEditorTest : public test::ImageEditorFixture {
protected:
    void SetUp() override {
        test::ImageEditorFixture::SetUp();
        test::writeFile(savedFile("white.png"), *white(400, 300)->pngData());
    }
    void caption(ImageEditorView& editor, const std::string& text, int location) {
        set(kImgEditCaptionKey, text);
        set(kImgEditCaptionLocationKey, std::to_string(location));
        editor.doDrawText();
    }
};

TEST_F(ImageCaptionsEditorTest, ASecondCaptionReplacesTheFirst) {
    auto editor = openOnPhone(savedFile("white.png"));
    ASSERT_TRUE(editor);
    run("tap Captions");
    set(kImgEditCaptionKey, "One");
    set(kImgEditCaptionLocationKey, "1");
    run("tap Add Caption");
    EXPECT_NEAR(grey(*editor->picture(), 2, 2), 128, 1);
    EXPECT_EQ(setting(kImgEditEditingNowKey), "0");
    caption(*editor, "Two", 0);
    EXPECT_EQ(grey(*editor->picture(), 2, 2), 255);  // the first band is gone
    EXPECT_NEAR(grey(*editor->picture(), 2, 298), 128, 1);
    EXPECT_TRUE(editor->didEditImage());
}

TEST_F(ImageCaptionsEditorTest, CaptionsCropCaptionsKeepsTheFirstOnTheCroppedPicture) {
    auto editor = openOnPhone(savedFile("white.png"));
    ASSERT_TRUE(editor);
    caption(*editor, "One", 1);
    run("tap Crop");
    // Wider than the picture on every side but the bottom: the top 200 rows, clipped.
    const platform::Rect area = editor->view()->bounds();
    const double shownScale = area.width() / 400;  // a wide picture fills the width
    const double top = ((area.height() - 44) - 300 * shownScale) / 2;
    editor->setClippingRect({-50, -50, area.width() + 100, top + 50 + 200 * shownScale});
    run("tap Crop To Rect");
    ASSERT_TRUE(finishStep(editor));
    ASSERT_EQ(editor->picture()->pixelWidth(), 400);
    ASSERT_NEAR(editor->picture()->pixelHeight(), 200, 1);
    caption(*editor, "Two", 0);
    keep(*editor->picture(), "captions-crop-captions.png");
    EXPECT_NEAR(grey(*editor->picture(), 2, 2), 128, 1);  // the first caption's band, kept
    EXPECT_NEAR(grey(*editor->picture(), 2, editor->picture()->pixelHeight() - 2), 128, 1);
    EXPECT_EQ(grey(*editor->picture(), 2, 100), 255);
}

// Logo and watermark against ImageMagick's "over" composite: a solid logo scaled to whole
// pixels and a watermark the picture's size, so the resampling filters cannot differ.
TEST_F(ImageCaptionsEditorTest, LogoAndWatermarkMatchImageMagicksComposite) {
    const fs::path picture = makePicture("photo.png", "-size 400x300 gradient:orange-navy");
    const fs::path logoSource = test::keptPictures() / "logo-source.png";
    const fs::path markSource = test::keptPictures() / "watermark-source.png";
    ASSERT_TRUE(shell(std::string(test::kConvert) + " -size 40x20 xc:'#e01010' PNG32:" + shellQuoted(logoSource)).ok);
    ASSERT_TRUE(shell(std::string(test::kConvert) + " -size 400x300 xc:none -fill 'rgba(255,255,255,0.4)' -draw "
                      "'rectangle 50,50 349,249' -fill 'rgba(0,0,0,0.6)' -draw 'circle 200,150 200,200' PNG32:" +
                      shellQuoted(markSource))
                    .ok);
    struct Case {
        const char* name;
        bool logo, watermark;
        bool watermarkNoPicture;  // a my-watermark.png that is not a picture: left out as if missing
    };
    const Case cases[] = {{"logo-and-watermark", true, true, false},
                          {"watermark-only", false, true, false},
                          {"logo-only", true, false, false},
                          {"logo-beside-a-watermark-that-is-no-picture", true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(savedFile("my-logo.png"));
        fs::remove(savedFile("my-watermark.png"));
        if (c.logo) fs::copy_file(logoSource, savedFile("my-logo.png"));
        if (c.watermark) fs::copy_file(markSource, savedFile("my-watermark.png"));
        if (c.watermarkNoPicture) test::writeFile(savedFile("my-watermark.png"), "not a picture");
        auto editor = openOnPhone(picture);
        ASSERT_TRUE(editor);
        run("tap Watermark");
        ASSERT_TRUE(finishStep(editor));
        EXPECT_EQ(frontAlertTitle(), "");
        const fs::path ours = test::keptPictures() / (std::string(c.name) + ".png");
        test::writeFile(ours, *editor->picture()->pngData());

        // Longer side 400: the logo's 40 x 20 becomes 60 x 30 in the bottom-left corner.
        const fs::path expected = test::keptPictures() / (std::string(c.name) + "-imagemagick.png");
        const std::string base = shellQuoted(picture);
        std::string make = "set -e; ";
        std::string current = base;
        if (c.logo) {
            make += std::string(test::kConvert) + " " + shellQuoted(logoSource) + " -resize 60x30! PNG32:" +
                    shellQuoted(expected.string() + ".logo.png") + "; " + test::kComposite + " -compose over -geometry +0+270 " +
                    shellQuoted(expected.string() + ".logo.png") + " " + current + " PNG32:" + shellQuoted(expected) + "; ";
            current = shellQuoted(expected);
        }
        if (c.watermark)
            make += std::string(test::kComposite) + " -compose over " + shellQuoted(markSource) + " " + current + " PNG32:" +
                    shellQuoted(expected.string() + ".tmp.png") + "; mv " + shellQuoted(expected.string() + ".tmp.png") + " " +
                    shellQuoted(expected) + "; ";
        auto r = shell(make);
        ASSERT_TRUE(r.ok) << make << "\n" << r.output;
        EXPECT_EQ(test::differingPixels(ours, expected), "0") << "see " << test::keptPictures();
    }
}

// Memory running out (injected) for any surface or context a step's drawing makes, or for the
// file it reads whole and decodes: the step says so, the picture on screen and the working copy
// stay as they were, the step ends (no crash marked) and the editor stays open. Logo and
// watermark fail at their own surfaces, drawn after the picture's, and at their stamp files (a
// stamp left out would be saved as if stamped); a second caption fails on the working copy it
// replaces the first on.
TEST_F(ImageCaptionsEditorTest, EveryDrawingThatRunsOutOfMemoryIsToldAndLeavesThePictureAsItWas) {
    using platform::PictureStep;
    const fs::path photo = makePicture("photo.png", "-size 400x300 gradient:orange-navy");
    const std::string logo = *UIImage::make(40, 20, std::vector<uint32_t>(800, 0xffe01010u))->pngData();
    const std::string mark = *UIImage::make(400, 300, std::vector<uint32_t>(120000, 0x66000000u))->pngData();
    enum class Step { Captions, CaptionsAgain, Watermark, Logo, Resize, Crop };
    struct Case {
        const char* what;
        Step step;
        PictureStep fail;
        int nth;
    };
    const Case cases[] = {
        {"captions: the picture's source view", Step::Captions, PictureStep::SourceView, 1},
        {"captions: the slice", Step::Captions, PictureStep::Slice, 1},
        {"captions: the bitmap", Step::Captions, PictureStep::Bitmap, 1},
        {"captions: the context", Step::Captions, PictureStep::Context, 1},
        {"captions: the finished picture", Step::Captions, PictureStep::Drawing, 1},
        {"a second caption: the finished picture", Step::CaptionsAgain, PictureStep::Drawing, 1},
        {"a second caption: the working copy's bytes", Step::CaptionsAgain, PictureStep::WholeFile, 1},
        {"a second caption: the working copy's bitmap", Step::CaptionsAgain, PictureStep::Decode, 1},
        {"watermark: its file's bytes", Step::Watermark, PictureStep::WholeFile, 1},
        {"watermark: its decoded bitmap", Step::Watermark, PictureStep::Decode, 1},
        {"logo: its file's bytes", Step::Logo, PictureStep::WholeFile, 1},
        {"logo: its decoded bitmap", Step::Logo, PictureStep::Decode, 1},
        {"watermark: its source view", Step::Watermark, PictureStep::SourceView, 2},
        {"watermark: its slice", Step::Watermark, PictureStep::Slice, 2},
        {"watermark: the picture's slice", Step::Watermark, PictureStep::Slice, 1},
        {"watermark: the bitmap", Step::Watermark, PictureStep::Bitmap, 1},
        {"watermark: the context", Step::Watermark, PictureStep::Context, 1},
        {"watermark: the finished picture", Step::Watermark, PictureStep::Drawing, 1},
        {"logo: its source view", Step::Logo, PictureStep::SourceView, 2},
        {"logo: its slice", Step::Logo, PictureStep::Slice, 2},
        {"resize: the source view", Step::Resize, PictureStep::SourceView, 1},
        {"crop: the finished picture", Step::Crop, PictureStep::Drawing, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(savedFile("my-logo.png"));
        fs::remove(savedFile("my-watermark.png"));
        if (c.step == Step::Logo) test::writeFile(savedFile("my-logo.png"), logo);
        if (c.step == Step::Watermark) test::writeFile(savedFile("my-watermark.png"), mark);
        auto editor = openOnPhone(photo);
        ASSERT_TRUE(editor);
        if (c.step == Step::CaptionsAgain) caption(*editor, "One", 1);
        ASSERT_EQ(frontAlertTitle(), "");
        const std::vector<uint32_t> before = editor->picture()->pixels();
        const std::string workingBefore = test::readFile(editor->workingCopyPath());

        // Armed as the step starts: the crop overlay is a drawing of its own.
        auto arm = [&] { platform::failNextPictureAllocationForTesting(c.fail, c.nth); };
        switch (c.step) {
            case Step::Captions:
            case Step::CaptionsAgain:
                run("tap Captions");
                set(kImgEditCaptionKey, "Pier");
                arm();
                run("tap Add Caption");
                break;
            case Step::Watermark:
            case Step::Logo:
                arm();
                run("tap Watermark");
                break;
            case Step::Resize:
                run("tap Resize");
                editor->resizeWidthField()->setText("200");
                editor->resizeHeightField()->setText("150");
                arm();
                run("tap Resize");
                break;
            case Step::Crop: {
                run("tap Crop");
                // Inside the picture as shown: a wide picture fills the width, centred.
                const platform::Rect area = editor->view()->bounds();
                const double top = ((area.height() - 44) - 300 * area.width() / 400) / 2;
                editor->setClippingRect({20, top + 20, 100, 100});
                arm();
                run("tap Crop To Rect");
                break;
            }
        }
        ASSERT_TRUE(finishStep(editor));
        platform::failNextPictureAllocationForTesting(c.fail, 0);  // a failure never reached stays armed no further

        EXPECT_EQ(frontAlertTitle(), "Image Not Changed");
        if (platform::UIAlertView::frontAlert()) {
            EXPECT_EQ(platform::UIAlertView::frontAlert()->message(), "The picture is too large for the memory free.");
        }
        ASSERT_TRUE(editor->picture());
        EXPECT_EQ(editor->picture()->pixelWidth(), 400);
        EXPECT_EQ(editor->picture()->pixelHeight(), 300);
        EXPECT_TRUE(editor->picture()->pixels() == before) << "the picture on screen changed";
        EXPECT_TRUE(test::readFile(editor->workingCopyPath()) == workingBefore) << "the working copy changed";
        EXPECT_EQ(setting(kImgEditEditingNowKey), "0");
        EXPECT_FALSE(editor->isClosed());
        platform::UIAlertView::dismissAllForTesting();
    }
}

TEST_F(ImageCaptionsEditorTest, NeitherStampFileOpensTheWatermarkHelp) {
    auto editor = openOnPhone(savedFile("white.png"));
    ASSERT_TRUE(editor);
    const std::string screen = run("tap Watermark");
    EXPECT_NE(nav->topViewController(), editor.get());
    EXPECT_EQ(nav->topViewController()->title(), "Watermark Help") << screen;
    EXPECT_FALSE(editor->didEditImage());
}

}  // namespace
}  // namespace tw
