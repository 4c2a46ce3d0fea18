#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw {

struct BasicCredentials {
    std::string user;
    std::string password;
};

// The credentials of an "Authorization: Basic ..." header line (line end optional). The decoded
// bytes are taken as UTF-8, or as Latin-1 when they are not valid UTF-8 (older browsers).
std::optional<BasicCredentials> decodeBasicAuthorization(std::string_view authLine);

// Whether the header line carries exactly this user and password; the comparison takes the
// same time whatever the client sent.
bool basicAuthorizationMatches(std::string_view authLine, const std::string& user, const std::string& password);

}  // namespace tw
