/*
 * Covers two overlays run by shared managers, a busy indicator and a badge that fades by itself,
 * called from the main thread and from workers. A worker's call needs the main loop to run, so the
 * tests let waitUntil do that before they join the worker. Fades follow the manual clock, and
 * stopWorking clears the manager's overlay before the fading view has left the window.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "_SharedCode/ShowDone.h"
#include "_SharedCode/ShowWorking.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UILabel.h"
#include "support/TestSupport.h"
#include "support/UiTest.h"

namespace tw::test {
namespace {

using platform::Driver;

class OverlayTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        platform::Clock::useManual();
        root = std::make_shared<ListScreen>("Files");
        show(root);
    }
    // The manager outlives the test, so its overlay is stopped while the window is still in use; 2
    // s is longer than the 0.5 s fade.
    void TearDown() override {
        ShowWorking::sharedManager().stopWorking();
        platform::Clock::advance(2);
        pumpMain();
        UiTest::TearDown();
    }
    int overlaysInWindow() const {
        int n = 0;
        // Overlays are told from other subviews by their 100 by 100 size; each match adds 1.
        for (auto& v : window->subviews()) n += v->frame().size == platform::Size{100, 100};
        return n;
    }
    std::shared_ptr<ListScreen> root;
};

TEST_F(OverlayTest, StartsDoNotNestAndOneStopRemovesTheOverlay) {
    ShowWorking& working = ShowWorking::sharedManager();
    working.stopWorking();  // nothing shown: nothing happens
    EXPECT_EQ(working.working(), nullptr);
    working.startWorking();
    working.startWorking();
    ASSERT_NE(working.working(), nullptr);
    EXPECT_EQ(overlaysInWindow(), 1);
    // The middle of a 320 by 568 window.
    EXPECT_EQ(working.working()->center(), (platform::Point{160, 284}));
    EXPECT_NE(Driver(window.get()).render().find("(busy)"), std::string::npos);

    working.stopWorking();
    EXPECT_EQ(working.working(), nullptr);  // cleared at once; the old one fades for 0.5 s
    Driver(window.get()).advance(0.49);
    EXPECT_EQ(overlaysInWindow(), 1);
    Driver(window.get()).advance(0.02);
    EXPECT_EQ(overlaysInWindow(), 0);
}

TEST_F(OverlayTest, StartFromAWorkerReturnsOnceTheOverlayIsUpStopDoesNotWait) {
    std::atomic<bool> started{false};
    std::thread worker([&] {
        ShowWorking::sharedManager().startWorking();
        started = true;
        ShowWorking::sharedManager().stopWorking();
    });
    // The worker waits for the main thread: nothing can be up before the loop runs.
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    // join blocks the main thread, so it can return here because stopWorking does not wait for
    // that thread. The overlay still counts as one: the clock stands still, and even a stop
    // already handled leaves the view in its fade.
    worker.join();
    EXPECT_EQ(overlaysInWindow(), 1);
    waitUntil([] { return ShowWorking::sharedManager().working() == nullptr; }, 5);
    EXPECT_EQ(ShowWorking::sharedManager().working(), nullptr);
}

TEST_F(OverlayTest, DoneBadgeStaysForItsDelayThenFadesAway) {
    // gone is delay + 0.65. For 0.5 the clock goes to 0.49, where the badge is still opaque, then
    // to 1.14, where it is still attached, then to 1.16, where it has left.
    struct Case {
        double delay;
        double gone;
    };
    for (const auto& c : {Case{0.5, 1.15}, Case{1.0, 1.65}}) {
        SCOPED_TRACE(c.delay);
        auto badge = ShowDone::sharedManager().showNow("Saved\nBookmark", nullptr, nullptr, c.delay);
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->superview(), root->view().get());
        EXPECT_EQ(badge->center(), (platform::Point{160, 284}));
        EXPECT_EQ(badge->alpha(), 1);
        EXPECT_NE(Driver(window.get()).render().find("Saved\\nBookmark"), std::string::npos);
        Driver driver(window.get());
        driver.advance(c.delay - 0.01);
        EXPECT_EQ(badge->alpha(), 1);
        driver.advance(c.gone - c.delay);
        EXPECT_NE(badge->superview(), nullptr);
        driver.advance(0.02);
        EXPECT_EQ(badge->superview(), nullptr);
    }
}

TEST_F(OverlayTest, BadgeFromAWorkerShowsTheSameBadgeAndReturnsNothing) {
    platform::UIView target(platform::Rect{0, 0, 400, 300});
    // Starts non-null, so the null checked below must have come from showNow.
    std::shared_ptr<platform::UIView> returned = std::make_shared<platform::UIView>();
    std::thread worker([&] { returned = ShowDone::sharedManager().showNow("Imported", nullptr, &target, 1.0); });
    ASSERT_TRUE(waitUntil([&] { return !target.subviews().empty(); }));
    worker.join();
    EXPECT_EQ(returned, nullptr);
    auto& badge = *target.subviews().front();
    EXPECT_EQ(badge.center(), (platform::Point{200, 150}));
    std::vector<std::string> texts;
    platform::collectTexts(&badge, texts);
    EXPECT_EQ(texts, std::vector<std::string>{"Imported"});
    // Just past 1.0 + 0.65 = 1.65. badge refers to a view held by the target, so it is not used
    // after this.
    Driver(window.get()).advance(1.66);
    EXPECT_TRUE(target.subviews().empty());
}

}  // namespace
}  // namespace tw::test
