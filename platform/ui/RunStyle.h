#pragma once

#include <cstdint>
#include <optional>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"

namespace tw::platform {

// An optional colour or font as a styled run holds it: an index into a process-wide table of the
// distinct values met so far. A colour is 32 bytes and a font 56, and a large file's text holds
// millions of runs in a few of them; as indexes its runs take a fifth of the memory. Reads like
// std::optional<T>; values are never removed from the table.
template <class T>
class RunStyle {
public:
    RunStyle() = default;
    RunStyle(std::nullopt_t) {}
    RunStyle(const T& value) : index_(intern(value)) {}
    RunStyle(const std::optional<T>& value) : index_(value ? intern(*value) : 0) {}

    explicit operator bool() const { return index_ != 0; }
    bool has_value() const { return index_ != 0; }
    const T& operator*() const { return at(index_); }
    const T* operator->() const { return &at(index_); }
    T value_or(const T& other) const { return index_ ? at(index_) : other; }
    void reset() { index_ = 0; }
    operator std::optional<T>() const { return index_ ? std::optional<T>(at(index_)) : std::nullopt; }

    // Equal values share their index.
    friend bool operator==(const RunStyle& a, const RunStyle& b) { return a.index_ == b.index_; }
    friend bool operator==(const RunStyle& a, const T& b) { return a.index_ && at(a.index_) == b; }
    friend bool operator==(const RunStyle& a, std::nullopt_t) { return !a.index_; }

private:
    // 0 for no value, and for a value the table has no room left for.
    static std::uint32_t intern(const T& value);
    static const T& at(std::uint32_t index);

    std::uint32_t index_ = 0;
};

extern template class RunStyle<UIColor>;
extern template class RunStyle<UIFont>;

}  // namespace tw::platform
