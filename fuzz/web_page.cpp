// What the web views read of outside pages and addresses: a page's text lines are its text
// broken where the page breaks it (none empty, none holding a line break, together the whole
// text), and an address's host holds no login and its port is a port of the host.
#include "platform/web/HTMLPage.h"
#include "platform/web/WebAddress.h"
#include "support/FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto page = tw::platform::HTMLPage::parse(text);
    std::string joined;
    for (const std::string& line : page.textLines) {
        if (line.empty()) tw::fuzz::finding("an empty text line");
        if (line.find_first_of("\n\r") != std::string::npos) tw::fuzz::finding("a line break inside a text line");
        if (line.front() == ' ' || line.back() == ' ') tw::fuzz::finding("a text line not trimmed");
        joined += (joined.empty() ? "" : " ") + line;
    }
    if (joined != page.bodyText) tw::fuzz::finding("the text lines are not the page's text");

    const auto address = tw::platform::WebAddress::parse(text);
    const int port = address.portNumber();
    if (port < 0 || port > 65535) tw::fuzz::finding("a port out of range");
    if (port > 0 && address.port.empty()) tw::fuzz::finding("a port number without a port");
    if (address.host.find('@') != std::string::npos) tw::fuzz::finding("a login left in the host");
    if (!address.port.empty() && address.authority.size() < address.port.size() + 1)
        tw::fuzz::finding("a port longer than its authority");
    return 0;
}
