#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "protocols/ftp/FTPListingParser.h"

namespace tw {
namespace {

// Listing times are local times. While alive, the local zone is Central European Time (UTC+1,
// summer UTC+2), so every expected date below is a fixed instant, written as seconds since 1970.
class CentralEuropeanTime {
public:
    CentralEuropeanTime() {
        if (const char* tz = std::getenv("TZ")) previous_ = tz;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    ~CentralEuropeanTime() {
        if (previous_) setenv("TZ", previous_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

DirItemInfo::Date at(std::int64_t secondsSince1970) {
    return DirItemInfo::Date(std::chrono::seconds(secondsSince1970));
}

FTPListingParser parserAt(DirItemInfo::Date now, int year, int type = FTPListingParser::unix) {
    FTPListingParser parser(year);
    parser.serverType = type;
    parser.now = [now] { return now; };
    return parser;
}

struct UnixCase {
    const char* line;
    const char* name;
    const char* owner;
    const char* group;
    const char* size;
    std::int64_t date;
    bool isDirectory, isLink;
    const char* linksTo;
};

TEST(FTPListingParser, UnixLinesWithAndWithoutGroupLinksAndYears) {
    const CentralEuropeanTime zone;
    // "now" is 10 June 2026 09:00 CEST so a March time stays this year and a December time goes
    // back one. A line with a year and no time is read at noon.
    const auto now = at(1781074800);
    const UnixCase cases[] = {
        // 2026-03-05 14:07 CET
        {"-rw-r--r--   1 user  staff   1234 Mar  5 14:07 my  file.txt", "my  file.txt", "user", "staff", "1234", 1772716020, false, false, ""},
        // 2011-03-05 12:00 CET
        {"-rw-r--r-- 1 user 1234 Mar 5 2011 notes.txt", "notes.txt", "user", "user", "1234", 1299322800, false, false, ""},
        // 2014-01-01 12:00 CET
        {"lrwxrwxrwx 1 u g 7 Jan 1 2014 www -> public_html", "www", "u", "g", "7", 1388574000, true, true, "public_html"},
        // 2025-12-24 18:30 CET
        {"drwxr-xr-x    2 0        0            4096 Dec 24 18:30 presents", "presents", "0", "0", "4096", 1766597400, true, false, ""},
        // 2026-06-11 08:00 CEST: a day ahead at most stays this year
        {"-rw-------    1 1000     1000   5000000000 Jun 11 08:00 big.iso", "big.iso", "1000", "1000", "5000000000", 1781157600, false, false, ""},
        // 2020-02-28 12:00 CET
        {"-rw-r--r--   1 owner group 10 Feb 28  2020  trailing and  inner  ", "trailing and  inner", "owner", "group", "10", 1582887600, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto parser = parserAt(now, 2026);
        auto item = parser.parseLine(c.line);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->name().value_or(""), c.name);
        EXPECT_EQ(item->owner, c.owner);
        EXPECT_EQ(item->group, c.group);
        EXPECT_EQ(item->size, c.size);
        ASSERT_TRUE(item->date);
        EXPECT_EQ(*item->date, at(c.date));
        EXPECT_EQ(item->isDirectory, c.isDirectory);
        EXPECT_EQ(item->isLink, c.isLink);
        EXPECT_EQ(item->linksTo, c.linksTo);
        EXPECT_TRUE(parser.canDoChmod);
    }
}

TEST(FTPListingParser, YearChangeMovesTimesMoreThanADayAheadBackOneYear) {
    const CentralEuropeanTime zone;
    // On 31 December a "Jan 1" time is more than a day ahead only when noted in the new year.
    auto newYearsEve = at(1798754400);  // 2026-12-31 23:00 CET
    auto parser = parserAt(newYearsEve, 2026);
    EXPECT_EQ(*parser.parseLine("-rw-r--r-- 1 a b 1 Dec 31 23:30 late")->date, at(1798756200));   // 2026-12-31 23:30
    EXPECT_EQ(*parser.parseLine("-rw-r--r-- 1 a b 1 Jan  1 00:30 early")->date, at(1767223800));  // 2026-01-01 00:30
    auto newYear = at(1798758600);  // 2027-01-01 00:10 CET
    auto after = parserAt(newYear, 2027);
    EXPECT_EQ(*after.parseLine("-rw-r--r-- 1 a b 1 Dec 31 23:30 late")->date, at(1798756200));   // 2026-12-31 23:30
    EXPECT_EQ(*after.parseLine("-rw-r--r-- 1 a b 1 Jan  1 23:59 today")->date, at(1798844340));  // 2027-01-01 23:59
}

TEST(FTPListingParser, DosLinesAndTheSwitchFromUnix) {
    const CentralEuropeanTime zone;
    auto parser = parserAt(at(1781074800), 2026);  // 2026-06-10 09:00 CEST
    // The first line is read by the UNIX rules, whose link-count field shows the AM/PM time.
    auto folder = parser.parseLine("01-02-14  10:30AM  <DIR>  Old Stuff");
    EXPECT_EQ(parser.serverType, FTPListingParser::dos);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->name().value_or(""), "Old Stuff");
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_EQ(folder->size, "");
    EXPECT_EQ(*folder->date, at(1388655000));  // 2014-01-02 10:30 CET
    EXPECT_EQ(folder->attrib, "");

    struct DosCase {
        const char* line;
        const char* name;
        const char* size;
        std::int64_t date;
    } cases[] = {
        {"12-31-99  01:05PM  2048 a.txt", "a.txt", "2048", 946641900},                           // 1999-12-31 13:05 CET
        {"07-04-2021  12:15AM   17 midnight  twelve.log", "midnight  twelve.log", "17", 1625393700},  // 2021-07-04 12:15 CEST
        {"03-09-70  12:00PM   1 seventy", "seventy", "1", 3161588400},                            // 2070-03-09 12:00 CET
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto item = parser.parseLine(c.line);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->name().value_or(""), c.name);
        EXPECT_FALSE(item->isDirectory);
        EXPECT_EQ(item->size, c.size);
        EXPECT_EQ(*item->date, at(c.date));
    }
}

TEST(FTPListingParser, NetwareListingKeepsEveryEntry) {
    const CentralEuropeanTime zone;
    auto parser = parserAt(at(1781074800), 2026, FTPListingParser::netware);  // 2026-06-10 09:00 CEST
    auto folder = parser.parseLine("d [RWCEAFMS] Admin                            512 Jan 03 11:58 Public Docs");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->name().value_or(""), "Public Docs");
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_EQ(folder->owner, "Admin");
    EXPECT_EQ(folder->size, "512");
    EXPECT_EQ(*folder->date, at(1767437880));  // 2026-01-03 11:58 CET
    auto file = parser.parseLine("- [R----F--] jdoe                           1048 Feb 14  2019 report.doc");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name().value_or(""), "report.doc");
    EXPECT_FALSE(file->isDirectory);
    EXPECT_EQ(file->size, "1048");
    EXPECT_EQ(*file->date, at(1550142000));  // 2019-02-14 12:00 CET
}

TEST(FTPListingParser, LinesThatAddNothing) {
    const CentralEuropeanTime zone;
    auto parser = parserAt(at(1781074800), 2026);  // 2026-06-10 09:00 CEST
    const char* dropped[] = {
        "-rw-r--r-",                                          // nine characters
        "total 48",
        "drwxr-xr-x 2 a b 4096 Jan 1 2020 .",
        "drwxr-xr-x 2 a b 4096 Jan 1 2020 ..",
        "-rw-r--r-- 1 a b 10 Jan 1 2020 .profile",
        "-rw-r--r-- 1 a b 10 Jan 1 2020 ../../etc/passwd",  // a server name with "/" never becomes a path
        "-rw-r--r-- 1 a b 10 Jan 1 2020",                     // no name
    };
    for (const char* line : dropped) EXPECT_FALSE(parser.parseLine(line)) << line;
    std::string withNul = "-rw-r--r-- 1 a b 10 Jan 1 2020 a";
    withNul += '\0';
    withNul += "b";
    EXPECT_FALSE(parser.parseLine(withNul));
    // Left out only for its hidden name, an entry still reaches a caller that asks for it (a walk
    // placing links); ".", "..", unsafe and nameless lines never do.
    for (const char* line : dropped) {
        std::optional<DirItemInfo> hidden;
        EXPECT_FALSE(parser.parseLine(line, false, &hidden)) << line;
        EXPECT_EQ(hidden ? hidden->name().value_or("") : "", std::string(line).ends_with(" .profile") ? ".profile" : "")
            << line;
    }
    std::optional<DirItemInfo> hidden;
    EXPECT_FALSE(parser.parseLine("lrwxrwxrwx 1 a b 7 Jan 1 2020 .hid -> ../x", false, &hidden));
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->name().value_or(""), ".hid");
    EXPECT_TRUE(hidden->isDirectory && hidden->isLink);
    EXPECT_EQ(hidden->linksTo, "../x");

    parser.showHiddenFiles = true;
    EXPECT_EQ(parser.parseLine("-rw-r--r-- 1 a b 10 Jan 1 2020 .profile")->name().value_or(""), ".profile");
    // A "t" line is a name when the LIST reply announced a total.
    EXPECT_EQ(parser.parseLine("total-rw-r 1 a b 10 Jan 1 2020 x", true)->name().value_or(""), "x");
}

TEST(FTPListingParser, FolderWordInTheLinkCountColumnIsTheGroup) {
    const CentralEuropeanTime zone;
    auto parser = parserAt(at(1781074800), 2026);  // 2026-06-10 09:00 CEST
    ASSERT_TRUE(parser.parseLine("-rw-r--r-- 1 a b 10 Apr 7 2001 first"));
    // A folder line whose link-count field is "folder": group, then size, then the date fields.
    auto item = parser.parseLine("drwxr-xr-x folder 0 Sep 9 2003 stuff");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->group, "folder");
    EXPECT_EQ(item->size, "0");
    EXPECT_EQ(item->name().value_or(""), "stuff");
    EXPECT_EQ(*item->date, at(1063101600));  // 2003-09-09 12:00 CEST
}

TEST(FTPListingParser, DatesBeyondTheClockAreHeldAtItsEnds) {
    // The clock holds about 292 years either side of 1970 (in seconds: 9223372035).
    const CentralEuropeanTime zone;
    struct Case {
        const char* line;
        int type;
        int64_t seconds;
    };
    const Case cases[] = {
        {"-rw-r--r--   1 ftp  ftp  10 Jan  1  1483 old.txt", FTPListingParser::unix, -9223372035},
        {"-rw-r--r--   1 ftp  ftp  10 Dec 31  9999 far.txt", FTPListingParser::unix, 9223372035},
        {"-rw-r--r--   1 ftp  ftp  10 Jan  999999 12:00 days.txt", FTPListingParser::unix, 9223372035},
        {"01-01-1200  09:15AM                 5 dos.txt", FTPListingParser::dos, -9223372035},
        {"99999-01-2020  09:15AM              5 months.txt", FTPListingParser::dos, 9223372035},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto parser = parserAt(at(1781074800), 2026, c.type);  // 2026-06-10 09:00 CEST
        auto item = parser.parseLine(c.line);
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->date);
        EXPECT_EQ(item->date->time_since_epoch(), std::chrono::seconds(c.seconds));
    }
}

}  // namespace
}  // namespace tw
