#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::platform {

// The parts of an address as written (RFC 3986 split; nothing decoded). The host is the
// authority without user information and port.
struct WebAddress {
    std::string scheme;     // as written, without ":"
    std::string authority;  // without "//"; empty when absent
    std::string host;
    std::string port;  // as written after the host, without ":"; empty when absent
    std::string path;
    std::string query;     // without "?"
    std::string fragment;  // without "#"
    bool hasAuthority = false;

    static WebAddress parse(const std::string& address);
    // The port as a number: 0 when the address names none or names no valid one.
    int portNumber() const;
    // An address a loader can fetch: a scheme and, for http(s), a host; only URL characters.
    bool isWellFormed() const;
};

// Percent-escapes every byte that may not stand in an address (blanks, controls, non-ASCII
// bytes of the UTF-8 text, quotes and the like); existing %XX escapes are kept.
std::string percentEscapeAddress(const std::string& address);

// Percent-escapes every byte but the unreserved ones (letters, digits, "-._~"): a value that must
// stay one query value or one path segment whatever it holds.
std::string percentEscapeUnreserved(std::string_view text);

// Resolves a link against the page's address; an address with a scheme stands alone.
std::string resolveWebAddress(const std::string& base, const std::string& link);

bool hasScheme(const std::string& address);

// Every %XX escape as its byte; a "%" not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view text);

// ASCII lower case, for schemes, hosts and tag names (which are ASCII by definition).
std::string asciiLower(std::string text);

}  // namespace tw::platform
