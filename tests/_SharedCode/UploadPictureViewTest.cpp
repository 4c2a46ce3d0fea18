/*
 * Checks the upload prompt at two levels. Table tests call the name and side rules directly, while
 * fixture tests push a real view and work it through the test driver by typing, tapping and
 * answering alerts. Each prompt's callback appends one line to told, so a test can tell a finished
 * upload, an alert that kept the prompt open and a cancel apart by comparing told with what is on
 * top.
 */
#include <gtest/gtest.h>

#include <string>

#include "FormScreenTest.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/UploadPictureName.h"
#include "_SharedCode/UploadPictureView.h"

namespace tw::test {
namespace {

TEST(UploadPictureName, ExtensionRule) {
    struct Case { const char* name; bool png; const char* checked; };
    // The wanted format decides which endings count, ignoring case: .jpg, .jpeg and .jpe for JPEG,
    // .png for PNG. A name without such an ending gets one appended, nothing is replaced, so
    // shot.png as JPEG becomes shot.png.jpg. A near miss such as x.pn is treated as part of the
    // name.
    const Case cases[] = {
        {"Photo.JPEG", false, "Photo.JPEG"}, {"photo.jpg", false, "photo.jpg"},  {"photo.Jpe", false, "photo.Jpe"},
        {"photo", false, "photo.jpg"},       {"photo", true, "photo.png"},       {"shot.png", false, "shot.png.jpg"},
        {"shot.PNG", true, "shot.PNG"},      {"shot.jpg", true, "shot.jpg.png"}, {"a.b.jpeg", false, "a.b.jpeg"},
        {"trailing.", true, "trailing..png"}, {"x.pn", true, "x.pn.png"},        {"x.pg", false, "x.pg.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uploadPictureNameToCheck(c.name, c.png), c.checked);
    }
}

TEST(UploadPictureName, ProportionalSide) {
    struct Case { int own, other; const char* typed; const char* result; };
    // The result is typed * other / own in whole numbers: 333 * 3000 / 4000 is 249.75 and gives
    // 249. Input that yields no usable side gives an empty string, which leaves the other field
    // blank. With own 1, 2000000000 * 3000 is 6000000000000, past 32 bits.
    const Case cases[] = {
        {4000, 3000, "1000", "750"}, {3000, 4000, "750", "1000"}, {4000, 3000, "333", "249"},  // truncated
        {4000, 3000, "0", ""},       {4000, 3000, "abc", ""},     {4000, 3000, "", ""},
        {0, 3000, "1000", ""},       // a picture without a width: nothing to divide by
        {1, 3000, "2000000000", ""},  // would not fit a number
        {4000, 3000, "-1000", ""},    // never a negative side
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.own) + " " + c.typed);
        EXPECT_EQ(UploadPictureView::proportionalSide(c.own, c.other, c.typed), c.result);
    }
}

// Builds prompts for a 4000 by 3000 picture by default and records what they report. The callback
// captures the fixture, so a prompt must not report after its test has ended.
class UploadPictureViewTest : public FormScreenTest {
protected:
    std::shared_ptr<UploadPictureView> prompt(int w = 4000, int h = 3000) {
        auto p = UploadPictureView::initWithNibName("UploadPictureView", [this](UploadPictureView& u) {
            // One entry reads name, format index, then width x height, for example "IMG_0001 1
            // 800x600". Sizes left blank still leave the x, as in "IMG_0001 0 x".
            told.push_back(u.filename()->text() + " " + std::to_string(u.segmentFileType()->selectedSegmentIndex()) + " " +
                           u.width()->text() + "x" + u.height()->text());
        });
        p->originalFilename = "IMG_0001";
        p->wIn = w;
        p->hIn = h;
        // The folder already holds the default name as a JPEG but not as a PNG. The same untouched
        // name therefore collides or passes depending on the chosen format.
        p->currentDirectory = std::vector<std::string>{"IMG_0001.jpg", "notes.txt"};
        return p;
    }
};

TEST_F(UploadPictureViewTest, ProportionalSizesFollowTheSwitch) {
    auto p = prompt();
    push(p);
    EXPECT_EQ(p->title(), "Upload Picture");
    EXPECT_EQ(p->width()->placeholder(), "4000 w");
    EXPECT_EQ(p->height()->placeholder(), "3000 h");
    // Whichever side is typed drives the other: 1000 * 3000 / 4000 = 750 here, then 300 * 4000 /
    // 3000 = 400 the other way round.
    ASSERT_TRUE(driver.type("Width", "1000"));
    EXPECT_EQ(p->height()->text(), "750");
    ASSERT_TRUE(driver.type("Height", "300"));
    EXPECT_EQ(p->width()->text(), "400");
    // Zero clears the height, and that blank is also the starting point for the next step: with
    // the switch off, typing 2000 must leave it blank instead of filling in 1500.
    ASSERT_TRUE(driver.type("Width", "0"));
    EXPECT_EQ(p->height()->text(), "");
    ASSERT_TRUE(driver.tap("Scale Proportionally"));
    ASSERT_TRUE(driver.type("Width", "2000"));
    EXPECT_EQ(p->height()->text(), "");

    // A picture without known sides has no ratio, so typing a width must not divide by zero or
    // invent a height.
    auto empty = prompt(0, 0);
    push(empty);
    ASSERT_TRUE(driver.type("Width", "1000"));
    EXPECT_EQ(empty->height()->text(), "");
}

TEST_F(UploadPictureViewTest, ValidationAlertsKeepThePromptAndTellNobody) {
    auto p = prompt();
    push(p);
    ASSERT_TRUE(driver.type("File Name", "holiday"));
    ASSERT_TRUE(driver.tap("Scale Proportionally"));  // off: the height stays empty
    ASSERT_TRUE(driver.type("Width", "1000"));
    ASSERT_TRUE(driver.tap("Done"));
    EXPECT_EQ(frontAlert(), "Need Width & Height: To resize, you must enter both the Width and Height.");
    ASSERT_TRUE(driver.answer("OK"));
    // The height is still missing at this point, so getting the name alert shows that the name is
    // checked before the sizes.
    ASSERT_TRUE(driver.type("File Name", ""));
    ASSERT_TRUE(driver.tap("Done"));
    EXPECT_EQ(frontAlert(), "No Name Entered: Please enter a file name.");
    ASSERT_TRUE(driver.answer("OK"));
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(onTop(p));
    ASSERT_TRUE(driver.tap("Cancel"));
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(onTop(p));
}

TEST_F(UploadPictureViewTest, ANameInTheFolderAsksBeforeOverwriting) {
    auto p = prompt();
    push(p);
    ASSERT_TRUE(driver.tap("Done"));  // IMG_0001 is checked as IMG_0001.jpg
    EXPECT_EQ(frontAlert(), "File Name Error: A file with that name already exists in the folder.");
    ASSERT_TRUE(driver.answer("Cancel"));
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(onTop(p));
    // Cancelling the alert returns to the same prompt, and a second Done has to ask again before
    // Overwrite can finish it.
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_TRUE(driver.answer("Overwrite"));
    // The reported name is the one in the field, without the .jpg that was added for the folder
    // check.
    EXPECT_EQ(told, std::vector<std::string>{"IMG_0001 0 x"});
    EXPECT_FALSE(onTop(p));
}

TEST_F(UploadPictureViewTest, ReturnSavesAndTheFormatIsRemembered) {
    auto p = prompt();
    push(p);
    EXPECT_EQ(p->segmentFileType()->selectedSegmentIndex(), 0);
    ASSERT_TRUE(driver.tap("PNG"));  // IMG_0001.png is free
    // The switch is still on, so the height becomes 800 * 3000 / 4000 = 600 without being typed.
    ASSERT_TRUE(driver.type("Width", "800"));
    ASSERT_TRUE(driver.type("File Name", "IMG_0001"));
    ASSERT_TRUE(driver.pressReturn());
    EXPECT_EQ(told, std::vector<std::string>{"IMG_0001 1 800x600"});
    EXPECT_EQ(setting(kUploadImageFileTypeKey), "1");
    EXPECT_FALSE(onTop(p));

    // A fresh prompt starts on segment 1, where the first one started on 0, so the choice comes
    // from the stored setting and not from the earlier view.
    auto next = prompt();
    push(next);
    EXPECT_EQ(next->segmentFileType()->selectedSegmentIndex(), 1);
}

}  // namespace
}  // namespace tw::test
