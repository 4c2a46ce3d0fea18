// The FTP client's listing parser, fed a LIST reply's lines the way the client cuts them, under
// every starting server type: whatever a server sends, an entry it makes has a name that can
// become a local file name, and a name a UTF-8 line brought goes back to the server in those bytes.
#include "protocols/ftp/FTPListedNames.h"
#include "protocols/ftp/FTPListingParser.h"
#include "protocols/ftp/FTPReplyAssembler.h"
#include "support/FuzzSupport.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void checkEntry(const tw::DirItemInfo& item, bool showHidden) {
    const std::string& name = item.name().value_or("");
    if (name.empty() || name == "." || name == "..") tw::fuzz::finding("an entry named \"" + name + "\"");
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        tw::fuzz::finding("an entry whose name leaves its folder: " + name);
    if (!showHidden && name.front() == '.') tw::fuzz::finding("a hidden entry while hidden files are off: " + name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Dates are made with mktime: one zone for every run.
    setenv("TZ", "UTC", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view listing(reinterpret_cast<const char*>(data), size);
    const auto today = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));  // November 2023
    for (int startType = tw::FTPListingParser::unix; startType <= tw::FTPListingParser::netware; ++startType) {
        tw::FTPListingParser parser(2023);
        tw::FTPListedNames listed;
        parser.now = [today] { return today; };
        parser.serverType = startType;
        parser.showHiddenFiles = startType % 2 == 1;
        const bool mentionsTotal = startType < 2;
        // Lines as the client cuts them: at LF, one CR before it dropped, empty lines skipped.
        size_t start = 0;
        while (start < listing.size()) {
            size_t end = listing.find('\n', start);
            if (end == std::string_view::npos) end = listing.size();
            std::string_view bytes = listing.substr(start, end - start);
            start = end + 1;
            if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
            if (bytes.empty()) continue;
            const std::string line = tw::decodeReplyLine(bytes);
            if (auto item = parser.parseLine(line, mentionsTotal)) {
                checkEntry(*item, parser.showHiddenFiles);
                const std::string& name = item->name().value_or("");
                listed.note(bytes, name);
                const std::string command = "RETR " + name + "\r\n";
                if (line == bytes && listed.encode(command, tw::FTPState::Retr, false, 0) != command)
                    tw::fuzz::finding("a name from a UTF-8 line goes back in other bytes: " + name);
            }
            if (parser.serverType < tw::FTPListingParser::unix || parser.serverType > tw::FTPListingParser::netware)
                tw::fuzz::finding("server type out of range: " + std::to_string(parser.serverType));
        }
    }
    return 0;
}
