/*
 * Walks ranges of one UTF-16 text for the colouring and remembers what searches over its tail
 * found. A source folds the text once, unit for unit, so string searches run over the folded copy
 * while words and set scans read the original at the same indexes. A scan skips blanks unless told
 * not to, searches, then sets the position and the word's start together. Ranges that reach the
 * text's end share memos through a memoized source, so repeated searches for one target need not
 * cover the tail again.
 */
#include "editors/MyNSScanner.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "editors/LargeBuffer.h"

namespace tw {

namespace {
// Ids below this name the character sets; searched strings get ids from here on.
constexpr int kFirstStringId = 32;
}  // namespace

ScanCharacterSet ScanCharacterSet::of(std::string_view members, int id) {
    ScanCharacterSet set;
    set.id = id;
    for (char c : members) {
        auto u = static_cast<unsigned char>(c);
        // Unit u goes to bit u & 63 of word u >> 6: '<' is 60, so bit 60 of word 0. Bytes from 128
        // up are dropped, as contains() refuses them.
        if (u < 128) set.bits[u >> 6] |= std::uint64_t{1} << (u & 63);
    }
    return set;
}

ScanSource::ScanSource(std::u16string_view text, bool memoized)
    : text_(text), folded_(allocateLarge<char16_t>(text.size())), memoized_(memoized) {
    foldCase(text, folded_.get());
}

std::u16string ScanSource::foldCase(std::u16string_view text) {
    std::u16string out(text.size(), u'\0');
    foldCase(text, out.data());
    return out;
}

void ScanSource::foldCase(std::u16string_view text, char16_t* out) {
    const std::int32_t length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        // ASCII folds to its lower case: no call into ICU for the bulk of the text.
        if (text[i] < 0x80) {
            out[i] = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char16_t>(text[i] + 32) : text[i];
            ++i;
            continue;
        }
        const std::int32_t at = i;
        UChar32 c;
        U16_NEXT(text.data(), i, length, c);
        const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        // A fold that would change the number of units is dropped, since one shift would put the
        // later indexes of text and folded copy out of step.
        if (f == c || U16_LENGTH(f) != i - at) {
            for (std::int32_t k = at; k < i; ++k) out[k] = text[k];
        } else if (U16_LENGTH(f) == 1) {
            out[at] = static_cast<char16_t>(f);
        } else {
            out[at] = U16_LEAD(f);
            out[at + 1] = U16_TRAIL(f);
        }
    }
}

ScanSource::Memo& ScanSource::memoFor(int targetId) {
    // Growing the vector can move its memos, so a reference from here holds only until a call with
    // a higher id.
    if (static_cast<std::size_t>(targetId) >= memos_.size()) memos_.resize(targetId + 1);
    return memos_[targetId];
}

int ScanSource::stringTargetId(std::u16string_view folded) {
    if (auto it = stringIds_.find(folded); it != stringIds_.end()) return it->second;
    // The first string gets 32, the next 33; a character set with such an id would share a
    // string's memo.
    const int id = kFirstStringId + static_cast<int>(stringIds_.size());
    stringIds_.emplace(std::u16string(folded), id);
    return id;
}

MyNSScanner::MyNSScanner(ScanSource& source, std::size_t begin, std::size_t end)
    : source_(source),
      begin_(std::min(begin, source.length())),
      text_(source.text().substr(begin_, end > begin_ ? std::min(end, source.length()) - begin_ : 0)),
      folded_(source.folded().substr(begin_, text_.size())),
      length_(text_.size()),
      reachesEnd_(begin_ + length_ == source.length()) {}

void MyNSScanner::setScanLocation(std::size_t location) {
    // In a range of 10 units a location of 10 becomes 9, so stepOne() on the last unit stays put
    // and callers need their own test for progress.
    if (location >= length_) location = length_ == 0 ? 0 : length_ - 1;
    position_ = location;
}

bool MyNSScanner::isWhitespaceOrNewline(char16_t c) {
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
    if (c < 0x80) return false;
    if (c == 0x85) return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

void MyNSScanner::skip() {
    if (!skips_) return;
    const std::size_t from = position_;
    while (position_ < length_ && isWhitespaceOrNewline(text_[position_])) ++position_;
    source_.steps += position_ - from;
}

bool MyNSScanner::finishScan(std::size_t start, std::size_t stop) {
    wordStart_ = start;
    position_ = stop;
    return stop > start;
}

template <class Search>
std::size_t MyNSScanner::memoSearch(ScanSource::Memo& memo, std::size_t start, Search&& search) {
    // The memo holds absolute positions: every scanner reaching the text's end shares it.
    const std::size_t from = begin_ + start;
    // With from 100 and found 500, a search from 300 answers 500 at once. One from 50 covers just
    // [50, 100) and otherwise takes over 500; one from 600 searches afresh and replaces the memo.
    if (memo.valid && memo.from <= from && from <= memo.found) {
        ++source_.steps;
        return memo.found - begin_;
    }
    std::size_t found;
    if (memo.valid && from < memo.from) {
        const std::size_t near = search(start, memo.from - begin_) + begin_;
        found = near < memo.from ? near : memo.found;
    } else {
        found = search(start, length_) + begin_;
    }
    memo = {from, found, true};
    return found - begin_;
}

bool MyNSScanner::scanUpToString(std::u16string_view foldedNeedle) {
    skip();
    const std::size_t start = position_;
    if (start >= length_) return finishScan(start, start);
    auto search = [&](std::size_t from, std::size_t limit) {
        // Occurrences starting in [from, limit) that lie wholly inside the range.
        const std::size_t stopAt = std::min(length_, limit + (foldedNeedle.empty() ? 0 : foldedNeedle.size() - 1));
        const std::size_t found = folded_.substr(0, stopAt).find(foldedNeedle, from);
        source_.steps += (found == std::u16string_view::npos ? stopAt : found) - from + 1;
        return found == std::u16string_view::npos ? length_ : found;
    };
    // A range that stops short has its own end as the not-found answer, which would be wrong for
    // the others sharing the memo.
    if (!usesMemo()) return finishScan(start, search(start, length_));
    return finishScan(start, memoSearch(source_.memoFor(source_.stringTargetId(foldedNeedle)), start, search));
}

bool MyNSScanner::scanUpToCharacters(const ScanCharacterSet& set) {
    skip();
    const std::size_t start = position_;
    if (start >= length_) return finishScan(start, start);
    auto search = [&](std::size_t from, std::size_t limit) {
        std::size_t i = from;
        while (i < limit && !set.contains(text_[i])) ++i;
        source_.steps += i - from + 1;
        return i < limit ? i : length_;
    };
    if (!usesMemo()) return finishScan(start, search(start, length_));
    return finishScan(start, memoSearch(source_.memoFor(set.id), start, search));
}

bool MyNSScanner::scanCharacters(const ScanCharacterSet& set) {
    skip();
    const std::size_t start = position_;
    std::size_t i = start;
    while (i < length_ && set.contains(text_[i])) ++i;
    source_.steps += i - start + 1;
    return finishScan(start, i);
}

}  // namespace tw
