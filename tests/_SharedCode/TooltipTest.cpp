/*
 * Checks where hint bubbles are placed, how long they stay and how they leave, along with an older
 * kind of tip that fades on touch. There is at most one current bubble, reached through
 * lastBubbleTip(), and showing another replaces it. Time comes from a manual clock, so fades and
 * stays are measured by stepping just before and just after the moment of change. The tests hold
 * shared pointers to the tips, which lets them be examined after they have left the screen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "_SharedCode/Tooltip.h"
#include "platform/Clock.h"
#include "platform/graphics/GraphicsContext.h"
#include "support/TestSupport.h"
#include "support/UiTest.h"

namespace tw::test {
namespace {

using platform::Clock;
using platform::UIView;

class TooltipTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        Clock::useManual();
        screen = std::make_shared<UIView>(platform::Rect{0, 0, 320, 480});
    }
    // The current bubble is global, so it is hidden and its fade run to the end before the base
    // class takes the rest down.
    void TearDown() override {
        Tooltip::bubbleTipHideNow();
        advance(1);
        UiTest::TearDown();
    }
    // Steps the clock, then pumps the main queue so that timers and animation ends now due take
    // effect before the next check.
    void advance(double seconds) {
        Clock::advance(seconds);
        pumpMain();
    }
    // Follows a bubble through its life: in at 0.5 s, out `stay` later, gone 0.5 s after that.
    void expectLife(const std::shared_ptr<Tooltip>& bubble, double stay, const std::string& what) {
        ASSERT_TRUE(bubble) << what;
        EXPECT_EQ(bubble->stay(), stay) << what;
        EXPECT_EQ(bubble->superview(), screen.get()) << what;
        advance(0.5);
        EXPECT_EQ(bubble->alpha(), 1) << what;
        // The stay counts from the end of the fade-in. With a stay of 2.5 the bubble is still full
        // at 2.99 s and has alpha 0 at 3.01 s, so the change must come at 3 s.
        advance(stay - 0.01);
        EXPECT_EQ(bubble->alpha(), 1) << what;
        advance(0.02);
        EXPECT_EQ(bubble->alpha(), 0) << what;
        // Alpha reads 0 as soon as the fade begins, while the view remains in place until the fade
        // has ended.
        EXPECT_EQ(bubble->superview(), screen.get()) << what;
        advance(0.5);
        EXPECT_EQ(bubble->superview(), nullptr) << what;
    }
    // Draws a plain black image of the given size, so the picture bubbles need no image file.
    static platform::UIImagePtr picture(double w, double h) {
        auto context = platform::GraphicsContext::bitmap({w, h});
        context->setFillColor(platform::UIColor::blackColor());
        context->fillRect({0, 0, w, h});
        return context->makeImage();
    }
    std::shared_ptr<UIView> screen;
};

TEST_F(TooltipTest, BubblesStayLongerForLongerHints) {
    struct Case {
        std::string text;
        double stay;
    };
    for (const Case& c : std::vector<Case>{{"Tap to Edit File", 2.5},
                                           {"Swipe to Show\nSettings", 5},
                                           {"one\ntwo\nthree", 8},
                                           {"A hint that wraps onto two lines", 5}}) {
        Tooltip::bubbleTip(c.text, {290, 0}, 1, screen.get());
        auto bubble = Tooltip::lastBubbleTip();
        expectLife(bubble, c.stay, c.text);
    }
    Tooltip::bubbleSwipeTip("Swipe to Show Settings", {160, 240}, screen.get());
    auto swipe = Tooltip::lastBubbleTip();
    EXPECT_EQ(swipe->center().x, 160);
    EXPECT_EQ(swipe->center().y, 240);
    expectLife(swipe, 2.5, "swipe");

    auto background = picture(220, 90);
    // Bubbles with a picture have longer stays of their own: 3.5, 7 and 10 s for one to three
    // lines, and 12 s for five.
    for (const Case& c : std::vector<Case>{{"one", 3.5}, {"one\ntwo", 7}, {"a\nb\nc", 10}, {"a\nb\nc\nd\ne", 12}}) {
        Tooltip::bubbleTip(c.text, background, {160, 100}, 2, 20, screen.get());
        auto bubble = Tooltip::lastBubbleTip();
        EXPECT_EQ(bubble->frame().size.width, 220);
        // The bubble takes the picture's width, and its lower edge sits at the y of the point it
        // was given.
        EXPECT_EQ(bubble->frame().origin.y + bubble->frame().size.height, 100);
        expectLife(bubble, c.stay, "picture " + c.text);
    }
}

TEST_F(TooltipTest, BubbleNearAnEdgeStaysInsideWithItsArrowOverThePoint) {
    struct Case {
        double x;
        double expectedLeft;  // -1: centred on the point
        double expectedRight;
    };
    // On a screen 320 wide the bubble keeps 8 from either side: for x = 20 its left edge stops at
    // 8, and for x = 310 its right edge stops at 312. At x = 160 there is room, so it stays
    // centred.
    for (const Case& c : std::vector<Case>{{20, 8, -1}, {310, -1, 312}, {160, -1, -1}}) {
        Tooltip::bubbleTip("Tap to View File", {c.x, 300}, 2, screen.get());
        auto bubble = Tooltip::lastBubbleTip();
        platform::Rect f = bubble->frame();
        if (c.expectedLeft >= 0) {
            EXPECT_DOUBLE_EQ(f.origin.x, c.expectedLeft);
        }
        if (c.expectedRight >= 0) {
            EXPECT_DOUBLE_EQ(f.origin.x + f.size.width, c.expectedRight);
        }
        if (c.expectedLeft < 0 && c.expectedRight < 0) {
            EXPECT_DOUBLE_EQ(bubble->center().x, c.x);
        }
        // arrowX is measured from the bubble's own left edge. With the point at 20 and the bubble
        // starting at 8, it has to be 12.
        EXPECT_DOUBLE_EQ(f.origin.x + bubble->arrowX(), c.x);  // the arrow stays over the point
        EXPECT_DOUBLE_EQ(f.origin.y + f.size.height, 300);     // its tip touches the point
    }
    Tooltip::bubbleTip("Tap to Play File", {290, 0}, 1, screen.get());
    auto below = Tooltip::lastBubbleTip();
    // Direction 1 puts the bubble below the point, and at y = 0 its top still keeps 8 from the
    // edge.
    EXPECT_DOUBLE_EQ(below->frame().origin.y, 8);
    Tooltip::bubbleTip("Right of it", {50, 100}, 4, screen.get());
    // Direction 4 starts the bubble at the point's x, and direction 8 below ends it there.
    EXPECT_DOUBLE_EQ(Tooltip::lastBubbleTip()->frame().origin.x, 50);
    Tooltip::bubbleTip("Left of it", {250, 100}, 8, screen.get());
    auto left = Tooltip::lastBubbleTip();
    EXPECT_DOUBLE_EQ(left->frame().origin.x + left->frame().size.width, 250);
}

TEST_F(TooltipTest, ANewBubbleReplacesTheOldAtOnceAndHideNowFades) {
    Tooltip::bubbleTipHideNow();  // nothing shown: nothing happens
    EXPECT_EQ(Tooltip::lastBubbleTip(), nullptr);

    Tooltip::bubbleTip("Tap to Edit File", {290, 0}, 1, screen.get());
    auto first = Tooltip::lastBubbleTip();
    advance(0.6);
    Tooltip::bubbleTip("Tap to UnZip File", {290, 0}, 1, screen.get());
    // Both pointers are kept, so the replaced bubble can still be asked for its superview after it
    // has been removed.
    auto second = Tooltip::lastBubbleTip();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->superview(), nullptr);  // no fade for the replaced one
    EXPECT_EQ(screen->subviews().size(), 1u);

    auto other = std::make_shared<UIView>(platform::Rect{0, 0, 10, 10});
    // Added after the bubble and so drawn above it, which gives bubbleTipOnTheTop() something to
    // undo.
    screen->addSubview(other);
    Tooltip::bubbleTipOnTheTop();
    EXPECT_EQ(screen->subviews().back().get(), second.get());

    Tooltip::bubbleTipHideNow();
    // The bubble stops being the current one at once, though its view stays on screen until the
    // fade ends, within 0.36 s.
    EXPECT_EQ(Tooltip::lastBubbleTip(), nullptr);
    EXPECT_EQ(second->superview(), screen.get());
    advance(0.36);
    EXPECT_EQ(second->superview(), nullptr);
    Tooltip::bubbleTipOnTheTop();  // nothing shown: nothing happens
}

TEST_F(TooltipTest, OlderTipFadesOnceOnTouchOrAfterSixSeconds) {
    auto touched = Tooltip::initTipString("Saved here", {300, 40}, screen.get());
    auto untouched = Tooltip::initTipString("", {100, 40}, screen.get());
    EXPECT_EQ(touched->superview(), screen.get());
    // Centred on x = 300 the tip would come too near the edge, so its right side is held at 310,
    // 10 short of the screen's 320.
    EXPECT_NEAR(touched->frame().origin.x + touched->frame().size.width, 310, 1e-9);  // pulled in from the edge
    EXPECT_EQ(untouched->frame().size.width, 16);
    EXPECT_EQ(untouched->frame().size.height, 14);

    int before = UIView::runningAnimations();
    touched->touchesBegan();
    touched->touchesBegan();
    EXPECT_TRUE(touched->faded);
    // Two touches may start just one fade, so the count of running animations rises by one and not
    // two.
    EXPECT_EQ(UIView::runningAnimations(), before + 1);
    advance(1.5);
    EXPECT_EQ(touched->superview(), nullptr);

    EXPECT_FALSE(untouched->faded);
    // Together with the 1.5 s above this makes 5.99 s, just short of six; the next 0.02 s crosses
    // the limit and starts the fade.
    advance(4.49);
    EXPECT_FALSE(untouched->faded);
    advance(0.02);
    EXPECT_TRUE(untouched->faded);
    advance(1.5);
    EXPECT_EQ(untouched->superview(), nullptr);
}

}  // namespace
}  // namespace tw::test
