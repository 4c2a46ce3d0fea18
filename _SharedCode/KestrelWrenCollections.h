#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PropertyList.h"

namespace tw {

// A text range kept in lists by the syntax colouring.
struct RangeObject {
    uint32_t location = 0;
    uint32_t length = 0;
    static RangeObject rangeObject(uint32_t location, uint32_t length) { return {location, length}; }
    bool operator==(const RangeObject&) const = default;
};

struct IntObject {
    int32_t intValue = 0;
    bool operator==(const IntObject&) const = default;
};

// A list that carries one number beside its elements. Not thread-safe.
template <class T>
class NSMutableArrayTag : public std::vector<T> {
public:
    NSMutableArrayTag() = default;
    explicit NSMutableArrayTag(std::size_t capacity) { this->reserve(capacity); }
    int32_t tag = 0;
};

bool containsString(const std::vector<std::string>& list, std::string_view s);  // exact comparison
int64_t indexOfObjectIsEqualToString(const std::vector<std::string>& list, std::string_view s);   // -1 when none
int64_t myIndexOfObjectEqualToString(const std::vector<std::string>& list, std::string_view s);  // 0 when none
void outToLog(const std::vector<std::string>& list);         // "%i = %@" per element
void outToLog(const platform::StringDictionary& dictionary);  // "%@ = %@" per entry

// A copy to change at any depth. A property value owns its containers and leaves, so a plain copy
// already shares nothing with its source: every nested dictionary and array in it can be changed.
inline platform::PropertyValue mutableRecursive(const platform::PropertyValue& value) { return value; }
inline platform::PropertyValue::Dictionary myMakeMutable(const platform::PropertyValue::Dictionary& dictionary) {
    return dictionary;
}

// In an ascending list: the index of an equal value, or where the new value went.
int64_t myInsertSortedInt(std::vector<IntObject>& list, int32_t value);
int64_t myInsertSortedFloat(std::vector<double>& list, double value);

// The search-field filter: "?abc" ends with abc, "abc?" begins with abc, otherwise contains
// abc; case-insensitive, pattern trimmed, an empty pattern matches everything.
bool matchesListPattern(std::string_view text, std::string_view pattern);

template <class T>
std::optional<T> firstObject(const std::vector<T>& list) {
    if (list.empty()) return std::nullopt;
    return list.front();
}

// Absent when empty; a negative index gives the first element, one beyond the end the last.
template <class T>
const T* objectAtIndexSafe(const std::vector<T>& list, int64_t index) {
    if (list.empty()) return nullptr;
    if (index < 0) return &list.front();
    if (index >= static_cast<int64_t>(list.size())) return &list.back();
    return &list[static_cast<size_t>(index)];
}

// "to" counts positions before the removal; indexes outside the list change nothing.
template <class T>
void moveObjectAtIndex(std::vector<T>& list, int64_t from, int64_t to) {
    const int64_t n = static_cast<int64_t>(list.size());
    if (from < 0 || from >= n || to < 0 || to > n || from == to) return;
    T item = std::move(list[static_cast<size_t>(from)]);
    list.erase(list.begin() + from);
    list.insert(list.begin() + (to < from ? to : to - 1), std::move(item));
}

// Elements without the property (absent) are skipped.
template <class T>
std::vector<T> subarrayWithString(const std::vector<T>& list,
                                  const std::function<std::optional<std::string>(const T&)>& property,
                                  std::string_view pattern) {
    std::vector<T> out;
    for (const T& item : list) {
        auto text = property(item);
        if (text && matchesListPattern(*text, pattern)) out.push_back(item);
    }
    return out;
}

template <class T>
void removeObjectsAfterIndex(std::vector<T>& list, int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(list.size())) return;
    list.erase(list.begin() + index + 1, list.end());
}

template <class T>
void removeObjectsAfterObject(std::vector<T>& list, const T& item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it + 1, list.end());
}

}  // namespace tw
