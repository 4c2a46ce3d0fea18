/*
 * Drives a horizontal wheel control with touches and a manual clock, and checks its value,
 * left-over pixels, change events and inertia. The listener added in SetUp appends the wheel's
 * value to events at each change, and the tests compare or clear that list between phases. Time
 * moves through advance(), so the pause before a lift and the inertia steps after it are exact and
 * need no real waiting.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "_SharedCode/Hardware.h"
#include "_SharedCode/MyHScroller.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "support/TestSupport.h"
#include "support/UiTest.h"

namespace tw::test {
namespace {

using platform::Clock;

class MyHScrollerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        Clock::useManual();
        wheel = std::make_shared<MyHScroller>(platform::Rect{0, 0, 200, 60});
        wheel->addTarget([this](platform::UIControl*) { events.push_back(wheel->value()); },
                         platform::UIControlEventValueChanged);
    }
    // One test switches to a tablet, so the phone is put back and the cached hardware facts are
    // dropped before the next test reads them.
    void TearDown() override {
        platform::Device::setCurrent(platform::DeviceInfo::phoneDevice());
        resetHardwareCaches();
        UiTest::TearDown();
    }
    void advance(double seconds) {
        Clock::advance(seconds);
        pumpMain();
    }
    // Runs the inertia steps until they stop (bounded).
    int runInertia() {
        int steps = 0;
        // The limit of 500 steps, 37.5 simulated seconds, keeps a wheel that does not stop from
        // hanging the test; the caller can then still see inertiaScheduled() as true.
        while (wheel->inertiaScheduled() && steps < 500) {
            advance(0.075);
            ++steps;
        }
        return steps;
    }
    std::shared_ptr<MyHScroller> wheel;
    std::vector<int> events;
};

TEST_F(MyHScrollerTest, SetValueClampsWithoutAnEvent) {
    EXPECT_EQ(wheel->value(), 0);
    EXPECT_EQ(wheel->minimumValue(), 0);
    EXPECT_EQ(wheel->maximumValue(), 100);
    EXPECT_EQ(wheel->insetWidth, 18);
    EXPECT_EQ(wheel->scrollPixelsPerValue, 10);
    EXPECT_EQ(wheel->scrollerImageName(), "coin-spinner-long.png");
    EXPECT_TRUE(showsBundlePicture(wheel->scrollerImage(), "coin-spinner-long.png"));
    struct Case {
        int min, max, set, expected;
    };
    // The limits are set before the value, so it is clamped against this row's range. With the
    // minimum 20 above the maximum 10, the minimum wins and 15 becomes 20.
    for (const Case& c : std::vector<Case>{{0, 100, 150, 100}, {0, 100, -5, 0}, {0, 100, 42, 42},
                                           {-10, 10, -11, -10}, {20, 10, 15, 20}}) {
        wheel->setMinimumValue(c.min);
        wheel->setMaximumValue(c.max);
        wheel->setValue(c.set);
        EXPECT_EQ(wheel->value(), c.expected) << c.set;
    }
    EXPECT_TRUE(events.empty());
    for (const auto& [kind, strip] : std::vector<std::pair<int, std::string>>{
             {0, "spinner-chip-edge2.png"}, {2, "luxury-chip-long-strip.png"}, {7, "luxury-chip-long-strip.png"}}) {
        wheel->useSpinner(kind);
        EXPECT_EQ(wheel->scrollerImageName(), strip) << kind;
        EXPECT_TRUE(showsBundlePicture(wheel->scrollerImage(), strip)) << kind;
    }
}

TEST_F(MyHScrollerTest, DraggingTurnsWholeStepsAndStopsAtTheBounds) {
    wheel->setValue(50);
    wheel->touchDown({100, 30});
    // A finger within 5 points of the last counted position changes nothing, but the distance is
    // not lost: 105 counts nothing, then 125 is measured from 100 and gives 2 steps with 5 over.
    // From there 131 adds 6 to make 11, one step with 1 over. Moving back to 96 gives 1 - 35 =
    // -34, three steps down with -4 over and a single event.
    struct Move {
        double x;
        int value;
        double leftOver;
    };
    // Steps of 10 points; the remainder carries to the next move.
    for (const Move& m : std::vector<Move>{{105, 50, 0}, {125, 52, 5}, {130, 52, 5}, {131, 53, 1},
                                           {96, 50, -4}, {91, 50, -4}, {85, 49, -5}}) {
        wheel->touchMoved({m.x, 30});
        EXPECT_EQ(wheel->value(), m.value) << m.x;
        EXPECT_EQ(wheel->scrollPixels(), m.leftOver) << m.x;
    }
    EXPECT_EQ(events, (std::vector<int>{52, 53, 50, 49}));

    // From 85 the wheel would go 71 steps, to 120; it stops at 100 and drops the left-over pixels.
    wheel->touchMoved({800, 30});  // far past the maximum
    EXPECT_EQ(wheel->value(), 100);
    EXPECT_EQ(wheel->scrollPixels(), 0);
    events.clear();
    wheel->touchMoved({900, 30});  // at the maximum, further right does nothing
    EXPECT_TRUE(events.empty());
    wheel->touchMoved({-2000, 30});
    EXPECT_EQ(wheel->value(), 0);
    EXPECT_EQ(events, std::vector<int>{0});

    wheel->setEnabled(false);
    wheel->touchDown({0, 0});
    wheel->touchMoved({100, 0});
    EXPECT_EQ(wheel->value(), 0);
}

TEST_F(MyHScrollerTest, FlingRules) {
    struct Case {
        std::string what;
        double pause;       // between the last move and the touch up
        double lastMove;    // distance of the final move
        bool startsInertia;
    };
    for (const Case& c : std::vector<Case>{{"quick fling", 0.1, 30, true},
                                           {"late lift, whole steps", 0.3, 30, false},
                                           {"late lift, part step left", 0.5, 25, true},
                                           {"slow short flick", 0.1, 3, false}}) {
        wheel->setValue(10);
        events.clear();
        wheel->touchDown({100, 30});
        wheel->touchMoved({100 + c.lastMove, 30});
        advance(c.pause);
        wheel->touchUp({100 + c.lastMove, 30}, {100, 30});
        EXPECT_EQ(wheel->inertiaScheduled(), c.startsInertia) << c.what;
        int valueAtLift = wheel->value();
        runInertia();
        EXPECT_FALSE(wheel->inertiaScheduled()) << c.what;
        // A late lift with 5 pixels over also schedules inertia, yet the value must end where it
        // was at the lift; the quick fling must turn further.
        if (c.what == "quick fling") {
            EXPECT_GT(wheel->value(), valueAtLift) << c.what;  // kept turning
            EXPECT_EQ(events.back(), wheel->value());
        } else {
            EXPECT_EQ(wheel->value(), valueAtLift) << c.what;
        }
    }
}

TEST_F(MyHScrollerTest, InertiaDecaysFasterOnATabletAndStopsAtTheBound) {
    auto flingFrom = [&](int start) {
        wheel->setValue(start);
        wheel->touchDown({0, 30});
        wheel->touchMoved({40, 30});
        wheel->touchUp({40, 30}, {0, 30});
        int steps = runInertia();
        // The drag itself turns 40 / 10 = 4 steps, so taking them off leaves what inertia added.
        return std::pair<int, int>{wheel->value() - start - 4, steps};
    };
    auto phone = flingFrom(10);
    platform::Device::setCurrent(platform::DeviceInfo::tabletDevice());
    resetHardwareCaches();
    auto tablet = flingFrom(10);
    EXPECT_GT(phone.first, tablet.first);  // 0.9 per step carries further than 0.8
    EXPECT_GT(phone.first, 0);
    EXPECT_GT(tablet.first, 0);

    events.clear();
    // The drag reaches 99 and inertia can add one more step, which allows two events at most.
    flingFrom(95);
    EXPECT_EQ(wheel->value(), 100);
    EXPECT_EQ(wheel->scrollIntertia(), 0);
    EXPECT_EQ(events.back(), 100);
    EXPECT_LE(static_cast<int>(events.size()), 2);  // nothing after the bound

    wheel->setValue(50);  // strip position follows value and left-over pixels, repeating every 200 points
    // 50 * 10 = 500 pixels; 500 % 200 is 100, and less 300 the strip sits at -200.
    EXPECT_EQ(wheel->stripX(), 500 % 200 - 300);
    EXPECT_EQ(wheel->stripY(), 5);
}

}  // namespace
}  // namespace tw::test
