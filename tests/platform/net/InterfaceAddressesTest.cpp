#include "platform/net/InterfaceAddresses.h"

#include <gtest/gtest.h>

namespace tw::platform {
namespace {

TEST(InterfaceAddresses, ListLoopbackUpWithItsIPv4Address) {
    auto addresses = interfaceAddresses();
    ASSERT_TRUE(addresses.has_value());
    bool sawLoopback = false;
    for (const auto& a : *addresses) {
        SCOPED_TRACE(a.name);
        EXPECT_FALSE(a.name.empty());
        if (a.ipv4 != "127.0.0.1") continue;
        sawLoopback = true;
        EXPECT_EQ(a.name, "lo");
        EXPECT_TRUE(a.up);
        EXPECT_TRUE(a.loopback);
    }
    EXPECT_TRUE(sawLoopback);
}

}  // namespace
}  // namespace tw::platform
