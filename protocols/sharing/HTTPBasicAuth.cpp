/*
 * Takes a user and password out of an Authorization header line and tests them against an expected
 * pair. The line is peeled from the outside in: line end, header name, scheme, then token, and a
 * step that fails gives no credentials. The match joins each pair with a colon and compares
 * SHA-256 digests instead of the strings.
 */
#include "protocols/sharing/HTTPBasicAuth.h"

#include "_SharedCode/KestrelWren.h"
#include "protocols/sharing/HTTPRequestParser.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <cctype>

namespace tw {

namespace {

std::array<unsigned char, SHA256_DIGEST_LENGTH> digest(std::string_view text) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> out{};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
    return out;
}

// The casts are needed because std::tolower is undefined for negative values, which a plain char
// may hold.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

std::optional<BasicCredentials> decodeBasicAuthorization(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !equalsNoCase(line.substr(0, colon), "Authorization")) return std::nullopt;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    size_t sp = value.find(' ');
    if (sp == std::string_view::npos || !equalsNoCase(value.substr(0, sp), "Basic")) return std::nullopt;
    std::string_view token = value.substr(sp + 1);
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    if (token.size() > 8192) return std::nullopt;
    auto decoded = myFromBase64(token, Base64Input::strict);
    if (!decoded) return std::nullopt;
    // The first colon separates the halves, so a password may contain colons: "ann:x:y" gives user
    // "ann" and password "x:y".
    size_t sep = decoded->find(':');
    if (sep == std::string::npos) return std::nullopt;
    return BasicCredentials{textFromBytes(decoded->substr(0, sep)), textFromBytes(decoded->substr(sep + 1))};
}

bool basicAuthorizationMatches(std::string_view authLine, const std::string& user, const std::string& password) {
    auto given = decodeBasicAuthorization(authLine);
    // Without usable credentials a one-byte filler is hashed, so both digests and the comparison
    // still run; the has_value() test at the end keeps the filler from counting as a match.
    std::string sent = given ? given->user + ":" + given->password : std::string("\x01");
    // Digests of equal size hide both the content and the length of the expected pair.
    auto a = digest(sent);
    auto b = digest(user + ":" + password);
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0 && given.has_value();
}

}  // namespace tw
