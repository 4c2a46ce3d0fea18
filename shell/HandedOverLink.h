#pragma once

#include <optional>
#include <string>

namespace tw {

// An ftp or ftps link handed to the application, split into what fills the connect screen.
// User and password are percent-decoded; the path is not kept.
struct HandedOverLink {
    bool secure = false;  // ftps
    std::string host;
    std::optional<int> port;
    std::optional<std::string> user;
    std::optional<std::string> password;

    // Only "ftp://" and "ftps://" links with a host; anything else is not one.
    static std::optional<HandedOverLink> parse(const std::string& url);
    // The host with the link's port, as the connect screen's server field holds it.
    std::optional<std::string> serverAddress() const;
};

}  // namespace tw
