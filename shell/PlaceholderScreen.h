#pragma once

#include <string>

#include "platform/ui/UIViewController.h"

namespace tw {

// Stands where a screen of a later stage of the application will be, and says which one.
class PlaceholderScreen : public platform::UIViewController {
public:
    // The screen's title and the sentence it shows.
    PlaceholderScreen(std::string title, std::string description);

    const std::string& description() const { return description_; }

    void viewDidLoad() override;

private:
    std::string description_;
};

}  // namespace tw
