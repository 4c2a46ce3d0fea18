#include <ctime>

#include <gtest/gtest.h>

#include "protocols/ftp/FTPListingParser.h"

namespace tw {
namespace {

DirItemInfo::Date localDate(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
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
    int year, month, day, hour, minute;
    bool isDirectory, isLink;
    const char* linksTo;
};

TEST(FTPListingParser, UnixLinesWithAndWithoutGroupLinksAndYears) {
    // "now" is 10 June 2026 so a March time stays this year and a December time goes back one.
    auto now = localDate(2026, 6, 10, 9, 0);
    const UnixCase cases[] = {
        {"-rw-r--r--   1 user  staff   1234 Mar  5 14:07 my  file.txt", "my  file.txt", "user", "staff", "1234", 2026, 3, 5, 14, 7, false, false, ""},
        {"-rw-r--r-- 1 user 1234 Mar 5 2011 notes.txt", "notes.txt", "user", "user", "1234", 2011, 3, 5, 12, 0, false, false, ""},
        {"lrwxrwxrwx 1 u g 7 Jan 1 2014 www -> public_html", "www", "u", "g", "7", 2014, 1, 1, 12, 0, true, true, "public_html"},
        {"drwxr-xr-x    2 0        0            4096 Dec 24 18:30 presents", "presents", "0", "0", "4096", 2025, 12, 24, 18, 30, true, false, ""},
        {"-rw-------    1 1000     1000   5000000000 Jun 11 08:00 big.iso", "big.iso", "1000", "1000", "5000000000", 2026, 6, 11, 8, 0, false, false, ""},
        {"-rw-r--r--   1 owner group 10 Feb 28  2020  trailing and  inner  ", "trailing and  inner", "owner", "group", "10", 2020, 2, 28, 12, 0, false, false, ""},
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
        EXPECT_EQ(*item->date, localDate(c.year, c.month, c.day, c.hour, c.minute));
        EXPECT_EQ(item->isDirectory, c.isDirectory);
        EXPECT_EQ(item->isLink, c.isLink);
        EXPECT_EQ(item->linksTo, c.linksTo);
        EXPECT_TRUE(parser.canDoChmod);
    }
}

TEST(FTPListingParser, YearChangeMovesTimesMoreThanADayAheadBackOneYear) {
    // On 31 December a "Jan 1" time is more than a day ahead only when noted in the new year.
    auto newYearsEve = localDate(2026, 12, 31, 23, 0);
    auto parser = parserAt(newYearsEve, 2026);
    EXPECT_EQ(*parser.parseLine("-rw-r--r-- 1 a b 1 Dec 31 23:30 late")->date, localDate(2026, 12, 31, 23, 30));
    EXPECT_EQ(*parser.parseLine("-rw-r--r-- 1 a b 1 Jan  1 00:30 early")->date, localDate(2026, 1, 1, 0, 30));
    auto newYear = localDate(2027, 1, 1, 0, 10);
    auto after = parserAt(newYear, 2027);
    EXPECT_EQ(*after.parseLine("-rw-r--r-- 1 a b 1 Dec 31 23:30 late")->date, localDate(2026, 12, 31, 23, 30));
    EXPECT_EQ(*after.parseLine("-rw-r--r-- 1 a b 1 Jan  1 23:59 today")->date, localDate(2027, 1, 1, 23, 59));
}

TEST(FTPListingParser, DosLinesAndTheSwitchFromUnix) {
    auto parser = parserAt(localDate(2026, 6, 10, 9, 0), 2026);
    // The first line is read by the UNIX rules, whose link-count field shows the AM/PM time.
    auto folder = parser.parseLine("01-02-14  10:30AM  <DIR>  Old Stuff");
    EXPECT_EQ(parser.serverType, FTPListingParser::dos);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->name().value_or(""), "Old Stuff");
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_EQ(folder->size, "");
    EXPECT_EQ(*folder->date, localDate(2014, 1, 2, 10, 30));
    EXPECT_EQ(folder->attrib, "");

    struct DosCase {
        const char* line;
        const char* name;
        const char* size;
        int year, month, day, hour, minute;
    } cases[] = {
        {"12-31-99  01:05PM  2048 a.txt", "a.txt", "2048", 1999, 12, 31, 13, 5},
        {"07-04-2021  12:15AM   17 midnight  twelve.log", "midnight  twelve.log", "17", 2021, 7, 4, 12, 15},
        {"03-09-70  12:00PM   1 seventy", "seventy", "1", 2070, 3, 9, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto item = parser.parseLine(c.line);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->name().value_or(""), c.name);
        EXPECT_FALSE(item->isDirectory);
        EXPECT_EQ(item->size, c.size);
        EXPECT_EQ(*item->date, localDate(c.year, c.month, c.day, c.hour, c.minute));
    }
}

TEST(FTPListingParser, NetwareListingKeepsEveryEntry) {
    auto parser = parserAt(localDate(2026, 6, 10, 9, 0), 2026, FTPListingParser::netware);
    auto folder = parser.parseLine("d [RWCEAFMS] Admin                            512 Jan 03 11:58 Public Docs");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->name().value_or(""), "Public Docs");
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_EQ(folder->owner, "Admin");
    EXPECT_EQ(folder->size, "512");
    EXPECT_EQ(*folder->date, localDate(2026, 1, 3, 11, 58));
    auto file = parser.parseLine("- [R----F--] jdoe                           1048 Feb 14  2019 report.doc");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name().value_or(""), "report.doc");
    EXPECT_FALSE(file->isDirectory);
    EXPECT_EQ(file->size, "1048");
    EXPECT_EQ(*file->date, localDate(2019, 2, 14, 12, 0));
}

TEST(FTPListingParser, LinesThatAddNothing) {
    auto parser = parserAt(localDate(2026, 6, 10, 9, 0), 2026);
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

    parser.showHiddenFiles = true;
    EXPECT_EQ(parser.parseLine("-rw-r--r-- 1 a b 10 Jan 1 2020 .profile")->name().value_or(""), ".profile");
    // A "t" line is a name when the LIST reply announced a total.
    EXPECT_EQ(parser.parseLine("total-rw-r 1 a b 10 Jan 1 2020 x", true)->name().value_or(""), "x");
}

TEST(FTPListingParser, FolderWordInTheLinkCountColumnIsTheGroup) {
    auto parser = parserAt(localDate(2026, 6, 10, 9, 0), 2026);
    ASSERT_TRUE(parser.parseLine("-rw-r--r-- 1 a b 10 Apr 7 2001 first"));
    // A folder line whose link-count field is "folder": group, then size, then the date fields.
    auto item = parser.parseLine("drwxr-xr-x folder 0 Sep 9 2003 stuff");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->group, "folder");
    EXPECT_EQ(item->size, "0");
    EXPECT_EQ(item->name().value_or(""), "stuff");
    EXPECT_EQ(*item->date, localDate(2003, 9, 9, 12, 0));
}

TEST(FTPListingParser, DatesBeyondTheClockAreHeldAtItsEnds) {
    // The clock holds about 292 years either side of 1970 (in seconds: 9223372035).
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
        auto parser = parserAt(localDate(2026, 6, 10, 9, 0), 2026, c.type);
        auto item = parser.parseLine(c.line);
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->date);
        EXPECT_EQ(item->date->time_since_epoch(), std::chrono::seconds(c.seconds));
    }
}

}  // namespace
}  // namespace tw
