#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class DateFormat;
U_NAMESPACE_END

namespace tw::platform {

// A date formatter over ICU, safe to share between threads. Wire and log formats use the
// POSIX English locale and the Gregorian calendar whatever the user's locale is.
class DateFormatter {
public:
    enum class Locale { User, Posix };
    enum class Zone { Local, GMT };
    enum class Style { None, Short, Medium, Long };

    static std::unique_ptr<DateFormatter> withPattern(const std::string& pattern, Locale locale, Zone zone = Zone::Local);
    static std::unique_ptr<DateFormatter> withStyles(Style date, Style time, Locale locale = Locale::User);
    ~DateFormatter();

    std::string format(std::chrono::system_clock::time_point when) const;
    std::optional<std::chrono::system_clock::time_point> parse(const std::string& text) const;

private:
    explicit DateFormatter(icu::DateFormat* format);
    mutable std::mutex mutex_;  // ICU formatters are not thread-safe
    std::unique_ptr<icu::DateFormat> format_;
};

}  // namespace tw::platform
