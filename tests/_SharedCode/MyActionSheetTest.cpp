/*
 * Drives the action sheet without a real screen: tests build a menu, show it in a view or a
 * popover, then tap through a driver and inspect frames and reported indexes. The indexes handed
 * out while building are the ones later sent to the delegate, so they must stay valid however the
 * menu is shown or closed. Pictures of fixed size make the layout predictable. The device, its
 * cached traits, the resource folder and the sheet shown last are shared beyond one test, so the
 * fixture restores them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "_SharedCode/Hardware.h"
#include "_SharedCode/MyActionSheet.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPopoverController.h"
#include "support/TestSupport.h"
#include "support/UiTest.h"

namespace tw::test {
namespace {

using platform::Rect;
using platform::UIImage;

// Records both delegate callbacks separately, so a test can see that a tap reaches each of them
// once. It also notes whether the sheet still counted as visible at the moment of the call.
struct Recorder : MyActionSheetDelegate {
    void myActionSheetClickedButtonAtIndex(MyActionSheet* sheet, int index) override {
        indexes.push_back(index);
        visibleWhenTold.push_back(sheet->isVisible());
    }
    void actionSheetClickedButtonAtIndex(MyActionSheet*, int index) override { second.push_back(index); }
    std::vector<int> indexes;
    std::vector<int> second;
    std::vector<bool> visibleWhenTold;
};

void writePNG(const std::filesystem::path& path, int width, int height) {
    // Every pixel is the same opaque grey, since the tests depend only on the size of the picture.
    auto image = UIImage::make(width, height, std::vector<uint32_t>(static_cast<std::size_t>(width * height), 0xff808080u));
    writeFile(path, *image->pngData());
}

// Menu pictures of known sizes in a resources folder of the test's own.
class MyActionSheetTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        writePNG(bundle / "action-icon2.png", 88, 88);
        writePNG(bundle / "action-red-icon.png", 88, 88);
        writePNG(bundle / "action-cancel3.png", 292, 44);
        writePNG(bundle / "action-background.png", 568, 480);
        writePNG(bundle / "picture.png", 100, 40);
        writePNG(bundle / "small.png", 30, 30);
        // Picture lookups by name are directed to this folder, so the variable must be set before
        // a test asks for an icon or builds a menu.
        setenv("TIDEWATER_RESOURCES", bundle.path().c_str(), 1);
    }
    void TearDown() override {
        // Comes first, while the recorder, window and pictures still exist, because closing a
        // sheet can call its delegate.
        MyActionSheet::hideActionSheet();  // the class keeps the sheet shown last
        unsetenv("TIDEWATER_RESOURCES");
        UiTest::TearDown();
        platform::Device::setCurrent(platform::DeviceInfo::phoneDevice());
        // Traits derived from the previous device would otherwise stay cached and leak into the
        // next test. The same pairing is needed when switching to the tablet.
        resetHardwareCaches();
    }
    void useTablet() {
        platform::Device::setCurrent(platform::DeviceInfo::tabletDevice());
        resetHardwareCaches();
    }
    // A stack under the menus; they cover the whole window.
    platform::UIView* host() {
        auto nav = std::make_shared<platform::UINavigationController>(std::make_shared<JournalScreen>("Files", &journal));
        show(nav);
        return window.get();
    }
    platform::UIImagePtr icon() { return UIImage::imageNamed("small.png"); }

    ScratchDir bundle{"menu"};
    // A member, so it outlives the sheets that tests create as locals and that point to it.
    Recorder recorder;
};

TEST_F(MyActionSheetTest, TilesFlowAndWrapRowsStackAndOnlyButtonsTakeIndexes) {
    auto sheet = MyActionSheet::initWithDelegate(&recorder);
    sheet->addTitle("Report.pdf");
    EXPECT_EQ(sheet->addIconTitle("View", icon()), 0);
    EXPECT_EQ(sheet->addIconTitle("Rename", icon()), 1);
    EXPECT_EQ(sheet->addDeleteIconTitle("Delete", icon()), 2);
    EXPECT_EQ(sheet->addIconTitle("Mail", icon()), 3);  // 218 + 88 + 14 + 102 passes 320: wraps
    sheet->newline();
    sheet->addCenteredImage(UIImage::imageNamed("picture.png"));
    sheet->addSpace(10);
    // Four buttons are made and the index of the first is returned, so the next entry gets 8. The
    // absent third picture still uses up index 6.
    EXPECT_EQ(sheet->addPhoto(icon(), icon(), nullptr, icon()), 4);
    EXPECT_EQ(sheet->addIconTitle("Copy", icon()), 8);
    EXPECT_EQ(sheet->addCancel(), 9);
    EXPECT_EQ(sheet->cancelButtonIndex(), 9);
    ASSERT_EQ(sheet->buttons().size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sheet->buttons()[static_cast<std::size_t>(i)]->tag(), i);

    struct Case { int index; Rect frame; };
    // Tiles start at x = 14 and advance by 88 + 14 = 102. The photo row starts at 140 + 108 + 60 +
    // 10 = 318. Within it, x runs 40, then 40 + 50 + 30 = 120, then 120 + 30 + 30 = 180; the
    // absent picture takes no width, so its neighbour also sits at 180.
    const Case expected[] = {
        {0, {14, 40, 88, 88}},   {1, {116, 40, 88, 88}},  {2, {218, 40, 88, 88}},
        {3, {14, 140, 88, 88}},  // wrapped: 88 + 12 below
        {4, {40, 318, 50, 50}},  // photo: below the newline (+108), the centred picture (+60) and the space
        {5, {120, 318, 30, 30}}, {6, {180, 318, 0, 0}},  {7, {180, 318, 30, 30}},  // absent second image
        {8, {14, 388, 88, 88}},  // a new row after the picture row
        {9, {14, 496, 292, 44}},  // full row: 88 + 20 below
    };
    for (const auto& c : expected) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(sheet->buttons()[static_cast<std::size_t>(c.index)]->frame(), c.frame);
    }
    EXPECT_TRUE(sheet->buttons()[6]->isHidden());
    EXPECT_EQ(sheet->heightOfButtons(), 496 + 44 + 20);
    EXPECT_EQ(sheet->menuContentSize(), (platform::Size{320, 560}));
    EXPECT_EQ(sheet->title(), "Report.pdf");
}

TEST_F(MyActionSheetTest, MissingPicturesMakeZeroSizedButtonsThatStillCount) {
    auto sheet = MyActionSheet::initWithDelegate(&recorder);
    EXPECT_EQ(sheet->addButtonTitle("Plain", std::nullopt, std::nullopt, UIImage::imageNamed("none.png"), nullptr, 0), 0);
    EXPECT_EQ(sheet->buttons()[0]->frame(), (Rect{14, 20, 0, 0}));
    EXPECT_EQ(sheet->addPhoto(nullptr, icon(), icon(), icon()), 1);
    // Without its first picture the whole group is hidden, even the three that have one, yet all
    // four keep their indexes.
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(sheet->buttons()[static_cast<std::size_t>(i)]->isHidden());
    EXPECT_EQ(sheet->buttons().size(), 5u);
}

TEST_F(MyActionSheetTest, CaptionsWithALineBreakShareTheSmallestFittedSizeAfterCancel) {
    auto sheet = MyActionSheet::initWithDelegate(&recorder);
    sheet->addIconTitle("Open\nWith", icon());
    sheet->addIconTitle("A much longer caption", icon());
    sheet->addIconTitle("Zip", icon());
    double smallest = sheet->smallestFontSize();
    EXPECT_LT(smallest, 16);
    EXPECT_GE(smallest, 10);
    EXPECT_EQ(sheet->buttons()[0]->titleLabel().numberOfLines(), 5);
    // The common size can be settled only once all captions are known, and adding Cancel is the
    // step that applies it. Captions without a line break keep 16.
    sheet->addCancel();
    EXPECT_EQ(sheet->buttons()[0]->titleLabel().font().pointSize(), smallest);
    EXPECT_EQ(sheet->buttons()[2]->titleLabel().font().pointSize(), 16);
}

TEST_F(MyActionSheetTest, SheetSlidesUpAndDownInItsTimeAndADoubleTapReportsOnce) {
    // Animations must run on the manual clock from the start, so this comes before anything is
    // shown.
    platform::Clock::useManual();
    platform::UIView* over = host();
    auto sheet = MyActionSheet::initWithDelegate(&recorder);
    sheet->addSpace(222);
    int rename = sheet->addIconTitle("Rename", icon());
    sheet->newline();
    // The times below depend on this height, so the test stops here if the layout changes.
    ASSERT_EQ(sheet->heightOfButtons(), 350);  // 242 + 88 + 20: 0.25 s each way

    LogCapture log;
    sheet->showInView(over, 1);
    EXPECT_TRUE(log.contains("Frame: 0.000000, 0.000000  x  320.000000, 568.000000"));
    EXPECT_TRUE(sheet->isVisible());
    // The final frame is already set when the slide begins; only the display catches up.
    EXPECT_EQ(sheet->buttonContainer()->frame(), (Rect{0, 568 - 350, 320, 350}));
    EXPECT_DOUBLE_EQ(sheet->grayOverBackgroundView()->alpha(), 0.66);
    auto later = std::make_shared<platform::UIView>();
    over->addSubview(later);  // comes in front until the slide ends
    platform::Driver driver(window.get());
    // 0.24 and then 0.02 more lands just before and just after the 0.25 s end. Only at that end
    // does the sheet move in front of the view added later.
    driver.advance(0.24);
    EXPECT_EQ(over->subviews().back(), later);
    driver.advance(0.02);
    EXPECT_EQ(over->subviews().back(), sheet->view());

    ASSERT_TRUE(driver.tap("Rename"));
    // Sliding away, the menu is no longer shown; a second touch on its button is ignored.
    EXPECT_EQ(driver.render().find("Rename"), std::string::npos);
    // Calls the button directly, since the driver no longer finds it on screen. The lists below
    // must still hold one entry each.
    sheet->lastButton()->tap();
    EXPECT_EQ(recorder.indexes, std::vector<int>{rename});
    EXPECT_EQ(recorder.second, std::vector<int>{rename});
    EXPECT_FALSE(sheet->isVisible());
    driver.advance(0.24);
    // The sheet stops counting as visible at the tap, but its view stays attached until the slide
    // down is over.
    EXPECT_EQ(sheet->view()->superview(), over);
    driver.advance(0.02);
    EXPECT_EQ(sheet->view()->superview(), nullptr);
    EXPECT_EQ(driver.render().find("Rename"), std::string::npos);
}

TEST_F(MyActionSheetTest, PhoneSheetFollowsTheOrientationAndATallPanelLandsAtTheTop) {
    platform::UIView* over = host();
    auto sheet = MyActionSheet::initWithDelegate(&recorder);
    // Fifteen rows of 44 come to 660 before any gaps, taller than the phone's 568.
    for (int i = 0; i < 15; ++i) sheet->addButtonTitle("Row", std::nullopt, std::nullopt, UIImage::imageNamed("action-cancel3.png"), nullptr, 0);
    ASSERT_GT(sheet->heightOfButtons(), 568);
    sheet->showInView(over, platform::UIInterfaceOrientationLandscapeLeft);
    EXPECT_EQ(sheet->view()->frame(), (Rect{0, 0, 568, 320}));
    // The panel is centred: (568 - 320) / 2 = 124. Its top stays at 0 because aligning such a tall
    // panel to the bottom edge would give a negative y and push the first rows out of sight.
    EXPECT_EQ(sheet->buttonContainer()->frame().origin, (platform::Point{124, 0}));
    sheet->rotateToInterfaceOrientation(1);
    EXPECT_EQ(sheet->view()->frame(), (Rect{0, 0, 320, 568}));
    EXPECT_EQ(sheet->buttonContainer()->frame().origin, (platform::Point{0, 0}));
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(MyActionSheetTest, TabletSheetCoversTheHostAndRotationClosesItWithTheCancelIndex) {
    useTablet();
    platform::UIView* over = host();
    auto sheet = MyActionSheet::initWithDelegate(&recorder);
    sheet->addIconTitle("View", icon());
    int cancel = sheet->addCancel();
    sheet->showInView(over, 1);
    EXPECT_EQ(sheet->view()->frame(), over->bounds());
    sheet->rotateToInterfaceOrientation(platform::UIInterfaceOrientationLandscapeRight);
    // On the tablet, rotation counts as a cancel and sends the index that addCancel returned. The
    // phone sheet in the previous test stays open instead.
    EXPECT_EQ(recorder.indexes, std::vector<int>{cancel});
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(MyActionSheetTest, PopoverMovesTheTitleToTheBarDropsCancelAndAnOutsideTapCancels) {
    useTablet();
    host();
    auto sheet = MyActionSheet::initWithDelegate(&recorder);
    sheet->addTitle("Report.pdf");
    int view = sheet->addIconTitle("View", icon());
    int cancel = sheet->addCancel();
    // Taken before the popover is built, because building it changes the layout: the title row
    // goes and the tiles move up by 36. The height falls from 212 to 212 - 14 - 54 = 144.
    double before = sheet->heightOfButtons();
    platform::Rect viewFrame = sheet->buttons()[0]->frame();
    auto popover = sheet->showInPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(sheet->buttons().size(), 1u);  // the trailing Cancel is gone
    EXPECT_EQ(sheet->buttons()[0]->frame(), viewFrame.offsetBy(0, -36));
    EXPECT_EQ(sheet->heightOfButtons(), before - 14 - (44 + 10));
    EXPECT_EQ(popover->popoverContentSize(), (platform::Size{320, sheet->heightOfButtons()}));
    EXPECT_EQ(sheet->titleLabel()->superview(), nullptr);
    popover->presentFromRect({}, nullptr, platform::UIPopoverArrowDirectionAny, true);

    platform::Driver driver(window.get());
    std::string screen = driver.render();
    EXPECT_NE(screen.find("== popover \"Report.pdf\""), std::string::npos) << screen;
    EXPECT_EQ(screen.find("[Cancel]"), std::string::npos) << screen;
    ASSERT_TRUE(driver.tapOutside());
    // The Cancel button no longer exists, but its index is still remembered and reported, so
    // delegates need no special case for popovers.
    EXPECT_EQ(recorder.indexes, std::vector<int>{cancel});
    // The delegate is told before the sheet closes, which is why visibility reads true here and
    // false in the next check.
    EXPECT_EQ(recorder.visibleWhenTold, std::vector<bool>{true});
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(platform::UIPopoverController::shownPopovers().empty());

    // A pick inside a popover closes it; a title added after the first button is not the bar's.
    auto second = MyActionSheet::initWithDelegate(&recorder);
    second->addIconTitle("Zip", icon());
    second->addTitle("Late title");
    second->showInPopover()->presentFromRect({}, nullptr, platform::UIPopoverArrowDirectionAny, true);
    EXPECT_EQ(second->title(), "");
    ASSERT_TRUE(driver.tap("Zip"));
    // The recorder is shared by both menus, so the first cancel is still in the list ahead of the
    // new pick.
    EXPECT_EQ(recorder.indexes, (std::vector<int>{cancel, 0}));
    EXPECT_TRUE(platform::UIPopoverController::shownPopovers().empty());
    (void)view;
}

TEST_F(MyActionSheetTest, ClosingAMenuWithoutCancelReportsMinusOneWhichNoKeptEntryEquals) {
    platform::UIView* over = host();
    struct Screen : MyActionSheetDelegate {
        int viewIndex = MyActionSheet::kNotOffered;
        // Stays at the marker value because no delete entry is added. A delegate can thus compare
        // against every index it keeps without first asking which entries exist.
        int deleteIndex = MyActionSheet::kNotOffered;  // not offered on this menu
        std::vector<std::string> done;
        void actionSheetClickedButtonAtIndex(MyActionSheet*, int index) override {
            if (index == viewIndex) done.push_back("view");
            else if (index == deleteIndex) done.push_back("delete");
            else done.push_back("nothing");
        }
    } screen;
    auto sheet = MyActionSheet::initWithDelegate(&screen);
    screen.viewIndex = sheet->addIconTitle("View", icon());
    sheet->showInView(over, 1);
    // Closing a menu that has no Cancel reports -1. If the marker were also -1, that close would
    // match deleteIndex and run the delete branch.
    EXPECT_NE(MyActionSheet::kNotOffered, -1);
    MyActionSheet::hideActionSheet();  // closes the last shown sheet as Cancel
    EXPECT_EQ(screen.done, std::vector<std::string>{"nothing"});
    EXPECT_FALSE(sheet->isVisible());
    // A second close must be silent, or the delegate would act twice on one menu.
    sheet->clickCancel();  // closed already: nothing more
    EXPECT_EQ(screen.done.size(), 1u);
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// A menu left open over a screen that went away (a browser popped with its menu up) tells no
// one: not when its Cancel is tapped on the phone, nor when a tap outside closes its popover.
TEST_F(MyActionSheetTest, AMenuWhoseDelegateWentAwayTellsNoOne) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        // The device is switched before the host and menu are built, since both rounds create
        // their own. The phone round runs first because nothing switches back within the loop.
        if (tablet) useTablet();
        platform::UIView* over = host();
        std::vector<int> told;
        struct Screen : MyActionSheetDelegate {
            explicit Screen(std::vector<int>& told) : told(told) {}
            void actionSheetClickedButtonAtIndex(MyActionSheet*, int index) override { told.push_back(index); }
            // Refers to a list outside the delegate, so calls can still be counted after the
            // delegate is destroyed.
            std::vector<int>& told;
        };
        auto screen = std::make_unique<Screen>(told);
        auto sheet = MyActionSheet::initWithDelegate(screen.get());
        sheet->addIconTitle("View", icon());
        sheet->addCancel();
        if (tablet) sheet->showInPopover()->presentFromRect({}, nullptr, platform::UIPopoverArrowDirectionAny, true);
        else sheet->showInView(over, 1);
        ASSERT_TRUE(sheet->isVisible());
        // Nothing tells the sheet to let go; destroying the delegate alone must clear the sheet's
        // pointer. A stale pointer would be called by the tap below.
        screen.reset();
        EXPECT_EQ(sheet->delegate(), nullptr);
        platform::Driver driver(window.get());
        ASSERT_TRUE(driver.tap(tablet ? "outside" : "Cancel"));
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_TRUE(told.empty());
    }
}

}  // namespace
}  // namespace tw::test
