/*
 * Keeps visited addresses in two structures under one mutex: an ordered list for display and a map
 * that answers whether an address is known. Both are filled from the settings by the first call
 * that needs them, through loadLocked. A recorded page changes memory under the lock and is then
 * written from a copy after the lock is released. Suggestions are matched against a copy too, so a
 * long search does not hold up a thread that records.
 */
#include "editors/WebHistory.h"

#include <algorithm>

#include "_SharedCode/SettingsKeys.h"
#include "editors/WebAddressing.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/web/WebAddress.h"

namespace tw {

using platform::PropertyValue;
using platform::UserDefaults;

namespace {

// An empty part is found in every text, which is why suggestions tests for an empty text before it
// matches.
bool holdsNoCase(const std::string& text, const std::string& part) {
    return platform::asciiLower(text).find(platform::asciiLower(part)) != std::string::npos;
}

}  // namespace

WebHistory& WebHistory::shared() {
    static WebHistory* history = new WebHistory();  // lives as long as the threads that record
    return *history;
}

// Whatever was changed in memory but not yet stored is lost here, since loadLocked clears both
// structures before it reads.
void WebHistory::reload() {
    std::lock_guard lock(mutex_);
    loaded_ = false;
    loadLocked();
}

// The caller must hold mutex_ already; std::mutex cannot be locked twice by one thread. loaded_ is
// set before reading, so a missing list counts as an empty history and is not looked for again
// until reload.
void WebHistory::loadLocked() {
    if (loaded_) return;
    loaded_ = true;
    entries_.clear();
    inHistory_.clear();
    auto& store = UserDefaults::standard();
    if (auto list = store.propertyForKey(kWebHistoryKey); list && list->asArray())
        for (const PropertyValue& item : *list->asArray()) {
            const PropertyValue* url = item.find("URL");
            const PropertyValue* name = item.find("Name");
            entries_.push_back({url ? url->text() : "", name ? name->text() : ""});
        }
    if (auto map = store.propertyForKey(kInHistoryKey); map && map->asDictionary())
        for (auto& [url, mark] : *map->asDictionary()) inHistory_[url] = mark.text();
}

void WebHistory::record(const std::string& rawURL, const std::string& name, bool storeNow) {
    if (UserDefaults::standard().stringForKey(kHistoryKey) == "0") return;
    // The login is cut before the lookup, so a page visited with and without one counts as the
    // same address.
    std::string url = withoutUserInfo(rawURL);
    PropertyValue list, map;
    {
        std::lock_guard lock(mutex_);
        loadLocked();
        if (inHistory_.count(url)) {
            auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.url == url; });
            // With A, B, C in the list and C visited again, the rotation gives C, A, B; entries
            // behind the found one keep their places.
            if (it != entries_.end()) std::rotate(entries_.begin(), it, it + 1);
        } else {
            entries_.insert(entries_.begin(), {url, name});
            inHistory_[url] = "1";
        }
        // A new address on top of 250 makes 251, and the last one leaves the list and the map
        // together, so contains forgets it as well.
        if (entries_.size() > kMaxEntries) {
            inHistory_.erase(entries_.back().url);
            entries_.pop_back();
        }
        if (!storeNow) return;
        PropertyValue::Array items;
        for (const Entry& e : entries_)
            items.push_back(PropertyValue::dictionary({{"URL", PropertyValue::string(e.url)}, {"Name", PropertyValue::string(e.name)}}));
        PropertyValue::Dictionary marks;
        for (auto& [u, m] : inHistory_) marks[u] = PropertyValue::string(m);
        list = PropertyValue::array(std::move(items));
        map = PropertyValue::dictionary(std::move(marks));
    }
    // Written from the copy, outside the lock: readers of the list never wait for the file.
    auto& store = UserDefaults::standard();
    store.setProperty(list, kWebHistoryKey);
    store.setProperty(map, kInHistoryKey);
    store.synchronize();
}

// No mark goes into inHistory_, so this call does not make contains report the search. Using the
// text as the name too lets it pass the title test in suggestions.
void WebHistory::appendSearch(const std::string& text) {
    std::lock_guard lock(mutex_);
    loadLocked();
    entries_.push_back({text, text});
}

std::vector<WebHistory::Entry> WebHistory::entries() const {
    std::lock_guard lock(mutex_);
    // The first read may have to load, which changes members that are not mutable, hence the cast
    // in a const method.
    const_cast<WebHistory*>(this)->loadLocked();
    return entries_;
}

bool WebHistory::contains(const std::string& url) const {
    std::lock_guard lock(mutex_);
    const_cast<WebHistory*>(this)->loadLocked();
    return inHistory_.count(url) > 0;
}

std::vector<WebHistory::Entry> WebHistory::suggestions(const std::string& text, bool firstFill) const {
    std::vector<Entry> all = entries();
    std::vector<Entry> out;
    if (!text.empty())
        for (const Entry& e : all) {
            if (out.size() >= kMaxSuggestions) break;
            if (!e.name.empty() && (holdsNoCase(e.url, text) || holdsNoCase(e.name, text))) out.push_back(e);
        }
    // With a text that matches nothing, firstFill true gives the newest titled entries and
    // firstFill false gives an empty list. Untitled entries are passed over without using up one
    // of the places.
    if (text.empty() || (firstFill && out.empty())) {
        out.clear();
        for (const Entry& e : all) {
            if (out.size() >= kMaxSuggestions) break;
            if (!e.name.empty()) out.push_back(e);
        }
    }
    return out;
}

}  // namespace tw
