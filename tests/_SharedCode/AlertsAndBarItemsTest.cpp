/*
 * Checks the small UI helpers: alerts with closures, bar buttons, image plates, table headers and
 * footers, remembered modal screens, and the edge and tag helpers for views. The fixtures build on
 * UiTest; presses go through a Driver or direct taps, and pumpMain() or waitUntil() lets queued
 * main-thread work run before the checks. The double-tap test uses a manual clock, and the header
 * test switches the current device, which calls for resetting the hardware caches.
 */
#include <gtest/gtest.h>

#include <thread>

#include "_SharedCode/BarItems.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/RememberedScreens.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "_SharedCode/ViewFactories.h"
#include "platform/Device.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "support/TestSupport.h"
#include "support/UiTest.h"

namespace tw::test {
namespace {

using platform::Driver;

platform::UIImagePtr blankImage(int w, int h) {
    return platform::UIImage::make(w, h, std::vector<uint32_t>(static_cast<std::size_t>(w * h), 0xff000000u));
}

class AlertBlockTest : public UiTest {};

// Index 0 is the cancel button and the others follow in order, so Keep is 1 and Discard 2. Two
// cases raise the alert from a worker thread, and the closure must still run on the main one.
TEST_F(AlertBlockTest, ClosureGetsTheButtonIndexOnTheMainThread) {
    struct Case {
        bool fromWorker;
        const char* press;
        int index;
    };
    const Case cases[] = {{false, "Cancel", 0}, {false, "Keep", 1}, {true, "Discard", 2}, {true, "Cancel", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press);
        std::vector<int> pressed;
        bool onMain = true;
        auto make = [&] {
            UIAlertViewBlock::alertWithTitle("Unsaved", "Keep changes?", "Cancel", {"Keep", "Discard"}, [&](int i) {
                pressed.push_back(i);
                // Once false it stays false, so one press off the main thread fails the case.
                onMain = onMain && platform::RunLoop::isMainThread();
            });
        };
        if (c.fromWorker) {
            std::thread worker(make);
            // Joining before the alert is answered shows that the call does not wait for the
            // person; otherwise the test would hang here. The alert may appear later, hence the
            // wait below.
            worker.join();  // the worker goes on at once
            ASSERT_TRUE(waitUntil([] { return platform::UIAlertView::frontAlert() != nullptr; }));
        } else {
            make();
        }
        Driver driver(window.get());
        ASSERT_TRUE(driver.answer(c.press));
        EXPECT_EQ(pressed, std::vector<int>{c.index});
        EXPECT_TRUE(onMain);
    }
    // Without a closure a press only closes the alert.
    UIAlertViewBlock::alertWithTitle("Note", "", "OK", {}, nullptr);
    EXPECT_TRUE(Driver(window.get()).answer("OK"));
    EXPECT_EQ(platform::UIAlertView::frontAlert(), nullptr);
}

class BarItemTest : public UiTest {};

TEST_F(BarItemTest, PreventDoubleTapsIgnoresTapsForHalfASecond) {
    // Time moves only by advance(), so the half second can be checked closely: at 0.49 s a tap is
    // still ignored, and at 0.49 + 0.02 = 0.51 s it counts. With the very first tap that makes
    // two.
    platform::Clock::useManual();
    int taps = 0;
    auto button = buttonWithButtonImage(blankImage(20, 20), [&](platform::UIControl* b) {
        ++taps;
        preventDoubleTaps(static_cast<platform::UIButton&>(*b));
    });
    EXPECT_EQ(button->frame(), (platform::Rect{0, 0, 40, 40}));
    EXPECT_TRUE(button->tap());
    EXPECT_FALSE(button->tap());
    platform::Clock::advance(0.49);
    // Gives a re-enabling timer the chance to run, had it been set too short.
    pumpMain();
    EXPECT_FALSE(button->tap());
    platform::Clock::advance(0.02);
    pumpMain();
    EXPECT_TRUE(button->tap());
    EXPECT_EQ(taps, 2);
}

TEST_F(BarItemTest, PlatesCarryTagsAndReportTapsAndDoubleTaps) {
    std::vector<std::string> calls;
    auto item = barButtonItemBackgroundImageSelectedImage(
        blankImage(60, 44), blankImage(40, 30), blankImage(40, 30), [&](platform::UIControl*) { calls.push_back("tap"); },
        [&](platform::UIControl*) { calls.push_back("double"); });
    auto& plate = *item->customView();
    EXPECT_EQ(plate.tag(), 1);
    EXPECT_EQ(plate.frame(), (platform::Rect{0, 0, 60, 44}));
    EXPECT_TRUE(plate.isUserInteractionEnabled());
    auto* button = dynamic_cast<platform::UIButton*>(plate.viewWithTag(2));
    ASSERT_NE(button, nullptr);
    // Left is (60 - 40) / 2 = 10 and top is (44 - 30) / 2 = 7.
    EXPECT_EQ(button->frame(), (platform::Rect{10, 7, 40, 30}));  // centred on the plate
    EXPECT_TRUE(item->tap());
    // Sent on its own, without a second tap, so the list ends with one tap and one double.
    button->sendActionsForControlEvents(platform::UIControlEventTouchDownRepeat);
    EXPECT_EQ(calls, (std::vector<std::string>{"tap", "double"}));

    auto label = barButtonItemText("3 files", 14);
    auto* text = dynamic_cast<platform::UILabel*>(label->customView().get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->textColor(), platform::UIColor::whiteColor());
    EXPECT_GT(text->frame().width(), 0);
    EXPECT_FALSE(label->tap());  // a label, not a button
}

// The image's ratio is fitted inside the frame and centred. For 200 x 50 in 100 x 100 the height
// becomes 100 * 50 / 200 = 25 and y becomes (100 - 25) / 2 = 37.5; the tall image does the same in
// x.
TEST_F(BarItemTest, BackgroundImageGivesTheButtonItsProportions) {
    struct Case {
        platform::Rect frame;
        int w, h;
        platform::Rect expected;
    };
    const Case cases[] = {
        {{0, 0, 100, 100}, 200, 50, {0, 37.5, 100, 25}},   // wide image: width kept
        {{0, 0, 100, 100}, 50, 200, {37.5, 0, 25, 100}},   // tall image: height kept
        {{10, 10, 80, 40}, 160, 80, {10, 10, 80, 40}},     // same ratio: unchanged
    };
    for (const auto& c : cases) {
        platform::UIButton button(c.frame);
        addBackgroundImage(button, blankImage(c.w, c.h));
        EXPECT_EQ(button.frame(), c.expected);
        EXPECT_NE(button.backgroundImageForState(platform::UIControlStateNormal), nullptr);
    }
}

class ViewFactoryTest : public UiTest {
protected:
    void TearDown() override {
        // Answers cached for one test's device must not reach the next test.
        resetHardwareCaches();
        UiTest::TearDown();
    }
};

TEST_F(ViewFactoryTest, FootersWrapOnlyAtALineBreakAndTabletHeadersSpanTheGroupedWidth) {
    auto one = tableFooterViewWithText("Saved on this device", platform::UIColor::grayColor(), platform::UIColor::whiteColor());
    auto two = tableFooterViewWithText("Saved on\nthis device", platform::UIColor::grayColor(), platform::UIColor::whiteColor());
    auto* l1 = dynamic_cast<platform::UILabel*>(one->subviews().at(0).get());
    auto* l2 = dynamic_cast<platform::UILabel*>(two->subviews().at(0).get());
    EXPECT_EQ(l1->numberOfLines(), 1);
    EXPECT_EQ(l2->numberOfLines(), 2);
    // A width of 320 less a margin of 12 on both sides leaves 296.
    EXPECT_EQ(l1->frame(), (platform::Rect{12, 0, 296, 16}));
    EXPECT_EQ(l1->minimumFontSize(), 10);

    struct Case {
        bool tablet;
        double width, margin;
    };
    for (const auto& c : {Case{false, 320, 12}, Case{true, 540, 40}}) {
        platform::Device::setCurrent(c.tablet ? platform::DeviceInfo::tabletDevice() : platform::DeviceInfo::phoneDevice());
        // Without this the header could be laid out for the device of the previous pass.
        resetHardwareCaches();
        auto header = tableHeaderViewWithText("Servers", "Helvetica", platform::UIColor::blackColor(), platform::UIColor::whiteColor());
        EXPECT_EQ(header->frame(), (platform::Rect{0, 0, c.width, 44}));
        auto* label = dynamic_cast<platform::UILabel*>(header->subviews().at(0).get());
        // The tablet label is 540 - 2 * 40 = 460 wide, the phone label 320 - 2 * 12 = 296.
        EXPECT_EQ(label->frame(), (platform::Rect{c.margin, 0, c.width - 2 * c.margin, 44}));
        EXPECT_EQ(label->font().pointSize(), 18);
        EXPECT_TRUE(label->font().isBold());
        EXPECT_EQ(label->shadowOffset(), (platform::Size{0, 1.5}));
    }
}

// Goes through the remembered slots in turn: modal, action sheet, popover. Each is shown,
// registered with its showing function and closed by the matching hide function, which is given no
// reference to it.
TEST_F(ViewFactoryTest, RememberedScreensCloseWhatIsStillUp) {
    auto root = std::make_shared<ListScreen>("Root");
    show(std::make_shared<platform::UINavigationController>(root));
    auto modal = std::make_shared<ListScreen>("Lock");
    root->presentViewController(modal, false);
    showingModalViewController(modal);
    hideModalViewController();
    EXPECT_EQ(root->navigationController()->presentedViewController(), nullptr);
    hideModalViewController();  // an empty slot does nothing

    struct Recorder : platform::UIActionSheetDelegate {
        void clickedButtonAtIndex(platform::UIActionSheet*, int i) override { pressed.push_back(i); }
        std::vector<int> pressed;
    } rec;
    auto sheet = std::make_shared<platform::UIActionSheet>("Menu", &rec, "Cancel", "", std::vector<std::string>{"Copy"});
    sheet->showInView(window.get());
    showingActionSheet(sheet);
    hideActionSheet();
    // Hiding counts as an answer: the delegate hears one press, with index 1.
    EXPECT_EQ(rec.pressed, std::vector<int>{1});
    EXPECT_FALSE(sheet->isVisible());

    auto popover = std::make_shared<platform::UIPopoverController>(std::make_shared<ListScreen>("Pick"));
    popover->presentFromRect({}, window.get(), platform::UIPopoverArrowDirectionAny, false);
    showingPopoverController(popover);
    hidePopoverController();
    EXPECT_FALSE(popover->isPopoverVisible());

    auto holder = std::make_shared<platform::UIView>(platform::Rect{0, 0, 100, 100});
    auto child = std::make_shared<platform::UIView>(platform::Rect{20, 30, 40, 10});
    child->setTag(7);
    holder->addSubview(child);
    EXPECT_EQ(leftEdge(*child), 20);
    // Top 30 plus height 10.
    EXPECT_EQ(bottomEdge(*child), 40);
    hideViewWithTag(*holder, 7);
    EXPECT_TRUE(child->isHidden());
    // No view here has tag 8, so nothing is removed; the hidden child is still found by its tag 7.
    removeFromSuperviewWithTag(*holder, 8);
    removeFromSuperviewWithTag(*holder, 7);
    EXPECT_TRUE(holder->subviews().empty());
}

}  // namespace
}  // namespace tw::test
