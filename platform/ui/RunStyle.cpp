#include "platform/ui/RunStyle.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace tw::platform {

namespace {

// The bytes that tell two values apart as their == does (0 and -0 alike).
void appendDouble(std::string& key, double d) {
    if (d == 0) d = 0;
    char bytes[sizeof d];
    std::memcpy(bytes, &d, sizeof d);
    key.append(bytes, sizeof d);
}

std::string keyOf(const UIColor& c) {
    std::string key;
    for (double d : {c.red(), c.green(), c.blue(), c.alpha()}) appendDouble(key, d);
    return key;
}

std::string keyOf(const UIFont& f) {
    std::string key = f.fontName();
    key += '\0';
    appendDouble(key, f.pointSize());
    return key;
}

// Values in chunks that never move: a reader on any thread finds its value without the lock.
template <class T>
class Table {
public:
    std::uint32_t intern(const T& value) {
        std::string key = keyOf(value);
        std::lock_guard lock(mutex_);
        if (auto it = indexes_.find(key); it != indexes_.end()) return it->second;
        const std::uint32_t index = count_ + 1;
        if (index / kChunk >= kChunks) return 0;
        T* chunk = chunks_[index / kChunk].load(std::memory_order_relaxed);
        if (!chunk) {
            chunk = static_cast<T*>(::operator new(kChunk * sizeof(T), std::align_val_t{alignof(T)}));
            chunks_[index / kChunk].store(chunk, std::memory_order_release);
        }
        new (chunk + index % kChunk) T(value);
        ++count_;
        indexes_.emplace(std::move(key), index);
        return index;
    }

    const T& at(std::uint32_t index) const {
        return chunks_[index / kChunk].load(std::memory_order_acquire)[index % kChunk];
    }

private:
    static constexpr std::uint32_t kChunk = 256;
    static constexpr std::uint32_t kChunks = 4096;  // a million distinct values
    std::array<std::atomic<T*>, kChunks> chunks_{};
    std::mutex mutex_;
    std::unordered_map<std::string, std::uint32_t> indexes_;
    std::uint32_t count_ = 0;
};

template <class T>
Table<T>& table() {
    // Kept for the process's lifetime: runs in static objects may outlive any destructor order.
    static Table<T>* const t = new Table<T>;
    return *t;
}

}  // namespace

template <class T>
std::uint32_t RunStyle<T>::intern(const T& value) {
    return table<T>().intern(value);
}

template <class T>
const T& RunStyle<T>::at(std::uint32_t index) {
    return table<T>().at(index);
}

template class RunStyle<UIColor>;
template class RunStyle<UIFont>;

}  // namespace tw::platform
