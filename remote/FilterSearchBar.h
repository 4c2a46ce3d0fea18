#pragma once

#include <string>

#include "platform/ui/UISearchBar.h"

namespace tw {

// The search bar over a file list: its text filters the rows as it is typed, Cancel clears it.
// The list answers with searchChanged: sort and filter again, then redraw.
class FilterSearchBar : public platform::UISearchBarDelegate {
public:
    const std::string& searchString() const { return searchString_; }

    bool searchBarShouldBeginEditing(platform::UISearchBar* bar) override;
    bool searchBarShouldEndEditing(platform::UISearchBar* bar) override;
    void textDidChange(platform::UISearchBar* bar, const std::string& text) override;
    void searchBarSearchButtonClicked(platform::UISearchBar* bar) override;
    void searchBarCancelButtonClicked(platform::UISearchBar* bar) override;

protected:
    virtual void searchChanged() = 0;

    std::string searchString_;
};

}  // namespace tw
