#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// A set of ASCII characters, made once; its id names it in the search memo.
struct ScanCharacterSet {
    std::array<std::uint64_t, 2> bits{};
    int id = 0;
    bool contains(char16_t c) const { return c < 128 && (bits[c >> 6] >> (c & 63)) & 1; }
    static ScanCharacterSet of(std::string_view members, int id);
};

// The text one colouring walks: the UTF-16 units, the same units case-folded one to one (so an
// index means the same in both), and what earlier searches over the text's tail found. Shared by
// every scanner of one colouring, on one thread.
class ScanSource {
public:
    explicit ScanSource(std::u16string_view text, bool memoized = true);

    std::u16string_view text() const { return text_; }
    std::u16string_view folded() const { return {folded_.get(), text_.size()}; }
    std::size_t length() const { return text_.size(); }

    // Units examined so far by every scanner over this text: the measure of the colouring's work.
    std::uint64_t steps = 0;

    // Simple case folding per code point, kept only where the folded form has the same length.
    static std::u16string foldCase(std::u16string_view text);
    // The same into out, which holds text.size() units.
    static void foldCase(std::u16string_view text, char16_t* out);

    // The memo of searches reaching the end of the text, per target: no occurrence in
    // [from, found) and one at found (the length when none). Without it every code element that
    // runs to the end would search the whole tail again.
    struct Memo {
        std::size_t from = 0;
        std::size_t found = 0;
        bool valid = false;
    };
    Memo& memoFor(int targetId);
    int stringTargetId(std::u16string_view folded);
    bool memoized() const { return memoized_; }

private:
    std::u16string_view text_;
    std::unique_ptr<char16_t[]> folded_;
    bool memoized_;
    std::vector<Memo> memos_;
    std::map<std::u16string, int, std::less<>> stringIds_;  // looked up without a copy per search
};

// Walks [begin, end) of a source with the scanning rules of the colouring: every scan first skips
// white space and line breaks unless skipping is off; a scan up to a string (ignoring case) or a
// set stops at the first occurrence or at the end and says whether it passed over anything; an
// explicit position at or past the end becomes the last character's. Positions are relative to
// begin.
class MyNSScanner {
public:
    MyNSScanner(ScanSource& source, std::size_t begin, std::size_t end);

    std::size_t length() const { return length_; }
    std::size_t scanLocation() const { return position_; }
    bool isAtEnd() const { return position_ >= length_; }
    void setScanLocation(std::size_t location);
    void stepOne() { setScanLocation(position_ + 1); }
    void setSkipsWhitespace(bool skips) { skips_ = skips; }

    // The word of the last successful scan is [wordStart(), scanLocation()).
    std::size_t wordStart() const { return wordStart_; }
    std::u16string_view word() const { return text_.substr(wordStart_, position_ - wordStart_); }

    bool scanUpToString(std::u16string_view foldedNeedle);
    bool scanUpToCharacters(const ScanCharacterSet& set);
    bool scanCharacters(const ScanCharacterSet& set);

    // The unit at a relative index; 0 outside the scanned range.
    char16_t characterAt(std::int64_t index) const {
        return index >= 0 && static_cast<std::size_t>(index) < length_ ? text_[index] : 0;
    }

    static bool isWhitespaceOrNewline(char16_t c);

private:
    void skip();
    bool finishScan(std::size_t start, std::size_t stop);
    bool usesMemo() const { return reachesEnd_ && source_.memoized(); }
    template <class Search>
    std::size_t memoSearch(ScanSource::Memo& memo, std::size_t start, Search&& search);

    ScanSource& source_;
    std::size_t begin_;
    std::u16string_view text_;
    std::u16string_view folded_;
    std::size_t length_;
    std::size_t position_ = 0;
    std::size_t wordStart_ = 0;
    bool skips_ = true;
    bool reachesEnd_;
};

}  // namespace tw
