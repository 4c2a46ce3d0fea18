/*
 * Searches and logs lists, inserts into sorted ones without duplicates, and tests text against a
 * search-field pattern. The string lookups share one exact linear search, while pattern matching
 * goes through the case-insensitive text helpers. Nothing here keeps state between calls.
 */
#include "_SharedCode/KestrelWrenCollections.h"

#include "_SharedCode/KestrelWren.h"
#include "platform/Log.h"

namespace tw {

bool containsString(const std::vector<std::string>& list, std::string_view s) {
    return indexOfObjectIsEqualToString(list, s) >= 0;
}

int64_t indexOfObjectIsEqualToString(const std::vector<std::string>& list, std::string_view s) {
    auto it = std::find(list.begin(), list.end(), s);
    return it == list.end() ? -1 : it - list.begin();
}

// A result of 0 means either a match at the front or no match, even for an empty list.
int64_t myIndexOfObjectEqualToString(const std::vector<std::string>& list, std::string_view s) {
    return std::max<int64_t>(indexOfObjectIsEqualToString(list, s), 0);
}

void outToLog(const std::vector<std::string>& list) {
    for (size_t i = 0; i < list.size(); ++i) platform::logLine(std::to_string(i) + " = " + list[i]);
}

void outToLog(const platform::StringDictionary& dictionary) {
    for (const auto& [key, value] : dictionary) platform::logLine(key + " = " + value);
}

int64_t myInsertSortedInt(std::vector<IntObject>& list, int32_t value) {
    auto it = std::lower_bound(list.begin(), list.end(), value,
                               [](const IntObject& o, int32_t v) { return o.intValue < v; });
    // Taken before the insert, which may reallocate and invalidate the iterator.
    const int64_t at = it - list.begin();
    // With 2, 5, 9, adding 5 changes nothing and returns 1; adding 7 returns 2.
    if (it == list.end() || it->intValue != value) list.insert(it, IntObject{value});
    return at;
}

int64_t myInsertSortedFloat(std::vector<double>& list, double value) {
    auto it = std::lower_bound(list.begin(), list.end(), value);
    const int64_t at = it - list.begin();
    // Equality is exact, so 0.1 + 0.2 goes in beside 0.3.
    if (it == list.end() || *it != value) list.insert(it, value);
    return at;
}

bool matchesListPattern(std::string_view text, std::string_view pattern) {
    const std::string p = myTrimWS(pattern);
    if (p.empty()) return true;
    // The leading mark wins, so "?abc?" needs text ending in "abc?".
    if (p.front() == '?') return myEndsWith(text, std::string_view(p).substr(1));
    if (p.back() == '?') return myStartsWith(text, std::string_view(p).substr(0, p.size() - 1));
    return myContains(text, p);
}

}  // namespace tw
