/*
 * Plays a user against alerts, action sheets, popovers and animations through the UI Driver, which
 * renders the window as text and taps, answers or advances time. Delegates record each call as a
 * short string or a count, so a test can check which calls came and in what order. The device set
 * as current decides how a sheet or popover behaves, and the animation test moves a manual clock
 * forward by hand.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/TestSupport.h"
#include "support/UiTest.h"
#include "platform/Device.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIPopoverController.h"

namespace tw::test {
namespace {

using platform::Driver;
using platform::UIAlertView;

// Serves as delegate for alerts and sheets alike and writes both to one list, as "click 2" or
// "dismiss 2".
struct PressRecorder : platform::UIAlertViewDelegate, platform::UIActionSheetDelegate {
    void clickedButtonAtIndex(UIAlertView*, int index) override { note("click", index); }
    void didDismissWithButtonIndex(UIAlertView*, int index) override { note("dismiss", index); }
    void clickedButtonAtIndex(platform::UIActionSheet*, int index) override { note("click", index); }
    void note(const char* what, int index) {
        calls.push_back(std::string(what) + " " + std::to_string(index));
        // Once a call has come from another thread this stays false, whatever follows.
        onMain = onMain && platform::RunLoop::isMainThread();
    }
    std::vector<std::string> calls;
    bool onMain = true;
};

class AlertTest : public UiTest {};

TEST_F(AlertTest, AnswersReportTheButtonIndexCancelFirst) {
    struct Case {
        const char* answer;
        int index;
    };
    // Cancel takes index 0 and the other buttons follow in the order given. An answer can be a
    // button's title or its number, so "2" and "Rename" press the same one.
    const Case cases[] = {{"Cancel", 0}, {"Delete", 1}, {"Rename", 2}, {"2", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        PressRecorder rec;
        UIAlertView::make("File", "What now?", "Cancel", {"Delete", "Rename"}, &rec)->show();
        Driver driver(window.get());
        EXPECT_NE(driver.render().find("== alert \"File\": What now?"), std::string::npos);
        ASSERT_TRUE(driver.answer(c.answer));
        EXPECT_EQ(rec.calls, (std::vector<std::string>{"click " + std::to_string(c.index), "dismiss " + std::to_string(c.index)}));
        // The alert has to be gone before the next turn, whose recorder is a new object.
        EXPECT_EQ(UIAlertView::frontAlert(), nullptr);
    }
}

TEST_F(AlertTest, AlertFromWorkerWaitsForTheMainLoopAndAnswersOnMain) {
    PressRecorder rec;
    std::thread worker([&] { UIAlertView::make("Error", "Lost connection", "OK", {}, &rec)->show(); });
    worker.join();  // the worker did not wait for the main thread
    // Calling show on the worker puts nothing on screen yet; the alert appears only during the
    // wait below.
    EXPECT_EQ(UIAlertView::frontAlert(), nullptr);
    ASSERT_TRUE(waitUntil([] { return UIAlertView::frontAlert() != nullptr; }));
    Driver driver(window.get());
    EXPECT_FALSE(driver.tap("Nothing"));
    ASSERT_TRUE(driver.tap("OK"));
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"click 0", "dismiss 0"}));
    EXPECT_TRUE(rec.onMain);
}

TEST_F(AlertTest, NewestAlertInFrontOlderOneReturnsAfterIt) {
    auto first = UIAlertView::make("First", "", "OK");
    auto second = UIAlertView::make("Second", "", "OK");
    first->show();
    second->show();
    Driver driver(window.get());
    std::string text = driver.render();
    EXPECT_NE(text.find("\"Second\""), std::string::npos);
    // The count covers the alerts behind the front one, which is not included.
    EXPECT_NE(text.find("(1 more waiting)"), std::string::npos);
    ASSERT_TRUE(driver.answer("OK"));
    EXPECT_EQ(UIAlertView::frontAlert(), first);
}

TEST_F(AlertTest, SheetChoicesAndTabletOutsideTapReportIndexes) {
    PressRecorder rec;
    auto sheet = std::make_shared<platform::UIActionSheet>("Sort", &rec, "Cancel", "Delete", std::vector<std::string>{"Name", "Date"});
    // A sheet numbers its buttons differently from an alert: Delete is 0, Name 1, Date 2 and
    // Cancel comes last at 3.
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    sheet->showInView(window.get());
    Driver driver(window.get());
    EXPECT_FALSE(driver.tapOutside());  // a phone sheet only closes by a button
    ASSERT_TRUE(driver.choose("Date"));
    // The same sheet is shown a second time, now as a tablet shows it, where a tap outside closes
    // it and is reported as Cancel: "click 3".
    platform::Device::setCurrent(platform::DeviceInfo::tabletDevice());
    auto item = platform::UIBarButtonItem::withTitle("Sort", platform::UIBarButtonItemStyle::Plain, {});
    sheet->showFromBarButtonItem(item.get(), true);
    ASSERT_TRUE(driver.tapOutside());
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"click 2", "click 3"}));
}

// Counts the questions and the dismissals separately, and refuses to close until allow is set.
struct PopoverRecorder : platform::UIPopoverControllerDelegate {
    bool popoverControllerShouldDismissPopover(platform::UIPopoverController*) override {
        ++asked;
        return allow;
    }
    void popoverControllerDidDismissPopover(platform::UIPopoverController*) override { ++dismissed; }
    int asked = 0;
    int dismissed = 0;
    bool allow = false;
};

TEST_F(AlertTest, PopoverOutsideTapAsksItsDelegate) {
    platform::Device::setCurrent(platform::DeviceInfo::tabletDevice());
    show(std::make_shared<ListScreen>("Files", std::vector<std::string>{"a.txt"}));
    auto content = std::make_shared<JournalScreen>("Menu", &journal);
    auto popover = std::make_shared<platform::UIPopoverController>(content);
    PopoverRecorder rec;
    popover->setDelegate(&rec);
    popover->presentFromRect({0, 0, 10, 10}, window.get(), platform::UIPopoverArrowDirectionAny, true);
    // Checked straight after presenting, so the content has to load and appear within that call,
    // even when animated.
    EXPECT_EQ(journal, (std::vector<std::string>{"Menu load", "Menu willAppear", "Menu didAppear"}));

    Driver driver(window.get());
    EXPECT_FALSE(driver.tap("a.txt"));  // the screen below takes no taps while the popover is up
    EXPECT_FALSE(driver.tapOutside());  // the delegate keeps it open
    EXPECT_TRUE(popover->isPopoverVisible());
    rec.allow = true;
    EXPECT_TRUE(driver.tapOutside());
    EXPECT_FALSE(popover->isPopoverVisible());
    // Both outside taps asked, but only the second was allowed, hence two questions and one
    // dismissal.
    EXPECT_EQ(rec.asked, 2);
    EXPECT_EQ(rec.dismissed, 1);
    // Dismissing in code neither asks nor tells the delegate.
    popover->presentFromRect({}, window.get(), platform::UIPopoverArrowDirectionAny, false);
    popover->dismissPopoverAnimated(false);
    EXPECT_EQ(rec.asked, 2);
    EXPECT_EQ(rec.dismissed, 1);
}

class AnimationTest : public UiTest {};

TEST_F(AnimationTest, CompletionRunsAtTheEndOnTheManualClock) {
    // Switched before any animation starts, so that time moves only through advance.
    platform::Clock::useManual();
    auto view = std::make_shared<platform::UIView>(platform::Rect{0, 0, 100, 100});
    std::vector<std::string> events;
    // Lasts 0.65 s after a delay of 0.5 s, so it ends at 1.15 s. The block below has no delay and
    // ends at 0.2 s. The steps further down stop at 0.19, 0.21, 0.51, 1.11 and 1.16 s, just before
    // or after these moments.
    platform::UIView::animate(0.65, 0.5, platform::UIViewAnimationOptionNone, [&] { view->setAlpha(0); },
                              [&](bool finished) { events.push_back(finished ? "done" : "cut"); });
    platform::UIView::beginAnimations();
    // The duration and the stop handler apply to the changes made between begin and commit, here
    // the new centre.
    platform::UIView::setAnimationDuration(0.2);
    platform::UIView::setAnimationDidStop([&](bool) { events.push_back("stopped"); });
    view->setCenter({10, 10});
    platform::UIView::commitAnimations();

    Driver driver(window.get());
    driver.advance(0.19);
    EXPECT_EQ(view->alpha(), 1);  // the delay has not passed
    EXPECT_TRUE(events.empty());
    driver.advance(0.02);
    EXPECT_EQ(events, std::vector<std::string>{"stopped"});
    driver.advance(0.3);
    // Only 0.01 s into the animation alpha already reads 0: the view holds the final value from
    // the start, not one in between.
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_EQ(platform::UIView::runningAnimations(), 1);
    driver.advance(0.6);
    EXPECT_EQ(events, (std::vector<std::string>{"stopped"}));
    driver.advance(0.05);
    EXPECT_EQ(events, (std::vector<std::string>{"stopped", "done"}));
    EXPECT_EQ(platform::UIView::runningAnimations(), 0);
}

}  // namespace
}  // namespace tw::test
