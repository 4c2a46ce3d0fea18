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

}  // namespace tw::platform
