/*
 * Checks the device-dependent interface colours and the helpers that read or change a colour's
 * components. The first test puts a simulated device in place through the shared fixture, then
 * calls colour getters that take no argument and so answer for whatever device was set last. The
 * second needs no device: it passes fixed colours in and compares hue, saturation and channel
 * values with results worked out by hand.
 */
#include "_SharedCode/KestrelWrenColor.h"

#include <gtest/gtest.h>

#include "GraphicsTestDevice.h"

namespace tw {
namespace {

using platform::UIColor;

// The channels are compared within 1e-9 because several values come from divisions such as 214 /
// 255.0 or from a hue conversion, where the last bits may differ.
void expectColour(const UIColor& actual, const UIColor& expected) {
    EXPECT_NEAR(actual.red(), expected.red(), 1e-9);
    EXPECT_NEAR(actual.green(), expected.green(), 1e-9);
    EXPECT_NEAR(actual.blue(), expected.blue(), 1e-9);
    EXPECT_NEAR(actual.alpha(), expected.alpha(), 1e-9);
}

class KestrelWrenColor : public test::GraphicsTestDevice {};

TEST_F(KestrelWrenColor, DeviceColoursFollowDeviceAndSystem) {
    const UIColor tabletGrey(0.443, 0.471, 0.502), white = UIColor::whiteColor(), black = UIColor::blackColor();
    const UIColor own(0.88, 0.89, 0.91);
    struct Case {
        const char* what;
        bool tablet;
        const char* bundle;
        const char* version;
        UIColor title, message, darker, highlight, background, searchBar;
    };
    const Case cases[] = {
        {"phone, own edition", false, kOwnBundleIdentifiers[0], "6.1", white, white, white, UIColor::darkGrayColor(),
         own, UIColor(0.83, 0.83, 0.87)},
        {"tablet", true, kOwnBundleIdentifiers[1], "6.1", tabletGrey, tabletGrey, UIColor(0.221, 0.235, 0.251),
         UIColor(0.90, 0.91, 0.92), own, UIColor(214 / 255.0, 216 / 255.0, 233 / 255.0)},
        // Under another identifier a system of 7 or later takes the flat colours.
        {"other bundle on 7", false, "org.example.other", "7.0", black, UIColor::darkGrayColor(), black,
         UIColor::clearColor(), own, UIColor(0.83, 0.83, 0.87)},
        {"phone on 5", false, kOwnBundleIdentifiers[0], "5.1", white, white, white, UIColor::darkGrayColor(),
         UIColor::groupTableViewBackgroundColor(), UIColor(0.83, 0.83, 0.87)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Must run before the getters below, since the device, bundle identifier and system
        // version reach them through this state alone.
        useDevice(c.tablet, 2, c.bundle, c.version);
        expectColour(navigationTitleColor(), c.title);
        expectColour(toolbarMessageColor(), c.message);
        expectColour(navigationTitleDarkerColor(), c.darker);
        expectColour(navigationTitleHighlightColor(), c.highlight);
        expectColour(myBackgroundColor(), c.background);
        expectColour(searchBarColor(), c.searchBar);
    }
}

TEST_F(KestrelWrenColor, HueSaturationAndComponents) {
    double h, s, b, a;
    // Orange has maximum 1 and minimum 0, so its hue is 60 * 0.5 = 30 degrees, given as a fraction
    // of a full turn. The assert stops the test before unset outputs are read.
    ASSERT_TRUE(safeGetHue(UIColor(1, 0.5, 0, 0.8), h, s, b, a));
    EXPECT_NEAR(h, 30.0 / 360, 1e-9);
    EXPECT_NEAR(s, 1, 1e-9);
    EXPECT_NEAR(b, 1, 1e-9);
    EXPECT_NEAR(a, 0.8, 1e-9);
    EXPECT_EQ(redComponent(darkBrownColor()), 0.3);
    EXPECT_EQ(alphaComponent(grayAlphaBlackLight()), 0.25);
    expectColour(grayColorAt(0.4), UIColor(0.4, 0.4, 0.4));
    expectColour(createColorRefR(0.1, 0.2, 0.3), UIColor(0.1, 0.2, 0.3, 1));

    // Half the saturation of a half-saturated grey-blue: hue and brightness stay.
    UIColor matched = matchSaturation(UIColor(0, 0, 1), UIColor(0.5, 0.5, 1));
    ASSERT_TRUE(safeGetHue(matched, h, s, b, a));
    EXPECT_NEAR(h, 2.0 / 3, 1e-9);
    // In (0.5, 0.5, 1) the maximum is 1 and the minimum 0.5, so the saturation is (1 - 0.5) / 1 =
    // 0.5.
    EXPECT_NEAR(s, 0.5, 1e-9);
    EXPECT_NEAR(b, 1, 1e-9);
    expectColour(matched, UIColor(0.5, 0.5, 1));
}

}  // namespace
}  // namespace tw
