/*
 * Checks the device and system questions declared in Hardware.h by faking the current device,
 * bundle identifier and screen size. Some functions take a DeviceInfo as argument while others
 * read the current device, so a test calls Device::setCurrent before asking the latter. Answers
 * may be cached between calls, which is why resetHardwareCaches follows some of the switches, and
 * TearDown puts the phone and the own bundle back.
 */
#include <gtest/gtest.h>

#include "_SharedCode/Hardware.h"
#include "platform/Device.h"

namespace tw {
namespace {

using platform::Bundle;
using platform::Device;
using platform::DeviceInfo;

class HardwareTest : public ::testing::Test {
protected:
    void TearDown() override {
        Device::setCurrent(DeviceInfo::phoneDevice());
        Bundle::setIdentifier(kOwnBundleIdentifiers[0]);
        resetHardwareCaches();
    }
    static void use(const char* system, const std::string& bundle) {
        DeviceInfo d;
        d.systemVersion = system;
        Device::setCurrent(d);
        Bundle::setIdentifier(bundle);
    }
};

TEST_F(HardwareTest, OsVersionIsAtLeastKeepsOwnBundlesBeforeSeven) {
    struct Case {
        const char* system;
        bool own;
        float asked;
        bool answer;
    };
    // For an own bundle a question about 7.0 or later is answered no even on 8.1, while lower
    // versions compare as usual; another bundle gets the plain comparison. The third part of 6.1.3
    // does not stop it from meeting 6.1.
    const Case cases[] = {
        {"8.1", true, 7.0f, false},  {"8.1", true, 6.0f, true},   {"8.1", true, 8.0f, false},
        {"8.1", false, 7.0f, true},  {"8.1", false, 8.0f, true},  {"8.1", false, 8.2f, false},
        {"6.1.3", true, 6.1f, true}, {"6.1.3", true, 6.2f, false}, {"6.1.3", false, 4.0f, true},
        {"8.1", true, 4.0f, true},   {"5.0", true, 5.0f, true},    {"5.0", true, 6.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.system) + (c.own ? " own " : " other ") + std::to_string(c.asked));
        use(c.system, c.own ? kOwnBundleIdentifiers[1] : "com.example.other");
        EXPECT_EQ(osVersionIsAtLeast(c.asked), c.answer);
    }
}

TEST_F(HardwareTest, ModelCodesAnswerTheirQuestions) {
    struct Case {
        const char* code;
        const char* shortName;
        int speed;
        bool firstGen;
        bool fast;
        bool bluetooth;
    };
    const Case cases[] = {
        {"iPhone1,1", "iPhone", 1, true, false, false}, {"iPhone1,2", "iPhone", 1, true, false, true},
        {"iPod1,1", "iPod", 1, true, false, false},     {"iPod2,1", "iPod", 1, true, true, true},
        {"iPhone2,1", "iPhone", 2, false, true, true},  {"iPod3,1", "iPod", 2, false, true, true},
        {"iPhone3,1", "iPhone", 3, false, true, true},  {"iPad1,1", "iPad", 3, false, true, true},
        {"iPad3,1", "iPad", 4, false, true, true},      {"x86_64", "iDevice", 4, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        DeviceInfo d;
        d.machine = c.code;
        Device::setCurrent(d);
        EXPECT_EQ(modelShort(d), c.shortName);
        // speedRating2 takes no argument and the caches are not cleared between rows, so it has to
        // follow the device just set.
        EXPECT_EQ(speedRating2(), c.speed);
        EXPECT_EQ(isFirstGen(d), c.firstGen);
        EXPECT_EQ(isFastDevice(d), c.fast);
        EXPECT_EQ(hasBluetooth(d), c.bluetooth);
    }
    DeviceInfo d;
    d.machine = "iPhone2,1";
    EXPECT_EQ(platformString(d), "iPhone 3GS");
    d.machine = "iPhone5,2";
    EXPECT_FALSE(platformString(d).has_value());
}

TEST_F(HardwareTest, TabletAndScreenQuestions) {
    DeviceInfo pad = DeviceInfo::tabletDevice();
    pad.machine = "iPad3,1";
    Device::setCurrent(pad);
    resetHardwareCaches();
    EXPECT_TRUE(isiPad());
    EXPECT_TRUE(isiPad2());
    EXPECT_EQ(speedRating2(), 4);
    EXPECT_EQ(tallSide(), 1024);
    EXPECT_EQ(shortSide(), 786);
    EXPECT_TRUE(isiPadRetina());
    EXPECT_EQ(navigationTitleShadowOffset(pad), (ShadowOffset{0, 1}));

    // These calls pass the changed copy directly, so the current device, still the iPad3,1, is
    // left as it was.
    pad.machine = "iPad1,1";
    EXPECT_FALSE(isiPad2(pad));
    // An unknown idiom means no tablet, whatever the model code says.
    pad.idiomKnown = false;
    EXPECT_FALSE(isiPad(pad));

    DeviceInfo phone;
    phone.screenWidth = 568;
    phone.screenHeight = 320;
    Device::setCurrent(phone);
    resetHardwareCaches();
    EXPECT_TRUE(talliPhone());
    EXPECT_FALSE(isiPad());
    EXPECT_EQ(toolbarShadowOffset(), (ShadowOffset{0, -1}));
    phone.screenWidth = 480;
    // No cache is cleared here, so talliPhone has to notice the change from 568 to 480 by itself.
    Device::setCurrent(phone);
    EXPECT_FALSE(talliPhone());
}

}  // namespace
}  // namespace tw
