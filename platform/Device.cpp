/*
 * Keeps one process-wide device description and one bundle identifier behind a single mutex, hands
 * out copies of them, and builds the ready-made phone and tablet descriptions.
 */
#include "platform/Device.h"

#include <mutex>

namespace tw::platform {
namespace {
std::mutex gMutex;  // guards gDevice and gBundleId
DeviceInfo gDevice;
std::string gBundleId = "app.tidewater.Tidewater";
}  // namespace

DeviceInfo DeviceInfo::phoneDevice() { return DeviceInfo{}; }

// Only the fields that differ from the phone defaults are set; the 320-point width and the scale
// of 2.0 stay.
DeviceInfo DeviceInfo::shortPhoneDevice() {
    DeviceInfo d;
    d.machine = "iPhone4,1";
    d.screenHeight = 480;
    return d;
}

DeviceInfo DeviceInfo::tabletDevice() {
    DeviceInfo d;
    d.machine = "iPad3,4";
    d.isTablet = true;
    d.screenWidth = 768;
    d.screenHeight = 1024;
    return d;
}

DeviceInfo Device::current() {
    std::lock_guard lock(gMutex);
    return gDevice;
}

void Device::setCurrent(const DeviceInfo& info) {
    std::lock_guard lock(gMutex);
    gDevice = info;
}

std::string Bundle::identifier() {
    std::lock_guard lock(gMutex);
    return gBundleId;
}

void Bundle::setIdentifier(const std::string& identifier) {
    std::lock_guard lock(gMutex);
    gBundleId = identifier;
}

}  // namespace tw::platform
