#pragma once

#include <string>
#include <vector>

namespace tw {

// One recent connection of the connect screen; the password scrambled.
struct RecentConnection {
    std::string server, user, pass;
    int protocol = 0;  // the connect screen's protocol index
    bool operator==(const RecentConnection&) const = default;
};

// The recent connections, newest first, kept in the keychain entry "Recent" (Base64 of a binary
// property list of {"Server", "User", "Pass", "Protocol"} records). Main thread.
class RecentConnections {
public:
    static constexpr std::size_t kMaxRecent = 5;

    // The keychain's list; the first time, the list earlier versions left in the settings
    // (moved into the keychain and removed there). An unreadable entry gives an empty list.
    static std::vector<RecentConnection> load();
    // False when the list could not be serialised (the entry keeps its text).
    static bool save(const std::vector<RecentConnection>& list);
    // Puts the record on top, dropping its older twin (same server, user and protocol) and
    // whatever falls past the fifth.
    static void add(std::vector<RecentConnection>& list, RecentConnection record);
};

}  // namespace tw
