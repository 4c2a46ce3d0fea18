/*
 * Splits an ftp or ftps link into host, port, user and password by cutting at separators from the
 * left, then joins host and port again for the server field. Any malformed part rejects the whole
 * link.
 */
#include "shell/HandedOverLink.h"

#include "platform/web/WebAddress.h"

namespace tw {

std::optional<HandedOverLink> HandedOverLink::parse(const std::string& url) {
    HandedOverLink link;
    size_t rest;
    if (url.rfind("ftp://", 0) == 0) rest = 6;
    else if (url.rfind("ftps://", 0) == 0) rest = 7, link.secure = true;
    else return std::nullopt;
    // Without a path, query or fragment the search gives npos, and the oversized count simply
    // takes the rest of the string.
    std::string authority = url.substr(rest, url.find_first_of("/?#", rest) - rest);
    std::string hostPort = authority;
    // The last "@" divides, so "me@corp:pw@host:21" gives user "me@corp" and host "host". Decoding
    // follows the split, so an encoded "%3A" or "%40" never acts as a separator.
    if (auto at = authority.rfind('@'); at != std::string::npos) {
        std::string userInfo = authority.substr(0, at);
        hostPort = authority.substr(at + 1);
        auto colon = userInfo.find(':');
        link.user = platform::percentDecoded(userInfo.substr(0, colon));
        if (colon != std::string::npos) link.password = platform::percentDecoded(userInfo.substr(colon + 1));
        if (link.user->empty()) link.user.reset();
    }
    std::string portText;
    if (!hostPort.empty() && hostPort[0] == '[') {
        auto close = hostPort.find(']');
        if (close == std::string::npos) return std::nullopt;
        // The brackets stay in the host: "[::1]:2121" gives "[::1]" and "2121", which
        // serverAddress() can rejoin unambiguously.
        link.host = hostPort.substr(0, close + 1);
        if (close + 1 < hostPort.size()) {
            if (hostPort[close + 1] != ':') return std::nullopt;
            portText = hostPort.substr(close + 2);
        }
    } else if (auto colon = hostPort.rfind(':'); colon != std::string::npos) {
        link.host = hostPort.substr(0, colon);
        portText = hostPort.substr(colon + 1);
    } else {
        link.host = hostPort;
    }
    if (link.host.empty()) return std::nullopt;
    if (!portText.empty()) {
        // Checking length and digits first keeps std::stoi from throwing.
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        int port = std::stoi(portText);
        if (port < 1 || port > 65535) return std::nullopt;
        link.port = port;
    }
    return link;
}

std::optional<std::string> HandedOverLink::serverAddress() const {
    if (host.empty()) return std::nullopt;
    return port ? host + ":" + std::to_string(*port) : host;
}

}  // namespace tw
