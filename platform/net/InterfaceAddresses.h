#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tw::platform {

// One address of a network interface, as the system lists them.
struct InterfaceAddress {
    std::string name;  // "lo", "eth0", "wlan0"...
    std::string ipv4;  // dotted IPv4 address; empty for the other address families
    bool up = false;
    bool loopback = false;
};

// Every address of every interface; absent when the system cannot list them.
std::optional<std::vector<InterfaceAddress>> interfaceAddresses();

// The device's address on its local network, the one another computer there types: the last
// IPv4 address of an interface whose name contains "en" (a phone's Wi-Fi, Linux's ens3 or
// enp0s1), else the last of an interface that is up and not loopback (eth0, wlp2s0...).
std::optional<std::string> localNetworkAddress(const std::vector<InterfaceAddress>& interfaces);

}  // namespace tw::platform
