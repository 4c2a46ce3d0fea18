/*
 * Makes the header and footer views of tables and offers small helpers for finding, measuring and
 * updating views. The header and footer functions share one pattern: a clear container of fixed
 * size with one or two labels from headerLabel inside. Those taking a font name, and the two-line
 * footer, size themselves for the device; the others use fixed or given widths. The separator
 * helper is called per cell and can be repeated on the same one.
 */
#include "_SharedCode/ViewFactories.h"

#include "_SharedCode/Hardware.h"
#include "platform/RunLoop.h"
#include "platform/ui/UILabel.h"

namespace tw {

using namespace platform;

namespace {

// Marks the line ios7izeSeparator adds, so that a later call on the same cell finds it. No other
// subview of a cell's content may carry this tag, or it would be resized as the line.
constexpr int kSeparatorTag = 19696;

double groupedWidth() { return isiPad() ? 540 : 320; }
// The margin is taken off both sides: a label is 540 - 2 x 40 = 460 wide on an iPad and 320 - 2 x
// 12 = 296 elsewhere.
double groupedMargin() { return isiPad() ? 40 : 12; }

std::shared_ptr<UIView> clearView(Rect frame) {
    auto v = std::make_shared<UIView>(frame);
    v->setBackgroundColor(UIColor::clearColor());
    v->setOpaque(false);
    return v;
}

std::shared_ptr<UILabel> headerLabel(Rect frame, const std::string& text, const UIFont& font, NSTextAlignment alignment,
                                     const UIColor& color, const UIColor& shadow, Size shadowOffset = {0, 1}) {
    auto label = std::make_shared<UILabel>(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setOpaque(false);
    label->setText(text);
    label->setFont(font);
    label->setTextAlignment(alignment);
    label->setTextColor(color);
    label->setHighlightedTextColor(UIColor::whiteColor());
    label->setShadowColor(shadow);
    label->setShadowOffset(shadowOffset);
    // Long text shrinks to fit the label's width, down to size 10.
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(10);
    return label;
}

// Tries the name with "-Bold", then the plain name, then the bold system font, so a font that
// isn't installed still gives a usable header.
UIFont boldFace(const std::string& fontName, double size) {
    if (auto f = UIFont::fontWithName(fontName + "-Bold", size)) return *f;
    if (auto f = UIFont::fontWithName(fontName, size)) return *f;
    return UIFont::boldSystemFontOfSize(size);
}

UIViewPtr namedFontHeader(const std::string& text, const std::string& fontName, double size, const UIColor& color,
                          const UIColor& shadow) {
    double w = groupedWidth(), m = groupedMargin();
    auto v = clearView({0, 0, w, 44});
    v->addSubview(headerLabel({m, 0, w - 2 * m, 44}, text, boldFace(fontName, size), NSTextAlignment::Center, color,
                              shadow, {0, 1.5}));
    return v;
}

}  // namespace

UIViewPtr tableHeaderViewWithText(const std::string& text, const UIColor& color, const UIColor& shadow) {
    auto v = clearView({0, 0, 320, 44});
    v->addSubview(headerLabel({12, 5, 296, 34}, text, UIFont::boldSystemFontOfSize(20), NSTextAlignment::Left, color, shadow));
    return v;
}

UIViewPtr tableHeaderViewWithText(const std::string& text, Point offset, double height, const UIColor& color,
                                  const UIColor& shadow) {
    auto v = clearView({0, 0, 320, height});
    // The offset moves the label without narrowing it: with x = 10 it runs from 22 to 318 in the
    // 320 wide view.
    v->addSubview(headerLabel({offset.x + 12, offset.y, 296, height}, text, UIFont::boldSystemFontOfSize(18),
                              NSTextAlignment::Left, color, shadow));
    return v;
}

UIViewPtr tableFooterViewWithText(const std::string& text, const UIColor& color, const UIColor& shadow, double width) {
    auto v = clearView({0, 0, width, 16});
    auto label = headerLabel({12, 0, width - 24, 16}, text, UIFont::systemFontOfSize(12), NSTextAlignment::Center, color, shadow);
    if (text.find('\n') != std::string::npos) label->setNumberOfLines(2);
    v->addSubview(label);
    return v;
}

UIViewPtr tableFooterViewWithText(const std::string& text, const UIColor& color, const UIColor& shadow) {
    return tableFooterViewWithText(text, color, shadow, 320);
}

UIViewPtr tableFooterViewWithText(const std::string& text, const std::string& line2, const UIColor& color,
                                  const UIColor& shadow) {
    double w = groupedWidth(), m = groupedMargin();
    auto v = clearView({0, 0, w, 32});
    v->addSubview(headerLabel({m, 4, w - 2 * m, 16}, text, UIFont::systemFontOfSize(12), NSTextAlignment::Center, color, shadow));
    // The two rows overlap by 4 points: the first covers 4 to 20, the second 16 to 32, where the
    // view ends.
    v->addSubview(headerLabel({m, 16, w - 2 * m, 16}, line2, UIFont::systemFontOfSize(12), NSTextAlignment::Center, color, shadow));
    return v;
}

UIViewPtr tableHeaderViewWithText(const std::string& text, const std::string& fontName, const UIColor& color,
                                  const UIColor& shadow) {
    return namedFontHeader(text, fontName, 18, color, shadow);
}

UIViewPtr tableLargeHeaderViewWithText(const std::string& text, const std::string& fontName, const UIColor& color,
                                       const UIColor& shadow) {
    return namedFontHeader(text, fontName, 24, color, shadow);
}

namespace {
// Searches from the subviews down, so the view passed in is not itself a match even if it has the
// tag. The first match in subview order wins; null when there is none.
UIView* subviewWithTag(UIView& view, int tag) {
    for (auto& s : view.subviews())
        if (UIView* found = s->viewWithTag(tag)) return found;
    return nullptr;
}
}  // namespace

void hideViewWithTag(UIView& view, int tag) {
    if (UIView* v = subviewWithTag(view, tag)) v->setHidden(true);
}

void removeFromSuperviewWithTag(UIView& view, int tag) {
    // Removal happens after the search loop has ended, so the list of subviews doesn't change
    // while it is walked. The view may be destroyed by this, so the pointer must not be used
    // afterwards.
    if (UIView* v = subviewWithTag(view, tag)) v->removeFromSuperview();
}

// The edges are in the superview's coordinates, since the centre is: centre x 100 and width 40
// give 80 and 120. Bounds ignore a transform, so a scaled view gives its unscaled edges.
double leftEdge(const UIView& view) { return view.center().x - view.bounds().width() / 2; }
double rightEdge(const UIView& view) { return view.center().x + view.bounds().width() / 2; }
double topEdge(const UIView& view) { return view.center().y - view.bounds().height() / 2; }
double bottomEdge(const UIView& view) { return view.center().y + view.bounds().height() / 2; }

void setProgressOnMainThread(const std::shared_ptr<UIProgressView>& progress, double value) {
    if (!progress) return;
    if (RunLoop::isMainThread()) return progress->setProgress(static_cast<float>(value), false);
    // The closure holds its own shared pointer, so the bar lives until the main loop gets to it.
    // The calling thread doesn't wait.
    RunLoop::main().post([progress, value] { progress->setProgress(static_cast<float>(value), false); });
}

void ios7izeSeparator(UITableViewCell& cell, UITableView& table) {
    // Older systems keep the table's own separators.
    if (!osVersionIsAtLeast(7.0f)) return;
    table.setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    UIView& content = cell.contentView();
    UIView* line = nullptr;
    for (auto& s : content.subviews())
        if (s->tag() == kSeparatorTag) line = s.get();
    // A reused cell already has its line; adding one per call would stack translucent lines and
    // darken the separator.
    if (!line) {
        auto made = std::make_shared<UIView>();
        made->setTag(kSeparatorTag);
        made->setBackgroundColor(UIColor::blackColor().colorWithAlphaComponent(0.3));
        content.addSubview(made);
        line = made.get();
    }
    Rect b = content.bounds();
    // Set on each call, as a reused cell may have a new size: a content height of 44 puts the line
    // at y = 43. Call it once the content view has its final bounds.
    line->setFrame({0, b.height() - 1, b.width(), 1});
}

}  // namespace tw
