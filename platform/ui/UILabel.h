/*
 * Keeps a label's text, styled runs and appearance settings as plain values. The setters here
 * store what they are given, and sizeThatFits reads the text, font and line count back when it
 * measures. Text and runs change together, because the runs are positions within that text.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIFont.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/UIView.h"

namespace tw::platform {

enum class NSTextAlignment { Left, Center, Right };
enum class NSLineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

class UILabel : public UIView {
public:
    using UIView::UIView;

    const std::string& text() const { return text_; }
    void setText(std::string text) {
        text_ = std::move(text);
        // Runs left from the old text would point at positions the new text may not have.
        runs_.clear();
    }
    // Text with styled runs (UTF-16 units); a plain setText drops them.
    void setAttributedText(AttributedString text) {
        text_ = std::move(text.text);
        runs_ = std::move(text.runs);
    }
    const std::vector<AttributedRun>& attributedRuns() const { return runs_; }
    // Returned by value, since the default font is built on the call and has no stored object to
    // refer to.
    UIFont font() const;  // system 17 unless set
    void setFont(UIFont font) { font_ = std::move(font); }
    const UIColor& textColor() const { return textColor_; }
    void setTextColor(UIColor color) { textColor_ = color; }
    const std::optional<UIColor>& highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<UIColor> color) { highlightedTextColor_ = color; }
    const std::optional<UIColor>& shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<UIColor> color) { shadowColor_ = color; }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset) { shadowOffset_ = offset; }
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment) { alignment_ = alignment; }
    NSLineBreakMode lineBreakMode() const { return lineBreak_; }
    // Measuring does not consult this mode: sizeThatFits wraps by words whenever the line count is
    // not 1.
    void setLineBreakMode(NSLineBreakMode mode) { lineBreak_ = mode; }
    int numberOfLines() const { return lines_; }
    // With 1 the text is measured unwrapped and the offered width is ignored; 2 or more limits the
    // height to that many lines; 0 or less sets no limit.
    void setNumberOfLines(int lines) { lines_ = lines; }
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    // sizeThatFits measures at the full font size whatever this says.
    void setAdjustsFontSizeToFitWidth(bool adjusts) { adjusts_ = adjusts; }
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double size) { minimumFontSize_ = size; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    Size sizeThatFits(Size size) const override;

private:
    std::string text_;
    std::vector<AttributedRun> runs_;
    std::optional<UIFont> font_;
    UIColor textColor_ = UIColor::blackColor();
    // Empty means no separate highlighted colour was set, which readers must tell apart from a set
    // one.
    std::optional<UIColor> highlightedTextColor_;
    std::optional<UIColor> shadowColor_;
    Size shadowOffset_{0, -1};
    NSTextAlignment alignment_ = NSTextAlignment::Left;
    NSLineBreakMode lineBreak_ = NSLineBreakMode::TruncateTail;
    int lines_ = 1;
    bool adjusts_ = false;
    double minimumFontSize_ = 0;
    bool highlighted_ = false;
    bool enabled_ = true;
};

}  // namespace tw::platform
