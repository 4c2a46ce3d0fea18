#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UITextView.h"

namespace tw {

namespace platform {
class UIViewController;
}

// A style over part of the text, in UTF-16 units as the editor counts them.
struct TextStyleRun {
    std::size_t location = 0;
    std::size_t length = 0;
    std::optional<platform::UIColor> color;
    std::optional<platform::UIFont> font;
    std::optional<platform::UIColor> background;
};

struct StyledText {
    std::string text;  // UTF-8
    std::vector<TextStyleRun> runs;
};

// The text editor's text view. The editor counts UTF-16 units (find, go to line, colouring) while
// the view holds UTF-8: the conversions live here and nowhere else. No embedded rich-text view
// and no line-number column on the systems this runs as.
class MyDoubleTextView : public platform::UITextView {
public:
    MyDoubleTextView(platform::Rect frame, bool colorCoding);

    bool isColorCoding() const { return colorCoding_; }
    void setParentViewController(platform::UIViewController* parent) { parent_ = parent; }

    void setText(std::string text);
    void setAttributedText(StyledText attributed);
    const std::vector<TextStyleRun>& styleRuns() const { return runs_; }

    // Selections in UTF-16 units.
    platform::NSRange selectedRange16() const;
    void setSelectedRange16(platform::NSRange range);
    void scrollRangeToVisible16(platform::NSRange range);

    // UTF-16 index <-> UTF-8 byte offset. An index inside a character (a surrogate pair's second
    // unit, a byte inside a sequence) goes to that character's start; past the end, the end.
    static std::size_t utf16Length(std::string_view text);
    static std::size_t utf8Offset(std::string_view text, std::size_t utf16Index);
    static std::size_t utf16Offset(std::string_view text, std::size_t utf8Offset);
    // The composed character sequence (base and its combining marks) at a UTF-16 index.
    static platform::NSRange composedCharacterRange(std::string_view text, std::size_t utf16Index);

    // The tools panel and the keyboard are never up together: a tap into the text while the
    // panel is open closes it instead.
    bool canBecomeFirstResponder() const override;

private:
    bool toolsPanelIntercepts() const;

    bool colorCoding_;
    platform::UIViewController* parent_ = nullptr;
    std::vector<TextStyleRun> runs_;
};

}  // namespace tw
