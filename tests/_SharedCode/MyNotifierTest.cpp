/*
 * Checks a banner's layout and its timed life on a manual clock, and a narrow strip whose arrow
 * follows touches. doNotify puts the banner on the screen view, where it slides in, stays for five
 * seconds, slides out and is then detached. The tests step the clock just short of and just past
 * the end of the stay, and read the frame and the superview there.
 */
#include <gtest/gtest.h>

#include <string>

#include "_SharedCode/MyNotifier.h"
#include "_SharedCode/QuickScrollView.h"
#include "platform/Clock.h"
#include "platform/graphics/GraphicsContext.h"
#include "support/TestSupport.h"
#include "support/UiTest.h"

namespace tw::test {
namespace {

using platform::Clock;
using platform::UILabel;

class MyNotifierTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        Clock::useManual();
        screen = std::make_shared<platform::UIView>(platform::Rect{0, 0, 320, 480});
        auto context = platform::GraphicsContext::bitmap({300, 60});
        background = context->makeImage();
    }
    void advance(double seconds) {
        Clock::advance(seconds);
        pumpMain();
    }
    // Labels come back in subview order, so index 0 is the first line in the two-line test. It
    // reads notifyView, so call it after doNotify.
    std::vector<UILabel*> labels() const {
        std::vector<UILabel*> found;
        for (auto& v : notifier.notifyView->subviews())
            if (auto* l = dynamic_cast<UILabel*>(v.get())) found.push_back(l);
        return found;
    }
    std::shared_ptr<platform::UIView> screen;
    platform::UIImagePtr background;
    MyNotifier notifier;
};

TEST_F(MyNotifierTest, OneLineFillsTheBannerWhichSlidesInStaysAndLeaves) {
    notifier.doNotify("Saved", platform::UIFont::systemFontOfSize(18), platform::UIColor::whiteColor(), background,
                      screen.get(), true);
    auto banner = notifier.notifyView;
    ASSERT_TRUE(banner);
    // Animated changes show their end state at once in this model; the slide's timing is what counts.
    EXPECT_EQ(banner->frame(), (platform::Rect{10, 0, 300, 60}));
    auto ls = labels();
    ASSERT_EQ(ls.size(), 1u);
    // The label is centred in the 300 wide banner: (300 - 250) / 2 = 25.
    EXPECT_EQ(ls[0]->frame(), (platform::Rect{25, 0, 250, 60}));
    EXPECT_EQ(ls[0]->font().pointSize(), 18);
    EXPECT_EQ(ls[0]->minimumFontSize(), 10);

    advance(MyNotifier::kSlideSeconds);
    EXPECT_EQ(banner->frame().origin.y, 0);
    advance(5.0 - 0.01);
    EXPECT_EQ(banner->frame().origin.y, 0);
    // This is 0.01 s past the five second stay. The frame jumps to its end, 60 above the screen,
    // while the view stays attached until the slide out has run its time.
    advance(0.02);
    EXPECT_EQ(banner->frame().origin.y, -60);
    EXPECT_EQ(banner->superview(), screen.get());
    advance(MyNotifier::kSlideSeconds);
    EXPECT_EQ(banner->frame().origin.y, -60);
    EXPECT_EQ(banner->superview(), nullptr);
}

TEST_F(MyNotifierTest, ALineFeedMakesTwoLabelsAndTheBottomBannerComesUp) {
    notifier.doNotify("Upload done\n3 files", platform::UIFont::systemFontOfSize(18), platform::UIColor::whiteColor(),
                      background, screen.get(), false);
    auto ls = labels();
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_EQ(ls[0]->text(), "Upload done");
    // The two lines stack: 10 + 20 = 30 is where the second begins. Their sizes 15 and 14 replace
    // the 18 point font passed in.
    EXPECT_EQ(ls[0]->frame(), (platform::Rect{25, 10, 250, 20}));
    EXPECT_EQ(ls[0]->font().pointSize(), 15);
    EXPECT_EQ(ls[1]->text(), "3 files");
    EXPECT_EQ(ls[1]->frame(), (platform::Rect{25, 30, 250, 18}));
    EXPECT_EQ(ls[1]->font().pointSize(), 14);
    // The bottom banner rests at 480 - 60 = 420 and leaves by moving to 480, just below the
    // screen.
    EXPECT_EQ(notifier.notifyView->frame().origin.y, 420);
    advance(MyNotifier::kSlideSeconds);
    advance(5.01);
    EXPECT_EQ(notifier.notifyView->frame().origin.y, 480);

    auto context = platform::GraphicsContext::bitmap({20, 10});
    notifier.setExtraImage(context->makeImage());
    ASSERT_TRUE(notifier.notifyExtraImage);
    // The picture keeps its 20 by 10 size and is centred in height: (60 - 10) / 2 = 25.
    EXPECT_EQ(notifier.notifyExtraImage->frame(), (platform::Rect{30, 25, 20, 10}));
}

TEST(QuickScrollViewTest, ArrowFollowsTheFinger) {
    QuickScrollView strip({0, 0, 24, 400});
    EXPECT_TRUE(strip.subviews().empty());
    strip.viewDidLoad();
    ASSERT_EQ(strip.subviews().size(), 1u);
    EXPECT_TRUE(strip.beginTracking({5, 120}));
    // The arrow takes the finger's height and ignores its x: a touch at (5, 120) puts it at x 0, y
    // 120.
    EXPECT_EQ(strip.scrollArrow->frame(), (platform::Rect{0, 120, 24, 24}));
    EXPECT_TRUE(strip.continueTracking({9, 200}));
    EXPECT_EQ(strip.scrollArrow->frame(), (platform::Rect{0, 200, 24, 24}));
    EXPECT_TRUE(strip.shouldAutorotateToInterfaceOrientation(1));
    EXPECT_FALSE(strip.shouldAutorotateToInterfaceOrientation(3));
}

}  // namespace
}  // namespace tw::test
