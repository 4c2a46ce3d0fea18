#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/UserDefaults.h"

namespace tw {

// Shared by the sources of FTPConnection.
platform::UserDefaults& ftpSettings();
// Closes a transfer's local file, if open, and forgets it.
inline void closeFile(std::FILE*& file) {
    if (file) std::fclose(file);
    file = nullptr;
}

// "host:port/folder" as the user typed it; port 21 when none (connectToServer also reads 0 so).
struct FTPServerAddress {
    std::string host;
    int port = 21;
    std::optional<std::string> folder;
};
inline FTPServerAddress splitServerAddress(const std::string& text) {
    FTPServerAddress out;
    out.host = text;
    if (auto slash = out.host.find('/'); slash != std::string::npos) {
        out.folder = out.host.substr(slash + 1);
        out.host.resize(slash);
    }
    // "[v6 address]:port": the brackets keep the address's colons apart from the port's
    if (!out.host.empty() && out.host[0] == '[') {
        if (auto close = out.host.find(']'); close != std::string::npos) {
            if (close + 1 < out.host.size() && out.host[close + 1] == ':') out.port = std::atoi(out.host.c_str() + close + 2);
            out.host = out.host.substr(1, close - 1);
            return out;
        }
    }
    if (auto colon = out.host.find(':'); colon != std::string::npos) {
        out.port = std::atoi(out.host.c_str() + colon + 1);
        out.host.resize(colon);
    }
    return out;
}

// The time an MDTM reply names ("213 20261218093000" or with fractions), kept as the server
// wrote it; "" for a refusal or for anything no real reply holds.
inline std::string versionInReply(int code, const std::string& reply) {
    if (code != 213 || reply.size() < 4) return {};
    std::size_t from = 3, to = reply.size();
    while (from < to && reply[from] == ' ') ++from;
    while (to > from && (reply[to - 1] == '\r' || reply[to - 1] == '\n' || reply[to - 1] == ' ')) --to;
    if (to - from < 14 || to - from > 32) return {};
    for (std::size_t i = from; i < to; ++i)
        if (!(reply[i] >= '0' && reply[i] <= '9') && reply[i] != '.') return {};
    return reply.substr(from, to - from);
}

// Whether "MDTM name" only reads: vsftpd takes "MDTM <time> <name>" for setting <name>'s time
// when the whole argument names no file, so a name whose first word is a number is never asked.
inline bool mdtmOnlyReads(const std::string& name) {
    const std::size_t blank = name.find(' ');
    return blank == std::string::npos || name.find_first_not_of("0123456789.") < blank;
}

// The number a SIZE reply gives ("213 4000"); 0 for a refusal or a number too large to hold.
inline int64_t sizeInReply(int code, const std::string& reply) {
    if (code >= 400 || reply.size() < 4) return 0;
    int64_t value = 0;
    std::size_t i = 3;
    while (i < reply.size() && reply[i] == ' ') ++i;
    for (; i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i) {
        if (value > (INT64_MAX - 9) / 10) return 0;
        value = value * 10 + (reply[i] - '0');
    }
    return value;
}

// A settings key such as "SSL-no-%@" filled with its values.
std::string ftpFormatKey(const std::string& format, const std::string& a, const std::string& b = {});

// The folder a PWD reply names: between the first and last double quote, else single quote;
// else the reply's text when wholeTextWhenUnquoted, else nothing.
inline std::string folderFromPWD(const std::string& reply, bool wholeTextWhenUnquoted = false) {
    for (char quote : {'"', '\''}) {
        auto first = reply.find(quote);
        if (first == std::string::npos) continue;
        auto last = reply.rfind(quote);
        return last > first ? reply.substr(first + 1, last - first - 1) : std::string();
    }
    if (!wholeTextWhenUnquoted) return {};
    std::string text = reply.size() > 4 ? reply.substr(4) : std::string();
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace tw
