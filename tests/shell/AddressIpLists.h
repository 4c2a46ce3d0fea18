#pragma once

#include <sstream>
#include <string>

#include "support/TestSupport.h"

namespace tw::test {

// The address another computer on this machine's network types, as `ip` lists the interfaces
// that are up: the last one named "en..." else the last that is not loopback; "unknown" when
// there is none, "" when `ip` is not installed.
inline std::string addressIpLists() {
    const std::string listing = commandOutput("ip -4 -o addr show up 2>/dev/null");
    if (listing.empty()) return "";
    std::string named, other;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string index, name, family, cidr;
        if (!(words >> index >> name >> family >> cidr) || family != "inet") continue;
        const std::string address = cidr.substr(0, cidr.find('/'));
        if (name.find("en") != std::string::npos) named = address;
        else if (line.find("scope host") == std::string::npos) other = address;
    }
    return !named.empty() ? named : !other.empty() ? other : "unknown";
}

}  // namespace tw::test
