/*
 * Answers what kind of device the program runs on, chiefly by matching the hardware model code,
 * and otherwise from the tablet flag, screen size and system version. Overloads that take a
 * DeviceInfo judge the device they are given, while their namesakes without one pass in
 * Device::current(). The tablet answer and the speed rating are kept in atomics after the first
 * call. isiPadRetina and the side lengths go through the cached isiPad(), so they change only
 * after resetHardwareCaches.
 */
#include "_SharedCode/Hardware.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace tw {
namespace {

using platform::Device;
using platform::DeviceInfo;

// rfind with position 0 can match only at the start, so the rest of the text is not searched.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool isOneOf(const std::string& s, std::initializer_list<const char*> codes) {
    return std::any_of(codes.begin(), codes.end(), [&](const char* c) { return s == c; });
}

// -1 unknown, else 0/1; filled without a lock: a race only computes the same value twice.
std::atomic<int> gIsiPad{-1};
// 0 means not yet rated; speedRating2 returns 1 to 4, so no real rating collides with it.
std::atomic<int> gSpeedRating{0};

}  // namespace

std::string devicePlatform(const DeviceInfo& device) { return device.machine; }

std::optional<std::string> platformString(const DeviceInfo& device) {
    const std::string& p = device.machine;
    if (p == "iPhone1,1") return "iPhone 1G";
    if (p == "iPhone1,2") return "iPhone 3G";
    if (p == "iPhone2,1") return "iPhone 3GS";
    if (p == "iPod1,1") return "iPod touch 1G";
    if (p == "iPod2,1") return "iPod touch 2G";
    return std::nullopt;
}

std::string modelShort(const DeviceInfo& device) {
    for (const char* m : {"iPod", "iPhone", "iPad"})
        if (startsWith(device.machine, m)) return m;
    return "iDevice";
}

bool isFirstGen(const DeviceInfo& d) { return isOneOf(d.machine, {"iPhone1,1", "iPhone1,2", "iPod1,1", "iPod2,1"}); }
bool isSecondGen(const DeviceInfo& d) { return isOneOf(d.machine, {"iPhone2,1", "iPod3,1"}); }
bool isiPad(const DeviceInfo& d) { return d.idiomKnown && d.isTablet; }
// True for a tablet whose code does not begin with "iPad1,", so later models count too, not just
// the second.
bool isiPad2(const DeviceInfo& d) { return isiPad(d) && !startsWith(d.machine, "iPad1,"); }
bool isiPod(const DeviceInfo& d) { return startsWith(d.machine, "iPod"); }
bool isiPhone(const DeviceInfo& d) { return startsWith(d.machine, "iPhone"); }
bool isFastDevice(const DeviceInfo& d) { return !isOneOf(d.machine, {"iPhone1,1", "iPhone1,2", "iPod1,1"}); }
bool hasBluetooth(const DeviceInfo& d) { return !isOneOf(d.machine, {"iPhone1,1", "iPod1,1"}); }
bool hasGKBluetooth(const DeviceInfo& d) { return hasBluetooth(d); }

ShadowOffset navigationTitleShadowOffset(const DeviceInfo& d) {
    // The version checked is that of the current device, even when d describes another one.
    if (osVersionIsAtLeast(7.0f)) return {0, 0};
    return isiPad(d) ? ShadowOffset{0, 1} : ShadowOffset{0, -1};
}

bool osVersionIsAtLeast(float version) {
    std::string id = platform::Bundle::identifier();
    bool own = id == kOwnBundleIdentifiers[0] || id == kOwnBundleIdentifiers[1];
    // Under the product's own identifiers a question about 7.0 or later is answered no, whatever
    // the system; 6.1 is still compared.
    if (own && version >= 7.0f) return false;
    // The float value of the version text: its leading major.minor ("6.1.3" counts 6.1).
    float system = std::strtof(Device::current().systemVersion.c_str(), nullptr);
    return version <= system;
}

bool isiPad() {
    int v = gIsiPad.load();
    if (v < 0) {
        v = isiPad(Device::current()) ? 1 : 0;
        gIsiPad = v;
    }
    return v == 1;
}

bool isiPad2() { return isiPad2(Device::current()); }
bool isiPhone() { return isiPhone(Device::current()); }
bool isFasterDevice() { return isFastDevice(Device::current()); }
bool isRetinaDisplay() { return Device::current().screenScale == 2.0; }
bool isiPadRetina() { return isiPad() && Device::current().screenScale == 2.0; }

bool retina4() {
    DeviceInfo d = Device::current();
    // The longer side is taken, so the answer is the same in portrait and landscape.
    return std::max(d.screenWidth, d.screenHeight) == 568;
}

bool talliPhone() { return retina4(); }
bool isiPhone3GS() { return startsWith(Device::current().machine, "iPhone2,"); }

int speedRating() {
    int v = gSpeedRating.load();
    if (v == 0) {
        v = speedRating2();
        gSpeedRating = v;
    }
    return v;
}

int speedRating2() {
    std::string p = Device::current().machine;
    // The comma belongs to the prefix: "iPhone1," matches "iPhone1,2" but not "iPhone10,1", which
    // falls through to 4 like every code not listed.
    for (const char* c : {"iPhone1,", "iPod1,", "iPod2,"})
        if (startsWith(p, c)) return 1;
    for (const char* c : {"iPhone2,", "iPod3,"})
        if (startsWith(p, c)) return 2;
    for (const char* c : {"iPhone3,", "iPod4,", "iPad1,"})
        if (startsWith(p, c)) return 3;
    return 4;
}

int tallSide() { return isiPad() ? 1024 : 480; }
int shortSide() { return isiPad() ? 786 : 320; }
ShadowOffset toolbarShadowOffset() { return navigationTitleShadowOffset(Device::current()); }
bool simulator() { return false; }
bool isMac() { return false; }

void resetHardwareCaches() {
    gIsiPad = -1;
    gSpeedRating = 0;
}

}  // namespace tw
