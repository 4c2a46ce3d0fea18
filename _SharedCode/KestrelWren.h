#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::platform {
class PropertyValue;
}

namespace tw {

// Text helpers. Text is UTF-8; every length, index and count below is in UTF-16 code units,
// as the screens and stored formats that use them expect. Searches ignore case (simple Unicode
// case folding through ICU) and an empty search text never occurs. "The receiver" means the
// text is returned unchanged.

// Case-insensitive slicing.
std::string mySubStringAfterString(std::string_view text, std::string_view s);               // after first; receiver
std::string mySubStringAfterFirstString(std::string_view text, std::string_view s);          // from first; receiver
std::string mySubStringAfterFirstStringBlankOK(std::string_view text, std::string_view s);   // from first; ""
std::string mySubStringAfterFirstStringTrim(std::string_view text, std::string_view s);      // after first; receiver
std::string mySubStringBeforeString(std::string_view text, std::string_view s);              // before last; receiver
std::string mySubStringBeforeFirstString(std::string_view text, std::string_view s);         // before first; receiver
std::string mySubStringBeforeFirstStringTrim(std::string_view text, std::string_view s);     // before first, trimmed
std::string mySubStringByRemoving(std::string_view text, std::string_view s);                // before last; receiver
std::string myStringSuffixAfterString(std::string_view text, std::string_view s);            // after last; ""
std::string myStringAfterStringSelfIfNotFound(std::string_view text, std::string_view s);    // after last; receiver
std::string mySubStringBeforeAfterString(std::string_view text, std::string_view s);         // between first and last

// Case-insensitive tests.
bool myContains(std::string_view text, std::string_view s);
// The five characters that would end an HTML text or attribute, as entities.
std::string htmlEscape(std::string_view text);
bool contains(std::string_view text, std::string_view s);
bool myStartsWith(std::string_view text, std::string_view s);
bool myEndsWith(std::string_view text, std::string_view s);
bool myContains(std::string_view text, std::string_view s, int type);  // 1 starts, 2 ends, else anywhere
bool isEqualToStringInsensative(std::string_view text, std::string_view other);
bool hasMonthValue(std::string_view text);

// Other text helpers.
char16_t safeCharacterAtIndex(std::string_view text, int64_t index);  // 32 (space) beyond the end
std::optional<std::string> mycString(std::string_view text);           // absent unless all ASCII
std::string myAppendString(std::string_view text, std::string_view s);
// A range reaching beyond the text is clipped to it.
std::string mySubStringAt(std::string_view text, int64_t location, int64_t length);
std::string myLastCharacters(std::string_view text, int64_t n);
std::string stringWithNoCRLF(std::string_view text);
std::string myTrimWS(std::string_view text);
std::string myStringByReplacing(std::string_view text, std::string_view search, std::string_view with);
std::string myStringByReplacing(std::string_view text, std::string_view search, std::string_view with, int type);
std::string myStringLeftPaddedToLength(std::string_view text, int64_t length);
std::string myStringPaddedToLength(std::string_view text, int64_t length);
std::string myCleanupPhoneNumber(std::string_view text);
std::string myCleanLabel(std::string_view text);
std::string myEllipseAfter(std::string_view text, int64_t n);
std::string ellipsePath(std::string_view text, int64_t n);
int myStringMonthToInteger(std::string_view text);
int32_t myIntValue(std::string_view text);  // decimal style of the user's locale; 0 when not a number
std::string stringWithUnichar(char16_t unit);
std::string stringFromPathComponents(const std::vector<std::string>& components, int64_t start, int64_t end);
int64_t utf16Length(std::string_view text);
bool isUtf8(std::string_view bytes);  // well-formed UTF-8
std::string latin1ToUtf8(std::string_view bytes);

// File names and types.
std::string myFName(std::string_view name);    // before the last dot
std::string myFType(std::string_view name);    // from the last dot, dot included
std::string myFileType(std::string_view name); // lower-case extension, looking through ".old"
std::string myMimeType(std::string_view name); // from the bundle's "mime-types.plist"
std::string myBetterFileName(std::string_view name);
std::string myShortenedFileName(std::string_view name);

// Escaping. mySQL is for quoting a text shown or compared as an SQL literal; statements bind
// their values instead of splicing text into SQL.
std::string mySQLw(std::string_view text);
std::string mySQL(std::string_view text);
std::string myXML(std::string_view text);
std::string myXMLtag(std::string_view text);
std::string myFromXML(std::string_view text);

// Base64 of the text's UTF-16 code units taken as numbers (standard Base64 of Latin-1 text).
std::string myBase64(std::string_view text);
// What myFromBase64 makes of text that is not plain Base64.
enum class Base64Input {
    // "=" counts 0, another character outside the alphabet spoils only its group, and a short
    // last group still gives its bytes.
    lenient,
    // Whole groups of the alphabet with "=" only as one or two final pads (a login header);
    // anything else is absent.
    strict,
    // A key file's body, read as PEM readers do: whole groups; "=" counts 0 wherever it stands
    // and each "=" among the last two characters drops a byte; dashes at the end (where an END
    // line begins) are ignored when whole groups remain; any other character is absent.
    keyBody,
};
// Decodes Base64 into bytes; absent for an empty text.
std::optional<std::string> myFromBase64(std::string_view text, Base64Input input = Base64Input::lenient);

// Number and size texts.
std::string myFileSize(double bytes);
std::string itostr(int32_t n);
std::string myI2Str(int32_t n);
std::string fmtInt(int32_t n);
std::string ltostr(int64_t n);
// A boxed number's description: an integer in decimal, a real in its shortest exact form, a
// boolean as "1" or "0"; a string is itself.
std::string numtostr(const platform::PropertyValue& number);
std::string ftostr(double n);
std::string dtostr(double n);
std::string d0tostr(double n);
// Decimal style of the user's locale (grouping separators).
std::string myIFmt(int32_t n);
std::string myNumberToStr(int32_t n);
std::string lldtostr(int64_t n);
std::string myUIFmt(uint32_t n);
std::string myFloatToStr(double n);
std::string myFloatToStr(double n, int decimals);
enum class RoundingMode { Ceiling, Floor, Down, Up, HalfEven, HalfDown, HalfUp };
std::string myFloatToStr(double n, int decimals, RoundingMode rounding);
std::string myFloatToStr4(double n);
std::string myNumberToStrDollars(int64_t n);
std::string myNumberToStrDollarsAndCents(double n);
std::string myStringCurrencyAmount(double n, const std::string& locale);
std::string myCurrencySymbol();
std::string myCurrencySymbolForLocale(const std::string& locale);

std::string myIntToMonth(int n);  // "Jan".."Dec", "???" otherwise
void LOGRect(double x, double y, double width, double height);

}  // namespace tw
