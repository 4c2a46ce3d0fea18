/*
 * Checks the list of interfaces the system reports, then the choice of one address from such a
 * list. The first test reads the real machine and relies only on loopback; the second passes
 * made-up lists to localNetworkAddress, so its results do not depend on the machine.
 */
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
        // One interface can be listed several times, once per address, so entries with another
        // address are skipped, not failed.
        if (a.ipv4 != "127.0.0.1") continue;
        sawLoopback = true;
        EXPECT_EQ(a.name, "lo");
        EXPECT_TRUE(a.up);
        EXPECT_TRUE(a.loopback);
    }
    EXPECT_TRUE(sawLoopback);
}

TEST(InterfaceAddresses, LocalNetworkAddressIsTheLastEnInterfaceElseTheLastUpNonLoopbackOne) {
    // The two flags are up, then loopback.
    const InterfaceAddress lo{"lo", "127.0.0.1", true, true}, lo6{"lo", "", true, true};
    const InterfaceAddress eth0{"eth0", "192.0.2.2", true, false}, wlp{"wlp2s0", "10.0.0.7", true, false};
    const InterfaceAddress en0{"en0", "192.168.1.5", true, false}, ens3{"ens3", "172.16.0.2", true, false};
    const InterfaceAddress down{"eth1", "198.51.100.9", false, false}, eth0v6{"eth0", "", true, false};
    struct Case {
        const char* trace;
        std::vector<InterfaceAddress> list;
        std::optional<std::string> address;
    };
    // In the second case ens3 beats en0 by coming later, and beats eth0, which comes later still,
    // because its name starts with "en".
    const Case cases[] = {
        {"a phone's Wi-Fi", {lo, en0, wlp}, "192.168.1.5"},
        {"the last en interface", {en0, lo, ens3, eth0}, "172.16.0.2"},
        {"wired Linux", {lo, lo6, eth0, eth0v6}, "192.0.2.2"},
        {"the last of two", {lo, eth0, wlp}, "10.0.0.7"},
        {"a down interface is passed over", {lo, eth0, down}, "192.0.2.2"},
        {"loopback only", {lo, lo6}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        EXPECT_EQ(localNetworkAddress(c.list), c.address);
    }
}

}  // namespace
}  // namespace tw::platform
