/*
 * Checks that DateFormatter keeps Posix-locale patterns in English and Gregorian under a Thai
 * Buddhist default locale, while a User-locale formatter follows that default, and that parsing
 * reverses the wire format.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "platform/DateFormatter.h"

namespace tw::platform {
namespace {

// 2024-03-05 14:07:09 UTC
const auto kWhen = std::chrono::system_clock::time_point(std::chrono::seconds(1709647629));

TEST(DateFormatterTest, WireFormatsIgnoreTheUsersLocaleAndCalendar) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale saved = icu::Locale::getDefault();
    // The default must change before the formatters are built, or the User one could pick up the
    // machine's own locale. The Buddhist calendar runs 543 years ahead, so 2024 reads 2567.
    icu::Locale::setDefault(icu::Locale("th_TH@calendar=buddhist"), status);
    auto http = DateFormatter::withPattern("EEE, dd MMM yyyy HH:mm:ss", DateFormatter::Locale::Posix, DateFormatter::Zone::GMT);
    auto log = DateFormatter::withPattern("dd/MMM/yyyy:HH:mm:ss", DateFormatter::Locale::Posix, DateFormatter::Zone::GMT);
    auto user = DateFormatter::withPattern("yyyy", DateFormatter::Locale::User, DateFormatter::Zone::GMT);
    EXPECT_EQ(http->format(kWhen), "Tue, 05 Mar 2024 14:07:09");
    EXPECT_EQ(log->format(kWhen), "05/Mar/2024:14:07:09");
    EXPECT_EQ(user->format(kWhen), "2567");  // the Buddhist year: user-facing dates follow the user
    auto parsed = http->parse("Tue, 05 Mar 2024 14:07:09");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, kWhen);
    EXPECT_FALSE(http->parse("not a date").has_value());
    // ICU's default locale belongs to the whole process, so it is put back for the tests that run
    // after this one.
    icu::Locale::setDefault(saved, status);
}

}  // namespace
}  // namespace tw::platform
