/*
 * Keeps the filter text in step with the search bar, shows the Cancel button only during editing,
 * and tells the list through searchChanged when the text changes.
 */
#include "remote/FilterSearchBar.h"

namespace tw {

bool FilterSearchBar::searchBarShouldBeginEditing(platform::UISearchBar* bar) {
    bar->setShowsCancelButton(true, true);
    return true;
}

bool FilterSearchBar::searchBarShouldEndEditing(platform::UISearchBar* bar) {
    bar->setShowsCancelButton(false, true);
    return true;
}

void FilterSearchBar::textDidChange(platform::UISearchBar*, const std::string& text) {
    searchString_ = text;
    searchChanged();
}

// Only ends the editing: the filter was already applied while typing.
void FilterSearchBar::searchBarSearchButtonClicked(platform::UISearchBar* bar) {
    bar->setShowsCancelButton(false, true);
    bar->resignFirstResponder();
}

// The text is emptied before searchChanged, so the list refilters without a filter.
void FilterSearchBar::searchBarCancelButtonClicked(platform::UISearchBar* bar) {
    searchString_.clear();
    bar->setText("");
    bar->setShowsCancelButton(false, true);
    bar->resignFirstResponder();
    searchChanged();
}

}  // namespace tw
