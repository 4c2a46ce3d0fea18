#include "shell/HandedOverLink.h"

#include <cctype>

namespace tw {

std::string HandedOverLink::percentDecoded(const std::string& text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<HandedOverLink> HandedOverLink::parse(const std::string& url) {
    HandedOverLink link;
    size_t rest;
    if (url.rfind("ftp://", 0) == 0) rest = 6;
    else if (url.rfind("ftps://", 0) == 0) rest = 7, link.secure = true;
    else return std::nullopt;
    std::string authority = url.substr(rest, url.find_first_of("/?#", rest) - rest);
    std::string hostPort = authority;
    if (auto at = authority.rfind('@'); at != std::string::npos) {
        std::string userInfo = authority.substr(0, at);
        hostPort = authority.substr(at + 1);
        auto colon = userInfo.find(':');
        link.user = percentDecoded(userInfo.substr(0, colon));
        if (colon != std::string::npos) link.password = percentDecoded(userInfo.substr(colon + 1));
        if (link.user->empty()) link.user.reset();
    }
    std::string portText;
    if (!hostPort.empty() && hostPort[0] == '[') {
        auto close = hostPort.find(']');
        if (close == std::string::npos) return std::nullopt;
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
