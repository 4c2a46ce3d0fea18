#pragma once

#include <string>
#include <vector>

namespace tw::platform {

// The numbered buttons of an alert or a sheet: an index is the position in the order added.
struct ButtonTitles {
    std::vector<std::string> titles;

    int add(std::string title) {
        titles.push_back(std::move(title));
        return count() - 1;
    }
    int count() const { return static_cast<int>(titles.size()); }
    std::string at(int index) const {
        return index >= 0 && index < count() ? titles[static_cast<std::size_t>(index)] : std::string();
    }
    int indexOf(const std::string& title) const {
        for (int i = 0; i < count(); ++i)
            if (titles[static_cast<std::size_t>(i)] == title) return i;
        return -1;
    }
};

}  // namespace tw::platform
