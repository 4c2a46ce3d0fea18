/*
 * Gives each UTF-16 unit of a source text a role and a font and turns these styles into runs. CSS
 * and JavaScript start in the code pass, other types in the markup walk, which hands tags to the
 * tag pass and embedded code to the code pass. The passes paint over one another in one byte
 * array, so the last write to a unit wins and the order of calls matters. The scanner's
 * constructor picks fonts, converts the UTF-8 text, runs the colouring and merges neighbouring
 * units that look the same into the attributed string.
 */
#include "editors/MyScanner.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>

#include <unicode/ustring.h>

#include "editors/LargeBuffer.h"
#include "editors/MyNSScanner.h"
#include "editors/SyntaxDefinitions.h"
#include "platform/Log.h"

namespace tw {

using platform::logLine;
using platform::UIFont;

namespace {

// The ids key the search memo, so two sets with one id would answer each other's searches. They
// stay below 32, where the ids of searched strings begin.
enum SetId { kEndTagSet = 1, kQuoteSpaceSet, kQuoteOrEndSet, kTagCleanupSet, kDelimiterSet, kTrimSet,
             kCommentMarkSet, kNewlineSet, kOpenTagSet, kCloseTagSet, kApostropheSet, kDoubleQuoteSet,
             kCloseParenSet };

const ScanCharacterSet kQuoteSpace = ScanCharacterSet::of("' =\"\t\r\n", kQuoteSpaceSet);
const ScanCharacterSet kQuoteOrEndTag = ScanCharacterSet::of("'\">", kQuoteOrEndSet);
const ScanCharacterSet kEndTag = ScanCharacterSet::of(" />\r\n", kEndTagSet);
const ScanCharacterSet kTagCleanup = ScanCharacterSet::of("<'\" />\t\r\n", kTagCleanupSet);
const ScanCharacterSet kDelimiters = ScanCharacterSet::of("$() ![]{}.,:=;#'/\"\t\r\n", kDelimiterSet);
const ScanCharacterSet kTrim = ScanCharacterSet::of(" \t\r\n", kTrimSet);
const ScanCharacterSet kCommentMarks = ScanCharacterSet::of("/*", kCommentMarkSet);
const ScanCharacterSet kOpenTag = ScanCharacterSet::of("<", kOpenTagSet);
const ScanCharacterSet kCloseTag = ScanCharacterSet::of(">", kCloseTagSet);
const ScanCharacterSet kApostrophe = ScanCharacterSet::of("'", kApostropheSet);
const ScanCharacterSet kDoubleQuote = ScanCharacterSet::of("\"", kDoubleQuoteSet);
const ScanCharacterSet kCloseParen = ScanCharacterSet::of(")", kCloseParenSet);
const ScanCharacterSet kNewlines = ScanCharacterSet::of("\n\r", kNewlineSet);

std::u16string_view trimmed(std::u16string_view s, const ScanCharacterSet& set) {
    while (!s.empty() && set.contains(s.front())) s.remove_prefix(1);
    while (!s.empty() && set.contains(s.back())) s.remove_suffix(1);
    return s;
}

// Lower case into a reused buffer: no allocation per token once it has grown.
std::u16string_view lowered(std::u16string_view s, std::u16string& buffer) {
    buffer.assign(s);
    bool ascii = true;
    for (char16_t& c : buffer) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
        else if (c >= 0x80) ascii = false;
    }
    if (ascii) return buffer;
    UErrorCode status = U_ZERO_ERROR;
    // Lowering can lengthen a text, hence 8 spare units. On overflow ICU returns the length it
    // needs, and the second call runs with exactly that; a missing terminator is a warning there,
    // not a failure.
    std::u16string out(s.size() + 8, u'\0');
    std::int32_t n = u_strToLower(out.data(), static_cast<std::int32_t>(out.size()), s.data(),
                                  static_cast<std::int32_t>(s.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(n);
        n = u_strToLower(out.data(), n, s.data(), static_cast<std::int32_t>(s.size()), "", &status);
    }
    if (U_FAILURE(status)) return buffer;
    out.resize(n);
    buffer = std::move(out);
    return buffer;
}

// The pointer leads into the map itself, so it outlives the key it was found with; null means no
// entry.
template <class Map>
auto lookup(const Map& map, std::u16string_view key) -> const typename Map::mapped_type* {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

constexpr std::size_t kNoClip = std::numeric_limits<std::size_t>::max();

// One byte per UTF-16 unit: its role in the low bits, its font style above them.
constexpr int kFontShift = 4;
// The mask is 15, and two font bits above it make 64 codes: role 3 in font 1 is 3 | 1 << 4 = 19.
constexpr std::uint8_t kRoleMask = (1u << kFontShift) - 1;
constexpr int kStyleCodes = 1 << (kFontShift + 2);

ScanRole roleOf(std::uint8_t style) { return static_cast<ScanRole>(style & kRoleMask); }
ScanFont fontOf(std::uint8_t style) { return static_cast<ScanFont>(style >> kFontShift); }

// Colours one text once: memos, step count and the list of to-end elements build up in run() and
// are not reset. The text and the definitions are held by view and reference and must stay alive
// until run() returns.
class Colouring {
public:
    Colouring(std::u16string_view text, const ScanOptions& options, const SyntaxDefinitions& definitions)
        : source_(text, options.linear), options_(options), defs_(definitions), length_(text.size()),
          styles_(allocateLarge<std::uint8_t>(text.size())) {
        // Base text in the normal font is 0.
        std::fill_n(styles_.get(), length_, std::uint8_t{0});
    }

    void run(std::string_view codeType) {
        if (codeType == "css" || codeType == "javascript") codePass(0, length_, codeType);
        else markupPass(0);
    }

    std::span<const std::uint8_t> styles() const { return {styles_.get(), length_}; }
    std::uint64_t steps() const { return source_.steps + length_; }

    ScanResult result() const {
        ScanResult r;
        const std::uint8_t* style = styles_.get();
        // One run for a non-empty text plus one per change: styles 0 0 3 3 0 give 1 + 2 = 3 runs,
        // (0,2), (2,2) and (4,1). Counting first lets the runs be reserved in one go.
        std::size_t count = length_ > 0;
        for (std::size_t i = 1; i < length_; ++i) count += style[i] != style[i - 1];
        reserveLarge(r.runs, count);
        for (std::size_t i = 0; i < length_;) {
            std::size_t j = i + 1;
            while (j < length_ && style[j] == style[i]) ++j;
            r.runs.push_back({i, j - i, roleOf(style[i]), fontOf(style[i])});
            i = j;
        }
        r.steps = steps();
        return r;
    }

private:
    bool scheme4() const { return options_.colorScheme == static_cast<int>(ColorScheme::colorblind); }

    // addSafeAttribute: nothing for a start before 0 or not below the length; cut at the end
    // (and at the clip of a code pass that a later one re-colours).
    void write(std::int64_t start, std::int64_t end, ScanRole role, std::optional<ScanFont> font) {
        if (start < 0 || start >= static_cast<std::int64_t>(length_)) return;
        // An end before the start is raised to it first: as an unsigned number a negative end
        // would be huge and pass the cut at the length.
        const std::size_t stop = std::min({static_cast<std::size_t>(std::max(end, start)), length_, clip_});
        if (stop <= static_cast<std::size_t>(start)) return;
        source_.steps += stop - start;
        std::uint8_t* const first = styles_.get() + start;
        std::uint8_t* const last = styles_.get() + stop;
        const auto r = static_cast<std::uint8_t>(role);
        // Outside the colour-blind scheme every font stays normal.
        if (!scheme4()) {
            std::fill(first, last, r);
            return;
        }
        // Without a font, or with one whose variant is missing, only the role bits change: a
        // comment written over bold text stays bold.
        if (!font || (*font == ScanFont::bold && !options_.hasBold) || (*font == ScanFont::italic && !options_.hasItalic)) {
            for (std::uint8_t* p = first; p != last; ++p) *p = static_cast<std::uint8_t>((*p & ~kRoleMask) | r);
            return;
        }
        std::fill(first, last, static_cast<std::uint8_t>(r | static_cast<std::uint8_t>(*font) << kFontShift));
    }
    void writeInclusive(std::int64_t first, std::int64_t last, ScanRole role, std::optional<ScanFont> font) {
        write(first, last + 1, role, font);
    }

    // Start is clamped to [0, length] and end to [start, length], so a range past the text or
    // turned round gives an empty view.
    std::u16string_view slice(std::int64_t start, std::int64_t end) const {
        start = std::clamp<std::int64_t>(start, 0, length_);
        end = std::clamp<std::int64_t>(end, start, length_);
        return source_.text().substr(start, end - start);
    }

    void markupPass(std::size_t location);
    bool markupLoop(MyNSScanner& s, bool dry);
    void tagPass(std::int64_t location, std::int64_t end);
    void codePass(std::int64_t location, std::int64_t end, std::string_view language);

    ScanSource source_;
    ScanOptions options_;
    const SyntaxDefinitions& defs_;
    std::size_t length_;
    std::unique_ptr<std::uint8_t[]> styles_;
    std::size_t clip_ = kNoClip;
    // lowered() returns views into the first two, and codePass() refills both. A caller has to be
    // done with such a view before it starts a code pass; pointers into the definitions stay good.
    std::u16string lowerBuffer_, lowerBuffer2_, endTag_;
    // Code starts of the code elements whose code runs to the end of the text, in order; found
    // by a walk without colours when the first one is met.
    std::vector<std::size_t> toEndStarts_;
    bool toEndKnown_ = false;
    std::size_t toEndIndex_ = 0;
};

void Colouring::markupPass(std::size_t location) {
    const auto started = std::chrono::steady_clock::now();
    MyNSScanner s(source_, 0, length_);
    s.setScanLocation(location);
    if (markupLoop(s, false)) {
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char line[64];
        std::snprintf(line, sizeof line, "Processing Took: %f", took);
        logLine(line);
    }
}

// One walk of the markup from the scanner's position; true when it finished where the time is
// logged. A dry walk colours nothing and only collects the code elements that run to the end.
bool Colouring::markupLoop(MyNSScanner& s, bool dry) {
    const auto& html = defs_.html();
    const std::int64_t length = static_cast<std::int64_t>(length_);
    if (s.isAtEnd()) return true;
    for (;;) {
        // 2: the next tag.
        s.scanUpToCharacters(kOpenTag);
        const std::int64_t tagStart = s.scanLocation();
        // A '<' as the last unit has no name after it, and the walk ends there, as it does when
        // none is left.
        if (tagStart >= length - 1) return true;
        // 3: its opener and name.
        s.scanUpToCharacters(kEndTag);
        // The opener keeps its '<' for the lookups; the trimmed name, without it, goes into the
        // end tag searched for below.
        const std::u16string_view opener = lowered(s.word(), lowerBuffer_);
        const std::u16string_view tagName = trimmed(opener, kTagCleanup);
        const char16_t c = s.characterAt(s.scanLocation());
        // 4
        const std::string* kind = lookup(html.tags, opener);
        const SyntaxCloser* closer = lookup(html.endtags, opener);
        if (closer) {
            // 5: a region up to its closer.
            const std::int64_t regionStart = s.scanLocation();
            s.scanUpToString(closer->folded);
            const std::int64_t regionEnd = s.scanLocation();
            // Without a closer regionEnd is the text's length and this runs past it; write() cuts
            // it back.
            const std::int64_t regionStop = regionEnd + static_cast<std::int64_t>(closer->text.size());
            if (!dry) {
                if (kind && *kind == "comment") {
                    write(tagStart, regionStop, ScanRole::comment, std::nullopt);
                } else {
                    write(tagStart, regionStop, ScanRole::tag, ScanFont::bold);
                    // Painted after the tag, so the code replaces the tag colour between opener
                    // and closer while both ends keep it.
                    codePass(regionStart + 1, regionEnd, kind ? std::string_view(*kind) : std::string_view());
                }
            }
        } else if (kind && !kind->empty()) {
            // 6: a code element; its code ends at its end tag, else at a later "/>", else the end.
            if (c != '>') s.scanUpToCharacters(kCloseTag);
            const std::int64_t openEnd = s.scanLocation();
            // The search runs over folded text, so the needle is folded as well; lower case alone
            // differs from the folded form for some letters.
            endTag_.assign(u"</");
            endTag_ += ScanSource::foldCase(tagName);
            s.scanUpToString(endTag_);
            if (s.isAtEnd()) {
                // When nothing is found the scanner stands at the end, so each fallback starts
                // again from the opening tag's '>'.
                s.setScanLocation(openEnd);
                s.scanUpToString(u"/>");
                if (s.isAtEnd()) {
                    s.setScanLocation(openEnd);
                    s.scanUpToCharacters(kCloseTag);
                }
            }
            const std::int64_t codeStart = openEnd + 1;
            const std::int64_t codeEnd = s.scanLocation();
            s.scanUpToCharacters(kCloseTag);
            // With '>' at 7 in a text of 13 units and neither ending found, the last scan stops
            // where it starts: codeEnd is 7, codeStart 8, and the code is taken to be [8, 13).
            const bool toEnd = codeEnd < codeStart && codeStart < length;
            if (dry) {
                if (toEnd) toEndStarts_.push_back(codeStart);
            } else {
                // The order matters: the whole element takes the tag colour, the tag pass then
                // marks attribute values, and the code pass last replaces what both wrote over the
                // code. The end tag keeps the tag colour.
                writeInclusive(tagStart, s.scanLocation(), ScanRole::tag, ScanFont::bold);
                tagPass(tagStart, codeEnd + 1);
                if (!toEnd || !options_.linear) {
                    codePass(codeStart, toEnd ? length : codeEnd, *kind);
                } else {
                    // Each such element's code pass re-colours everything from its own start, so
                    // an earlier one needs to colour only up to the next one's start.
                    if (!toEndKnown_) {
                        // The dry walk goes on from here with the same rules, so it meets the
                        // remaining to-end elements in the order in which this walk will. It runs
                        // once; later elements just move the index.
                        toEndKnown_ = true;
                        toEndStarts_.push_back(codeStart);
                        MyNSScanner walk(source_, 0, length_);
                        walk.setScanLocation(s.scanLocation());
                        if (!walk.isAtEnd()) markupLoop(walk, true);
                    }
                    ++toEndIndex_;
                    // With starts 8, 40 and 90 the first pass writes up to 40, the second up to 90
                    // and the last to the end.
                    clip_ = toEndIndex_ < toEndStarts_.size() ? toEndStarts_[toEndIndex_] : kNoClip;
                    codePass(codeStart, length, *kind);
                    // Tags written after this pass may lie beyond the clip, so it must not stay
                    // set.
                    clip_ = kNoClip;
                }
            }
        } else {
            // 7: an ordinary tag, its quoted values stepped over whole.
            for (;;) {
                s.scanUpToCharacters(kQuoteOrEndTag);
                const char16_t ch = s.characterAt(s.scanLocation());
                if (ch == '>') break;
                // A '>' between quotes does not close the tag, so the value is skipped up to the
                // same kind of quote: an apostrophe inside double quotes is passed over.
                if (ch == '"' || ch == '\'') {
                    if (s.isAtEnd()) return false;
                    s.stepOne();
                    // With skipping on, a value of blanks alone would leave nothing to pass over
                    // and look empty.
                    s.setSkipsWhitespace(false);
                    const bool passed = s.scanUpToCharacters(ch == '"' ? kDoubleQuote : kApostrophe);
                    if (passed) {
                        if (s.isAtEnd()) return false;
                        s.stepOne();
                    }
                    s.setSkipsWhitespace(true);
                    if (passed) continue;
                    break;
                }
                if (s.isAtEnd()) return false;
                s.stepOne();
            }
            if (!dry) tagPass(tagStart, static_cast<std::int64_t>(s.scanLocation()) + 1);
        }
        // 8
        if (s.isAtEnd()) return false;
    }
}

// Paints the range as tag, then goes from separator to separator. An '=' looks up the name before
// it; a name listed in the tables sets the language and the flag, and the next quoted value passed
// over is then coloured as code and clears the flag.
void Colouring::tagPass(std::int64_t location, std::int64_t end) {
    const std::u16string_view inner = slice(location, end);
    const std::int64_t L = location;
    write(L, L + static_cast<std::int64_t>(inner.size()), ScanRole::tag, ScanFont::bold);
    MyNSScanner s(source_, L < 0 ? 0 : L, L + inner.size());
    const std::int64_t length = inner.size();
    bool flag = false;
    std::string language;
    if (s.isAtEnd()) return;
    for (;;) {
        const bool got = s.scanUpToCharacters(kQuoteSpace);
        const std::u16string_view word = got ? s.word() : std::u16string_view();
        std::int64_t position = s.scanLocation();
        if (position >= length - 1) return;
        const char16_t c = s.characterAt(position);
        bool advance = true;
        if (c == '=') {
            const auto name = lowered(trimmed(word, kTagCleanup), lowerBuffer2_);
            if (const std::string* lang = lookup(defs_.html().values, name)) {
                language = *lang;
                flag = true;
            }
        } else if (c == '"' || c == '\'') {
            if (s.isAtEnd()) return;
            s.stepOne();
            const std::int64_t vStart = s.scanLocation();
            advance = false;
            if (s.scanUpToCharacters(c == '"' ? kDoubleQuote : kApostrophe)) {
                const std::int64_t vEnd = s.scanLocation();
                if (s.isAtEnd()) return;
                s.stepOne();
                // With quotes at 8 and 10, vStart is 9 and vEnd 10: units 8 to 10 become a value,
                // quotes included, and the code pass then repaints only [9, 10).
                writeInclusive(L + vStart - 1, L + vEnd, ScanRole::tagValue, ScanFont::italic);
                if (flag) codePass(L + vStart, L + vEnd, language);
                flag = false;
            }
        }
        if (advance) {
            if (s.isAtEnd()) return;
            s.stepOne();
        }
        if (s.isAtEnd()) return;
    }
}

// Paints the range as code and then goes token by token: a word or a run of comment marks, then
// the delimiter behind it, which may open a string. A token with a closer in the tables takes a
// whole region instead.
void Colouring::codePass(std::int64_t location, std::int64_t end, std::string_view language) {
    const std::u16string_view inner = slice(location, end);
    const std::int64_t L = location;
    const std::int64_t length = inner.size();
    write(L, L + length, ScanRole::code, ScanFont::normal);
    const SyntaxTables& tables = defs_.tablesFor(language);
    const bool css = language == "css";
    const bool php = language == "php";
    MyNSScanner s(source_, L < 0 ? 0 : L, L + length);
    if (s.isAtEnd()) return;
    for (;;) {
        const std::size_t before = s.scanLocation();
        // Past the clip every write would land where a later code pass writes again.
        if (clip_ != kNoClip && static_cast<std::size_t>(L) + before >= clip_ + 1) return;
        // 4: a word, or a run of comment marks.
        bool got = s.scanUpToCharacters(kDelimiters);
        if (!got) got = s.scanCharacters(kCommentMarks);
        const std::u16string_view word = got ? s.word() : std::u16string_view();
        // 5
        const std::int64_t tokenEnd = s.scanLocation();
        std::int64_t tokenStart = tokenEnd - static_cast<std::int64_t>(word.size());
        const std::u16string_view token = trimmed(word, kTrim);
        // The spelling as written is tried before the lower-case one, so an entry with capitals
        // wins over its lower-case twin. The closer is looked up by the exact word alone.
        const std::string* kind = lookup(tables.tags, token);
        const std::string* value = lookup(tables.values, token);
        if (!kind || !value) {
            const auto lower = lowered(token, lowerBuffer_);
            if (!kind) kind = lookup(tables.tags, lower);
            if (!value) value = lookup(tables.values, lower);
        }
        const SyntaxCloser* closer = lookup(tables.endtags, word);
        // 6: PHP's "$_GET" and the like, listed as "$_get".
        if (php && !word.empty() && word.front() == '_' && !value && s.characterAt(tokenStart - 1) == '$') {
            // '$' is a delimiter, so "$_GET" at 10 arrives as "_GET" from 11. It is lowered and
            // looked up with the '$' put back; if listed, tokenStart moves to 10 so that the '$'
            // is coloured too.
            lowerBuffer2_ = u"$";
            lowerBuffer2_ += lowered(token, lowerBuffer_);
            value = lookup(tables.values, lowerBuffer2_);
            if (value) --tokenStart;
        }
        bool advanceOne = true;
        if (closer) {
            // 7: a region the token opens, up to its closer.
            std::int64_t closerLength = 0;
            // A region that ends at a line break leaves the break itself out, so closerLength
            // stays 0.
            if (closer->newline) {
                s.scanUpToCharacters(kNewlines);
            } else {
                s.scanUpToString(closer->folded);
                closerLength = closer->text.size();
            }
            const std::int64_t stop = L + static_cast<std::int64_t>(s.scanLocation()) + closerLength;
            if (kind && *kind == "comment") write(L + tokenStart, stop, ScanRole::comment, std::nullopt);
            else if (kind && *kind == "string") write(L + tokenStart, stop, ScanRole::string, ScanFont::italic);
            // The scanner already stands at the closer, which still has to be read; a step would
            // skip its first unit.
            advanceOne = false;
        } else if (kind) {
            write(L + tokenStart, L + tokenEnd, ScanRole::keyword, ScanFont::bold);
        } else if (value) {
            write(L + tokenStart, L + tokenEnd, ScanRole::value, ScanFont::bold);
        }
        // 11
        const std::int64_t at = s.scanLocation();
        const char16_t ch = s.characterAt(at);
        const char16_t prev = s.characterAt(at - 1);
        if ((ch == '"' || ch == '\'') && prev != '\\') {
            // 12: a string literal; a backslash before a quote always escapes it.
            if (!s.isAtEnd()) s.stepOne();
            const std::int64_t qStart = s.scanLocation();
            s.setSkipsWhitespace(false);
            const auto& quote = ch == '"' ? kDoubleQuote : kApostrophe;
            bool found = false, first = true, runsOut = false;
            char16_t p = 0;
            // Take a quote at 0, a backslash at 2, a quote at 3 and one at 5. The first scan stops
            // at 3 with a backslash in p, so the loop steps to 4 and scans on to 5; units 0 to 5
            // become the string.
            do {
                if (!first) {
                    const std::size_t was = s.scanLocation();
                    if (!s.isAtEnd()) s.stepOne();
                    // An escaped quote as the last character: the string never closes.
                    if (s.scanLocation() == was) {
                        runsOut = true;
                        break;
                    }
                }
                first = false;
                const bool passed = s.scanUpToCharacters(quote);
                p = s.characterAt(static_cast<std::int64_t>(s.scanLocation()) - 1);
                // An empty string passes over nothing, yet its closing quote is right there; the
                // second test accepts it.
                found = passed || s.characterAt(s.scanLocation()) == ch;
            } while (found && p == '\\');
            if (runsOut) {
                writeInclusive(L + qStart - 1, L + length, ScanRole::string, ScanFont::italic);
                s.setSkipsWhitespace(true);
                return;
            }
            if (found) {
                const std::int64_t qEnd = s.scanLocation();
                if (!s.isAtEnd()) s.stepOne();
                writeInclusive(L + qStart - 1, L + qEnd, ScanRole::string, ScanFont::italic);
                advanceOne = false;
            }
            s.setSkipsWhitespace(true);
        } else if (ch == '(' && css) {
            // 13: CSS's url(...) and the like read as strings.
            if (!s.isAtEnd()) s.stepOne();
            const std::int64_t pStart = s.scanLocation();
            // With '(' at 3 and ')' at 9, pStart is 4 and units 3 to 9 are painted. Empty
            // parentheses pass over nothing and are left to the ordinary step.
            if (s.scanUpToCharacters(kCloseParen)) {
                const std::int64_t pEnd = s.scanLocation();
                if (!s.isAtEnd()) s.stepOne();
                writeInclusive(L + pStart - 1, L + pEnd, ScanRole::string, ScanFont::italic);
                advanceOne = false;
            }
        }
        // 14
        if (s.isAtEnd()) return;
        if (advanceOne) s.stepOne();
        if (static_cast<std::int64_t>(s.scanLocation()) >= length - 1) return;
        // Whatever the tables say, every round moves on.
        if (s.scanLocation() == before) {
            s.stepOne();
            if (s.scanLocation() == before) return;
        }
    }
}

}  // namespace

ScanResult scanSyntax(std::u16string_view text, std::string_view codeType, const ScanOptions& options,
                      const SyntaxDefinitions& definitions) {
    Colouring colouring(text, options, definitions);
    colouring.run(codeType);
    return colouring.result();
}

void MyScanner::setupMyScanner() { SyntaxDefinitions::shared(); }

MyScanner::MyScanner(const std::string& text, const std::string& codeType, const UIFont& baseFont)
    : MyScanner(text, codeType, baseFont, currentColorScheme()) {}

namespace {

// The text as UTF-16, converted once into an untouched buffer; malformed UTF-8 becomes U+FFFD.
std::u16string_view toUTF16(const std::string& text, std::unique_ptr<char16_t[]>& buffer) {
    // UTF-16 needs no more units than UTF-8 has bytes: one for sequences of one to three, two for
    // four. The extra unit leaves ICU room for its terminator.
    buffer = allocateLarge<char16_t>(text.size() + 1);
    // ASCII widens unit for unit; ICU takes over at the first other byte, a sequence's start.
    std::size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) {
        buffer[ascii] = static_cast<char16_t>(text[ascii]);
        ++ascii;
    }
    if (ascii == text.size()) return {buffer.get(), ascii};
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(buffer.get() + ascii, static_cast<std::int32_t>(text.size() + 1 - ascii), &length,
                         text.data() + ascii, static_cast<std::int32_t>(text.size() - ascii), 0xFFFD, nullptr, &status);
    // A failed conversion counts as an empty text, so no runs are made, while the attributed
    // string still carries the original.
    if (U_FAILURE(status)) return {buffer.get(), 0};
    return {buffer.get(), ascii + static_cast<std::size_t>(length)};
}

}  // namespace

MyScanner::MyScanner(const std::string& text, const std::string& codeType, const UIFont& baseFont, int colorScheme)
    : colorScheme_(colorScheme), normalFont(baseFont) {
    logLine("StartScannerType:" + codeType);
    // Other schemes leave the three variants unset, since write() keeps their font bits at 0.
    if (colorScheme_ == static_cast<int>(ColorScheme::colorblind)) {
        const std::string& name = baseFont.fontName();
        const double size = baseFont.pointSize();
        boldFont = UIFont::fontWithName(name + "-Bold", size);
        italicFont = UIFont::fontWithName(name + "-Oblique", size);
        boldItalicFont = UIFont::fontWithName(name + "-BoldOblique", size);
        // A missing bold alone decides: then all three variants come from the fallback family, so
        // they match one another.
        if (!boldFont) {
            boldFont = UIFont::fontWithName("HelveticaNeue-Bold", size);
            italicFont = UIFont::fontWithName("HelveticaNeue-Italic", size);
            boldItalicFont = UIFont::fontWithName("HelveticaNeue-BoldItalic", size);
        }
    }
    std::unique_ptr<char16_t[]> buffer;
    const std::u16string_view utf16 = toUTF16(text, buffer);
    length_ = utf16.size();
    setupMyScanner();
    Colouring colouring(utf16, {colorScheme_, boldFont.has_value(), italicFont.has_value()}, SyntaxDefinitions::shared());
    colouring.run(codeType);
    steps_ = colouring.steps();
    // The colouring's source still points into this buffer. From here on only its style bytes are
    // read, so the UTF-16 copy can go before the runs are allocated.
    buffer.reset();
    attributedString_.text = text;

    // The styled run of each role and font style, made once. Roles of one colour in one font (base
    // text and code are both black in most schemes) make one run: the styled text is what the view
    // holds for the file's lifetime.
    std::array<platform::AttributedRun, kStyleCodes> styleOf;
    // sameAs[code] is the lowest code with the same colour and font. If 5 looks like 2, units
    // styled 2 and 5 side by side fall into one run.
    std::array<int, kStyleCodes> sameAs{};
    for (int code = 0; code < kStyleCodes; ++code) {
        const auto style = static_cast<std::uint8_t>(code);
        const ScanFont f = fontOf(style);
        // A variant that is missing is never written, so the base font stands in for it.
        const UIFont& font = f == ScanFont::bold && boldFont ? *boldFont : f == ScanFont::italic && italicFont ? *italicFont : normalFont;
        // Codes that no write makes take the base colour: the palette has no row for them.
        const ScanRole role = roleOf(style) <= ScanRole::tagValue ? roleOf(style) : ScanRole::base;
        styleOf[code] = {0, 0, schemeColor(role, colorScheme_), font, std::nullopt};
        sameAs[code] = code;
        for (int earlier = 0; earlier < code; ++earlier)
            if (styleOf[earlier].color == styleOf[code].color && styleOf[earlier].font == styleOf[code].font) {
                sameAs[code] = sameAs[earlier];
                break;
            }
    }
    const auto styles = colouring.styles();
    // Counted over sameAs, not the raw styles, so the reservation matches the merged runs.
    std::size_t count = length_ > 0;
    for (std::size_t i = 1; i < length_; ++i) count += sameAs[styles[i]] != sameAs[styles[i - 1]];
    auto& styled = attributedString_.runs;
    reserveLarge(styled, count);
    for (std::size_t i = 0; i < length_;) {
        const int same = sameAs[styles[i]];
        std::size_t j = i + 1;
        while (j < length_ && sameAs[styles[j]] == same) ++j;
        // A merged run keeps the style of its first piece.
        styled.push_back(styleOf[styles[i]]);
        styled.back().location = i;
        styled.back().length = j - i;
        i = j;
    }
    logLine("DoneScanner");
}

}  // namespace tw
