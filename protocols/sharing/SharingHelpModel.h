#pragma once

#include <string>

namespace tw {

// What the sharing help screen shows: its title, the iTunes steps and the web sharing address.
class SharingHelpModel {
public:
    std::string title() const;
    std::string itunesLabelText() const;
    // The web listener's address ("192.168.1.20 : 8080"), "" while web sharing is off.
    std::string urlText() const;
};

}  // namespace tw
