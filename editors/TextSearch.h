#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// A range of UTF-16 units, as the editor counts selections.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

// The editor's searches over UTF-16 text: ignoring case when asked, backwards, and (forwards only)
// width-insensitive, so a fullwidth "Ａ" finds "A". A match always starts and ends on composed-
// character boundaries: no search splits an emoji or a letter from its combining marks. The text
// is folded once per object; indexes map back to the text's own.
class TextSearch {
public:
    struct Options {
        bool ignoreCase = false;
        bool backwards = false;
        bool widthInsensitive = false;
    };

    TextSearch(std::u16string_view text, const Options& options);

    // The first (or, backwards, the last) match lying wholly inside [range.location, +length).
    std::optional<TextRange> find(std::u16string_view needle, TextRange range) const;
    std::size_t length() const { return text_.size(); }

private:
    bool isBoundary(std::size_t index) const;

    std::u16string text_;
    Options options_;
    std::u16string folded_;
    std::vector<std::size_t> origin_;     // per folded unit: its code point's start in the text
    std::vector<bool> startsCodePoint_;   // per folded unit: first unit of its code point's folding
    std::vector<std::size_t> foldedAt_;   // per text index (and the end): first folded unit at or after
    std::vector<bool> boundary_;          // per text index (and the end): a composed-character boundary
};

// The searches of the editor's find, replace and go-to-line, on a snapshot of its text.
namespace TextFind {

inline constexpr std::size_t kNotFound = 0x7fffffff;

// Find next from the selection (or the last match when the selection is "not found" or too near
// the end), wrapping to the top; nothing for an empty or over-long find text.
std::optional<TextRange> findNext(std::u16string_view text, std::u16string_view find, TextRange selection,
                                  TextRange findLast, bool ignoreCase);
// Find previous: searches (0, P - 1) before the selection's start P, wrapping to (0, L - F).
std::optional<TextRange> findPrevious(std::u16string_view text, std::u16string_view find, TextRange selection,
                                      TextRange findLast, bool ignoreCase);
// Every match, each search continuing one unit after the previous match's start (overlapping).
std::vector<TextRange> findAll(std::u16string_view text, std::u16string_view find, bool ignoreCase);
// Matches that do not overlap, each search continuing after the previous match's end.
std::size_t countMatches(std::u16string_view text, std::u16string_view find, bool ignoreCase);
// Every non-overlapping match replaced.
std::u16string replaceAll(std::u16string_view text, std::u16string_view find, std::u16string_view replacement,
                          bool ignoreCase);
// Go to line n (from 1): the whole line; beyond the last line the last composed character; none
// below 1 or for an empty text beyond its line.
std::optional<TextRange> lineRange(std::u16string_view text, long long n);
// The lines go to line counts: a final line break ends the last line and starts none.
long long lineCount(std::u16string_view text);

}  // namespace TextFind

}  // namespace tw
