/*
 * Converts the recent list between records and the property list text held in the keychain.
 * Reading and writing must agree on the four keys and on storing the protocol as text. add changes
 * only the list in memory, so a caller has to save it afterwards.
 */
#include "remote/RecentConnections.h"

#include "_SharedCode/Keychained.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "remote/BookmarkNode.h"

namespace tw {

using platform::PropertyValue;

namespace {

// Tolerates damaged data: anything but an array gives an empty list, items that are not
// dictionaries are skipped, and a missing key reads as empty text.
std::vector<RecentConnection> fromProperty(const PropertyValue& value) {
    std::vector<RecentConnection> list;
    const PropertyValue::Array* items = value.asArray();
    if (!items) return list;
    for (const auto& item : *items) {
        if (!item.asDictionary()) continue;
        auto text = [&](const char* key) {
            const PropertyValue* v = item.find(key);
            return v ? v->text() : std::string();
        };
        list.push_back({text("Server"), text("User"), text("Pass"), platform::leadingInteger(text("Protocol"))});
    }
    return list;
}

}  // namespace

std::vector<RecentConnection> RecentConnections::load() {
    if (auto text = Keychained::keychainedObjectForKey(kRecentKeychainKey)) {
        auto value = propertyListFromBase64(*text);
        return value ? fromProperty(*value) : std::vector<RecentConnection>{};
    }
    auto& settings = platform::UserDefaults::standard();
    std::vector<RecentConnection> list;
    if (auto legacy = settings.propertyForKey(kLegacyRecentKey)) list = fromProperty(*legacy);
    settings.removeObjectForKey(kLegacyRecentKey);
    // Saved even when empty, so that the entry exists and later loads stop at the keychain.
    save(list);
    return list;
}

bool RecentConnections::save(const std::vector<RecentConnection>& list) {
    PropertyValue::Array items;
    for (const auto& r : list)
        items.push_back(PropertyValue::dictionary({{"Server", PropertyValue::string(r.server)},
                                                   {"User", PropertyValue::string(r.user)},
                                                   {"Pass", PropertyValue::string(r.pass)},
                                                   {"Protocol", PropertyValue::string(std::to_string(r.protocol))}}));
    auto text = base64BinaryPropertyList(PropertyValue::array(std::move(items)));
    if (!text) return false;
    Keychained::setKeychainedObject(*text, kRecentKeychainKey);
    return true;
}

void RecentConnections::add(std::vector<RecentConnection>& list, RecentConnection record) {
    // Runs from the end so that an erase shifts only entries already visited. The password is not
    // compared, so a record with a changed password replaces the old one.
    for (std::size_t i = list.size(); i-- > 0;)
        if (list[i].server == record.server && list[i].user == record.user && list[i].protocol == record.protocol)
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    list.insert(list.begin(), std::move(record));
    while (list.size() > kMaxRecent) list.pop_back();
}

}  // namespace tw
