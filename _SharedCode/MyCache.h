#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw {

// A pool of reusable objects kept by a type key; the last one put in is the first handed out.
// Not thread-safe.
template <class T>
class MyCache {
public:
    void addToCache(T object, const std::string& type) { theCache[type].push_back(std::move(object)); }

    // Takes the last object of the type out of the pool; absent when there is none.
    std::optional<T> getObjectOfType(const std::string& type) {
        auto it = theCache.find(type);
        if (it == theCache.end() || it->second.empty()) return std::nullopt;
        T object = std::move(it->second.back());
        it->second.pop_back();
        return object;
    }

    // The object getObjectOfType would hand out, left in the pool.
    std::optional<T> findObjectOfType(const std::string& type) const {
        auto it = theCache.find(type);
        if (it == theCache.end() || it->second.empty()) return std::nullopt;
        return it->second.back();
    }

    void emptyCache() { theCache.clear(); }

    std::map<std::string, std::vector<T>> theCache;
};

}  // namespace tw
