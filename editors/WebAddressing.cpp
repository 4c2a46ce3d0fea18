/*
 * Builds the addresses the web screens load and the trimmed texts they show, from typed or given
 * text. Service hosts come from the user defaults with built-in fallbacks and are read on each
 * call, so a changed setting counts from the next call. Apart from those settings the functions
 * work on their arguments alone.
 */
#include "editors/WebAddressing.h"

#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/web/WebAddress.h"

namespace tw {

using platform::asciiLower;

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && asciiLower(text.substr(0, prefix.size())) == asciiLower(prefix);
}

std::string webServiceSetting(const std::string& key, const std::string& fallback) {
    std::string value = platform::UserDefaults::standard().stringForKey(key);
    return value.empty() ? fallback : value;
}

std::string blockedHostText() {
    std::string value = platform::UserDefaults::standard().stringForKey(kWebBlockedHostKey);
    // Lowered whichever source it came from, so callers can compare it with a lowered host.
    return asciiLower(value.empty() ? myDecryptString1(kScrambledWebBlockedHost) : value);
}

std::string escapedQueryValue(const std::string& text) { return platform::percentEscapeUnreserved(text); }

std::string searchAddress(const std::string& text, int searchProvider) {
    // Keeps the index inside the three hosts: -1 or 7 becomes 2.
    int service = searchProvider == 0 ? 0 : searchProvider == 1 ? 1 : 2;
    std::string host = webServiceSetting(composedSettingsKey(kWebSearchHostFormatKey, {std::to_string(service)}),
                                         kDefaultWebSearchHosts[service]);
    return "https://" + host + "/search?" + (service == 2 ? "p=" : "q=") + escapedQueryValue(text);
}

TypedAddress addressForTypedText(const std::string& text, int searchProvider) {
    if (text.find('.') == std::string::npos || text.find(' ') != std::string::npos)
        return {searchAddress(text, searchProvider), true};
    if (startsWithNoCase(text, "http://") || startsWithNoCase(text, "https://") || startsWithNoCase(text, "ftp://"))
        return {text, false};
    return {"http://" + text, false};
}

std::string addressForOpenURL(const std::string& text) {
    std::string address = text;
    if (!startsWithNoCase(text, "http://") && !startsWithNoCase(text, "https://")) address = "http://" + text;
    return platform::percentEscapeAddress(address);
}

std::string textAfterLastHttp(const std::string& url) {
    std::string lower = asciiLower(url);
    auto at = lower.rfind("http://");
    return at == std::string::npos ? url : url.substr(at + 7);
}

std::string withoutUserInfo(const std::string& url) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    std::size_t start = scheme + 3;
    std::size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    auto at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) return url;
    return url.substr(0, start) + url.substr(at + 1);
}

}  // namespace tw
