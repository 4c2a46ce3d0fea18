#pragma once

#include <array>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocols/DirItemInfo.h"

namespace tw {

// Turns the lines of an FTP LIST reply into entries. The format guess starts from the SYST reply
// and moves as lines show what the server really sends; a line that sets no date keeps the
// date fields of the line before.
class FTPListingParser {
public:
    enum ServerType { unix = 0, dos = 1, vms = 2, netware = 3 };

    // currentYear: the year used for "Mon DD HH:MM" lines (noted when the connection was made).
    explicit FTPListingParser(int currentYear);

    int serverType = unix;
    bool canDoChmod = false;        // a UNIX line showed a ten-character permission field
    bool showHiddenFiles = false;   // keep names that begin with "."
    std::function<DirItemInfo::Date()> now;  // real time unless a test sets it

    // The entry of one line, or none when the line adds nothing. replyMentionsTotal: the last
    // control reply contained "total ", so a line starting with "t" is a name, not a count.
    // hidden, when given, receives an entry left out only because its name is hidden.
    std::optional<DirItemInfo> parseLine(std::string_view line, bool replyMentionsTotal = false,
                                         std::optional<DirItemInfo>* hidden = nullptr);

    // Whether a server's name may become a local file name at all.
    static bool isSafeName(std::string_view name);

private:
    void parseUnix(const std::vector<std::string>& pieces, DirItemInfo& item, int layoutType);
    void parseDos(const std::vector<std::string>& pieces, DirItemInfo& item);
    DirItemInfo::Date makeDate(bool adjustFuture) const;

    int currentYear_;
    int day_ = 1, month_ = 1, year_ = 1970, hour_ = 12, minute_ = 0;
    mutable std::optional<std::pair<std::array<int, 5>, std::time_t>> lastDate_;  // makeDate's last mktime
};

}  // namespace tw
