/*
 * Drives the one-value editor as a person would, with a text field, a pick list or a switch
 * depending on the type of value given to initWithTitle. Each editor gets a done block that writes
 * what it heard into told, so the tests can check how often and when the creator is told. Return,
 * Done, a pick and going back tell the creator, while Cancel doesn't; with an auto-save key set,
 * leaving also stores text or a row in the settings. Tests about timing use a manual clock that
 * moves only when the driver advances it.
 */
#include <gtest/gtest.h>

#include <string>

#include "FormScreenTest.h"
#include "_SharedCode/EditDataViewController.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIPopoverController.h"

namespace tw::test {
namespace {

using Editor = EditDataViewController;
using platform::UIColor;

class EditDataViewControllerTest : public FormScreenTest {
protected:
    // Reads the field when the block is called, so told gets the text as it stood at that moment.
    Editor::DoneBlock recordText() {
        return [this](Editor& e) { told.push_back(e.textData()->text()); };
    }
    Editor::DoneBlock recordRow() {
        return [this](Editor& e) { told.push_back("row " + std::to_string(e.rowSelected)); };
    }
    std::shared_ptr<Editor> textEditor(const std::string& value = "ftp.example.com") {
        return Editor::initWithTitle("Server", value, "Address", "EditDataView", recordText());
    }
    // Row 0, FTP, starts out selected. Items are wrapped in std::string because a TableItem can
    // hold a colour as well.
    std::shared_ptr<Editor> listEditor() {
        return Editor::initWithTitle("Protocol", std::vector<Editor::TableItem>{std::string("FTP"), std::string("FTPS"), std::string("SFTP")},
                                     0, "Connect with", "EditDataView", recordRow());
    }
};

TEST_F(EditDataViewControllerTest, ReturnTellsOnceAfterTheDelayAndCloses) {
    platform::Clock::useManual();
    auto e = textEditor();
    e->delayDoneSelector = 0.5;
    push(e);
    EXPECT_TRUE(e->textData()->isFirstResponder());
    EXPECT_EQ(e->title(), "Server");
    ASSERT_TRUE(driver.type("Address", "ftp.tidewater.test"));
    ASSERT_TRUE(driver.pressReturn());
    // The screen closes at once and only the telling waits for delayDoneSelector.
    EXPECT_FALSE(onTop(e));
    EXPECT_TRUE(told.empty());
    driver.advance(0.5);
    EXPECT_EQ(told, std::vector<std::string>{"ftp.tidewater.test"});
    // Return and the closing of the screen could each tell the creator; the extra time shows that
    // no second call is pending.
    driver.advance(5);
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(EditDataViewControllerTest, ARequiredTextLeftEmptyIsRefused) {
    auto e = textEditor();
    e->allowBlankText = false;
    e->setAutoSaveToKey("ServerAddress");
    push(e);
    ASSERT_TRUE(driver.type("Address", ""));
    // The refusal shows up as a false result from the driver, and the editor stays on top behind
    // its alert.
    EXPECT_FALSE(driver.pressReturn());
    EXPECT_EQ(frontAlert(), "Server: Address should not be empty.");
    ASSERT_TRUE(driver.answer("OK"));
    EXPECT_TRUE(onTop(e));

    ASSERT_TRUE(driver.back());  // the screen closes, the alert shows, nothing is told or saved
    EXPECT_FALSE(onTop(e));
    EXPECT_EQ(frontAlert(), "Server: Address should not be empty.");
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(setting("ServerAddress"), "");
}

// With blanks allowed, the typed text is one that any other exit would have told and saved. With
// blanks refused, the field is empty, so Cancel also has to get past the check that would raise
// the alert.
TEST_F(EditDataViewControllerTest, CancelTellsNobodyAndSavesNothing) {
    for (bool blankAllowed : {true, false}) {
        SCOPED_TRACE(blankAllowed);
        auto e = textEditor();
        e->allowCancel = true;
        e->allowBlankText = blankAllowed;
        e->setAutoSaveToKey("ServerAddress");
        push(e);
        ASSERT_TRUE(driver.type("Address", blankAllowed ? "typed.example.com" : ""));
        ASSERT_TRUE(driver.tap("Cancel"));
        EXPECT_FALSE(onTop(e));
        EXPECT_EQ(frontAlert(), "");
        EXPECT_TRUE(told.empty());
        EXPECT_EQ(setting("ServerAddress"), "");
    }
}

TEST_F(EditDataViewControllerTest, LeavingSavesTheValueUnderItsKey) {
    auto e = textEditor();
    e->setAutoSaveToKey("ServerAddress");
    push(e);
    ASSERT_TRUE(driver.type("Address", "files.example.org"));
    ASSERT_TRUE(driver.back());
    EXPECT_EQ(told, std::vector<std::string>{"files.example.org"});
    EXPECT_EQ(setting("ServerAddress"), "files.example.org");

    auto list = listEditor();
    list->setAutoSaveToKey("ProtocolRow");
    push(list);
    ASSERT_TRUE(driver.tap("SFTP"));
    ASSERT_TRUE(driver.back());
    // A list stores the zero-based row and not its text, so SFTP, the third item, is saved as 2.
    EXPECT_EQ(setting("ProtocolRow"), "2");

    // The value true makes the editor a switch that starts on, so a single tap turns it off.
    auto sw = Editor::initWithTitle("Options", true, "Passive Mode", "EditDataView", [this](Editor& x) {
        told.push_back(x.boolData()->isOn() ? "on" : "off");
    });
    sw->setAutoSaveToKey("PassiveMode");
    push(sw);
    ASSERT_TRUE(driver.tap("Passive Mode"));
    ASSERT_TRUE(driver.back());
    EXPECT_EQ(told.back(), "off");
    EXPECT_EQ(setting("PassiveMode"), "");  // a switch is the creator's to store
}

TEST_F(EditDataViewControllerTest, APickTellsAtOnceAndGoingBackTellsAgain) {
    auto e = listEditor();
    e->extraMessage = "SFTP needs an SSH login.";
    push(e);
    std::string screen = driver.render();
    EXPECT_NE(screen.find("-- Connect with --"), std::string::npos) << screen;
    EXPECT_NE(screen.find("-- SFTP needs an SSH login. --"), std::string::npos) << screen;
    // Paths on the screen count from one: 1.1 is section 0, row 0, and 1.2 below is the row the
    // block reports as 1.
    EXPECT_NE(screen.find("1.1. FTP (check)"), std::string::npos) << screen;
    EXPECT_EQ(e->tableData()->numberOfRowsInSection(1), 0);

    ASSERT_TRUE(driver.tap("FTPS"));
    EXPECT_EQ(told, std::vector<std::string>{"row 1"});
    EXPECT_TRUE(onTop(e));
    screen = driver.render();
    EXPECT_NE(screen.find("1.2. FTPS (check)"), std::string::npos) << screen;
    // The line break right after the name proves that the check mark has left the old row.
    EXPECT_NE(screen.find("1.1. FTP\n"), std::string::npos) << screen;
    ASSERT_TRUE(driver.back());
    // Going back tells the same row a second time, so a done block must cope with repeated calls.
    EXPECT_EQ(told, (std::vector<std::string>{"row 1", "row 1"}));
}

// An ordinary list tells on the pick and again as the popover closes, which gives two entries for
// one tap. A colour list tells only on closing, which gives one.
TEST_F(EditDataViewControllerTest, InAPopoverAPickClosesItAndAColourListTellsOnlyOnClosing) {
    platform::Device::setCurrent(platform::DeviceInfo::tabletDevice());
    // Answers cached for the earlier device would hide the switch to a tablet, so they are dropped
    // right after it.
    resetHardwareCaches();
    show(std::make_shared<JournalScreen>("Editor", &journal));
    struct Case { bool colours; std::vector<std::string> told; };
    const Case cases[] = {{false, {"row 2", "row 2"}}, {true, {"row 1"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colours);
        told.clear();
        std::vector<Editor::TableItem> items;
        if (c.colours) items = {UIColor::blackColor(), UIColor::whiteColor()};
        else items = {std::string("Small"), std::string("Medium"), std::string("Large")};
        auto e = Editor::initWithTitle("Font", items, 0, "Size", "EditDataView", recordRow());
        e->isColor = c.colours;
        auto popover = std::make_shared<platform::UIPopoverController>(e);
        e->popoverParent = popover;
        popover->presentFromRect({}, nullptr, platform::UIPopoverArrowDirectionAny, true);
        driver.settle();
        EXPECT_EQ(e->contentSizeForViewInPopover(), (platform::Size{320, 436}));
        // Colour items have no text to tap, so the row is named by its place. "row 2" on the
        // screen is index 1, hence the "row 1" expected in told.
        ASSERT_TRUE(driver.tap(c.colours ? "row 2" : "Large"));
        EXPECT_FALSE(popover->isPopoverVisible());
        EXPECT_EQ(told, c.told);
    }
    // Drops the tablet answers, as TearDown is about to make the phone current again.
    resetHardwareCaches();
}

// The last case sets both numeric and url: the URL keyboard wins. Hiding the text is separate from
// the choice of keyboard.
TEST_F(EditDataViewControllerTest, KeyboardAndEntryOptions) {
    struct Case { bool numeric, url, hide; platform::UIKeyboardType keyboard; };
    const Case cases[] = {
        {false, false, false, platform::UIKeyboardType::Default},
        {true, false, false, platform::UIKeyboardType::NumberPad},
        {false, true, true, platform::UIKeyboardType::URL},
        {true, true, false, platform::UIKeyboardType::URL},
    };
    for (const auto& c : cases) {
        auto e = textEditor("21");
        e->numericOnly = c.numeric;
        e->urlEntry = c.url;
        e->hideText = c.hide;
        e->setDefaultText("port");
        push(e);
        EXPECT_EQ(e->textData()->traits().keyboardType, c.keyboard);
        EXPECT_EQ(e->textData()->isSecureTextEntry(), c.hide);
        EXPECT_EQ(e->textData()->placeholder(), "port");
    }
}

TEST_F(EditDataViewControllerTest, DoneShowsASpinnerWhileItClosesAndPassthroughStays) {
    platform::Clock::useManual();
    auto e = textEditor();
    e->showWorkingOnExit = true;
    push(e);
    ASSERT_TRUE(driver.tap("Done"));
    // The cast gives null if the left button holds some other view, so the pointer is asserted
    // before use.
    auto* spinner = dynamic_cast<platform::UIActivityIndicatorView*>(e->navigationItem().leftBarButtonItem()->customView().get());
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isAnimating());
    // Closing is put off to a later turn of the clock, which leaves the spinner time to be seen;
    // with the clock held still, the editor remains on top until the advance below.
    EXPECT_TRUE(onTop(e));
    driver.advance(0.001);
    EXPECT_FALSE(onTop(e));
    EXPECT_EQ(told, std::vector<std::string>{"ftp.example.com"});

    told.clear();
    auto p = textEditor();
    std::vector<std::string> tested;
    // The extra button runs the done block as well as its own block and leaves the screen open.
    // Leaving later tells once more, which makes two in told.
    p->passthroughButton("Test", [&tested](Editor& x) { tested.push_back(x.textData()->text()); });
    push(p);
    ASSERT_TRUE(driver.tap("Test"));
    EXPECT_EQ(told, std::vector<std::string>{"ftp.example.com"});
    EXPECT_EQ(tested, std::vector<std::string>{"ftp.example.com"});
    EXPECT_TRUE(onTop(p));
    ASSERT_TRUE(driver.back());
    EXPECT_EQ(told.size(), 2u);
}

TEST_F(EditDataViewControllerTest, FontListsHeaderColoursAndACustomBackButton) {
    // Stored before the editor is shown, since its rows take their font family from this setting;
    // here "1" comes out as Courier.
    globalUserDefaults->setObject("1", kDefaultFontKey);
    auto e = Editor::initWithTitle("Text Size", std::vector<Editor::TableItem>{std::string("Small"), std::string("Normal"), std::string("Large"), std::string("Huge")},
                                   1, "Size", "EditDataView", recordRow());
    e->fontSizes = true;
    // One image for four rows: only row 0 may show it, and the rows past the end of the list must
    // have none.
    e->tableItemImages = {platform::UIImage::make(2, 2, std::vector<uint32_t>(4, 0xffffffffu))};
    e->setBackgroundImage(nullptr, UIColor::whiteColor(), UIColor::blackColor());
    e->setBackAction("Save");
    push(e);
    // With fontSizes on, each row is drawn in the size it offers, in the order of the items.
    const double sizes[] = {12, 14, 17, 22};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        auto* cell = e->tableData()->cellForRowAtIndexPath({0, row});
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->textLabel().font().pointSize(), sizes[row]);
        EXPECT_EQ(cell->textLabel().font().familyName(), "Courier");
        EXPECT_EQ(cell->imageView().image() != nullptr, row == 0);
    }
    // The header is a view here, and its text must still appear in the rendered screen.
    EXPECT_NE(e->viewForHeaderInSection(e->tableData().get(), 0), nullptr);
    EXPECT_NE(driver.render().find("-- Size --"), std::string::npos);
    EXPECT_TRUE(e->navigationItem().hidesBackButton());
    // The custom button takes the place of the hidden back button and tells the creator on its way
    // out. No row was tapped, so the starting row 1 is reported.
    ASSERT_TRUE(driver.tap("Save"));
    EXPECT_FALSE(onTop(e));
    EXPECT_EQ(told, std::vector<std::string>{"row 1"});
}

}  // namespace
}  // namespace tw::test
