#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "ImageEditorFixture.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/SettingsManagerView.h"
#include "platform/graphics/PictureFaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIToolbar.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using platform::Rect;
using platform::UIImage;
using test::shellQuoted;
using test::shell;

bool shows(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

// A picture with some detail, so a scaled or cropped copy is not trivially equal to anything.
const char* kGradient = "-size 1234x800 gradient:red-blue -quality 90";

class ImageEditorTest : public test::ImageEditorFixture {};

TEST_F(ImageEditorTest, ResizeAtFullSliderSavesTheProposedSizeAsJPEGAtQuality98) {
    auto editor = openOnPhone(makePicture("wide.jpg", kGradient));
    ASSERT_TRUE(editor);
    std::string screen = run("tap Resize");
    ASSERT_EQ(editor->mode(), ImageEditorView::Mode::Resize) << screen;
    editor->changedResizeSlider(1.0);
    EXPECT_EQ(editor->resizeWidthField()->text(), "1230");
    EXPECT_EQ(editor->resizeHeightField()->text(), "797");
    run("tap Resize");
    ASSERT_TRUE(finishStep(editor));
    EXPECT_EQ(editor->mode(), ImageEditorView::Mode::Normal);
    EXPECT_EQ(editor->picture()->pixelWidth(), 1230);
    EXPECT_TRUE(editor->didEditImage());
    EXPECT_EQ(setting(kImgEditEditingNowKey), "0");

    run("tap Save");
    ASSERT_TRUE(editor->form());
    EXPECT_EQ(setting(kImgSaveFileNameKey), "wide");
    set(kImgSaveFileNameKey, "smaller");
    screen = run("tap Save to \"Saved Files\"");
    ASSERT_TRUE(fs::exists(savedFile("smaller.jpg"))) << screen;
    auto id = shell(std::string(test::kIdentify) + " -format '%m %w %h %Q' " + shellQuoted(savedFile("smaller.jpg")));
    EXPECT_EQ(id.output, "JPEG 1230 797 98");
    // Back on the screen that opened the editor; the opened file is untouched.
    EXPECT_EQ(nav->topViewController(), opener.get());
    EXPECT_EQ(UIImage::imageWithContentsOfFile(savedFile("wide.jpg"))->pixelWidth(), 1234);
}

// Each name and format, with the file the save leaves in Saved Files, or the alert that keeps
// the editor open and writes nothing.
TEST_F(ImageEditorTest, SaveNamesAndFormats) {
    struct Case {
        const char* name;
        const char* format;
        const char* file;   // "" when refused
        const char* kind;   // as identify reads it
    };
    const Case cases[] = {
        {"pic.png", "1", "pic.png", "PNG"},
        {"pic", "1", "pic.png", "PNG"},
        {"x.JPG", "0", "x.JPG.jpg", "JPEG"},
        {"old", "7", "old.jpg", "JPEG"},  // an unknown stored format saves as JPG
        {"../x", "0", "", ""},
        {"a/b", "1", "", ""},
        {"..", "0", "", ""},
    };
    makePicture("card.png", "-size 64x48 pattern:checkerboard");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openOnPhone(savedFile("card.png"));
        ASSERT_TRUE(editor);
        run("tap Save");
        set(kImgSaveFileNameKey, c.name);
        set(kImgSaveFormatKey, c.format);
        const std::string screen = run("tap Save to \"Saved Files\"");
        if (*c.file) {
            EXPECT_TRUE(editor->isClosed());
            auto id = shell(std::string(test::kIdentify) + " -format '%m %w %h' " + shellQuoted(savedFile(c.file)));
            EXPECT_EQ(id.output, std::string(c.kind) + " 64 48");
        } else {
            EXPECT_EQ(frontAlertTitle(), "Invalid File Name") << screen;
            EXPECT_FALSE(editor->isClosed());
            EXPECT_EQ(nav->topViewController(), editor.get());
            EXPECT_FALSE(fs::exists(platform::Sandbox::documents() / "x.jpg"));
            EXPECT_FALSE(fs::exists(savedFile("a")));
        }
        platform::UIAlertView::dismissAllForTesting();
    }
}

// The copy an open editor saves into and the source of a queued upload keep their bytes: a save
// under either name is refused and the editor stays, for another name.
TEST_F(ImageEditorTest, ASaveUnderANameInUseIsRefusedAndTheEditorStays) {
    test::RecordingTransferQueue queue;
    makePicture("card.png", "-size 64x48 pattern:checkerboard");
    test::writeFile(savedFile("queued.png"), "the upload's source");
    test::writeFile(savedFile("open.png"), "the editor's copy");
    queue.uploadSources = {savedFile("queued.png").string()};
    HeldLocalFiles::Hold textEditor(savedFile("open.png").string());
    for (const char* name : {"open", "queued"}) {
        SCOPED_TRACE(name);
        auto editor = openOnPhone(savedFile("card.png"));
        ASSERT_TRUE(editor);
        run("tap Save");
        set(kImgSaveFileNameKey, name);
        set(kImgSaveFormatKey, "1");
        const std::string screen = run("tap Save to \"Saved Files\"");
        EXPECT_EQ(frontAlertTitle(), "Save Failed") << screen;
        EXPECT_NE(screen.find(std::string("\"") + name + ".png\" is open in the editor or waiting to upload."),
                  std::string::npos) << screen;
        EXPECT_FALSE(editor->isClosed());
        platform::UIAlertView::dismissAllForTesting();
    }
    EXPECT_EQ(test::readFile(savedFile("open.png")), "the editor's copy");
    EXPECT_EQ(test::readFile(savedFile("queued.png")), "the upload's source");
}

// Writes fail even for root when the name is taken by a folder with something in it.
TEST_F(ImageEditorTest, AFailedWriteAlertsAndKeepsTheEditorOpen) {
    auto editor = openOnPhone(makePicture("card.png", "-size 64x48 pattern:checkerboard"));
    ASSERT_TRUE(editor);
    test::writeFile(savedFile("taken.png") / "inside", "x");
    run("tap Save");
    set(kImgSaveFileNameKey, "taken");
    set(kImgSaveFormatKey, "1");
    std::string screen = run("tap Save to \"Saved Files\"");
    EXPECT_EQ(frontAlertTitle(), "Save Failed") << screen;
    EXPECT_FALSE(editor->isClosed());
    EXPECT_EQ(nav->topViewController(), editor.get());
    platform::UIAlertView::dismissAllForTesting();

    // The working copy: a crop still shows, with the alert, and the editor stays.
    const fs::path working = editor->workingCopyPath();
    fs::remove(working);
    test::writeFile(working / "inside", "x");
    run("tap Crop");
    editor->setClippingRect({0, 0, 160, 160});
    run("tap Crop To Rect");
    ASSERT_TRUE(finishStep(editor));
    EXPECT_EQ(frontAlertTitle(), "Write Error");
    EXPECT_FALSE(editor->isClosed());
    EXPECT_LT(editor->picture()->pixelWidth(), 64);
    EXPECT_EQ(setting(kImgEditEditingNowKey), "0");
}

TEST_F(ImageEditorTest, AnEmptiedOrZeroSizeAlertsAndKeepsThePicture) {
    auto editor = openOnPhone(makePicture("card.png", "-size 64x48 pattern:checkerboard"));
    ASSERT_TRUE(editor);
    for (auto [w, h] : {std::pair{"0", "48"}, std::pair{"64", "0"}, std::pair{"", "48"}}) {
        run("tap Resize");
        editor->resizeWidthField()->setText(w);
        editor->resizeHeightField()->setText(h);
        editor->clickResizeToNewSize();
        EXPECT_EQ(frontAlertTitle(), "Invalid Size");
        EXPECT_FALSE(editor->isWorking());
        EXPECT_EQ(editor->picture()->pixelWidth(), 64);
        EXPECT_EQ(editor->picture()->pixelHeight(), 48);
        platform::UIAlertView::dismissAllForTesting();
        editor->clickCropCancel();
    }
    EXPECT_FALSE(editor->didEditImage());
}

// Sizes typed in the Resize fields: one that fits is made; one far too large is refused with the
// limit (even beside an emptied field), a zero with its own alert, both before any step. Memory
// running out (injected) in the scaling is told and leaves the picture as it was; in the working
// copy's PNG it is told and the picture on screen keeps the change. The step ends either way.
TEST_F(ImageEditorTest, TypedSizesAreMadeRefusedWithTheLimitOrToldWhenMemoryRunsOut) {
    using platform::PictureStep;
    auto editor = openOnPhone(makePicture("card.png", "-size 64x48 pattern:checkerboard"));
    ASSERT_TRUE(editor);
    const std::string limit =
        "A picture can be at most 30000 pixels wide or high and 100 million pixels in all (400 MB uncompressed).";
    const std::string memory = "The picture is too large for the memory free.";
    struct Case {
        const char* width;
        const char* height;
        std::optional<PictureStep> fail;
        const char* title;  // "" when made untold
        std::string message;
        int madeWidth, madeHeight;  // the picture afterwards
    };
    const Case cases[] = {
        {"100000", "75000", {}, "Invalid Size", limit, 64, 48},
        {"99999999999", "5", {}, "Invalid Size", limit, 64, 48},  // past any int: read as the largest
        {"99999999999", "", {}, "Invalid Size", limit, 64, 48},
        {"20000", "20000", {}, "Invalid Size", limit, 64, 48},
        {"0", "24", {}, "Invalid Size", "Enter a width and a height of at least 1 pixel.", 64, 48},
        {"32", "24", PictureStep::Scaling, "Image Not Changed", memory, 64, 48},
        {"32", "24", PictureStep::EncodePNG, "Write Error",
         memory + " The working copy could not be written. The picture on screen keeps the change.", 32, 24},
        {"16", "12", {}, "", "", 16, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + "x" + c.height);
        run("tap Resize");
        editor->resizeWidthField()->setText(c.width);
        editor->resizeHeightField()->setText(c.height);
        if (c.fail) platform::failNextPictureAllocationForTesting(*c.fail);
        editor->clickResizeToNewSize();
        if (editor->isWorking()) {
            ASSERT_TRUE(finishStep(editor));
        }
        EXPECT_EQ(frontAlertTitle(), c.title);
        if (*c.title) {
            EXPECT_EQ(platform::UIAlertView::frontAlert()->message(), c.message);
        }
        EXPECT_EQ(editor->picture()->pixelWidth(), c.madeWidth);
        EXPECT_EQ(editor->picture()->pixelHeight(), c.madeHeight);
        EXPECT_FALSE(editor->isClosed());
        platform::UIAlertView::dismissAllForTesting();
        if (editor->mode() != ImageEditorView::Mode::Normal) editor->clickCropCancel();
        if (c.fail) {
            EXPECT_EQ(setting(kImgEditEditingNowKey), "0");  // the step ended, no crash marked
        }
    }
}

// The width's Return proposes the proportional height; a width, or a height it gives, past the
// limit leaves the height empty and tells the limit, never a wrapped number.
TEST_F(ImageEditorTest, TheProportionalHeightIsLeftEmptyAndTheLimitToldPastTheLimit) {
    auto editor = openOnPhone(makePicture("tall.png", "-size 100x2000 xc:white"));
    ASSERT_TRUE(editor);
    struct Case {
        const char* width;
        const char* height;  // the field afterwards
        bool told;
    };
    const Case cases[] = {
        {"50", "1000", false},
        {"1500", "30000", false},       // exactly the longest side
        {"1501", "", true},             // 30020 high
        {"30001", "", true},
        {"99999999999", "", true},      // read as the largest int; 2000 / 100 of it wraps
        {"0", "0", false},              // a zero keeps its own alert at Resize
    };
    run("tap Resize");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        editor->resizeHeightField()->setText("7");
        editor->resizeWidthField()->setText(c.width);
        EXPECT_FALSE(editor->textFieldShouldReturn(editor->resizeWidthField()));
        EXPECT_EQ(editor->resizeHeightField()->text(), c.height);
        EXPECT_EQ(frontAlertTitle(), c.told ? "Invalid Size" : "");
        if (c.told) {
            EXPECT_EQ(platform::UIAlertView::frontAlert()->message(),
                      "A picture can be at most 30000 pixels wide or high and 100 million pixels in all (400 MB "
                      "uncompressed).");
            // Resize with that size does nothing but tell it again.
            platform::UIAlertView::dismissAllForTesting();
            editor->clickResizeToNewSize();
            EXPECT_FALSE(editor->isWorking());
            EXPECT_EQ(frontAlertTitle(), "Invalid Size");
            EXPECT_EQ(editor->picture()->pixelWidth(), 100);
        }
        platform::UIAlertView::dismissAllForTesting();
    }
    EXPECT_FALSE(editor->didEditImage());
}

// An encoder that runs out of memory (injected) while saving says so; nothing is written and the
// editor stays open for another try, which saves.
TEST_F(ImageEditorTest, ASaveWhoseEncoderRunsOutOfMemoryIsToldAndWritesNothing) {
    using platform::PictureStep;
    auto editor = openOnPhone(makePicture("card.png", "-size 64x48 pattern:checkerboard"));
    ASSERT_TRUE(editor);
    const std::pair<PictureStep, const char*> steps[] = {{PictureStep::EncodeJPEG, "0"}, {PictureStep::EncodePNG, "1"}};
    for (const auto& [step, format] : steps) {
        SCOPED_TRACE(format);
        run("tap Save");
        set(kImgSaveFileNameKey, "kept");
        set(kImgSaveFormatKey, format);
        platform::failNextPictureAllocationForTesting(step);
        run("tap Save to \"Saved Files\"");
        EXPECT_EQ(frontAlertTitle(), "Save Failed");
        EXPECT_EQ(platform::UIAlertView::frontAlert()->message(),
                  "The picture is too large for the memory free. Nothing was saved. The editor stays open.");
        EXPECT_FALSE(editor->isClosed());
        EXPECT_FALSE(fs::exists(savedFile("kept.jpg")));
        EXPECT_FALSE(fs::exists(savedFile("kept.png")));
        platform::UIAlertView::dismissAllForTesting();
    }
    run("tap Save");
    set(kImgSaveFileNameKey, "kept");
    run("tap Save to \"Saved Files\"");
    EXPECT_TRUE(editor->isClosed());
    EXPECT_TRUE(fs::exists(savedFile("kept.png")));
}

TEST_F(ImageEditorTest, BigPictureNoticeOnlyAboveEightMegabytesAndOncePerInstallation) {
    auto big = [&](const char* name, int h) {
        const fs::path path = savedFile(name);
        test::writeFile(path, *UIImage::make(1024, h, std::vector<uint32_t>(1024u * h, 0xff336699u))->pngData());
        return path;
    };
    const fs::path exact = big("exact.png", 2048), over = big("over.png", 2049);
    auto editor = openOnPhone(exact);
    ASSERT_TRUE(editor);
    EXPECT_EQ(frontAlertTitle(), "");
    EXPECT_EQ(setting(kShownEditBigImageMessageKey), "");
    editor = openOnPhone(over);
    EXPECT_EQ(frontAlertTitle(), "Really Big Image");
    EXPECT_TRUE(shows(platform::UIAlertView::frontAlert()->message(), "this image is 8.0 MB!"));
    platform::UIAlertView::dismissAllForTesting();
    editor = openOnPhone(over);
    EXPECT_EQ(frontAlertTitle(), "");
}

TEST_F(ImageEditorTest, CancelAsksOnlyAfterAnEdit) {
    auto editor = openOnPhone(makePicture("card.png", "-size 64x48 pattern:checkerboard"));
    ASSERT_TRUE(editor);
    // Zooming, and opening the forms and leaving them, change nothing.
    run("zoom 1.5");
    EXPECT_DOUBLE_EQ(editor->zoomScale(), 1.5);
    run("tap Save");
    run("back");
    run("tap Captions");
    run("back");
    run("tap Cancel");
    EXPECT_EQ(frontAlertTitle(), "");
    EXPECT_TRUE(editor->isClosed());
    EXPECT_EQ(nav->topViewController(), opener.get());

    editor = openOnPhone(savedFile("card.png"));
    run("tap Crop");
    editor->setClippingRect({0, 0, 160, 160});
    run("tap Crop To Rect");
    ASSERT_TRUE(finishStep(editor));
    run("tap Cancel");
    EXPECT_EQ(frontAlertTitle(), "Cancel Editing?");
    run("answer No");
    EXPECT_FALSE(editor->isClosed());
    run("tap Cancel");
    run("answer Yes, Discard");
    EXPECT_TRUE(editor->isClosed());
    EXPECT_EQ(nav->topViewController(), opener.get());
}

// The console pinches the picture; the scroll view keeps the zoom between 0.2 and 2, and only
// the screen with a zoomable view shows or takes a zoom.
TEST_F(ImageEditorTest, PinchZoomStaysWithinItsLimitsAndCroppingStartsAgainFromTheFit) {
    auto editor = openOnPhone(makePicture("card.png", "-size 400x300 gradient:white-navy"));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(shows(run("show"), "zoom 0.8\n"));  // 320 points wide for 400 pixels
    struct Case {
        const char* command;
        double zoom;
    };
    const Case cases[] = {{"zoom 3", 2.0}, {"zoom 1.25", 1.25}, {"zoom 0.05", 0.2}, {"zoom 2", 2.0}};
    for (const auto& c : cases) {
        const std::string screen = run(c.command);
        EXPECT_DOUBLE_EQ(editor->zoomScale(), c.zoom) << c.command << "\n" << screen;
    }
    EXPECT_TRUE(shows(run("show"), "zoom 2\n"));
    for (const char* bad : {"zoom", "zoom big", "zoom 0", "zoom -1", "zoom nan"})
        EXPECT_EQ(run(bad).rfind("error: zoom takes a scale", 0), 0u) << bad;
    EXPECT_DOUBLE_EQ(editor->zoomScale(), 2.0);

    // No scroll view while cropping; its Cancel makes one again at the fitting zoom.
    std::string screen = run("tap Crop");
    EXPECT_FALSE(shows(screen, "zoom ")) << screen;
    EXPECT_EQ(run("zoom 1"), "error: nothing on the screen zooms\n");
    run("tap Cancel");
    EXPECT_DOUBLE_EQ(editor->zoomScale(), 0.8);

    run("tap Cancel");
    ASSERT_TRUE(editor->isClosed());
    EXPECT_FALSE(shows(run("show"), "zoom "));
}

// On a phone the size fields sit in the navigation bar; the console types into them there.
TEST_F(ImageEditorTest, PhoneResizeTypedInTheBarSavesThatSize) {
    auto editor = openOnPhone(makePicture("wide.jpg", kGradient));
    ASSERT_TRUE(editor);
    std::string screen = run("tap Resize");
    ASSERT_EQ(editor->mode(), ImageEditorView::Mode::Resize) << screen;
    EXPECT_TRUE(shows(screen, "{1234}") && shows(screen, "{800}")) << screen;
    screen = run("type Width = 600");
    ASSERT_FALSE(shows(screen, "error:")) << screen;
    // The width's return is refused; the height takes over: 600 / 1234 x 800 = 388.98.
    EXPECT_EQ(run("return"), "error: the field refused the return key\n");
    screen = run("show");
    EXPECT_TRUE(shows(screen, "{600}") && shows(screen, "{388} (editing)")) << screen;
    run("tap Resize");
    ASSERT_TRUE(finishStep(editor));
    run("show");
    ASSERT_EQ(editor->picture()->pixelWidth(), 600);

    run("tap Save");
    set(kImgSaveFileNameKey, "typed");
    run("tap Save to \"Saved Files\"");
    auto id = shell(std::string(test::kIdentify) + " -format '%m %w %h' " + shellQuoted(savedFile("typed.jpg")));
    EXPECT_EQ(id.output, "JPEG 600 388");
}

TEST_F(ImageEditorTest, WhatTheCodecCannotReadGetsTheCannotOpenAlert) {
    test::writeFile(savedFile("drawing.svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
    test::writeFile(savedFile("broken.jpg"), std::string("\xff\xd8\xff\xe0", 4) + "not a picture");
    // A PNG header claiming 40000 x 40000 pixels: refused before anything is allocated.
    const fs::path huge = makePicture("huge.png", "-size 16x16 xc:white");
    std::string bytes = test::readFile(huge);
    for (int at : {16, 20}) bytes[at] = 0, bytes[at + 1] = 0, bytes[at + 2] = '\x9c', bytes[at + 3] = '\x40';
    test::writeFile(huge, bytes);
    for (const char* name : {"drawing.svg", "broken.jpg", "huge.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(make(savedFile(name)));
        EXPECT_EQ(frontAlertTitle(), "Cannot Open This Picture");
        platform::UIAlertView::dismissAllForTesting();
    }
}

// Memory running out (injected) while the picture's file is read whole, decoded or turned
// upright: the picture is not opened and the person is told why; nothing is written and the
// file stays as it was. With memory back the same file opens.
TEST_F(ImageEditorTest, APictureThatDoesNotFitInTheMemoryFreeIsToldAndNotOpened) {
    using platform::PictureStep;
    const fs::path card = makePicture("card.png", "-size 64x48 pattern:checkerboard");
    const fs::path sideways = makePicture("sideways.jpg", "-size 40x20 gradient:red-blue");
    ASSERT_TRUE(shell("exiftool -q -overwrite_original -Orientation=6 -n " + shellQuoted(sideways)).ok);
    const struct {
        const char* what;
        fs::path file;
        PictureStep fail;
    } cases[] = {
        {"the file's bytes", card, PictureStep::WholeFile},
        {"its decoded bitmap", card, PictureStep::Decode},
        {"its upright copy", sideways, PictureStep::Upright},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = test::readFile(c.file);
        platform::failNextPictureAllocationForTesting(c.fail);
        EXPECT_FALSE(make(c.file));
        platform::failNextPictureAllocationForTesting(c.fail, 0);
        EXPECT_EQ(frontAlertTitle(), "Cannot Open This Picture");
        if (platform::UIAlertView::frontAlert()) {
            EXPECT_EQ(platform::UIAlertView::frontAlert()->message(), "The picture is too large for the memory free.");
        }
        platform::UIAlertView::dismissAllForTesting();
        std::error_code ec;
        EXPECT_TRUE(fs::is_empty(platform::Sandbox::tmp(), ec) || ec) << "a working copy was made";
        EXPECT_EQ(test::readFile(c.file), bytes);
        auto editor = make(c.file);
        ASSERT_TRUE(editor);
        EXPECT_EQ(frontAlertTitle(), "");
    }
}

// Downloads and photo exports write into the temporary folder under the file's own name; an
// older file there must not stand in for the picture, and closing removes only what the
// editor made.
TEST_F(ImageEditorTest, WorkingCopyIsPrivateUniqueAndRemovedAlone) {
    const fs::path picture = makePicture("card.png", "-size 64x48 pattern:checkerboard");
    const fs::path stale = platform::Sandbox::tmp() / "card.png";
    test::writeFile(stale, *UIImage::make(8, 8, std::vector<uint32_t>(64, 0xffff0000u))->pngData());
    auto first = make(picture);
    auto second = make(picture);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->workingCopyPath(), second->workingCopyPath());
    EXPECT_NE(first->workingCopyPath(), stale);
    EXPECT_EQ(test::readFile(first->workingCopyPath()), test::readFile(picture));
    // A caption drawn twice reloads the working copy, which must be this picture.
    first->view();
    first->doDrawText();
    first->doDrawText();
    EXPECT_EQ(first->picture()->pixelWidth(), 64);
    const fs::path folder = first->workingCopyPath().parent_path();
    first.reset();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(picture));
    EXPECT_TRUE(fs::exists(second->workingCopyPath()));
}

// A step held on its worker: the markers say "1" and the picture's uncompressed size until it
// ends.
class HeldStep {
public:
    void attach(ImageEditorView& editor) {
        editor.stepStartedHook = [this] {
            std::unique_lock<std::mutex> lock(mutex_);
            started_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        };
    }
    bool started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false, released_ = false;
};

TEST_F(ImageEditorTest, MarkersHoldTheSizeDuringEveryStepAndClearAfter) {
    makePicture("card.png", "-size 300x200 pattern:checkerboard");
    test::writeFile(savedFile("my-logo.png"), *UIImage::make(4, 2, std::vector<uint32_t>(8, 0xff00ff00u))->pngData());
    struct Case {
        const char* step;
        std::function<void(ImageEditorView&)> start;
    };
    const Case cases[] = {
        {"resize",
         [](ImageEditorView& e) {
             e.clickResize();
             e.resizeWidthField()->setText("150");
             e.resizeHeightField()->setText("100");
             e.clickResizeToNewSize();
         }},
        {"crop",
         [](ImageEditorView& e) {
             e.clickCrop();
             e.setClippingRect({10, 10, 200, 200});
             e.clickCropNow();
         }},
        {"watermark", [](ImageEditorView& e) { e.clickWatermark(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        auto editor = openOnPhone(savedFile("card.png"));
        ASSERT_TRUE(editor);
        HeldStep held;
        held.attach(*editor);
        c.start(*editor);
        ASSERT_TRUE(test::waitUntil([&] { return held.started(); }));
        EXPECT_EQ(setting(kImgEditEditingNowKey), "1");
        EXPECT_EQ(setting(kImgEditEditingSizeKey), "240000");  // 300 x 200 x 4
        EXPECT_TRUE(editor->isWorking());
        held.release();
        ASSERT_TRUE(finishStep(editor));
        EXPECT_EQ(setting(kImgEditEditingNowKey), "0");
    }
}

// The editor goes while its step runs: the step's picture goes nowhere, the working copy is
// not rewritten, and nothing touches the freed editor (ASan watches).
TEST_F(ImageEditorTest, ClosingDuringAStepLeavesTheEditorAndWorkingCopyAlone) {
    makePicture("card.png", "-size 300x200 pattern:checkerboard");
    auto editor = openOnPhone(savedFile("card.png"));
    ASSERT_TRUE(editor);
    const fs::path working = editor->workingCopyPath();
    const std::string before = test::readFile(working);
    HeldStep held;
    held.attach(*editor);
    editor->clickResize();
    editor->resizeWidthField()->setText("30");
    editor->resizeHeightField()->setText("20");
    editor->clickResizeToNewSize();
    ASSERT_TRUE(test::waitUntil([&] { return held.started(); }));
    editor->clickCancel();
    run("answer Yes, Discard");
    EXPECT_TRUE(editor->isClosed());
    EXPECT_EQ(nav->topViewController(), opener.get());
    held.release();
    ASSERT_TRUE(test::waitUntil([&] { return setting(kImgEditEditingNowKey) == "0"; }));
    test::pumpMain();
    EXPECT_EQ(editor->picture()->pixelWidth(), 300);
    EXPECT_EQ(test::readFile(working), before);

    // Gone altogether while the step still runs.
    auto second = openOnPhone(savedFile("card.png"));
    HeldStep held2;
    held2.attach(*second);
    second->clickCrop();
    second->setClippingRect({10, 10, 200, 200});
    second->clickCropNow();
    ASSERT_TRUE(test::waitUntil([&] { return held2.started(); }));
    nav->popToViewController(opener.get(), false);
    std::thread release([&] { held2.release(); });
    second.reset();  // waits for the worker, which hands nothing over
    release.join();
    test::pumpMain();
    EXPECT_EQ(setting(kImgEditEditingNowKey), "0");
}


// On a tablet the forms and the help open in popovers from the tool bar, and closing goes
// through the shell's file tabs.
TEST_F(ImageEditorTest, TabletFormsInPopoversAndClosingThroughTheFileTab) {
    makePicture("card.png", "-size 64x48 pattern:checkerboard");
    auto editor = openOnTablet(savedFile("card.png"), false);
    ASSERT_TRUE(editor);
    std::string screen = run("tap Watermark");
    ASSERT_EQ(platform::UIPopoverController::shownPopovers().size(), 1u) << screen;
    EXPECT_EQ(platform::UIPopoverController::shownPopovers().front()->popoverContentSize(), (platform::Size{320, 480}));
    EXPECT_EQ(platform::UIPopoverController::shownPopovers().front()->contentViewController()->title(), "Watermark Help");
    // Nothing else opens while a popover shows.
    run("tap Save");
    EXPECT_FALSE(editor->form());
    platform::UIPopoverController::dismissAllForTesting();

    run("tap Save");
    ASSERT_TRUE(editor->form());
    EXPECT_EQ(editor->form()->title(), "Save Image");
    ASSERT_EQ(platform::UIPopoverController::shownPopovers().size(), 1u);
    set(kImgSaveFileNameKey, "tab");
    set(kImgSaveFormatKey, "1");
    screen = run("tap Save to \"Saved Files\"");
    EXPECT_TRUE(fs::exists(savedFile("tab.png"))) << screen;
    EXPECT_TRUE(editor->isClosed());
    EXPECT_EQ(app.calls(), std::vector<std::string>{"cancelFileViewTab"});
}

// The tablet's title in its tool bar: the name over the size, both bold and centred in the
// navigation title colours with the highlight below them; the phone names its back item "Back".
TEST_F(ImageEditorTest, TheTabletTitleWearsTheNavigationColoursAndThePhoneSaysBack) {
    makePicture("card.png", "-size 64x48 pattern:checkerboard");
    auto editor = openOnTablet(savedFile("card.png"), false);
    ASSERT_TRUE(editor);
    std::vector<platform::UILabel*> labels;
    for (const auto& sub : editor->view()->subviews())
        if (auto* bar = dynamic_cast<platform::UIToolbar*>(sub.get()))
            for (const auto& item : bar->items())
                if (item->customView())
                    for (const auto& v : item->customView()->subviews())
                        if (auto* l = dynamic_cast<platform::UILabel*>(v.get())) labels.push_back(l);
    ASSERT_EQ(labels.size(), 2u);
    struct Want {
        const char* text;
        double size, minimum;
    };
    const Want want[] = {{"card.png", 19, 14}, {"64 x 48", 12, 8}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(want[i].text);
        EXPECT_EQ(labels[i]->text(), want[i].text);
        EXPECT_EQ(labels[i]->font().pointSize(), want[i].size);
        EXPECT_TRUE(labels[i]->font().isBold());
        EXPECT_EQ(labels[i]->minimumFontSize(), want[i].minimum);
        EXPECT_EQ(labels[i]->textAlignment(), platform::NSTextAlignment::Center);
        EXPECT_EQ(labels[i]->textColor(), navigationTitleColor());
        EXPECT_EQ(labels[i]->shadowColor(), navigationTitleHighlightColor());
        EXPECT_EQ(labels[i]->shadowOffset(), (platform::Size{0, 1}));
    }
    editor.reset();
    auto phone = openOnPhone(savedFile("card.png"));
    ASSERT_TRUE(phone);
    ASSERT_TRUE(phone->navigationItem().backBarButtonItem());
    EXPECT_EQ(phone->navigationItem().backBarButtonItem()->title(), "Back");
}

}  // namespace
}  // namespace tw
