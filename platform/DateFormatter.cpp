/*
 * Builds ICU date formats from a pattern or a pair of styles and uses them to turn time points
 * into UTF-8 text and back. Both factories hand a finished format to the private constructor, or
 * return null when ICU cannot make one. From then on the format is touched only under the mutex,
 * because formatting and parsing both write to the calendar inside it.
 */
#include "platform/DateFormatter.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace tw::platform {
namespace {

icu::Locale icuLocale(DateFormatter::Locale locale) {
    // en_US_POSIX with an explicit Gregorian calendar: a user's Buddhist or Japanese
    // calendar must never leak into wire formats.
    if (locale == DateFormatter::Locale::Posix) return icu::Locale("en_US_POSIX@calendar=gregorian");
    return icu::Locale::getDefault();
}

icu::DateFormat::EStyle icuStyle(DateFormatter::Style s) {
    switch (s) {
    case DateFormatter::Style::Short: return icu::DateFormat::kShort;
    case DateFormatter::Style::Medium: return icu::DateFormat::kMedium;
    case DateFormatter::Style::Long: return icu::DateFormat::kLong;
    default: return icu::DateFormat::kNone;
    }
}

}  // namespace

DateFormatter::DateFormatter(icu::DateFormat* format) : format_(format) {}
DateFormatter::~DateFormatter() = default;

std::unique_ptr<DateFormatter> DateFormatter::withPattern(const std::string& pattern, Locale locale, Zone zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto* f = new icu::SimpleDateFormat(icu::UnicodeString::fromUTF8(pattern), icuLocale(locale), status);
    if (U_FAILURE(status)) {
        delete f;
        return nullptr;
    }
    if (locale == Locale::Posix) {
        status = U_ZERO_ERROR;
        f->adoptCalendar(new icu::GregorianCalendar(status));
    }
    // The zone lives in the format's calendar, so it is set after adoptCalendar, which would
    // otherwise replace it with a calendar in the default zone. Zone::Local keeps that default.
    if (zone == Zone::GMT) f->setTimeZone(*icu::TimeZone::getGMT());
    return std::unique_ptr<DateFormatter>(new DateFormatter(f));
}

std::unique_ptr<DateFormatter> DateFormatter::withStyles(Style date, Style time, Locale locale) {
    icu::DateFormat* f = icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(time), icuLocale(locale));
    if (!f) return nullptr;
    return std::unique_ptr<DateFormatter>(new DateFormatter(f));
}

std::string DateFormatter::format(std::chrono::system_clock::time_point when) const {
    // ICU counts in milliseconds since 1970. duration_cast drops what is finer: 1.2345 s becomes
    // 1234 ms.
    double ms = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
    icu::UnicodeString out;
    {
        std::lock_guard lock(mutex_);
        format_->format(ms, out);
    }
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

std::optional<std::chrono::system_clock::time_point> DateFormatter::parse(const std::string& text) const {
    UErrorCode status = U_ZERO_ERROR;
    UDate d;
    {
        std::lock_guard lock(mutex_);
        d = format_->parse(icu::UnicodeString::fromUTF8(text), status);
    }
    // A failed parse also returns a date, 0, which would read as 1 January 1970; only the status
    // tells the two apart.
    if (U_FAILURE(status)) return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(static_cast<long long>(d)));
}

}  // namespace tw::platform
