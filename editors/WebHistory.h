#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tw {

// The web browser's history, shared by every browser and kept for the life of the process:
// newest first, at most 250 addresses, stored as "WebHistory" (a list of {"URL", "Name"}) and
// "InHistory" (address -> "1"). Safe from any thread: the page-load threads record while the
// main thread reads suggestions.
class WebHistory {
public:
    struct Entry {
        std::string url;
        std::string name;
        bool operator==(const Entry&) const = default;
    };
    static constexpr std::size_t kMaxEntries = 250;
    static constexpr std::size_t kMaxSuggestions = 25;

    static WebHistory& shared();
    // Reads the stored history again (tests, and the first use).
    void reload();

    // A finished page: an address already there moves to the front keeping its name, a new one
    // goes in front; past 250 the oldest goes. Nothing while "History" is 0. Logins never stay.
    // storeNow false: the list changes in memory only, a later record stores it (records that
    // come in a row store once, at the last).
    void record(const std::string& url, const std::string& name, bool storeNow = true);
    // A typed search, kept in memory at the end until the next record stores the list.
    void appendSearch(const std::string& text);
    std::vector<Entry> entries() const;
    bool contains(const std::string& url) const;

    // Titled entries whose address or title holds the text in any case, newest first, at most
    // 25; an empty text, or a first fill that matched nothing, offers the newest titled ones.
    std::vector<Entry> suggestions(const std::string& text, bool firstFill) const;

private:
    WebHistory() = default;
    void loadLocked();

    mutable std::mutex mutex_;  // guards entries_ and inHistory_
    std::vector<Entry> entries_;
    std::map<std::string, std::string> inHistory_;
    bool loaded_ = false;
};

}  // namespace tw
