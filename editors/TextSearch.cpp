/*
 * Finds text inside UTF-16 text by comparing folded copies of both sides, then mapping a hit back
 * to the original indexes. A TextSearch object folds its text once and records where each folded
 * unit came from; find folds the needle with the same options and accepts only hits on whole
 * characters. The TextFind functions add wrapping, overlapping or separate matches, and a shortcut
 * for pure ASCII. They keep no state between calls, so the caller passes in the selection and the
 * last match.
 */
#include "editors/TextSearch.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace tw {

namespace {

// Only this block goes through NFKC, so ligatures and other compatibility characters outside it
// keep their own form.
bool isWidthForm(UChar32 c) { return c >= 0xFF00 && c <= 0xFFEF; }

char16_t foldASCII(char16_t c, bool ignoreCase) {
    return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c;
}

// One code point as the comparison sees it: its halfwidth or fullwidth form made ordinary, then
// case-folded, as asked.
std::u16string foldCodePoint(UChar32 c, bool ignoreCase, bool width) {
    char16_t units[2];
    int n = 0;
    U16_APPEND_UNSAFE(units, n, c);
    std::u16string out(units, n);
    if (width && isWidthForm(c)) {
        UErrorCode status = U_ZERO_ERROR;
        const auto* nfkc = icu::Normalizer2::getNFKCInstance(status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString normal = nfkc->normalize(icu::UnicodeString(c), status);
            if (U_SUCCESS(status)) out.assign(normal.getBuffer(), normal.length());
        }
    }
    if (ignoreCase) {
        if (out.size() == 1 && out[0] < 0x80) {
            out[0] = foldASCII(out[0], true);
        } else {
            // Full folding can lengthen the text: "ß" becomes "ss". On failure the unfolded form
            // stays.
            UErrorCode status = U_ZERO_ERROR;
            char16_t buffer[16];
            const int32_t length = u_strFoldCase(buffer, 16, out.data(), static_cast<int32_t>(out.size()),
                                                 U_FOLD_CASE_DEFAULT, &status);
            if (U_SUCCESS(status)) out.assign(buffer, length);
        }
    }
    return out;
}

// Folds the needle code point by code point, just as the constructor folds the text; a difference
// between the two would lose matches.
std::u16string foldAll(std::u16string_view text, bool ignoreCase, bool width) {
    std::u16string out;
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(text.data(), i, length, c);
        out += foldCodePoint(c, ignoreCase, width);
    }
    return out;
}

}  // namespace

// Folding may change lengths, so index maps are built beside it. For "aßb" ignoring case, folded_
// is "assb", origin_ is 0 1 1 2, startsCodePoint_ is true true false true, and foldedAt_ is 0 1 3
// 4.
TextSearch::TextSearch(std::u16string_view text, const Options& options) : text_(text), options_(options) {
    const int32_t length = static_cast<int32_t>(text_.size());
    foldedAt_.assign(text_.size() + 1, 0);
    // Most texts fold unit for unit: room for that up front, not grown copy by copy.
    folded_.reserve(text_.size());
    origin_.reserve(text_.size());
    startsCodePoint_.reserve(text_.size());
    const bool width = options_.widthInsensitive && !options_.backwards;
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        if (text_[at] < 0x80) {
            const char16_t c = text_[at];
            foldedAt_[at] = folded_.size();
            origin_.push_back(at);
            startsCodePoint_.push_back(true);
            folded_ += foldASCII(c, options_.ignoreCase);
            ++i;
            continue;
        }
        UChar32 c;
        U16_NEXT(text_.data(), i, length, c);
        std::u16string piece;
        if (c < 0x80 && !options_.ignoreCase) piece.assign(1, static_cast<char16_t>(c));
        else piece = foldCodePoint(c, options_.ignoreCase, width);
        for (int32_t k = at; k < i; ++k) foldedAt_[k] = folded_.size();
        for (std::size_t k = 0; k < piece.size(); ++k) {
            origin_.push_back(at);
            startsCodePoint_.push_back(k == 0);
        }
        folded_ += piece;
        // An index inside a surrogate pair maps to the next code point's folding.
        for (int32_t k = at + 1; k < i; ++k) foldedAt_[k] = folded_.size();
    }
    foldedAt_[text_.size()] = folded_.size();

    boundary_.assign(text_.size() + 1, false);
    boundary_[0] = boundary_[text_.size()] = true;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) {
        icu::UnicodeString s(false, text_.data(), length);
        characters->setText(s);
        for (int32_t b = characters->first(); b != icu::BreakIterator::DONE; b = characters->next()) boundary_[b] = true;
    } else {
        // Without an iterator every index counts as a boundary, so searches still work but may
        // split a composed character.
        std::fill(boundary_.begin(), boundary_.end(), true);
    }
}

bool TextSearch::isBoundary(std::size_t index) const { return index <= text_.size() && boundary_[index]; }

std::optional<TextRange> TextSearch::find(std::u16string_view needle, TextRange range) const {
    const std::size_t a = std::min(range.location, text_.size());
    // Compared by subtraction, so a huge length is cut to the text's end rather than overflowing
    // the sum.
    const std::size_t b = range.length > text_.size() - a ? text_.size() : a + range.length;
    const bool width = options_.widthInsensitive && !options_.backwards;
    const std::u16string n = foldAll(needle, options_.ignoreCase, width);
    if (n.empty()) return std::nullopt;
    const std::size_t fa = foldedAt_[a];
    const std::size_t fb = foldedAt_[b];
    if (fb < fa || fb - fa < n.size()) return std::nullopt;
    // Cut at the range's end, so no hit can run past it; the range's start is kept by searching
    // from fa.
    const std::u16string_view hay(folded_.data(), fb);
    // A candidate in folded units, taken when it covers whole code points and whole composed
    // characters inside the range.
    auto accept = [&](std::size_t fs) -> std::optional<TextRange> {
        // Searching "s" in "ß" meets two hits in "ss", but the first ends and the second starts
        // inside one code point, so neither counts. The needle "ss" gives location 0, length 1: a
        // match can be shorter than the needle.
        const std::size_t fe = fs + n.size();
        if (!startsCodePoint_[fs] || (fe < folded_.size() && !startsCodePoint_[fe])) return std::nullopt;
        const std::size_t start = origin_[fs];
        const std::size_t end = fe < folded_.size() ? origin_[fe] : text_.size();
        // For the needle "e", an "e" followed by a combining accent is refused, because the index
        // between them is no boundary.
        if (start < a || end > b || !isBoundary(start) || !isBoundary(end)) return std::nullopt;
        return TextRange{start, end - start};
    };
    if (!options_.backwards) {
        for (std::size_t at = hay.find(n, fa); at != std::u16string_view::npos; at = hay.find(n, at + 1))
            if (auto r = accept(at)) return r;
        return std::nullopt;
    }
    // Position 0 ends the loop by hand, since at - 1 would wrap to the largest index.
    for (std::size_t at = hay.rfind(n); at != std::u16string_view::npos && at >= fa; at = at == 0 ? std::u16string_view::npos : hay.rfind(n, at - 1))
        if (auto r = accept(at)) return r;
    return std::nullopt;
}

namespace TextFind {

std::optional<TextRange> findNext(std::u16string_view text, std::u16string_view find, TextRange selection,
                                  TextRange findLast, bool ignoreCase) {
    const std::size_t L = text.size(), F = find.size();
    if (F == 0 || F > L) return std::nullopt;
    TextRange from = selection;
    if (from.location == kNotFound || from.location >= L - F) from = findLast;
    // In "abcabc" for "abc", a selection at 0 starts at 1 and finds 3. With the selection and the
    // last match both at 3, which is not below 6 - 3, the start is 0 and the first match is found
    // again.
    const std::size_t start = from.location < L - F ? from.location + 1 : 0;
    TextSearch search(text, {ignoreCase, false, true});
    if (auto r = search.find(find, {start, L - start})) return r;
    // The whole text, so a single match that is already selected is found again.
    return search.find(find, {0, L});
}

std::optional<TextRange> findPrevious(std::u16string_view text, std::u16string_view find, TextRange selection,
                                      TextRange findLast, bool ignoreCase) {
    const std::size_t L = text.size(), F = find.size();
    if (F == 0 || F > L) return std::nullopt;
    const std::size_t P = selection.location == kNotFound ? findLast.location : selection.location;
    // A P above F is at least 2, so P - 1 does not wrap; a P past the text, such as kNotFound, is
    // cut to its end by find.
    const TextRange range = P > F ? TextRange{0, P - 1} : TextRange{0, L - F};
    TextSearch search(text, {ignoreCase, true, false});
    if (auto r = search.find(find, range)) return r;
    return search.find(find, {0, L});
}

namespace {

bool isASCII(std::u16string_view s) {
    char16_t any = 0;
    for (char16_t c : s) any |= c;
    return any < 0x80;
}

// Every match from the start, each search continuing at the previous match's start plus one
// (overlapping) or at its end. Over ASCII text with an ASCII find text this needs neither the
// folded copy nor the break iterator: folding is ASCII lower case, every unit is a code point,
// and the one composed character of more than one unit is CR LF.
template <class Each>
void eachMatch(std::u16string_view text, std::u16string_view find, bool ignoreCase, bool overlapping, Each each) {
    if (text.empty() || find.empty()) return;
    if (!isASCII(find) || !isASCII(text)) {
        TextSearch search(text, {ignoreCase, false, false});
        // One TextSearch serves the whole loop, so the text is folded once. A step of one may land
        // inside a surrogate pair; foldedAt_ then leads to the next code point.
        for (std::size_t at = 0; at < text.size();) {
            auto r = search.find(find, {at, text.size() - at});
            if (!r) break;
            each(*r);
            at = r->location + (overlapping ? 1 : std::max<std::size_t>(r->length, 1));
        }
        return;
    }
    const std::size_t F = find.size();
    if (F > text.size()) return;
    std::u16string needle(find);
    for (char16_t& c : needle) c = foldASCII(c, ignoreCase);
    // False only between CR and LF, so "\n" is not found in "a\r\nb", the same answer TextSearch
    // gives.
    auto boundary = [&](std::size_t i) { return i == 0 || i >= text.size() || text[i - 1] != '\r' || text[i] != '\n'; };
    const std::size_t last = text.size() - F;
    for (std::size_t at = 0; at <= last;) {
        while (at <= last && foldASCII(text[at], ignoreCase) != needle[0]) ++at;
        if (at > last) break;
        std::size_t k = 1;
        while (k < F && foldASCII(text[at + k], ignoreCase) == needle[k]) ++k;
        if (k == F && boundary(at) && boundary(at + F)) {
            each(TextRange{at, F});
            // For "aa" in "aaaa", overlapping steps give matches at 0, 1 and 2, separate ones at 0
            // and 2.
            at += overlapping ? 1 : F;
        } else {
            ++at;
        }
    }
}

}  // namespace

std::vector<TextRange> findAll(std::u16string_view text, std::u16string_view find, bool ignoreCase) {
    std::vector<TextRange> matches;
    eachMatch(text, find, ignoreCase, true, [&](TextRange r) { matches.push_back(r); });
    return matches;
}

namespace {
template <class Each>
void eachSeparateMatch(std::u16string_view text, std::u16string_view find, bool ignoreCase, Each each) {
    eachMatch(text, find, ignoreCase, false, each);
}
}  // namespace

std::size_t countMatches(std::u16string_view text, std::u16string_view find, bool ignoreCase) {
    std::size_t count = 0;
    eachSeparateMatch(text, find, ignoreCase, [&](TextRange) { ++count; });
    return count;
}

std::u16string replaceAll(std::u16string_view text, std::u16string_view find, std::u16string_view replacement,
                          bool ignoreCase) {
    std::u16string out;
    std::size_t copied = 0;
    // The ranges refer to the original text, which stays unchanged, so a replacement that holds
    // the find text is not replaced again. copied marks the end of the last match.
    eachSeparateMatch(text, find, ignoreCase, [&](TextRange r) {
        out.append(text.substr(copied, r.location - copied));
        out.append(replacement);
        copied = r.location + r.length;
    });
    out.append(text.substr(copied));
    return out;
}

long long lineCount(std::u16string_view text) {
    // "a\nb" and "a\nb\n" both count 2; an empty text counts 1.
    long long lines = 1 + static_cast<long long>(std::count(text.begin(), text.end(), u'\n'));
    if (!text.empty() && text.back() == u'\n') --lines;
    return lines;
}

std::optional<TextRange> lineRange(std::u16string_view text, long long n) {
    if (n < 1) return std::nullopt;
    if (n > lineCount(text)) {
        if (text.empty()) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> characters(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // The last unit, kept if ICU gives no iterator. Otherwise "a\r\n" yields location 1,
        // length 2, as CR LF is one character.
        std::size_t start = text.size() - 1;
        if (U_SUCCESS(status)) {
            icu::UnicodeString s(false, text.data(), static_cast<int32_t>(text.size()));
            characters->setText(s);
            start = characters->preceding(static_cast<int32_t>(text.size()));
        }
        return TextRange{start, text.size() - start};
    }
    std::size_t start = 0;
    // n is at most lineCount here, so each of these breaks exists and find cannot return npos.
    for (long long line = 1; line < n; ++line) start = text.find(u'\n', start) + 1;
    const std::size_t end = std::min(text.find(u'\n', start), text.size());
    return TextRange{start, end - start};
}

}  // namespace TextFind

}  // namespace tw
