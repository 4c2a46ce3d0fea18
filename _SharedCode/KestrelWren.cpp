/*
 * Provides the text, file name, number and encoding helpers that take and return UTF-8. Lengths
 * and positions in the interface are counted in UTF-16 units, so many helpers convert to an ICU
 * string and back. The searching helpers rest on locate, which ignores case and reports byte
 * positions, and sliced cuts the original text there. Numbers are formatted through ICU in the
 * default locale, with printf-like output when no formatter can be made. Nothing is kept between
 * calls: formatters are built, and the file type table is read, each time.
 */
#include "_SharedCode/KestrelWren.h"

#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/Sandbox.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>

namespace tw {
namespace {

// Malformed bytes become replacement characters here, so code that must keep such bytes tests
// isUtf8 first.
icu::UnicodeString u16(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string u8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string u8(const icu::UnicodeString& u, int32_t start, int32_t length) {
    // tempSubString only points into u; the text is copied out before this statement ends.
    return u8(u.tempSubString(start, length));
}

// Simple case folding, one code point at a time, so that folded indexes are the original
// indexes (full folding would turn one "ß" into two units and shift everything after it).
icu::UnicodeString folded(const icu::UnicodeString& s) {
    icu::UnicodeString out;
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        int32_t n = U16_LENGTH(c);
        UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        // A folded character that needs a different number of units is dropped in favour of the
        // original, so both strings stay in step.
        out.append(U16_LENGTH(f) == n ? f : c);
        i += n;
    }
    return out;
}

// A text with its folded twin for case-insensitive searches.
struct Searchable {
    // Must stay declared before key: members are initialised in this order, and key is made from
    // text.
    icu::UnicodeString text;
    icu::UnicodeString key;
    explicit Searchable(std::string_view s) : text(u16(s)), key(folded(text)) {}
};

bool isAscii(std::string_view v) {
    for (unsigned char c : v)
        if (c >= 0x80) return false;
    return true;
}

std::string asciiLowered(std::string_view v) {
    std::string out(v);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

enum class Which { First, Last };
enum class Piece { Before, From, After };  // From keeps the occurrence itself

// Where an occurrence lies, in bytes of the original text, so that slices keep its bytes.
struct Hit {
    size_t at;
    size_t length;
};

// Names from servers that do not speak UTF-8 arrive as other bytes: search those with ASCII
// case folding instead of turning them into replacement characters.
std::optional<Hit> locateBytes(std::string_view text, std::string_view s, Which which) {
    // ASCII lowering changes no lengths, so a position found here is also the position in the
    // original bytes.
    const std::string t = asciiLowered(text);
    const std::string k = asciiLowered(s);
    size_t at = which == Which::First ? t.find(k) : t.rfind(k);
    if (at == std::string::npos) return std::nullopt;
    return Hit{at, k.size()};
}

// The first or last occurrence of s; an empty s never occurs.
std::optional<Hit> locate(std::string_view text, std::string_view s, Which which) {
    if (s.empty()) return std::nullopt;
    // Simple folding keeps ASCII within ASCII, letter for letter: with both sides ASCII the byte
    // search finds what the folded search finds, at a fraction of the cost (a listing searches
    // every line).
    if (isAscii(text) && isAscii(s)) return locateBytes(text, s, which);
    if (!isUtf8(text) || !isUtf8(s)) return locateBytes(text, s, which);
    Searchable t(text);
    icu::UnicodeString k = folded(u16(s));
    int32_t at = which == Which::First ? t.key.indexOf(k) : t.key.lastIndexOf(k);
    if (at < 0) return std::nullopt;
    // Valid UTF-8 converts both ways exactly, so unit positions map back to byte positions.
    return Hit{u8(t.text, 0, at).size(), u8(t.text, at, k.length()).size()};
}

// The piece of text around the first or last occurrence of s; absent when s does not occur.
std::optional<std::string> sliced(std::string_view text, std::string_view s, Which which, Piece piece) {
    auto hit = locate(text, s, which);
    if (!hit) return std::nullopt;
    // For "a=b=c" and "=", First gives "a" before, "=b=c" from and "b=c" after; Last gives "a=b",
    // "=c" and "c".
    if (piece == Piece::Before) return std::string(text.substr(0, hit->at));
    return std::string(text.substr(piece == Piece::From ? hit->at : hit->at + hit->length));
}

// White space and line breaks: tab, the line-break controls and the separator categories.
bool isSpaceOrBreak(UChar32 c) {
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    int8_t type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Single units are enough here: all white space characters fit in one unit, and half of a
// surrogate pair is never classed as a space.
icu::UnicodeString trimmed(const icu::UnicodeString& s) {
    int32_t start = 0;
    int32_t end = s.length();
    while (start < end && isSpaceOrBreak(s.charAt(start))) ++start;
    while (end > start && isSpaceOrBreak(s.charAt(end - 1))) --end;
    // A copy, not tempSubString: that aliases s, and callers pass temporaries that are gone
    // before the result is read.
    return icu::UnicodeString(s, start, end - start);
}

// Compares bytes, case included, and goes on behind each hit, so inserted text is not searched
// again. Doubling "'" into "''" therefore comes to an end.
std::string replacedExactly(std::string_view text, std::string_view search, std::string_view with) {
    std::string out;
    if (search.empty()) return std::string(text);
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(search, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(with);
        pos = hit + search.size();
    }
    out.append(text.substr(pos));
    return out;
}

// Works byte by byte, so chars must be ASCII: the bytes of longer UTF-8 characters are all 0x80 or
// above and then pass untouched.
std::string removed(std::string_view text, std::string_view chars) {
    std::string out;
    for (char c : text)
        if (chars.find(c) == std::string_view::npos) out.push_back(c);
    return out;
}

// Case-insensitive replacement of every occurrence that lies inside [from, to).
std::string replacedInRange(const Searchable& t, std::string_view search, std::string_view with, int32_t from, int32_t to) {
    icu::UnicodeString k = folded(u16(search));
    // An empty search would match at every position without moving on, so the text is returned
    // unchanged.
    if (k.isEmpty()) return u8(t.text);
    icu::UnicodeString replacement = u16(with);
    icu::UnicodeString out;
    int32_t pos = 0;
    int32_t next = from;
    for (;;) {
        int32_t hit = t.key.indexOf(k, next);
        // Hits come in rising order, so the first one that reaches past the end of the range
        // finishes the search. Its index in key is used on text directly, as both have the same
        // units.
        if (hit < 0 || hit + k.length() > to) break;
        out.append(t.text, pos, hit - pos);
        out.append(replacement);
        pos = next = hit + k.length();
    }
    out.append(t.text, pos, t.text.length() - pos);
    return u8(out);
}

// Three letters for each month, so an offset and a month number convert by 3: "Apr" starts at 9,
// and 9 / 3 + 1 is 4.
constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";

// Pads with spaces and never cuts: "ab" padded to 5 gains three, while a text already long enough
// comes back as it is.
std::string padded(std::string_view text, int64_t length, bool left) {
    int64_t have = utf16Length(text);
    if (have >= length) return std::string(text);
    std::string spaces(static_cast<size_t>(length - have), ' ');
    return left ? spaces + std::string(text) : std::string(text) + spaces;
}

// Also finds a leading dot, so ".profile" has its dot at 0 and an empty base name.
std::optional<size_t> lastDot(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    return dot;
}

std::string lowered(std::string_view text) {
    // ASCII lowers to ASCII under every locale's rules but Turkish, and the root rules apply here.
    if (isAscii(text) || !isUtf8(text)) return asciiLowered(text);
    icu::UnicodeString u = u16(text);
    u.toLower(icu::Locale::getRoot());
    return u8(u);
}

// Null when ICU cannot build a formatter; formatted, decimals and myIntValue each have an answer
// for that case.
std::unique_ptr<icu::NumberFormat> decimalFormat(const icu::Locale& locale = icu::Locale::getDefault()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status)) return nullptr;
    return f;
}

std::string formatted(const icu::NumberFormat* f, double n) {
    if (!f) return std::to_string(n);
    icu::UnicodeString out;
    f->format(n, out);
    return u8(out);
}

std::string formatted(const icu::NumberFormat* f, int64_t n) {
    if (!f) return std::to_string(n);
    icu::UnicodeString out;
    f->format(static_cast<int64_t>(n), out);
    return u8(out);
}

std::string printed(const char* format, double n) {
    // Large enough for the longest value "%f" can print, a sign, 309 digits, the point and six
    // decimals; snprintf would cut anything longer.
    char buf[512];
    std::snprintf(buf, sizeof buf, format, n);
    return buf;
}

std::string decimals(double n, int minDigits, int maxDigits, std::optional<RoundingMode> rounding = std::nullopt) {
    auto f = decimalFormat();
    if (!f) return printed("%f", n);
    f->setMinimumFractionDigits(minDigits);
    f->setMaximumFractionDigits(maxDigits);
    if (rounding) {
        // Indexed by the numeric value of RoundingMode, so the order here and the order of that
        // enum must change together.
        static constexpr icu::NumberFormat::ERoundingMode kModes[] = {
            icu::NumberFormat::kRoundCeiling, icu::NumberFormat::kRoundFloor,    icu::NumberFormat::kRoundDown,
            icu::NumberFormat::kRoundUp,      icu::NumberFormat::kRoundHalfEven, icu::NumberFormat::kRoundHalfDown,
            icu::NumberFormat::kRoundHalfUp};
        f->setRoundingMode(kModes[static_cast<int>(*rounding)]);
    }
    return formatted(f.get(), n);
}

std::string currencySymbol(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(locale, status);
    if (U_FAILURE(status)) return "";
    return u8(symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));
}

std::string currency(double n, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createCurrencyInstance(locale, status));
    // Without a currency formatter the amount is still shown, with two decimals and no symbol.
    if (U_FAILURE(status) || !f) return printed("%.2f", n);
    return formatted(f.get(), n);
}

}  // namespace

// Text behind the first occurrence, or the whole text when there is none: "a/b/c" with "/" gives
// "b/c".
std::string mySubStringAfterString(std::string_view text, std::string_view s) {
    return sliced(text, s, Which::First, Piece::After).value_or(std::string(text));
}

// Unlike mySubStringAfterString this keeps the occurrence itself: "a/b/c" with "/" gives "/b/c".
std::string mySubStringAfterFirstString(std::string_view text, std::string_view s) {
    return sliced(text, s, Which::First, Piece::From).value_or(std::string(text));
}

// Differs from mySubStringAfterFirstString only when s does not occur: the result is then empty
// instead of the whole text.
std::string mySubStringAfterFirstStringBlankOK(std::string_view text, std::string_view s) {
    return sliced(text, s, Which::First, Piece::From).value_or(std::string());
}

std::string mySubStringAfterFirstStringTrim(std::string_view text, std::string_view s) {
    return mySubStringAfterString(text, s);
}

// Cuts at the last occurrence, so "a/b/c" with "/" gives "a/b"; mySubStringBeforeFirstString gives
// "a".
std::string mySubStringBeforeString(std::string_view text, std::string_view s) {
    return sliced(text, s, Which::Last, Piece::Before).value_or(std::string(text));
}

std::string mySubStringBeforeFirstString(std::string_view text, std::string_view s) {
    return sliced(text, s, Which::First, Piece::Before).value_or(std::string(text));
}

std::string mySubStringBeforeFirstStringTrim(std::string_view text, std::string_view s) {
    auto piece = sliced(text, s, Which::First, Piece::Before);
    // Only a piece that was cut is trimmed; a text without s keeps its outer white space.
    return piece ? myTrimWS(*piece) : std::string(text);
}

std::string mySubStringByRemoving(std::string_view text, std::string_view s) { return mySubStringBeforeString(text, s); }

// Behind the last occurrence, and empty when there is none; myStringAfterStringSelfIfNotFound
// returns the whole text in that case.
std::string myStringSuffixAfterString(std::string_view text, std::string_view s) {
    return sliced(text, s, Which::Last, Piece::After).value_or(std::string());
}

std::string myStringAfterStringSelfIfNotFound(std::string_view text, std::string_view s) {
    return sliced(text, s, Which::Last, Piece::After).value_or(std::string(text));
}

// Cuts behind the first occurrence, then before the last one that remains: "a|b|c|d" with "|"
// gives "b|c". With a single "|", as in "a|b", the second cut finds nothing and "b" stays.
std::string mySubStringBeforeAfterString(std::string_view text, std::string_view s) {
    return mySubStringBeforeString(mySubStringAfterString(text, s), s);
}

bool myContains(std::string_view text, std::string_view s) { return locate(text, s, Which::First).has_value(); }

bool contains(std::string_view text, std::string_view s) { return myContains(text, s); }

// An empty s gives false, here as in myContains and myEndsWith, because locate never finds it.
bool myStartsWith(std::string_view text, std::string_view s) {
    auto hit = locate(text, s, Which::First);
    return hit && hit->at == 0;
}

bool myEndsWith(std::string_view text, std::string_view s) {
    auto hit = locate(text, s, Which::Last);
    // Comparing the end of the last hit with the byte size works because locate reports bytes of
    // the original text.
    return hit && hit->at + hit->length == text.size();
}

// Type 1 tests the start, type 2 the end, and every other value looks anywhere in the text.
bool myContains(std::string_view text, std::string_view s, int type) {
    if (type == 1) return myStartsWith(text, s);
    if (type == 2) return myEndsWith(text, s);
    return myContains(text, s);
}

// Compares full upper case forms, which may change length, so "straße" equals "STRASSE" here
// although the searches above do not match the two. The root locale keeps the result independent
// of the user's language.
bool isEqualToStringInsensative(std::string_view text, std::string_view other) {
    icu::UnicodeString a = u16(text);
    icu::UnicodeString b = u16(other);
    a.toUpper(icu::Locale::getRoot());
    b.toUpper(icu::Locale::getRoot());
    return a == b;
}

// The text is looked up inside the month names, not the reverse: "feb" is found, "February" is
// not.
bool hasMonthValue(std::string_view text) { return myContains(kMonths, text); }

char16_t safeCharacterAtIndex(std::string_view text, int64_t index) {
    icu::UnicodeString u = u16(text);
    // An index outside the text reads as a space (32), so callers need no length check.
    if (index < 0 || index >= u.length()) return 32;
    return u.charAt(static_cast<int32_t>(index));
}

// Gives no value as soon as one byte is outside ASCII; an empty text is returned as empty.
std::optional<std::string> mycString(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return std::nullopt;
    return std::string(text);
}

std::string myAppendString(std::string_view text, std::string_view s) { return std::string(text) + std::string(s); }

std::string mySubStringAt(std::string_view text, int64_t location, int64_t length) {
    icu::UnicodeString u = u16(text);
    // Both ends are clamped: "abcdef" at 4 for 10 gives "ef". A negative location moves to 0
    // without shortening the count, so -2 for 3 gives "abc".
    int64_t start = std::clamp<int64_t>(location, 0, u.length());
    int64_t count = std::clamp<int64_t>(length, 0, u.length() - start);
    return u8(u, static_cast<int32_t>(start), static_cast<int32_t>(count));
}

std::string myLastCharacters(std::string_view text, int64_t n) {
    icu::UnicodeString u = u16(text);
    // This test comes first so that n is no larger than the text when it is cast to 32 bits below.
    if (u.length() < n) return std::string(text);
    if (n <= 0) return std::string();
    return u8(u, u.length() - static_cast<int32_t>(n), static_cast<int32_t>(n));
}

std::string stringWithNoCRLF(std::string_view text) { return removed(text, "\r\n"); }

std::string myTrimWS(std::string_view text) { return u8(trimmed(u16(text))); }

std::string myStringByReplacing(std::string_view text, std::string_view search, std::string_view with) {
    Searchable t(text);
    return replacedInRange(t, search, with, 0, t.text.length());
}

// Type 1 replaces s only as a prefix and type 2 only as a suffix, by narrowing the range to its
// length at that end. "aXbX" with "x" replaced by nothing and type 2 searches units 3 to 4 and
// gives "aXb". A search longer than the text is turned away first, as the range would start below
// 0.
std::string myStringByReplacing(std::string_view text, std::string_view search, std::string_view with, int type) {
    Searchable t(text);
    int32_t n = u16(search).length();
    int32_t length = t.text.length();
    if (type == 1) return n > length ? std::string(text) : replacedInRange(t, search, with, 0, n);
    if (type == 2) return n > length ? std::string(text) : replacedInRange(t, search, with, length - n, length);
    return replacedInRange(t, search, with, 0, length);
}

std::string myStringLeftPaddedToLength(std::string_view text, int64_t length) { return padded(text, length, true); }
std::string myStringPaddedToLength(std::string_view text, int64_t length) { return padded(text, length, false); }

std::string myCleanupPhoneNumber(std::string_view text) { return removed(text, "()-+,. "); }

// Takes off the marks around a built-in address book label: "_$!<Home>!$_" becomes "Home". The two
// marks are removed independently, so a text with just one of them loses that one.
std::string myCleanLabel(std::string_view text) { return replacedExactly(replacedExactly(text, "_$!<", ""), ">!$_", ""); }

std::string myEllipseAfter(std::string_view text, int64_t n) {
    // ellipsePath passes a negative n when the extension alone is longer than the limit; nothing
    // of the base is kept then.
    if (n < 0) return std::string();
    icu::UnicodeString u = u16(text);
    if (u.length() < n) return std::string(text);
    return u8(u, 0, static_cast<int32_t>(n)) + "\u2026";
}

std::string ellipsePath(std::string_view text, int64_t n) {
    if (utf16Length(text) < n) return std::string(text);
    auto dot = lastDot(text);
    // Without an extension there is nothing to keep: a trailing "." would only mislead.
    if (!dot) return myEllipseAfter(text, n);
    std::string_view extension = text.substr(*dot + 1);
    // The extension is kept whole and its length is taken from the base's share:
    // "holiday-pictures.jpeg" with 12 leaves 7 units and gives "holiday….jpeg".
    return myEllipseAfter(text.substr(0, *dot), n - utf16Length(extension)) + "." + std::string(extension);
}

int myStringMonthToInteger(std::string_view text) {
    auto hit = locate(kMonths, text, Which::First);
    // Divides the byte offset by the three letters of a name; a text that is not found counts as
    // month 1.
    return hit ? static_cast<int>(hit->at / 3) + 1 : 1;
}

// Reads a number written in the default locale, so "1,234" is 1234 in English. The whole trimmed
// text must be a number: "12 abc" gives 0, as do empty text and failures. A fraction is cut off,
// so "3.9" gives 3.
int32_t myIntValue(std::string_view text) {
    auto f = decimalFormat();
    if (!f) return 0;
    icu::UnicodeString u = trimmed(u16(text));
    if (u.isEmpty()) return 0;
    icu::Formattable result;
    icu::ParsePosition pos(0);
    f->parse(u, result, pos);
    // The parser stops at the first character it cannot use and still reports success, so the end
    // position has to be checked.
    if (pos.getIndex() != u.length() || pos.getErrorIndex() >= 0) return 0;
    UErrorCode status = U_ZERO_ERROR;
    double v = result.getDouble(status);
    if (U_FAILURE(status) || v != v) return 0;
    // Clamped before the cast, because converting a double outside the int32_t range is undefined.
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

std::string stringWithUnichar(char16_t unit) { return u8(icu::UnicodeString(static_cast<UChar>(unit))); }

// Joins the components from start up to but not including end, with both limits clamped to the
// list. An empty range, or one with only empty components, gives ".".
std::string stringFromPathComponents(const std::vector<std::string>& components, int64_t start, int64_t end) {
    end = std::min<int64_t>(end, static_cast<int64_t>(components.size()));
    start = std::max<int64_t>(start, 0);
    if (start >= end) return ".";
    std::string out;
    for (int64_t i = start; i < end; ++i) {
        const std::string& c = components[static_cast<size_t>(i)];
        if (c.empty()) continue;
        // No second slash after one already there: "/", "usr", "lib" give "/usr/lib".
        if (!out.empty() && out.back() != '/') out += '/';
        out += c;
    }
    return out.empty() ? "." : out;
}

int64_t utf16Length(std::string_view text) { return u16(text).length(); }

std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            // The upper two bits go into the lead byte and the lower six into the next: 0xE9
            // becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

bool isUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        // Moves i past the sequence it has read and sets c below zero if that sequence is
        // malformed. Empty text passes as valid.
        U8_NEXT(p, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::string myFName(std::string_view name) {
    auto dot = lastDot(name);
    return std::string(dot ? name.substr(0, *dot) : name);
}

// The dot is part of the result: "a.tar.gz" gives ".gz", and myFName gives the matching "a.tar".
std::string myFType(std::string_view name) {
    auto dot = lastDot(name);
    return dot ? std::string(name.substr(*dot)) : std::string();
}

std::string myFileType(std::string_view name) {
    auto dot = lastDot(name);
    if (!dot) return std::string(name);
    std::string type = lowered(name.substr(*dot + 1));
    // An "old" suffix is looked through to the type below it: "notes.txt.old" gives "txt", and
    // "README.old" gives an empty type. A name without a dot was already returned whole, in its
    // own case.
    if (type != "old") return type;
    std::string_view base = name.substr(0, *dot);
    auto inner = lastDot(base);
    return inner ? lowered(base.substr(*inner + 1)) : std::string();
}

std::string myMimeType(std::string_view name) {
    // The lower-cased type is the key, so the table's keys must be lower case and without a dot to
    // match.
    std::string type = myFileType(name);
    auto table = platform::readStringPlist(platform::Sandbox::resources() / "mime-types.plist");
    if (table) {
        auto it = table->find(type);
        if (it != table->end()) return it->second;
    }
    platform::logLine("****** type not found: " + type + "  Check that mime-types.plist is included properly ******");
    return "application/octet-stream";
}

std::string myBetterFileName(std::string_view name) {
    auto dot = lastDot(name);
    if (!dot || lowered(name.substr(*dot + 1)) != "old") return std::string(name);
    // The last dot is known to start "old", so the last ".old" is the ending, and the search
    // ignores case: "Notes.OLD" becomes "Notes".
    return mySubStringBeforeString(name, ".old");
}

std::string myShortenedFileName(std::string_view name) {
    icu::UnicodeString u = u16(name);
    if (u.length() < 15) return std::string(name);
    auto dot = lastDot(name);
    std::string extension = dot ? std::string(name.substr(*dot + 1)) : std::string();
    int32_t k = 10;
    int32_t rest = u.length() - u16(extension).length();
    // With a long extension the kept start ends right before it, so no part of the extension
    // appears twice. "quarterly-report.pdf" keeps the usual 10 units and becomes
    // "quarterly-...pdf".
    if (rest <= 10) k = rest;
    return u8(u, 0, k) + "..." + extension;
}

std::string mySQLw(std::string_view text) { return mySQL(myTrimWS(text)); }

// Doubles each single quote for use inside an SQL string literal: "O'Brien" becomes "O''Brien".
// The enclosing quotes are left to the caller.
std::string mySQL(std::string_view text) { return replacedExactly(text, "'", "''"); }

// A lossy conversion: "<", ">" and "/" are dropped and "&" turns into "+", so "a & b" becomes "a +
// b" and cannot be turned back.
std::string myXML(std::string_view text) {
    std::string s = myTrimWS(removed(text, "<"));
    return replacedExactly(removed(s, ">/"), "&", "+");
}

std::string myXMLtag(std::string_view text) { return replacedExactly(myXML(text), " ", "|"); }

// Undoes only the space replacement of myXMLtag; a "|" that was in the original text becomes a
// space as well.
std::string myFromXML(std::string_view text) { return replacedExactly(text, "|", " "); }

std::string myBase64(std::string_view text) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    icu::UnicodeString u = u16(text);
    const int32_t n = u.length();
    std::string out;
    for (int32_t p = 0; p < n; p += 3) {
        // Three units are packed into 24 bits, eight for each, and read out as four groups of six.
        // This takes units up to 255. Missing units count as zero and are shown by "=": "Ma" gives
        // "TWE=".
        uint32_t v = static_cast<uint32_t>(u.charAt(p)) << 16;
        if (p + 1 < n) v += static_cast<uint32_t>(u.charAt(p + 1)) * 256u;
        if (p + 2 < n) v += u.charAt(p + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        if (p + 1 < n) out += kAlphabet[(v >> 6) & 63];
        if (p + 2 < n) out += kAlphabet[v & 63];
        if (p + 1 >= n) out += '=';
        if (p + 2 >= n) out += '=';
    }
    return out;
}

// Decodes by one of three sets of rules. Strict wants a length divisible by 4, characters of the
// alphabet, and "=" only as final padding. keyBody first drops dashes at the end and accepts "="
// elsewhere. Lenient makes no checks beforehand and also takes a shortened last group. Empty text
// gives no value in all three.
std::optional<std::string> myFromBase64(std::string_view text, Base64Input input) {
    if (text.empty()) return std::nullopt;
    auto value = [](char c) -> int32_t {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        // Padding counts as zero bits so that its group can be decoded like the others; the
        // surplus bytes are left out or cut off later.
        if (c == '=') return 0;
        return -1;
    };
    const bool lenient = input == Base64Input::lenient;
    size_t pads = 0;
    if (!lenient) {
        if (text.size() % 4 != 0) return std::nullopt;
        // The text is not empty and its length is a multiple of 4 here, so the last two characters
        // exist.
        pads = size_t(text.back() == '=') + size_t(text[text.size() - 2] == '=');
        if (input == Base64Input::keyBody) {
            size_t end = text.size();
            while (end > 3 && text[end - 1] == '-') --end;
            if (end % 4 != 0) return std::nullopt;
            text = text.substr(0, end);
        }
        for (size_t i = 0; i < text.size(); ++i) {
            if (value(text[i]) < 0) return std::nullopt;
            if (input == Base64Input::strict && text[i] == '=' && i < text.size() - pads) return std::nullopt;
        }
    }
    std::string out;
    // Sized once: decoded key material is never left behind in a grown-out buffer.
    out.reserve((text.size() + 3) / 4 * 3);
    const size_t n = text.size();
    for (size_t q = 0; q < n; q += 4) {
        uint32_t v = static_cast<uint32_t>(value(text[q])) << 18;
        if (q + 1 < n) v += static_cast<uint32_t>(value(text[q + 1])) << 12;
        if (q + 2 < n) v += static_cast<uint32_t>(value(text[q + 2])) << 6;
        if (q + 3 < n) v += static_cast<uint32_t>(value(text[q + 3]));
        out += static_cast<char>((v >> 16) & 0xFF);
        // Lenient input writes a byte only if its character is there and is not "=". The other
        // modes write all three and rely on the cut after the loop.
        if (!lenient || (q + 2 < n && text[q + 2] != '=')) out += static_cast<char>((v >> 8) & 0xFF);
        if (!lenient || (q + 3 < n && text[q + 3] != '=')) out += static_cast<char>(v & 0xFF);
    }
    // Removes the zero bytes that came from padding: "TWE=" decodes to three bytes, has one pad
    // and leaves "Ma". For lenient input pads is 0.
    out.resize(out.size() - pads);
    return out;
}

std::string myFileSize(double bytes) {
    if (bytes == 0) return std::string();
    // Plain bytes end at 1000 but a KB is 1024, so 1000 bytes are shown as "1.0 KB". Zero gives an
    // empty text.
    if (bytes < 1000) return printed("%.0f B", bytes);
    if (bytes < 1048576) return printed("%.1f KB", bytes / 1024);
    return printed("%.1f MB", bytes / 1048576);
}

std::string itostr(int32_t n) { return std::to_string(n); }
std::string myI2Str(int32_t n) { return std::to_string(n); }
std::string fmtInt(int32_t n) { return std::to_string(n); }
std::string ltostr(int64_t n) { return std::to_string(n); }

std::string numtostr(const platform::PropertyValue& number) {
    if (const double* real = number.asReal()) {
        char text[32];
        // Writes the shortest digits that read back as the same double, at most 24 characters, so
        // the buffer always suffices.
        auto end = std::to_chars(text, text + sizeof text, *real).ptr;
        return std::string(text, end);
    }
    return number.text();
}
std::string ftostr(double n) { return printed("%f", n); }
std::string dtostr(double n) { return printed("%f", n); }
std::string d0tostr(double n) { return printed("%0.0f", n); }

std::string myIFmt(int32_t n) { return formatted(decimalFormat().get(), static_cast<int64_t>(n)); }
std::string myNumberToStr(int32_t n) { return formatted(decimalFormat().get(), static_cast<int64_t>(n)); }
// Formatted as a 64-bit integer, not as a double, which would lose digits above 2 to the 53rd.
std::string lldtostr(int64_t n) { return formatted(decimalFormat().get(), n); }
// Widened to 64 bits first, so values above the int32_t range do not turn negative.
std::string myUIFmt(uint32_t n) { return formatted(decimalFormat().get(), static_cast<int64_t>(n)); }

// Allows fewer decimals the larger the number is: in English 1234.567 gives "1,234.57" and
// 12345.67 gives "12,345.7". With no minimum, trailing zeros are left out. Every negative number
// gets at most one decimal, as that test comes first.
std::string myFloatToStr(double n) {
    int digits = 3;
    if (n < 0) digits = 1;
    else if (n < 0.0001) digits = 6;
    else if (n < 0.01) digits = 4;
    else if (n > 10000) digits = 1;
    else if (n > 1000) digits = 2;
    return decimals(n, 0, digits);
}

// Minimum and maximum are the same, so zeros are filled in: 2.5 with 2 digits gives "2.50" in
// English.
std::string myFloatToStr(double n, int digits) { return decimals(n, digits, digits); }

std::string myFloatToStr(double n, int digits, RoundingMode rounding) { return decimals(n, digits, digits, rounding); }

std::string myFloatToStr4(double n) { return decimals(n, 0, 4); }

// The symbol is put in front in every locale, whereas the functions built on currency leave its
// place to the locale.
std::string myNumberToStrDollars(int64_t n) { return myCurrencySymbol() + lldtostr(n); }

std::string myNumberToStrDollarsAndCents(double n) { return currency(n, icu::Locale::getDefault()); }

std::string myStringCurrencyAmount(double n, const std::string& locale) { return currency(n, icu::Locale(locale.c_str())); }

std::string myCurrencySymbol() { return currencySymbol(icu::Locale::getDefault()); }

std::string myCurrencySymbolForLocale(const std::string& locale) { return currencySymbol(icu::Locale(locale.c_str())); }

std::string myIntToMonth(int n) {
    if (n < 1 || n > 12) return "???";
    // Cuts the name out by position: month 4 starts at 9 and gives "Apr".
    return std::string(kMonths.substr(static_cast<size_t>(n - 1) * 3, 3));
}

void LOGRect(double x, double y, double width, double height) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "Rect: %f,%f %fx%f", x, y, width, height);
    platform::logLine(buf);
}

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // One pass over the input, so the "&" of an entity just written is not escaped again. Both
        // kinds of quote are covered, which lets the result stand inside a quoted attribute too.
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace tw
