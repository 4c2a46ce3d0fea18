#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/net/InterfaceAddresses.h"

namespace tw::platform {

enum class NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

// The reachability stand-in: judged from the interfaces that are up, contacting no host. Any up
// interface counts, loopback included (the test peers live there); a cellular modem's interface
// ("wwan*", "rmnet*") reads as WWAN, every other one as Wi-Fi.
class Reachability {
public:
    static NetworkStatus statusForInterfaces(const std::vector<InterfaceAddress>& interfaces);
    // Any interface that is up.
    static NetworkStatus internetStatus();
    // An up interface that is not cellular.
    static NetworkStatus localWiFiStatus();
    static bool isReachable() { return internetStatus() != NetworkStatus::NotReachable || localWiFiStatus() != NetworkStatus::NotReachable; }

    // Tests replace the system's list; an empty function restores it.
    using Lister = std::function<std::optional<std::vector<InterfaceAddress>>()>;
    static void setInterfaceLister(Lister lister);
};

}  // namespace tw::platform
