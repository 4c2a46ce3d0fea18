/*
 * Checks the prompt that asks for a name: which names it refuses, what it hands to its callback
 * and how it closes. Names are compared with a listing given to the prompt, not with a real
 * folder. An accepted name runs the callback, which adds to "told", and the prompt goes away; a
 * refused one shows an alert and leaves the prompt in place. The same is tried on a navigation
 * stack and inside a popover.
 */
#include <gtest/gtest.h>

#include <string>

#include "FormScreenTest.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TextPromptViewer.h"
#include "_SharedCode/UploadPictureName.h"
#include "platform/Device.h"
#include "platform/ui/UIPopoverController.h"

namespace tw::test {
namespace {

class TextPromptViewerTest : public FormScreenTest {
protected:
    // Builds a prompt over a folder that already holds "Photos" and "shot.png". The callback
    // records the name and, after a space, the extra info, which must be a std::string or the
    // any_cast throws.
    std::shared_ptr<TextPromptViewer> prompt(const std::string& text = "") {
        auto p = TextPromptViewer::initWithTitle("New Folder", text, "Folder Name", "TextPromptView", [this](TextPromptViewer& t) {
            std::string extra = t.extraInfo.has_value() ? " " + std::any_cast<std::string>(t.extraInfo) : "";
            told.push_back(t.filename()->text() + extra);
        });
        p->currentDirectory = std::vector<std::string>{"Photos", "shot.png"};
        return p;
    }
};

TEST_F(TextPromptViewerTest, EmptyOrTakenNamesKeepThePromptAndOtherCasePasses) {
    auto p = prompt();
    p->extraInfo = std::string("row 3");
    p->extraMessage = "Made in the folder shown.";
    push(p);
    std::string screen = driver.render();
    EXPECT_NE(screen.find("\"New Folder\""), std::string::npos) << screen;
    EXPECT_NE(screen.find("Made in the folder shown."), std::string::npos) << screen;
    EXPECT_TRUE(p->filename()->isFirstResponder());

    ASSERT_TRUE(driver.tap("Done"));
    EXPECT_EQ(frontAlert(), "No Name Entered: Please enter a file name.");
    ASSERT_TRUE(driver.answer("OK"));
    ASSERT_TRUE(driver.type("Folder Name", "Photos"));
    // Return goes through the same check as Done, so "Photos" is refused because the folder
    // already has it.
    EXPECT_FALSE(driver.pressReturn());  // the key is refused
    EXPECT_EQ(frontAlert(), "File Name Error: A file with that name already exists in the folder.");
    ASSERT_TRUE(driver.answer("OK"));
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(onTop(p));

    ASSERT_TRUE(driver.type("Folder Name", "photos"));
    ASSERT_TRUE(driver.pressReturn());
    // "photos" passes because the comparison minds case. The extra info set at the start comes
    // back unchanged with the name.
    EXPECT_EQ(told, std::vector<std::string>{"photos row 3"});
    EXPECT_FALSE(onTop(p));
}

// The typed name stays "shot" throughout; the chosen picture type decides which extension is added
// for the check. "shot.png" is taken and "shot.jpg" is not, and the callback gets the name without
// an extension.
TEST_F(TextPromptViewerTest, PictureFormatAddsItsExtensionToTheCheckAndIsRemembered) {
    auto p = prompt("shot");
    p->promptImageUpload = true;
    push(p);
    EXPECT_NE(driver.render().find("Picture File Type:"), std::string::npos);
    ASSERT_TRUE(driver.tap("PNG"));
    ASSERT_TRUE(driver.tap("Done"));  // checked as shot.png
    EXPECT_EQ(frontAlert(), "File Name Error: A file with that name already exists in the folder.");
    ASSERT_TRUE(driver.answer("OK"));
    // The choice is remembered although the name was refused, so it does not depend on the prompt
    // being accepted.
    EXPECT_EQ(setting(kUploadImageFileTypeKey), "1");
    ASSERT_TRUE(driver.tap("JPEG"));
    ASSERT_TRUE(driver.tap("Done"));  // shot.jpg is free
    EXPECT_EQ(told, std::vector<std::string>{"shot"});
    EXPECT_EQ(setting(kUploadImageFileTypeKey), "0");
}

TEST_F(TextPromptViewerTest, InAPopoverDoneAndCancelCloseThePopover) {
    // The device is switched to a tablet before the first screen is shown.
    platform::Device::setCurrent(platform::DeviceInfo::tabletDevice());
    show(std::make_shared<JournalScreen>("Connect", &journal));
    // Runs once for Done and once for Cancel. Both must close the popover, but only Done may
    // report the name.
    for (bool save : {true, false}) {
        SCOPED_TRACE(save);
        // The list outlives a round, so it is emptied or the Cancel round would still see the name
        // from Done.
        told.clear();
        auto p = prompt("Work server");
        auto popover = std::make_shared<platform::UIPopoverController>(std::make_shared<platform::UINavigationController>(p));
        // Set after the popover is made, since the popover is built around the prompt; it tells
        // the prompt what to close.
        p->popoverParent = popover;
        EXPECT_EQ(p->contentSizeForViewInPopover(), (platform::Size{320, 320}));
        popover->presentFromRect({}, nullptr, platform::UIPopoverArrowDirectionAny, true);
        driver.settle();
        ASSERT_TRUE(driver.tap(save ? "Done" : "Cancel"));
        EXPECT_EQ(told, save ? std::vector<std::string>{"Work server"} : std::vector<std::string>{});
        EXPECT_FALSE(popover->isPopoverVisible());
    }
}

}  // namespace
}  // namespace tw::test
