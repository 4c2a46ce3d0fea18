#pragma once

#include <string>

namespace tw::platform {

// What the platform tells about the device the application runs on. The console emulates a
// phone or a tablet; tests set any model they need.
struct DeviceInfo {
    std::string machine = "iPhone5,2";  // the kernel's "hw.machine"
    bool isTablet = false;              // interface idiom
    bool idiomKnown = true;             // false: the device cannot answer the idiom question
    std::string systemVersion = "6.1";
    double screenScale = 2.0;
    double screenWidth = 320;  // points, portrait
    double screenHeight = 568;

    static DeviceInfo phoneDevice();
    // A phone that is not tall: a 3.5-inch screen, 320 x 480 points.
    static DeviceInfo shortPhoneDevice();
    static DeviceInfo tabletDevice();
};

class Device {
public:
    static DeviceInfo current();
    static void setCurrent(const DeviceInfo& info);
};

// The running application bundle.
class Bundle {
public:
    static std::string identifier();
    static void setIdentifier(const std::string& identifier);
};

}  // namespace tw::platform
