#include "editors/MyDoubleTextView.h"

#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <memory>

#include "_SharedCode/MyRevealViewController.h"
#include "platform/Log.h"
#include "platform/ui/UINavigationController.h"

namespace tw {

using platform::NSRange;

namespace {

// Bytes of the UTF-8 sequence a lead byte starts; 1 for anything else, so bad bytes still advance.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

MyDoubleTextView::MyDoubleTextView(platform::Rect frame, bool colorCoding) : colorCoding_(colorCoding) {
    setFrame(frame);
}

void MyDoubleTextView::setText(std::string text) {
    runs_.clear();
    platform::UITextView::setText(std::move(text));
}

void MyDoubleTextView::setAttributedText(StyledText attributed) {
    platform::logLine("setAttributedTextLen: " + std::to_string(utf16Length(attributed.text)));
    platform::UITextView::setText(std::move(attributed.text));
    runs_ = std::move(attributed.runs);
}

std::size_t MyDoubleTextView::utf16Length(std::string_view text) { return utf16Offset(text, text.size()); }

std::size_t MyDoubleTextView::utf8Offset(std::string_view text, std::size_t utf16Index) {
    std::size_t bytes = 0, units = 0;
    while (bytes < text.size()) {
        std::size_t len = sequenceLength(static_cast<unsigned char>(text[bytes]));
        if (bytes + len > text.size()) len = 1;
        std::size_t width = len == 4 ? 2 : 1;
        if (units + width > utf16Index) break;
        units += width;
        bytes += len;
    }
    return bytes;
}

std::size_t MyDoubleTextView::utf16Offset(std::string_view text, std::size_t utf8Offset) {
    std::size_t bytes = 0, units = 0;
    while (bytes < text.size()) {
        std::size_t len = sequenceLength(static_cast<unsigned char>(text[bytes]));
        if (bytes + len > text.size()) len = 1;
        if (bytes + len > utf8Offset) break;
        units += len == 4 ? 2 : 1;
        bytes += len;
    }
    return units;
}

NSRange MyDoubleTextView::composedCharacterRange(std::string_view text, std::size_t utf16Index) {
    const std::size_t length = utf16Length(text);
    if (length == 0) return {0, 0};
    if (utf16Index >= length) utf16Index = length - 1;
    std::u16string units(length + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()), &written,
                         text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {utf16Index, 1};
    std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> it(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(units.data()), written, &status), ubrk_close);
    if (U_FAILURE(status)) return {utf16Index, 1};
    int32_t end = ubrk_following(it.get(), static_cast<int32_t>(utf16Index));
    int32_t start = ubrk_preceding(it.get(), end);
    if (end == UBRK_DONE) end = written;
    if (start == UBRK_DONE) start = 0;
    return {static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
}

NSRange MyDoubleTextView::selectedRange16() const {
    NSRange bytes = selectedRange();
    std::size_t start = utf16Offset(text(), bytes.location);
    return {start, utf16Offset(text(), bytes.location + bytes.length) - start};
}

void MyDoubleTextView::setSelectedRange16(NSRange range) {
    platform::logLine("setSelectedRange: " + std::to_string(range.location) + "," + std::to_string(range.length));
    std::size_t start = utf8Offset(text(), range.location);
    setSelectedRange({start, utf8Offset(text(), range.location + range.length) - start});
}

void MyDoubleTextView::scrollRangeToVisible16(NSRange range) {
    std::size_t start = utf8Offset(text(), range.location);
    scrollRangeToVisible({start, utf8Offset(text(), range.location + range.length) - start});
}

bool MyDoubleTextView::toolsPanelIntercepts() const {
    if (!parent_) return false;
    MyRevealViewController* reveal = nullptr;
    if (auto* nav = parent_->navigationController())
        reveal = dynamic_cast<MyRevealViewController*>(nav->parentViewController());
    if (!reveal) reveal = dynamic_cast<MyRevealViewController*>(parent_->parentViewController());
    if (!reveal || !reveal->isShowingBackView()) return false;
    reveal->hideBackView();
    return true;
}

bool MyDoubleTextView::canBecomeFirstResponder() const {
    if (toolsPanelIntercepts()) return false;
    return platform::UITextView::canBecomeFirstResponder();
}

}  // namespace tw
