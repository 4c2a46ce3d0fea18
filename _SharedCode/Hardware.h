#pragma once

#include <optional>
#include <string>

#include "platform/Device.h"

namespace tw {

struct ShadowOffset {
    double width = 0;
    double height = 0;
    bool operator==(const ShadowOffset&) const = default;
};

// The two bundle identifiers the product ships under (free and paid edition).
inline constexpr const char* kOwnBundleIdentifiers[2] = {"app.tidewater.Tidewater", "app.tidewater.TidewaterFree"};

// Questions about one device.
std::string devicePlatform(const platform::DeviceInfo& device);  // the hardware model code
std::optional<std::string> platformString(const platform::DeviceInfo& device);
std::string modelShort(const platform::DeviceInfo& device);
bool isFirstGen(const platform::DeviceInfo& device);
bool isSecondGen(const platform::DeviceInfo& device);
bool isiPad(const platform::DeviceInfo& device);
bool isiPad2(const platform::DeviceInfo& device);
bool isiPod(const platform::DeviceInfo& device);
bool isiPhone(const platform::DeviceInfo& device);
bool isFastDevice(const platform::DeviceInfo& device);
bool hasBluetooth(const platform::DeviceInfo& device);
bool hasGKBluetooth(const platform::DeviceInfo& device);
ShadowOffset navigationTitleShadowOffset(const platform::DeviceInfo& device);

// Questions about the current device; isiPad and speedRating are asked once per process.
bool osVersionIsAtLeast(float version);
bool isiPad();
bool isiPad2();
bool isiPhone();
bool isFasterDevice();
bool isRetinaDisplay();
bool isiPadRetina();
bool retina4();
bool talliPhone();
bool isiPhone3GS();
int speedRating();
int speedRating2();
int tallSide();
int shortSide();
ShadowOffset toolbarShadowOffset();
bool simulator();
bool isMac();

// Forgets the cached answers, for tests that change the device.
void resetHardwareCaches();

}  // namespace tw
