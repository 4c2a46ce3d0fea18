/*
 * Builds the strings a small HTTP server sends and logs: table rows, filled-in templates, reply
 * headers and access lines. Text supplied by callers is encoded for the place it lands in:
 * percent-encoding inside links, htmlEscape in page text, quotedRealm inside a quoted header
 * value, \xHH in the log. Dates for headers and log lines both go through formatted(), which picks
 * a formatter and keeps recent results per thread; apart from that cache and the fallback
 * formatters, the functions hold no state. useSimpleLayout and layoutCookie read the same query,
 * one to choose this reply's layout and the other to remember the choice.
 */
#include "protocols/sharing/WebServerPage.h"

#include "_SharedCode/KestrelWren.h"

#include <array>
#include <cctype>

#include "_SharedCode/Globals.h"
#include "platform/DateFormatter.h"

namespace tw::webpage {

namespace {

// The pattern argument is only a selector here: "log" picks the log format and any other text the
// HTTP one. The first call that finds no global formatter builds both fallbacks, and being static
// they outlive the references handed out.
const platform::DateFormatter& formatter(const std::unique_ptr<platform::DateFormatter>& global, const char* pattern) {
    if (global) return *global;
    // Before InitGlobals (tests, tools) the same pattern is made here.
    static auto httpFormat = platform::DateFormatter::withPattern("EEE, dd MMM yyyy HH:mm:ss", platform::DateFormatter::Locale::Posix,
                                                                  platform::DateFormatter::Zone::GMT);
    static auto logFormat = platform::DateFormatter::withPattern("dd/MMM/yyyy:HH:mm:ss", platform::DateFormatter::Locale::Posix,
                                                                 platform::DateFormatter::Zone::GMT);
    return *(std::string_view(pattern) == "log" ? logFormat : httpFormat);
}

// Both patterns stop at the second, and a reply names at most three seconds (now, the file's, an
// hour on): the last texts are kept per thread, so most replies format no date at all.
std::string formatted(const std::unique_ptr<platform::DateFormatter>& global, const char* pattern,
                      std::chrono::system_clock::time_point when) {
    struct Entry {
        const platform::DateFormatter* format = nullptr;
        int64_t second = 0;
        std::string text;
    };
    // One cache per thread, so no lock is needed. A fresh slot has a null format, which matches no
    // real formatter, so its second of 0 is never taken for a cached 1970 date.
    thread_local std::array<Entry, 8> recent;
    const platform::DateFormatter& f = formatter(global, pattern);
    // floor rounds down before the epoch too: -0.5 s becomes second -1, where a plain cast would
    // give 0.
    const int64_t second = std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
    // Shifting a 64-bit product right by 61 leaves its top three bits, an index from 0 to 7 that
    // fits the eight slots. Two dates may share a slot: the check below compares formatter and
    // second, so a clash costs one more formatting and never returns the wrong text.
    Entry& e = recent[(static_cast<uint64_t>(second) * 0x9E3779B97F4A7C15ull + (pattern[0] == 'l')) >> 61];
    if (e.format != &f || e.second != second) {
        e.text = f.format(std::chrono::system_clock::time_point(std::chrono::seconds(second)));
        e.format = &f;
        e.second = second;
    }
    return e.text;
}

// Keeps a value on its own header line: "a\r\nb" comes out as "ab", so nothing after a break can
// start another header.
std::string withoutLineBreaks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n') out.push_back(c);
    return out;
}

std::string quotedRealm(std::string_view realm) {
    std::string out;
    // Unsigned matters: as negative chars, UTF-8 bytes from 0x80 up would test below 0x20 and be
    // dropped from the realm.
    for (unsigned char c : realm) {
        if (c < 0x20 || c == 0x7F) continue;
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(static_cast<char>(c));
    }
    return out;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace

std::string percentEncodeSegment(std::string_view name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High half first: a space, 0x20, becomes %20, and a slash, 0x2F, becomes %2F. The
            // byte must be unsigned for both lookups to stay within the 16 digits.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string rowHTML(const Row& row) {
    std::string out;
    appendRowHTML(out, row);
    return out;
}

void appendRowHTML(std::string& out, const Row& row) {
    // The links stand in single-quoted attributes; an apostrophe in a name is encoded as %27 and
    // cannot end them.
    std::string link = percentEncodeSegment(row.name);
    // A leading "." would read as a relative folder step; "./" keeps it a name.
    if (link == "." || link == "..") link = "./" + link;
    const std::string text = htmlEscape(row.name);
    // Folder links end in "/" so that relative links on the opened page resolve inside that
    // folder. iconName and sizeText are ignored for folders.
    if (row.isFolder) {
        for (std::string_view part : {std::string_view("<tr class='stdrow1'><td class='view'><a href='"), std::string_view(link),
                                      std::string_view("/'><img src='/3-folder.png' width=32 height=24 /></a></td><td class='desc'><a href='"),
                                      std::string_view(link), std::string_view("/'>"), std::string_view(text),
                                      std::string_view("</a></td><td class='size'></td></tr>\r\n")})
            out += part;
        return;
    }
    const std::string icon = htmlEscape(row.iconName), size = htmlEscape(row.sizeText);
    for (std::string_view part : {std::string_view("<tr class='stdrow1'><td class='view'><a href='"), std::string_view(link),
                                  std::string_view("'><img src='/"), std::string_view(icon),
                                  std::string_view("' width=24 height=32 hspace=4 /></a></td><td class='desc'><a href='"),
                                  std::string_view(link), std::string_view("'>"), std::string_view(text),
                                  std::string_view("</a></td><td class='size'>"), std::string_view(size),
                                  std::string_view("</td></tr>\r\n")})
        out += part;
}

std::string replacePlaceholders(std::string_view page, const std::string& requestPath, const std::string& iPhoneName) {
    // All six values are built on each call, whether or not the page uses them. For **UP**, a path
    // shorter than two characters ("" or "/") is the root and gets a blank image of the arrow's
    // size; "/Music/" gets the link to "..".
    const std::array<std::pair<std::string_view, std::string>, 6> table{{
        {"**APPNAME**", kAppName},
        {"**APPURL**", kAppURLWord},
        {"**TITLE**", kAppName},
        {"**IPHONENAME**", htmlEscape(iPhoneName)},
        {"**PATH**", htmlEscape(requestPath)},
        {"**UP**", requestPath.size() < 2 ? "<img src='/blank.png' width=24 height=24 />"
                                          : "<a href='..'><img src='/left-arrow24.png' width=24 height=24 /></a>"},
    }};
    std::string out;
    out.reserve(page.size());
    size_t i = 0;
    while (i < page.size()) {
        bool replaced = false;
        if (page[i] == '*' && page.substr(i, 2) == "**") {
            for (const auto& [key, value] : table) {
                if (page.substr(i, key.size()) == key) {
                    out += value;
                    i += key.size();
                    replaced = true;
                    break;
                }
            }
        }
        // Only one character is copied when no key matches, so a key may begin at the next one: in
        // "***PATH**" the first star is copied and the rest is replaced. Unknown marks such as
        // "**FOO**" stay in the page.
        if (!replaced) out.push_back(page[i++]);
    }
    return out;
}

bool useSimpleLayout(const std::string& userAgent, const std::string& cookieLine, const std::string& query,
                     bool desktopHeaderExists) {
    bool simpleByDefault = contains(userAgent, "iPhone OS") || !desktopHeaderExists;
    // A query decides alone: the cookie it replaces is ignored for this request.
    std::string cookie = query.empty() ? cookieLine : std::string();
    if (contains(query, "simple=yes")) return true;
    if (contains(query, "simple=no")) return false;
    if (contains(cookie, "simple=yes")) return true;
    // Reached when nothing asked for the simple layout. An iPhone with cookie "simple=no" and no
    // query gets false; with the query "sort=name" its cookie is not looked at and it gets true.
    return simpleByDefault && !contains(cookie, "simple=no");
}

// Tests "yes" before "no", as useSimpleLayout does, so the stored choice agrees with the layout
// shown even if a query holds both.
std::optional<std::string> layoutCookie(const std::string& query) {
    if (contains(query, "simple=yes")) return std::string("simple=yes");
    if (contains(query, "simple=no")) return std::string("simple=no");
    return std::nullopt;
}

// A status without a case here is sent as "OK", so a new error status needs its own line.
std::string reasonPhrase(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    default: return "OK";
    }
}

// The text ends at the seconds and names no zone; htmlReplyHeader adds " GMT" after it.
std::string httpDate(std::chrono::system_clock::time_point when) { return formatted(dateFormatHTTP, "http", when); }

std::string htmlReplyHeader(int status, int64_t contentLength, const std::string& realm,
                            const std::optional<std::string>& cookie, std::chrono::system_clock::time_point now) {
    std::string h = "HTTP/1.0 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\nDate: " + httpDate(now) +
                    " GMT\r\nServer: " + kServerName + "/" + kServerVersion +
                    "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(contentLength) +
                    "\r\nConnection: close\r\n";
    if (status == 401) h += "WWW-Authenticate: Basic Realm=\"" + quotedRealm(realm) + "\"\r\n";
    // path=/ makes the browser send the layout choice back for every folder, not just the one
    // where it was made.
    if (cookie) h += "Set-Cookie: " + withoutLineBreaks(*cookie) + "; path=/;\r\n";
    // The empty line ends the headers, so optional ones must be added before it.
    return h + "\r\n";
}

// The reason is fixed as "OK" whatever the status, so this suits successful file replies; errors
// belong to htmlReplyHeader, which looks the phrase up.
std::string fileReplyHeader(int status, int64_t contentLength, const std::string& contentType,
                            std::chrono::system_clock::time_point modified, const std::optional<std::string>& cookie,
                            std::chrono::system_clock::time_point now) {
    std::string h = "HTTP/1.0 " + std::to_string(status) + " OK\r\nDate: " + httpDate(now) + " GMT\r\nServer: " +
                    kServerName + "/" + kServerVersion + "\r\nLast-Modified: " + httpDate(modified) +
                    " GMT\r\nContent-Type: " + withoutLineBreaks(contentType) +
                    "\r\nContent-Length: " + std::to_string(contentLength) +
                    "\r\nConnection: close\r\nCache-Control: max-age=3600\r\nExpires: " +
                    httpDate(now + std::chrono::seconds(3600)) + "\r\n";
    if (cookie) h += "Set-Cookie: " + withoutLineBreaks(*cookie) + "\r\n";
    return h + "\r\n";
}

std::string logLine(const std::string& peerIPv4, const std::string& requestLine, int status, int64_t size,
                    std::chrono::system_clock::time_point now) {
    std::string_view rl(requestLine);
    const char* blank = " \t\r\n";
    size_t b = rl.find_first_not_of(blank);
    // A blank or empty line gives npos, and substr would throw on that, hence the test. Otherwise
    // the length counts both ends: in "  GET / \r\n" the first and last kept characters are at 2
    // and 6, giving 5 characters, "GET /".
    rl = b == std::string_view::npos ? std::string_view() : rl.substr(b, rl.find_last_not_of(blank) - b + 1);
    // Control bytes and quotes are written as \xHH, so a request line cannot forge log lines.
    std::string request;
    for (unsigned char c : rl) {
        // Blanks at the ends are already gone, but a tab inside the line is still a control byte
        // and is written as \x09; a quote becomes \x22 and cannot close the quoted field.
        if (c < 0x20 || c == 0x7F || c == '"') {
            static const char* hex = "0123456789abcdef";
            request += "\\x";
            request += hex[c >> 4];
            request += hex[c & 15];
        } else {
            request.push_back(static_cast<char>(c));
        }
    }
    return peerIPv4 + " - - [" + formatted(dateFormatHTTPLog, "log", now) + " -0000] \"" + request + "\" " +
           std::to_string(status) + " " + std::to_string(size) + "\r\n";
}

}  // namespace tw::webpage
