#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UTF16Offsets.h"

namespace tw {

namespace platform {
class UIViewController;
}

// The colouring's result as the text view takes it: runs in UTF-16 units, as the editor counts.
using TextStyleRun = platform::AttributedRun;
using StyledText = platform::AttributedString;

// The text editor's text view. The editor counts UTF-16 units (find, go to line, colouring) while
// the view holds UTF-8: it uses the platform view's UTF-16 calls. No embedded rich-text view and
// no line-number column on the systems this runs as.
class MyDoubleTextView : public platform::UITextView {
public:
    MyDoubleTextView(platform::Rect frame, bool colorCoding);

    bool isColorCoding() const { return colorCoding_; }
    void setParentViewController(platform::UIViewController* parent) { parent_ = parent; }

    void setAttributedText(StyledText attributed);
    void setSelectedRange16(platform::NSRange range);

    // The platform's conversions, under the names the editor uses.
    static std::size_t utf16Length(std::string_view text) { return platform::utf16Length(text); }
    static std::size_t utf8Offset(std::string_view text, std::size_t utf16Index) {
        return platform::utf8OffsetOfUTF16(text, utf16Index);
    }
    static std::size_t utf16Offset(std::string_view text, std::size_t utf8Offset) {
        return platform::utf16OffsetOfUTF8(text, utf8Offset);
    }
    static platform::NSRange composedCharacterRange(std::string_view text, std::size_t utf16Index) {
        return platform::composedCharacterRange(text, utf16Index);
    }

    // The tools panel and the keyboard are never up together: a tap into the text while the
    // panel is open closes it instead.
    bool canBecomeFirstResponder() const override;

    // Asked when the tools panel closes; with no line-number column there is nothing to show.
    void showOrHideLineNumbers() {}

private:
    bool toolsPanelIntercepts() const;

    bool colorCoding_;
    platform::UIViewController* parent_ = nullptr;
};

}  // namespace tw
