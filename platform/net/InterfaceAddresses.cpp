/*
 * Lists the system's interface addresses through getifaddrs and picks from such a list the IPv4
 * address to use on the local network. The choice depends on the list alone, in the order given.
 */
#include "platform/net/InterfaceAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace tw::platform {

std::optional<std::vector<InterfaceAddress>> interfaceAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<InterfaceAddress> out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface can be listed without an address; reading sa_family would then go through
        // null.
        if (!i->ifa_addr) continue;
        InterfaceAddress a;
        a.name = i->ifa_name ? i->ifa_name : "";
        a.up = (i->ifa_flags & IFF_UP) != 0;
        a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        if (i->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            auto* in = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) a.ipv4 = text;
        }
        out.push_back(std::move(a));
    }
    freeifaddrs(list);
    return out;
}

std::optional<std::string> localNetworkAddress(const std::vector<InterfaceAddress>& interfaces) {
    std::optional<std::string> named, other;
    for (const auto& a : interfaces) {
        if (a.ipv4.empty()) continue;
        // Later matches overwrite earlier ones, and a match by name wins over the fallback
        // wherever it stands.
        if (a.name.find("en") != std::string::npos) named = a.ipv4;
        else if (a.up && !a.loopback) other = a.ipv4;
    }
    return named ? named : other;
}

}  // namespace tw::platform
