/*
 * Turns the text typed as a server into a bare server text and a protocol, and settles the
 * protocol of an edit that is restored later. parseConnectServerText works in a fixed order:
 * refuse a user part, cut the schemes, trim, then let the port correct the protocol. The restore
 * functions run the same parse over stored texts, so a stored server is judged by the rules of a
 * fresh connect.
 */
#include "remote/ConnectServerText.h"

#include <cctype>

#include "_SharedCode/SettingsKeys.h"
#include "platform/UserDefaults.h"

namespace tw {
namespace {

// A colon, the port and a slash anywhere, or a colon and the port at the very end.
bool namesPort(const std::string& text, const std::string& port) {
    // The slash or the end of the text closes the number: port 21 is found in "h:21/pub" and
    // "h:21", but not in "h:2100".
    const std::string withSlash = ":" + port + "/";
    if (text.find(withSlash) != std::string::npos) return true;
    const std::string atEnd = ":" + port;
    // The size test has to come first: the subtraction is unsigned and would wrap for a text
    // shorter than the suffix.
    return text.size() >= atEnd.size() && text.compare(text.size() - atEnd.size(), atEnd.size(), atEnd) == 0;
}

// Finds the prefix anywhere, ignoring case (ASCII: the schemes are ASCII).
std::size_t findIgnoringCase(const std::string& text, const std::string& prefix) {
    // Adding to i rather than subtracting from text.size() avoids an unsigned wrap when the text
    // is shorter than the prefix. Just the text is lowered, so the prefix must be given in lower
    // case.
    for (std::size_t i = 0; i + prefix.size() <= text.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < prefix.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(text[i + k])) == prefix[k];
        if (same) return i;
    }
    return std::string::npos;
}

}  // namespace

std::string trimSpacesAndTabs(const std::string& s) {
    auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    auto b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// The scheme is already cut from server, so its first slash starts the path: "h:21/pub" gives
// "/pub".
std::string ConnectServerText::title() const {
    auto slash = server.find('/');
    return slash == std::string::npos ? std::string() : server.substr(slash);
}

ConnectServerText parseConnectServerText(const std::string& text, ConnectProtocol chosen) {
    ConnectServerText out;
    out.protocol = chosen;
    if (text.find('@') != std::string::npos) {
        // Leaves saved and server empty and the protocol as chosen, so callers have to look at
        // refused before using them.
        out.refused = true;
        return out;
    }
    std::string server = text;
    struct Scheme {
        const char* prefix;
        int selects;  // -1 keeps the protocol
    };
    const Scheme schemes[] = {{"sftp://", 2}, {"ftp://", -1}, {"ftps://", 1}, {"http://", -1}};
    for (const auto& s : schemes) {
        auto at = findIgnoringCase(server, s.prefix);
        if (at == std::string::npos) continue;
        server = server.substr(at + std::string(s.prefix).size());
        if (s.selects >= 0) out.protocol = static_cast<ConnectProtocol>(s.selects);
    }
    out.saved = server;
    out.server = trimSpacesAndTabs(server);
    if (namesPort(out.server, "21") && out.sftp()) out.protocol = ConnectProtocol::ftps;
    if (namesPort(out.server, "22") && !out.sftp()) out.protocol = ConnectProtocol::sftp;
    if (namesPort(out.server, "990") && out.sftp()) out.protocol = ConnectProtocol::ftps;
    return out;
}

const char* protocolTabTitle(const ConnectServerText& target) {
    if (target.protocol == ConnectProtocol::sftp) return "SFTP";
    if (target.protocol == ConnectProtocol::ftps || namesPort(target.server, "990")) return "FTPS";
    return "FTP";
}

const char* protocolName(ConnectProtocol protocol) {
    switch (protocol) {
        case ConnectProtocol::ftps: return "ftps";
        case ConnectProtocol::sftp: return "sftp";
        default: return "ftp";
    }
}

ConnectProtocol protocolFromName(const std::string& name) {
    if (name == "ftps") return ConnectProtocol::ftps;
    if (name == "sftp") return ConnectProtocol::sftp;
    return ConnectProtocol::ftp;
}

ConnectProtocol restoredEditProtocol(const std::string& recorded, const std::string& recordServer,
                                     const std::string& recordUser, const std::string& savedServer,
                                     int savedProtocolIndex, const std::vector<RecentConnection>& recents) {
    // Tested by name first, since protocolFromName would turn a blank or unknown record into FTP
    // and the fallbacks would not be reached.
    if (recorded == "ftp" || recorded == "ftps" || recorded == "sftp") return protocolFromName(recorded);
    auto valid = [](int index) { return index >= 0 && index <= 2 ? static_cast<ConnectProtocol>(index) : ConnectProtocol::ftp; };
    const std::string server = parseConnectServerText(recordServer, ConnectProtocol::ftp).server;
    ConnectProtocol chosen = valid(savedProtocolIndex);
    if (parseConnectServerText(savedServer, ConnectProtocol::ftp).server != server) {
        for (const auto& recent : recents) {
            if (recent.user != recordUser || parseConnectServerText(recent.server, ConnectProtocol::ftp).server != server)
                continue;
            chosen = valid(recent.protocol);
            break;
        }
    }
    return parseConnectServerText(recordServer, chosen).protocol;
}

ConnectProtocol restoredEditProtocol(const std::string& recorded, const std::string& recordServer,
                                     const std::string& recordUser) {
    if (recorded == "ftp" || recorded == "ftps" || recorded == "sftp") return protocolFromName(recorded);
    auto& settings = platform::UserDefaults::standard();
    const std::string text = settings.stringForKey(kProtocolTypeTextKey);
    // A protocol stored as text outranks the stored number, the same choice that
    // ConnectV3::fillServerFromDefaults makes.
    const int index = text.empty() ? settings.integerForKey(kProtocolTypeKey) : static_cast<int>(protocolFromName(text));
    return restoredEditProtocol(recorded, recordServer, recordUser, settings.stringForKey(kServerNameKey), index,
                                RecentConnections::load());
}

}  // namespace tw
