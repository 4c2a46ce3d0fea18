#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "_SharedCode/Hardware.h"
#include "platform/Device.h"
#include "support/TestSupport.h"

namespace tw::test {

// Sets the device, bundle and resources folder a drawing test runs with, and puts the defaults
// back afterwards.
class GraphicsTestDevice : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("TIDEWATER_RESOURCES");
        platform::Device::setCurrent(platform::DeviceInfo::phoneDevice());
        platform::Bundle::setIdentifier(kOwnBundleIdentifiers[0]);
        resetHardwareCaches();
    }
    void useDevice(bool tablet, double scale, const std::string& bundle = kOwnBundleIdentifiers[0],
                   const std::string& systemVersion = "6.1") {
        auto d = tablet ? platform::DeviceInfo::tabletDevice() : platform::DeviceInfo::phoneDevice();
        d.screenScale = scale;
        d.systemVersion = systemVersion;
        platform::Device::setCurrent(d);
        platform::Bundle::setIdentifier(bundle);
        resetHardwareCaches();
    }
    // A resources folder of the test's own.
    void useResources() { setenv("TIDEWATER_RESOURCES", resources_.path().c_str(), 1); }

    ScratchDir resources_{"bundle"};
};

}  // namespace tw::test
