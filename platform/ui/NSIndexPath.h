#pragma once

#include <compare>
#include <string>

namespace tw::platform {

// A row of a table: section and row.
struct NSIndexPath {
    int section = 0;
    int row = 0;
    auto operator<=>(const NSIndexPath&) const = default;
    std::string description() const { return std::to_string(section) + "." + std::to_string(row); }
};

inline NSIndexPath indexPathForRow(int row, int section = 0) { return {section, row}; }

}  // namespace tw::platform
