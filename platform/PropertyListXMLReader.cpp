/*
 * Parses XML property lists into PropertyValue trees by recursive descent, straight on the input
 * bytes. document() runs readDocument(), which skips the prologue and hands the root tag to
 * readValue(); that either recurses into arrays and dictionaries or collects the element's text
 * and converts it by type. The reader's methods share one cursor, pos_, and on success leave it
 * just past what they read. The free conversion functions know nothing of the cursor and answer
 * nullopt for bad text, which readValue() turns into an error. appendUTF8() also serves the binary
 * reader.
 */
#include "platform/PropertyListReaders.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace tw::platform::plistreaders {
namespace {

constexpr std::string_view kSpace = " \t\r\n";

// The result is a view into s, empty when s holds nothing but white space.
std::string_view trimmed(std::string_view s) {
    size_t first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes an optional sign, then decimal digits or 0x and hexadecimal ones, so "-0x10" gives -16.
// The caller trims; a single stray character refuses the whole text.
std::optional<std::int64_t> parseInteger(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // Needs more than two characters, so a bare "0x" stays decimal and is refused at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    // The negative side reaches one further, to 2^63, so that the smallest 64-bit integer can be
    // read.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t v = 0;
    for (char c : s) {
        int d = base == 16 ? hexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) return std::nullopt;
        // Tested before multiplying, so v cannot pass limit. For 9223372036854775808 the last step
        // has v = 922337203685477580 and d = 8. (limit - 8) / 10 is one less than v without a sign
        // and equal to v after a minus, so only the negative number passes.
        if (v > (limit - d) / base) return std::nullopt;
        v = v * base + d;
    }
    // Negates in unsigned arithmetic, because 2^63 has no positive signed form.
    return negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

std::optional<double> parseReal(std::string_view s) {
    bool negative = false;
    // The sign is taken off here because std::from_chars does not accept a leading plus.
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    std::string lower;
    for (char c : s) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // The sign of a NaN is dropped.
    if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (lower == "inf" || lower == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
    // Refuses a second sign: from_chars would take the rest of "--5" as -5.
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.')) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be used up, so "1.5x" fails. So does "1e999", which is out of range for
    // a double.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return negative ? -v : v;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last. January and February therefore
    // belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe within 0 to 399. January of year 0
    // arrives here as y = -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * n + 2) / 5 is the number of days before month n, with March as 0. For 2001-01-01, y
    // is 2000, era 5, yoe 0 and doy 306, so the result is 5 * 146097 + 306 - 719468 = 11323.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "2001-01-01T00:00:00Z", the one form property lists write.
std::optional<PropertyDate> parseDate(std::string_view s) {
    // The length is tested first, so the fixed positions after it exist.
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z')
        return std::nullopt;
    // Gives -1 for anything but digits, which the range checks below then refuse.
    auto number = [&](size_t at, size_t len) -> int {
        int v = 0;
        for (size_t i = at; i < at + len; ++i) {
            if (s[i] < '0' || s[i] > '9') return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return std::nullopt;
    static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // 2000-02-29 passes and 1900-02-29 does not.
    if (day > kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    const std::int64_t unixSeconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // Moves the origin from 1970 to 2001: 11323 days of 86400 seconds are 978307200. The first
    // second of 2001 gives 0, and earlier instants are negative.
    return PropertyDate{static_cast<double>(unixSeconds - 978307200)};
}

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard Base64 with padding; white space anywhere is ignored.
std::optional<std::string> decodeBase64(std::string_view s) {
    std::string out;
    std::uint32_t group = 0;
    int filled = 0, padding = 0;
    for (char c : s) {
        if (kSpace.find(c) != std::string_view::npos) continue;
        if (c == '=') {
            // Padding needs at least two digits before it and may not take the group past four
            // places, so "A=" and "TWE==" both fail.
            if (filled < 2 || ++padding + filled > 4) return std::nullopt;
            continue;
        }
        int d = base64Digit(c);
        // A digit after padding is refused, so no group can follow a padded one.
        if (d < 0 || padding) return std::nullopt;
        group = group << 6 | static_cast<std::uint32_t>(d);
        // Four 6-bit digits make three bytes; each cast keeps the low 8 bits of the shifted group.
        if (++filled == 4) {
            out += static_cast<char>(group >> 16);
            out += static_cast<char>(group >> 8);
            out += static_cast<char>(group);
            group = 0;
            filled = 0;
        }
    }
    if (padding) {
        if (filled + padding != 4) return std::nullopt;
        // Moves the digits to where a full group would have them. "TQ==" gives 19 << 6 | 16 =
        // 1232; shifted up by 12 and down by 16 that is 77, the letter M.
        group <<= 6 * padding;
        out += static_cast<char>(group >> 16);
        if (padding == 1) out += static_cast<char>(group >> 8);
    } else if (filled) {
        // A last group without its padding is refused, so "TQ" alone fails.
        return std::nullopt;
    }
    return out;
}

// A strict reader of the XML plist dialect. Text between tags is kept byte for byte (no
// validation of UTF-8), so every file libplist wrote, the settings file included, reads back.
class XMLReader {
public:
    explicit XMLReader(std::string_view in) : in_(in) {}

    std::optional<PropertyValue> document(std::string& error) {
        PropertyValue root;
        if (!readDocument(root)) {
            error = "malformed XML property list at byte " + std::to_string(errorAt_) + ": " + error_;
            return std::nullopt;
        }
        return root;
    }

private:
    // name points into the input. closing and empty are never both set, since readTag() accepts
    // the empty form only for a tag that is not closing.
    struct Tag {
        std::string_view name;
        bool closing = false;
        bool empty = false;  // <name/>
    };

    bool fail(std::string what) {
        // The first failure wins, and its position is taken at that moment, before anything can
        // move pos_.
        if (error_.empty()) {
            error_ = std::move(what);
            errorAt_ = pos_;
        }
        return false;
    }
    // Relies on pos_ never passing the end of the input, because substr() throws beyond it. At the
    // very end it answers false for the non-empty markers used here.
    bool startsWith(std::string_view s) const { return in_.substr(pos_).starts_with(s); }
    void skipSpace() {
        while (pos_ < in_.size() && kSpace.find(in_[pos_]) != std::string_view::npos) ++pos_;
    }
    // On failure pos_ stays at the opening marker, so the error points there and not at the end of
    // the input.
    bool skipPast(std::string_view terminator, const char* what) {
        size_t at = in_.find(terminator, pos_);
        if (at == std::string_view::npos) return fail(std::string("unterminated ") + what);
        pos_ = at + terminator.size();
        return true;
    }
    // White space, comments and processing instructions between elements.
    bool skipMisc() {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                if (!skipPast("-->", "comment")) return false;
            } else if (startsWith("<?")) {
                if (!skipPast("?>", "processing instruction")) return false;
            } else {
                return true;
            }
        }
    }
    // Passes over the declaration without using it, so entities declared there stay unknown to
    // readEntity(). A closing angle bracket inside quotes or square brackets does not end it.
    bool skipDoctype() {
        pos_ += 9;  // "<!DOCTYPE"
        char quote = 0;
        int brackets = 0;
        for (; pos_ < in_.size(); ++pos_) {
            char c = in_[pos_];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                // The return bypasses the loop's own increment, so the bracket is stepped over
                // here.
                ++pos_;
                return true;
            }
        }
        return fail("unterminated DOCTYPE");
    }

    // Reads one tag, with pos_ at its opening angle bracket. Callers skip white space and comments
    // beforehand; a comment or CDATA section met here yields no name and fails as a malformed tag.
    bool readTag(Tag& tag) {
        if (pos_ >= in_.size()) return fail("unexpected end of input");
        if (in_[pos_] != '<') return fail("text where an element was expected");
        ++pos_;
        tag = Tag{};
        if (pos_ < in_.size() && in_[pos_] == '/') {
            tag.closing = true;
            ++pos_;
        }
        size_t start = pos_;
        while (pos_ < in_.size() && isNameChar(in_[pos_])) ++pos_;
        tag.name = in_.substr(start, pos_ - start);
        if (tag.name.empty()) return fail("malformed tag");
        for (;;) {
            skipSpace();
            if (pos_ >= in_.size()) return fail("unterminated tag <" + std::string(tag.name) + ">");
            if (in_[pos_] == '>') {
                ++pos_;
                return true;
            }
            if (!tag.closing && startsWith("/>")) {
                pos_ += 2;
                tag.empty = true;
                return true;
            }
            // After its name, a closing tag may hold only white space.
            if (tag.closing) return fail("malformed closing tag");
            // An attribute: name="value" or name='value'; plist attributes carry nothing we need.
            size_t nameStart = pos_;
            while (pos_ < in_.size() && isNameChar(in_[pos_])) ++pos_;
            if (pos_ == nameStart) return fail("malformed attribute");
            skipSpace();
            if (pos_ >= in_.size() || in_[pos_] != '=') return fail("malformed attribute");
            ++pos_;
            skipSpace();
            if (pos_ >= in_.size() || (in_[pos_] != '"' && in_[pos_] != '\'')) return fail("malformed attribute");
            // Searches for the same kind of quote that opened the value, so the other kind may
            // occur inside it.
            size_t end = in_.find(in_[pos_], pos_ + 1);
            if (end == std::string_view::npos) return fail("unterminated attribute");
            pos_ = end + 1;
        }
    }

    // Expects pos_ at the ampersand and moves it past the semicolon only on success.
    bool readEntity(std::string& out) {
        size_t end = in_.find(';', pos_);
        // Allows at most 11 characters between ampersand and semicolon, so a stray ampersand is
        // reported instead of being paired with a semicolon far away.
        if (end == std::string_view::npos || end - pos_ > 12) return fail("malformed entity");
        std::string_view name = in_.substr(pos_ + 1, end - pos_ - 1);
        if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "amp") out += '&';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            // At least one character follows the number sign, so digits[0] exists. After an x is
            // removed the rest may be empty, which is checked below.
            std::string_view digits = name.substr(1);
            int base = 10;
            if (digits[0] == 'x' || digits[0] == 'X') {
                base = 16;
                digits.remove_prefix(1);
            }
            std::uint32_t cp = 0;
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, base);
            // appendUTF8() comes last, so out grows only once the other checks have passed. For
            // the name #x41, digits is 41 in base 16 and the letter A is appended.
            if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() || cp == 0 ||
                !appendUTF8(out, cp))
                return fail("invalid character reference &" + std::string(name) + ";");
        } else {
            return fail("unknown entity &" + std::string(name) + ";");
        }
        pos_ = end + 1;
        return true;
    }

    // The content of a text element up to its closing tag, entities and CDATA resolved.
    bool readText(const Tag& open, std::string& out) {
        out.clear();
        if (open.empty) return true;
        for (;;) {
            // Plain text is copied in runs up to the next special character. A comment adds
            // nothing, so the text on its two sides joins: ab, a comment and cd give abcd.
            size_t next = in_.find_first_of("<&", pos_);
            if (next == std::string_view::npos) return fail("unterminated <" + std::string(open.name) + ">");
            out.append(in_.substr(pos_, next - pos_));
            pos_ = next;
            if (in_[pos_] == '&') {
                if (!readEntity(out)) return false;
            } else if (startsWith("<!--")) {
                if (!skipPast("-->", "comment")) return false;
            } else if (startsWith("<![CDATA[")) {
                // The 9 is the length of the opening marker. The content is copied as it stands,
                // so an ampersand in it starts no entity.
                size_t end = in_.find("]]>", pos_ + 9);
                if (end == std::string_view::npos) return fail("unterminated CDATA section");
                out.append(in_.substr(pos_ + 9, end - pos_ - 9));
                pos_ = end + 3;
            } else {
                Tag close;
                if (!readTag(close)) return false;
                // Text elements have no children, so any tag except the matching closing one is an
                // error.
                if (!close.closing || close.name != open.name)
                    return fail("<" + std::string(close.name) + "> inside <" + std::string(open.name) + ">");
                return true;
            }
        }
    }

    // tag has already been consumed, so pos_ is at the element's content. depth is 1 for the root
    // value and grows by one inside each container.
    bool readValue(const Tag& tag, int depth, PropertyValue& out) {
        if (tag.closing) return fail("unexpected </" + std::string(tag.name) + ">");
        const std::string_view name = tag.name;
        if (name == "dict" || name == "array") {
            if (depth > kPropertyListMaxDepth)
                return fail("containers nested deeper than " + std::to_string(kPropertyListMaxDepth));
            return name == "dict" ? readDictionary(tag, depth, out) : readArray(tag, depth, out);
        }
        std::string text;
        // An empty element yields empty text, which is valid for strings, data and booleans but
        // fails for numbers and dates.
        if (!readText(tag, text)) return false;
        if (name == "string") {
            // Strings keep their surrounding white space, unlike the numbers and dates below,
            // which are trimmed.
            out = PropertyValue::string(std::move(text));
        } else if (name == "integer") {
            auto v = parseInteger(trimmed(text));
            if (!v) return fail("malformed or out-of-range integer \"" + text + "\"");
            out = PropertyValue::integer(*v);
        } else if (name == "real") {
            auto v = parseReal(trimmed(text));
            if (!v) return fail("malformed real \"" + text + "\"");
            out = PropertyValue::real(*v);
        } else if (name == "true" || name == "false") {
            if (!trimmed(text).empty()) return fail("text inside <" + std::string(name) + ">");
            out = PropertyValue::boolean(name == "true");
        } else if (name == "date") {
            auto v = parseDate(trimmed(text));
            if (!v) return fail("malformed date \"" + text + "\"");
            out = PropertyValue::date(*v);
        } else if (name == "data") {
            auto v = decodeBase64(text);
            if (!v) return fail("malformed Base64 in <data>");
            out = PropertyValue::data(std::move(*v));
        } else {
            return fail("unsupported element <" + std::string(name) + ">");
        }
        return true;
    }

    bool readArray(const Tag& open, int depth, PropertyValue& out) {
        PropertyValue::Array items;
        if (!open.empty) {
            for (;;) {
                Tag tag;
                if (!skipMisc() || !readTag(tag)) return false;
                // Tested before a slot is added, so the end tag leaves no extra item. Any other
                // closing tag goes on to readValue(), which refuses it.
                if (tag.closing && tag.name == "array") break;
                items.emplace_back();
                // Nested arrays grow vectors of their own, so the reference to the last item stays
                // valid during the call.
                if (!readValue(tag, depth + 1, items.back())) return false;
            }
        }
        out = PropertyValue::array(std::move(items));
        return true;
    }

    bool readDictionary(const Tag& open, int depth, PropertyValue& out) {
        PropertyValue::Dictionary entries;
        if (!open.empty) {
            for (;;) {
                Tag tag;
                if (!skipMisc() || !readTag(tag)) return false;
                if (tag.closing && tag.name == "dict") break;
                if (tag.closing || tag.name != "key") return fail("<" + std::string(tag.name) + "> where a <key> was expected");
                std::string key;
                if (!readText(tag, key)) return false;
                Tag valueTag;
                if (!skipMisc() || !readTag(valueTag)) return false;
                // readValue() would refuse the closing tag as well, but here the message can name
                // the key.
                if (valueTag.closing) return fail("key \"" + key + "\" without a value");
                PropertyValue value;
                if (!readValue(valueTag, depth + 1, value)) return false;
                // A repeated key keeps its last value, as in the binary reader.
                entries.insert_or_assign(std::move(key), std::move(value));
            }
        }
        out = PropertyValue::dictionary(std::move(entries));
        return true;
    }

    bool readDocument(PropertyValue& root) {
        // A UTF-8 byte order mark would otherwise count as text before the first element.
        if (startsWith("\xEF\xBB\xBF")) pos_ += 3;
        for (;;) {
            if (!skipMisc()) return false;
            if (!startsWith("<!DOCTYPE")) break;
            if (!skipDoctype()) return false;
        }
        Tag tag;
        if (!readTag(tag)) return false;
        // The value may stand alone or inside <plist>.
        bool wrapped = !tag.closing && tag.name == "plist";
        if (wrapped) {
            if (tag.empty) return fail("empty <plist>");
            // tag now holds the value's own tag, and wrapped remembers the outer one. If the
            // wrapper closes at once, readValue() refuses its closing tag, so a document without a
            // value fails.
            if (!skipMisc() || !readTag(tag)) return false;
        }
        if (!readValue(tag, 1, root)) return false;
        if (wrapped) {
            if (!skipMisc() || !readTag(tag)) return false;
            if (!tag.closing || tag.name != "plist") return fail("more than one value in <plist>");
        }
        if (!skipMisc()) return false;
        // After the value only white space, comments and processing instructions may remain.
        if (pos_ != in_.size()) return fail("content after the property list");
        return true;
    }

    std::string_view in_;
    size_t pos_ = 0;
    std::string error_;  // the first failure
    // Counts from the first input byte, a byte order mark included.
    size_t errorAt_ = 0;
};

}  // namespace

// Leaves out unchanged when it returns false. Both readers depend on that refusal to keep unpaired
// surrogates out of their strings.
bool appendUTF8(std::string& out, std::uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // The lead byte holds the top 4 bits and each later byte 6 more: U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return true;
}

// Each call gets a new reader, because the cursor and the stored error are not reset. error is
// written only on failure.
std::optional<PropertyValue> parseXML(std::string_view bytes, std::string& error) {
    return XMLReader(bytes).document(error);
}

}  // namespace tw::platform::plistreaders
