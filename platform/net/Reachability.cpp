/*
 * Judges reachability from the names and up flags of the network interfaces, without sending
 * anything. Both status queries fetch a fresh list through upInterfaces(), from the installed
 * lister or else the system.
 */
#include "platform/net/Reachability.h"

#include <mutex>

namespace tw::platform {
namespace {

std::mutex gMutex;  // guards gLister
Reachability::Lister gLister;

std::vector<InterfaceAddress> upInterfaces() {
    // The lister is copied under the lock but called after its release, so a lister that calls
    // setInterfaceLister() cannot deadlock.
    Reachability::Lister lister;
    {
        std::lock_guard lock(gMutex);
        lister = gLister;
    }
    auto all = lister ? lister() : interfaceAddresses();
    std::vector<InterfaceAddress> up;
    if (all)
        for (auto& a : *all)
            if (a.up) up.push_back(a);
    return up;
}

bool isCellular(const InterfaceAddress& a) { return a.name.rfind("wwan", 0) == 0 || a.name.rfind("rmnet", 0) == 0; }

}  // namespace

NetworkStatus Reachability::statusForInterfaces(const std::vector<InterfaceAddress>& interfaces) {
    NetworkStatus status = NetworkStatus::NotReachable;
    // The first up interface that is not cellular decides: wwan0 followed by eth0 gives Wi-Fi.
    for (const auto& a : interfaces) {
        if (!a.up) continue;
        if (!isCellular(a)) return NetworkStatus::ReachableViaWiFi;
        status = NetworkStatus::ReachableViaWWAN;
    }
    return status;
}

NetworkStatus Reachability::internetStatus() { return statusForInterfaces(upInterfaces()); }

NetworkStatus Reachability::localWiFiStatus() {
    for (const auto& a : upInterfaces())
        if (!isCellular(a)) return NetworkStatus::ReachableViaWiFi;
    return NetworkStatus::NotReachable;
}

void Reachability::setInterfaceLister(Lister lister) {
    std::lock_guard lock(gMutex);
    gLister = std::move(lister);
}

}  // namespace tw::platform
