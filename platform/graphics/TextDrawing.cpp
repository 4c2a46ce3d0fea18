/*
 * Measures, breaks, truncates and draws UTF-8 text with cairo and ICU. Text is split at newlines,
 * then each paragraph is wrapped, truncated or left whole according to the mode. Measuring in a
 * box and drawing in a rectangle choose their lines through the same helper, so both agree on what
 * is shown. Widths come from an unhinted scaled font, and drawing sets the same options on the
 * cairo context so that glyphs advance as measured. Breaking works on UTF-16 offsets, while the
 * lines handed back are UTF-8.
 */
#include "platform/graphics/TextDrawing.h"

#include <cairo.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/graphics/GraphicsContext.h"

namespace tw::platform {

namespace {

const char* const kEllipsis = "\xE2\x80\xA6";

// A scaled font without hinting, so that widths do not depend on where the text is drawn.
class ScaledFont {
public:
    // The point size goes into the font matrix over an identity transform, so widths come out in
    // points. Without a cairo face font_ stays null and each width is 0, but the options are still
    // made.
    explicit ScaledFont(const UIFont& font) {
        cairo_matrix_t size, identity;
        cairo_matrix_init_scale(&size, font.pointSize(), font.pointSize());
        cairo_matrix_init_identity(&identity);
        options_ = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
        if (font.cairoFace()) font_ = cairo_scaled_font_create(font.cairoFace(), &size, &identity, options_);
    }
    ~ScaledFont() {
        if (font_) cairo_scaled_font_destroy(font_);
        cairo_font_options_destroy(options_);
    }
    // The destructor releases both cairo handles, so a copy would release them twice.
    ScaledFont(const ScaledFont&) = delete;
    ScaledFont& operator=(const ScaledFont&) = delete;

    double width(const std::string& text) const {
        if (!font_ || text.empty()) return 0;
        cairo_text_extents_t extents;
        cairo_scaled_font_text_extents(font_, text.c_str(), &extents);
        // The advance, not the inked width: it counts trailing spaces, which lets the widths of
        // neighbouring pieces be added up.
        return extents.x_advance;
    }
    cairo_font_options_t* options() const { return options_; }

private:
    cairo_scaled_font_t* font_ = nullptr;
    cairo_font_options_t* options_ = nullptr;
};

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Boundaries (UTF-16 offsets) where a line may break, or between characters.
std::vector<int32_t> boundaries(const icu::UnicodeString& text, bool characters) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(characters
                                               ? icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status)
                                               : icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    std::vector<int32_t> out;
    if (U_FAILURE(status) || !it) {
        for (int32_t i = 0; i <= text.length(); ++i) out.push_back(i);
        return out;
    }
    it->setText(text);
    // The list starts at 0 and ends at the text's length, so n characters give n + 1 entries. Line
    // breaks in "ab cd" come out as 0, 3, 5: the space belongs to the word before it.
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) out.push_back(b);
    return out;
}

std::string trimTrailingSpace(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

// One paragraph (no newline) broken to the width, in one pass: widths add up piece by piece
// (the text is not kerned), so a long text costs no more than measuring it once.
void breakParagraph(const icu::UnicodeString& para, const ScaledFont& font, double width, bool byCharacter,
                    std::vector<std::string>& out) {
    // An empty paragraph still takes a line, which keeps blank lines in the text. It also leaves
    // at least one piece for pieces.front() below.
    if (para.isEmpty()) {
        out.emplace_back();
        return;
    }
    struct Piece {
        int32_t begin, end;
        double width, trimmed;  // trimmed: without its trailing spaces, as it would end a line
    };
    auto points = boundaries(para, byCharacter);
    auto chars = byCharacter ? points : boundaries(para, true);
    std::vector<Piece> pieces;
    size_t c = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        int32_t from = points[i - 1], to = points[i];
        std::string text = toUtf8(para.tempSubStringBetween(from, to));
        double trimmed = font.width(trimTrailingSpace(text));
        // The small slack keeps rounding from breaking text that fits exactly. By character there
        // is nothing smaller to split into, so a piece wider than the line is kept whole.
        if (trimmed <= width + 1e-6 || byCharacter) {
            pieces.push_back({from, to, font.width(text), trimmed});
            continue;
        }
        // A word wider than the line breaks between its characters.
        while (c < chars.size() && chars[c] <= from) ++c;
        // c moves forward through the whole paragraph and is not reset for each word, so the
        // character list is walked once. Cutting at `to` keeps a piece inside its word.
        for (int32_t at = from; at < to; ++c) {
            int32_t next = c < chars.size() ? std::min(chars[c], to) : to;
            std::string ch = toUtf8(para.tempSubStringBetween(at, next));
            double w = font.width(ch);
            pieces.push_back({at, next, w, font.width(trimTrailingSpace(ch))});
            at = next;
        }
    }
    int32_t lineBegin = pieces.front().begin, lineEnd = lineBegin;
    double used = 0;
    auto emit = [&] { out.push_back(trimTrailingSpace(toUtf8(para.tempSubStringBetween(lineBegin, lineEnd)))); };
    for (const auto& piece : pieces) {
        // Trailing spaces may hang over the edge. In a width of 55, with pieces 30 wide and 24
        // trimmed, the second fits (30 + 24 = 54), but the third does not (60 + 24 = 84) and
        // starts a new line. The first test lets a line take its first piece however wide, so no
        // empty line is emitted.
        if (lineEnd > lineBegin && used + piece.trimmed > width + 1e-6) {
            emit();
            lineBegin = piece.begin;
            used = 0;
        }
        used += piece.width;
        lineEnd = piece.end;
    }
    emit();
}

// Gives the line back unchanged when it fits; otherwise searches for the largest number of
// characters that fits together with the ellipsis.
std::string truncate(const std::string& line, const ScaledFont& font, double width, LineBreakMode mode) {
    if (font.width(line) <= width + 1e-6) return line;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(line);
    auto chars = boundaries(u, true);
    int32_t n = static_cast<int32_t>(chars.size()) - 1;  // characters
    auto candidate = [&](int32_t keep) {
        if (mode == LineBreakMode::HeadTruncation)
            return kEllipsis + toUtf8(u.tempSubStringBetween(chars[n - keep], u.length()));
        if (mode == LineBreakMode::MiddleTruncation) {
            // The head gets the odd character: keeping 5 leaves 3 in front of the ellipsis and 2
            // after it.
            int32_t head = (keep + 1) / 2, tail = keep - head;
            return toUtf8(u.tempSubStringBetween(0, chars[head])) + kEllipsis +
                   toUtf8(u.tempSubStringBetween(chars[n - tail], u.length()));
        }
        return trimTrailingSpace(toUtf8(u.tempSubStringBetween(0, chars[keep]))) + kEllipsis;
    };
    // Keeping more characters never makes it narrower: the most that fit, by halving.
    int32_t low = 0, high = n - 1;
    while (low < high) {
        // Rounded up so that the search ends: with low 3 and high 4, mid is 4, and either branch
        // closes the gap. Rounded down it would be 3, and low = mid would repeat without end.
        int32_t mid = (low + high + 1) / 2;
        if (font.width(candidate(mid)) <= width + 1e-6) low = mid;
        else high = mid - 1;
    }
    // When not even one character fits, the ellipsis stands alone, even if it is wider than the
    // width.
    return low > 0 ? candidate(low) : std::string(kEllipsis);
}

void showLine(GraphicsContext& ctx, const std::string& text, double x, double baseline, const UIFont& font,
              const ScaledFont& scaled) {
    if (text.empty() || !font.cairoFace()) return;
    cairo_t* cr = ctx.cairo();
    cairo_save(cr);
    cairo_set_font_face(cr, font.cairoFace());
    cairo_set_font_size(cr, font.pointSize());
    cairo_set_font_options(cr, scaled.options());
    // The current path is not part of what cairo_save keeps, so one left over from earlier would
    // be filled along with the text. It is dropped here and does not come back after
    // cairo_restore.
    cairo_new_path(cr);
    cairo_move_to(cr, x, baseline);
    cairo_text_path(cr, text.c_str());
    // The glyphs are filled as a path through the context, not with cairo's own text call, so they
    // take the context's fill settings.
    ctx.fillCairoPath();
    cairo_restore(cr);
}

}  // namespace

double TextDrawing::widthOf(const std::string& text, const UIFont& font) { return ScaledFont(font).width(text); }

Size TextDrawing::sizeWithFont(const std::string& text, const UIFont& font) {
    if (text.empty()) return {0, 0};
    return {std::ceil(widthOf(text, font)), std::ceil(font.lineHeight())};
}

std::vector<std::string> TextDrawing::lines(const std::string& text, const UIFont& font, double width,
                                            LineBreakMode mode) {
    ScaledFont scaled(font);
    std::vector<std::string> out;
    icu::UnicodeString all = icu::UnicodeString::fromUTF8(text);
    bool wraps = mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharacterWrap;
    int32_t start = 0;
    while (true) {
        // A newline at the end leaves an empty last paragraph: "a\n" gives "a" and "". An empty
        // text gives one empty line.
        int32_t nl = all.indexOf(u'\n', start);
        int32_t end = nl < 0 ? all.length() : nl;
        icu::UnicodeString para = all.tempSubStringBetween(start, end);
        // Drops the carriage return of a "\r\n" ending, which would otherwise be measured and
        // drawn.
        if (para.endsWith(u"\r")) para.truncate(para.length() - 1);
        if (wraps) {
            breakParagraph(para, scaled, std::max(width, 0.0), mode == LineBreakMode::CharacterWrap, out);
        } else if (mode == LineBreakMode::Clip) {
            out.push_back(toUtf8(para));
        } else {
            out.push_back(truncate(toUtf8(para), scaled, width, mode));
        }
        if (nl < 0) break;
        start = nl + 1;
    }
    return out;
}

// The lines shown in a box: a truncating mode in a box of several lines wraps the words and
// truncates the last line shown when text is left over.
static std::vector<std::string> linesInBox(const std::string& text, const UIFont& font, Size box, LineBreakMode mode) {
    // A box 45 high with lines of 20 has room for 2, and one 10 high still gets 1. The slack keeps
    // an exact multiple from being rounded down to one line fewer.
    size_t room = std::max<size_t>(1, static_cast<size_t>(std::floor(box.height / font.lineHeight() + 1e-9)));
    bool truncating = mode == LineBreakMode::HeadTruncation || mode == LineBreakMode::TailTruncation ||
                      mode == LineBreakMode::MiddleTruncation;
    // With room for one line the mode is applied as it is. With more, head and middle truncation
    // also end up cutting the tail of the last line.
    bool wrapInstead = truncating && room > 1;
    auto all = TextDrawing::lines(text, font, box.width, wrapInstead ? LineBreakMode::WordWrap : mode);
    if (all.size() > room) {
        all.resize(room);
        if (wrapInstead) {
            ScaledFont scaled(font);
            // The last line was wrapped to fit, so truncate would return it untouched and hide
            // that text was left out. Adding the ellipsis first marks the cut; characters go only
            // if the two together are too wide.
            all.back() = truncate(all.back() + kEllipsis, scaled, box.width, LineBreakMode::TailTruncation);
        }
    }
    return all;
}

Size TextDrawing::sizeWithFont(const std::string& text, const UIFont& font, Size constrainedTo, LineBreakMode mode) {
    auto shown = linesInBox(text, font, constrainedTo, mode);
    ScaledFont scaled(font);
    double widest = 0;
    for (const auto& line : shown) widest = std::max(widest, scaled.width(line));
    // The width is capped at the box, since a lone wide character or ellipsis may exceed it. The
    // height is not: a box lower than one line still reports a full line.
    return {std::ceil(std::min(widest, constrainedTo.width)), std::ceil(shown.size() * font.lineHeight())};
}

Size TextDrawing::drawAtPoint(GraphicsContext& ctx, const std::string& text, Point point, const UIFont& font) {
    ScaledFont scaled(font);
    // Text after the first newline is neither drawn nor measured; without a newline, find gives
    // npos and substr takes it all.
    std::string line = text.substr(0, text.find('\n'));
    showLine(ctx, line, point.x, point.y + font.ascender(), font, scaled);
    return {std::ceil(scaled.width(line)), std::ceil(font.lineHeight())};
}

Size TextDrawing::drawInRect(GraphicsContext& ctx, const std::string& text, const Rect& rect, const UIFont& font,
                             LineBreakMode mode, TextAlignment alignment) {
    ScaledFont scaled(font);
    auto shown = linesInBox(text, font, rect.size, mode);
    double lineHeight = font.lineHeight();
    cairo_save(ctx.cairo());
    // Clip mode leaves lines at full length, so the rectangle has to cut them. The save and
    // restore around the loop undo this clip for later drawing.
    if (mode == LineBreakMode::Clip) {
        cairo_rectangle(ctx.cairo(), rect.minX(), rect.minY(), rect.width(), rect.height());
        cairo_clip(ctx.cairo());
    }
    double widest = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        double w = scaled.width(shown[i]);
        widest = std::max(widest, w);
        double x = rect.minX();
        // In a width of 100, a line of 60 starts 20 in when centred and 40 in when right-aligned.
        // A line wider than the rectangle starts left of its edge.
        if (alignment == TextAlignment::Center) x += (rect.width() - w) / 2;
        else if (alignment == TextAlignment::Right) x += rect.width() - w;
        // cairo places text by its baseline, hence the ascender: with the top at 10, lines of 20
        // and an ascender of 15, the second line sits at 10 + 20 + 15 = 45.
        showLine(ctx, shown[i], x, rect.minY() + i * lineHeight + font.ascender(), font, scaled);
    }
    cairo_restore(ctx.cairo());
    return {std::ceil(std::min(widest, rect.width())), std::ceil(shown.size() * lineHeight)};
}

}  // namespace tw::platform
