#pragma once

#include <string>

namespace tw {

// What the web screens' address field turns typed text into, and the texts they show and keep.

// Placeholders for the outside services, used while their settings are unset.
inline constexpr const char* kDefaultWebSearchHosts[3] = {"www.search-one.example", "www.search-two.example",
                                                          "search.search-three.example"};
inline constexpr const char* kDefaultAppStoreWebHost = "apps.platform-maker.example";
// The built-in blocked-host text, scrambled (myEncryptString1) so the binary never shows it plainly.
inline constexpr const char* kScrambledWebBlockedHost = "O1Xjb/xnUFisq1MugfVjwIP89f5uSfp8";
inline constexpr const char* kDefaultAppChartHost = "www.app-chart.example";
// The maker's identifier at the app chart, an invented one like the store identifier.
inline constexpr const char* kDefaultDeveloperIdentifier = "410000000";

struct TypedAddress {
    std::string address;  // what is loaded
    bool isSearch = false;
};

// A text without "." or with a blank is a search, asked of the service "SearchProvider" picks
// (0 or absent: the first, 1: the second, anything else: the third, with query key "p"), over
// https with the whole text as one query value. Anything else is an address, "http://" put in
// front unless it starts with http://, https:// or ftp:// (any case).
TypedAddress addressForTypedText(const std::string& text, int searchProvider);
// The search page of one service for the text.
std::string searchAddress(const std::string& text, int searchProvider);

// The text whose hosts the web screens never load, lower case: "WebBlockedHost" when set, else
// the built-in one unscrambled.
std::string blockedHostText();

// Escapes text as one query value: only A-Z a-z 0-9 - . _ ~ stay, UTF-8 bytes as %XX.
std::string escapedQueryValue(const std::string& text);

// A caller's address (never a search): "http://" in front unless it starts with http:// or
// https://, then escaped as UTF-8 with its existing escapes kept.
std::string addressForOpenURL(const std::string& text);

// The text after the last "http://" (any case); all of it when there is none.
std::string textAfterLastHttp(const std::string& url);

// The address without "user:password@" in its authority; other addresses as they are.
std::string withoutUserInfo(const std::string& url);

// Does the text start with the prefix, ignoring ASCII case?
bool startsWithNoCase(const std::string& text, const std::string& prefix);

// The setting's value, or the fallback while it is unset or empty.
std::string webServiceSetting(const std::string& key, const std::string& fallback);

}  // namespace tw
