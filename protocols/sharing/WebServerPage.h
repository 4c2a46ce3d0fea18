#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The texts the sharing server writes: folder rows, template placeholders, reply headers. No I/O.
namespace webpage {

inline constexpr const char* kAppName = "Tidewater PRO";
inline constexpr const char* kAppURLWord = "tidewater";
inline constexpr const char* kServerName = "TidewaterPRO";
inline constexpr const char* kServerVersion = "3.2.1";

struct Row {
    std::string name;
    bool isFolder = false;
    std::string iconName;  // file rows
    std::string sizeText;  // file rows
};

// Every byte but the unreserved ones escaped, so a name is always one relative path segment.
std::string percentEncodeSegment(std::string_view name);
std::string rowHTML(const Row& row);
void appendRowHTML(std::string& out, const Row& row);  // the same text, added to out

// "**APPNAME**", "**APPURL**", "**TITLE**", "**IPHONENAME**", "**PATH**", "**UP**" in one pass:
// replaced text is never scanned again.
std::string replacePlaceholders(std::string_view templateText, const std::string& requestPath,
                                const std::string& iPhoneName);

// Which layout a folder page gets (true: the simple one).
bool useSimpleLayout(const std::string& userAgent, const std::string& cookieLine, const std::string& query,
                     bool desktopHeaderExists);
// The only cookies the server sets: the layout choice found in the query.
std::optional<std::string> layoutCookie(const std::string& query);

std::string reasonPhrase(int status);
std::string httpDate(std::chrono::system_clock::time_point when);  // "EEE, dd MMM yyyy HH:mm:ss"

// Page and message replies. realm is used for 401 only.
std::string htmlReplyHeader(int status, int64_t contentLength, const std::string& realm,
                            const std::optional<std::string>& cookie, std::chrono::system_clock::time_point now);
std::string fileReplyHeader(int status, int64_t contentLength, const std::string& contentType,
                            std::chrono::system_clock::time_point modified, const std::optional<std::string>& cookie,
                            std::chrono::system_clock::time_point now);

// One access_log / error_log line.
std::string logLine(const std::string& peerIPv4, const std::string& requestLine, int status, int64_t size,
                    std::chrono::system_clock::time_point now);

}  // namespace webpage
}  // namespace tw
