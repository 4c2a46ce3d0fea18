/*
 * Splits, checks, escapes, decodes and resolves addresses held as plain strings. The scheme test
 * steers two paths: how the parser cuts an address, and whether a link stands alone or is joined
 * to its base by libcurl's URL parser. Parsed parts stay escaped, so a part is decoded after the
 * split, when an escaped delimiter can no longer pass for a real one. The functions share no
 * changing state and report failure through their result, such as 0, false or the unchanged link.
 */
#include "platform/web/WebAddress.h"

#include <curl/curl.h>

#include <memory>

namespace tw::platform {
namespace {

// Plain ranges instead of the cctype calls: the answer does not follow the C locale, and a
// negative char just falls outside them.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The byte must be unsigned, so that both table indexes stay within 0 to 15: 0xE9 gives 14 and 9,
// hence "%E9".
void appendPercentEscape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// Unreserved and reserved characters of RFC 3986.
bool isAddressChar(unsigned char c) {
    // "%" is not in the set, so each caller decides for itself when a percent sign may stand.
    if (isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c))) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':
        case ':': case '/': case '?': case '#': case '[': case ']': case '@':
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool hasScheme(const std::string& address) {
    if (address.empty() || !isAlpha(address[0])) return false;
    for (std::size_t i = 1; i < address.size(); ++i) {
        char c = address[i];
        if (c == ':') return true;
        // A slash, "?" or "#" before the colon ends the search, so "a/b:c" is a relative link and
        // not an address with a scheme.
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return false;
    }
    return false;
}

WebAddress WebAddress::parse(const std::string& address) {
    WebAddress a;
    std::string rest = address;
    if (hasScheme(rest)) {
        std::size_t colon = rest.find(':');
        a.scheme = rest.substr(0, colon);
        rest = rest.substr(colon + 1);
    }
    // The fragment goes first because it may itself hold a "?": in "p#a?b" the query is empty and
    // the fragment is "a?b".
    if (std::size_t hash = rest.find('#'); hash != std::string::npos) {
        a.fragment = rest.substr(hash + 1);
        rest.resize(hash);
    }
    if (std::size_t q = rest.find('?'); q != std::string::npos) {
        a.query = rest.substr(q + 1);
        rest.resize(q);
    }
    if (rest.rfind("//", 0) == 0) {
        a.hasAuthority = true;
        // Query and fragment are already cut off, so the authority runs to the next slash or to
        // the end: "//h?x" still gives "h".
        std::size_t slash = rest.find('/', 2);
        a.authority = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        a.path = slash == std::string::npos ? "" : rest.substr(slash);
        std::string host = a.authority;
        // The last "@" ends the login, so an "@" inside the login does not cut the host short.
        if (std::size_t at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
        // The port follows the host, never the login ("u:123@h" names no port).
        std::size_t colon = std::string::npos;
        // A bracketed IPv6 host has colons of its own, so the port is looked for after the "]":
        // "[::1]:8080" gives host "[::1]", brackets kept, and port "8080".
        if (!host.empty() && host[0] == '[') {
            std::size_t close = host.find(']');
            if (close != std::string::npos) {
                if (close + 1 < host.size() && host[close + 1] == ':') a.port = host.substr(close + 2);
                host.resize(close + 1);
            }
        } else if ((colon = host.find(':')) != std::string::npos) {
            a.port = host.substr(colon + 1);
            host.resize(colon);
        }
        a.host = host;
    } else {
        a.path = rest;
    }
    return a;
}

int WebAddress::portNumber() const {
    // Five digits are at most 99999, so the sum below cannot overflow an int; longer texts give 0
    // even when they are only padded with zeros.
    if (port.empty() || port.size() > 5) return 0;
    int n = 0;
    for (char c : port) {
        if (!isDigit(c)) return 0;
        n = n * 10 + (c - '0');
    }
    return n <= 65535 ? n : 0;
}

bool WebAddress::isWellFormed() const {
    if (scheme.empty()) return false;
    std::string s = asciiLower(scheme);
    if ((s == "http" || s == "https") && host.empty()) return false;
    // Host and port are pieces of the authority and need no check of their own. The scheme needs
    // none either, as parse accepts only letters, digits and "+-." in it.
    auto clean = [](const std::string& part) {
        for (unsigned char c : part)
            if (!isAddressChar(c) && c != '%') return false;
        return true;
    };
    return clean(authority) && clean(path) && clean(query) && clean(fragment);
}

std::string percentEscapeAddress(const std::string& address) {
    std::string out;
    out.reserve(address.size());
    for (std::size_t i = 0; i < address.size(); ++i) {
        auto c = static_cast<unsigned char>(address[i]);
        // Only the "%" is copied here; its two digits pass as address characters in the next
        // rounds. A stray "%" becomes "%25", so "5% a" gives "5%25%20a", and escaping the result
        // again changes nothing.
        if (c == '%' && i + 2 < address.size() && isHex(address[i + 1]) && isHex(address[i + 2])) {
            out += '%';
        } else if (isAddressChar(c)) {
            out += static_cast<char>(c);
        } else {
            appendPercentEscape(out, c);
        }
    }
    return out;
}

std::string percentEscapeUnreserved(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        // Here "%" is escaped as well, so text that is already escaped gets a second layer:
        // "a%20b" becomes "a%2520b".
        if (unreserved) out += static_cast<char>(c);
        else appendPercentEscape(out, c);
    }
    return out;
}

std::string resolveWebAddress(const std::string& base, const std::string& link) {
    if (hasScheme(link) || base.empty()) return link;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) return link;
    if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return link;
    if (curl_url_set(url.get(), CURLUPART_URL, link.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return link;
    char* joined = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &joined, 0) != CURLUE_OK || !joined) return link;
    // The joined text is allocated by libcurl, so it is copied first and then released with
    // curl_free.
    std::string result = joined;
    curl_free(joined);
    return result;
}

std::string percentDecoded(std::string_view text) {
    // Gives -1 for a character that is no hex digit, which is how the loop tells an escape from a
    // plain "%".
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // One pass, with decoded bytes not looked at again: "%2541" gives "%41", not "A". The
        // result may hold any byte, a zero byte included.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace tw::platform
