/*
 * Turns one line of a server's folder listing into an entry, or into nothing when the line is too
 * short or its name is refused. parseLine splits the line at blanks and reads the columns by
 * position, with the Unix rules, the DOS rules or both, as serverType says. Reading a line can
 * itself change serverType, and the date parts stay in members, so a parser carries state from
 * line to line and the order of the lines matters.
 */
#include "protocols/ftp/FTPListingParser.h"

#include "_SharedCode/KestrelWren.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>

namespace tw {

namespace {

constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";

bool isExactMonth(std::string_view text) {
    if (text.size() != 3) return false;
    // Steps by three so that only whole names match: "anF" is in the table but is no month. Case
    // counts.
    for (size_t i = 0; i < kMonths.size(); i += 3)
        if (kMonths.substr(i, 3) == text) return true;
    return false;
}

// The integer a text begins with (after blanks), 0 when none; large values are clamped.
int leadingInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = i < text.size() && text[i] == '-';
    if (negative || (i < text.size() && text[i] == '+')) ++i;
    // Clamping after each digit keeps the product far below the 64-bit limit, however long the run
    // of digits, and the result fits an int.
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1000000000LL);
    return static_cast<int>(negative ? -value : value);
}

// Skips UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts once.
size_t characterCount(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(),
                                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string_view trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Runs of separators give empty pieces: "a  b" becomes "a", "", "b". joinFrom relies on this to
// give a name its double blanks back.
std::vector<std::string> splitAt(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    pieces.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), separator)) + 1);
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        pieces.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return pieces;
}

// Piece `from` and every piece after it, empty ones included, joined with single blanks.
std::string joinFrom(const std::vector<std::string>& pieces, size_t from) {
    std::string out;
    for (size_t i = from; i < pieces.size(); ++i) {
        if (i > from) out += ' ';
        out += pieces[i];
    }
    return out;
}

}  // namespace

FTPListingParser::FTPListingParser(int currentYear) : currentYear_(currentYear), year_(currentYear) {
    // makeDate compares against this clock, while the year assumed for a line without one comes
    // from the constructor's argument: the two have to agree.
    now = [] { return std::chrono::system_clock::now(); };
}

bool FTPListingParser::isSafeName(std::string_view name) {
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<DirItemInfo> FTPListingParser::parseLine(std::string_view line, bool replyMentionsTotal,
                                                       std::optional<DirItemInfo>* hidden) {
    // Also guarantees that line.front() below has a character to read.
    if (characterCount(line) < 10) return std::nullopt;
    // The type is set before the line is dropped, so a line such as "total 1234" still decides how
    // the following ones are read.
    if (line.front() == 't') {
        if (serverType != netware) serverType = unix;
        if (!replyMentionsTotal) return std::nullopt;
    }
    std::string_view text = trimmed(line);
    if (text.empty()) return std::nullopt;
    auto pieces = splitAt(text, ' ');

    DirItemInfo item;
    std::string name;
    if (serverType == unix || serverType == vms || serverType == netware) {
        item.isDirectory = text.front() == 'd' || text.front() == 'l';
        item.isLink = text.front() == 'l';
        // The type goes in by value: parseUnix may change serverType, yet the line being read must
        // keep one column layout to its end.
        parseUnix(pieces, item, serverType);
    }
    // The line that showed a DOS time has been read by the UNIX rules too; the DOS reading wins.
    if (serverType == dos) parseDos(pieces, item);

    name = item.name().value_or("");
    // "docs -> /srv/docs" gives the name "docs" and the target "/srv/docs". The split has to come
    // before isSafeName, which would refuse the link for the slashes in its target.
    if (serverType != dos && item.isLink) {
        size_t arrow = name.find(" -> ");
        if (arrow != std::string::npos) {
            item.linksTo = name.substr(arrow + 4);
            name = name.substr(0, arrow);
        }
    }
    const bool hiddenName = !showHiddenFiles && !name.empty() && name.front() == '.';
    if (hiddenName && !hidden) return std::nullopt;
    // A name with "/" or NUL would reach outside the folder it is saved into.
    if (!isSafeName(name)) return std::nullopt;
    item.setName(name);
    if (!item.validDirectoryItem()) return std::nullopt;
    // A hidden entry has passed the same checks as a visible one. *hidden is written only here, so
    // otherwise it keeps what the caller had in it.
    if (hiddenName) {
        *hidden = std::move(item);
        return std::nullopt;
    }
    return item;
}

// Walks the pieces with field as the column expected next, skipping empty pieces up to the name.
// "-rw-r--r-- 1 bob staff 120 Jan 5 10:30 my file.txt" gives owner bob, group staff, size 120 and,
// at field 8, the whole rest "my file.txt"; field 9 then ends the loop.
void FTPListingParser::parseUnix(const std::vector<std::string>& pieces, DirItemInfo& item, int layoutType) {
    std::string owner, group, size, month, day, time, spare, name;
    bool skippedFlag = false;
    int field = 0;
    for (size_t i = 0; i < pieces.size() && field <= 8; ++i) {
        const std::string& f = pieces[i];
        if (f.empty()) continue;
        switch (field) {
            case 0:
                if (layoutType == netware && f.size() == 1 && !skippedFlag) {
                    skippedFlag = true;  // the type letter before the bracketed rights
                    continue;
                }
                item.attrib = f;
                if (layoutType == unix && characterCount(f) == 10) canDoChmod = true;
                if (layoutType == netware && characterCount(f) == 10) serverType = unix;
                // The NetWare layout has no link count and no group: it goes from the rights to
                // the owner, then straight to the size.
                field = layoutType == netware ? 2 : 1;
                break;
            case 1:
                // The word "folder" stands in place of the link count, owner and group, so the
                // next piece is the size.
                if (f == "folder" && item.isDirectory) {
                    group = f;
                    field = 4;
                    break;
                }
                if (myContains(f, "AM") || myContains(f, "PM")) serverType = dos;
                field = 2;
                break;
            case 2:
                owner = f;
                field = layoutType == netware ? 4 : 3;
                break;
            case 3: group = f; field = 4; break;
            case 4: size = f; field = 5; break;
            case 5: month = f; field = 6; break;
            case 6:
                // A size in two pieces pushes the month one place right. With "8, 0 Jan 5", "0"
                // was taken as the month; "Jan" replaces it here and field stays 6, so "5" becomes
                // the day.
                if (isExactMonth(f)) {
                    month = f;
                    break;
                }
                day = f;
                field = 7;
                break;
            case 7:
                time = f;
                spare = joinFrom(pieces, i);
                field = 8;
                break;
            case 8:
                name = joinFrom(pieces, i);
                field = 9;
                break;
        }
    }
    bool reachedTime = field >= 8;
    // Without a group, "1 bob 120 Jan 5 10:30 a b.txt" puts "Jan" in size and "a" in time, while
    // spare holds "a b.txt". The shift runs from the name back to the group, so each value is read
    // before it is overwritten. Field 8 is enough, because a one-word name is used up as the time.
    if (reachedTime) {
        if (hasMonthValue(size)) {
            // No group column: every field sits one place further left than assumed.
            name = spare;
            time = day;
            day = month;
            month = size;
            size = group;
            group = owner;
        }
    }
    item.owner = owner;
    item.group = group;
    item.size = size;
    // A missing part leaves its member at the value of an earlier line.
    if (!month.empty()) month_ = myStringMonthToInteger(month);
    if (!day.empty()) day_ = leadingInt(day);
    bool timeForm = false;
    if (!time.empty()) {
        size_t colon = time.find(':');
        if (colon != std::string::npos) {
            // A clock time means the line names no year: the current one is assumed, and makeDate
            // may step back from it.
            timeForm = true;
            year_ = currentYear_;
            hour_ = leadingInt(time.substr(0, colon));
            minute_ = leadingInt(time.substr(colon + 1));
        } else {
            year_ = leadingInt(time);
            hour_ = 12;
            minute_ = 0;
        }
    }
    if (!month.empty() || !day.empty() || !time.empty()) item.date = makeDate(timeForm);
    item.setName(name);
}

// Reads date, time, size and name, month first: "01-05-24 03:15PM 2048 my file.txt" is January 5,
// 2024, 15:15.
void FTPListingParser::parseDos(const std::vector<std::string>& pieces, DirItemInfo& item) {
    std::string date, time, size, name;
    int field = 0;
    for (size_t i = 0; i < pieces.size() && field <= 3; ++i) {
        const std::string& f = pieces[i];
        if (f.empty()) continue;
        switch (field) {
            case 0: date = f; break;
            case 1: time = f; break;
            case 2: size = f; break;
            case 3: name = joinFrom(pieces, i); break;
        }
        ++field;
    }
    // The item may still hold what parseUnix took from this same line, such as the date as attrib.
    item.attrib.clear();
    item.owner.clear();
    item.group.clear();
    item.isLink = false;
    item.isDirectory = myContains(size, "dir");
    item.size = item.isDirectory ? std::string() : size;

    auto dateParts = splitAt(date, '-');
    bool setsDate = false;
    if (dateParts.size() == 3) {
        month_ = leadingInt(dateParts[0]);
        day_ = leadingInt(dateParts[1]);
        year_ = leadingInt(dateParts[2]);
        // Two-digit years pivot at 70: 71 becomes 1971, 70 becomes 2070 and 24 becomes 2024.
        if (year_ < 100) year_ += year_ > 70 ? 1900 : 2000;
        setsDate = true;
    }
    size_t colon = time.find(':');
    if (colon != std::string::npos) {
        hour_ = leadingInt(time.substr(0, colon));
        minute_ = leadingInt(time.substr(colon + 1));
        // leadingInt has stopped at the letters, so "03:15PM" gives 3 and 15, then hour 15;
        // 12:10PM stays at 12.
        if (myContains(time, "PM") && hour_ < 12) hour_ += 12;
        setsDate = true;
    }
    if (setsDate) item.date = makeDate(false);
    else item.date.reset();
    item.setName(name);
}

DirItemInfo::Date FTPListingParser::makeDate(bool adjustFuture) const {
    auto build = [&](int year) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month_ - 1;
        tm.tm_mday = day_;
        tm.tm_hour = hour_;
        tm.tm_min = minute_;
        // Lets mktime work out whether summer time applies on that local date.
        tm.tm_isdst = -1;
        // The clock counts nanoseconds in 64 bits, about 292 years either side of 1970: a
        // server's year 1483 or month 90000 is held at the nearest end of that range.
        constexpr std::time_t kLimit = 9'223'372'035;
        // The lines of one listing mostly share their minutes: mktime reads the time zone rules.
        const std::array<int, 5> key{year, month_, day_, hour_, minute_};
        if (!lastDate_ || lastDate_->first != key) lastDate_.emplace(key, std::mktime(&tm));
        return std::chrono::system_clock::from_time_t(std::clamp<std::time_t>(lastDate_->second, -kLimit, kLimit));
    };
    auto date = build(year_);
    // On January 3, 2025, "Dec 30 10:00" first becomes December 2025 and is then rebuilt as 2024.
    // The day of slack keeps a file stamped by a server clock slightly ahead in the current year.
    if (adjustFuture && date > now() + std::chrono::seconds(86400)) date = build(year_ - 1);
    return date;
}

}  // namespace tw
