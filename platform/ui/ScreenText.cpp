/*
 * Walks a window's live view tree and builds a Scene from it: lines of text that say what is on
 * screen, and lists of targets, fields, rows, text views and sliders that act on it. scanWindow
 * starts at the root controller; renderController, renderContent and renderView call one another
 * down to the leaf controls, which write a line and register closures together. Layers in front
 * (menu, modals, popover, sheet, alert) come afterwards in that order, and blockBelow must run
 * before each is rendered so that its own targets come after the block. Many closures hold raw
 * view pointers, so a Scene is good while those views live. renderScene joins the lines into one
 * string.
 */
#include "platform/ui/ScreenText.h"
#include "platform/ui/UIWebView.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

#include "platform/ui/TouchReach.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UTF16Offsets.h"
#include "platform/ui/UIWindow.h"

namespace tw::platform {

namespace {

// A title on one line, whatever it holds.
std::string screenTitle(UIViewController* vc) {
    // The navigation item's title wins over the controller's own, and a null controller gives an
    // empty string rather than "(untitled)".
    if (!vc) return "";
    if (!vc->navigationItem().title().empty()) return printableLine(vc->navigationItem().title());
    if (!vc->title().empty()) return printableLine(vc->title());
    // A navigation controller without a title of its own reads as its top screen, through as many
    // nested ones as there are. "(untitled)" is left for a controller where none of these steps
    // finds a name.
    if (auto* nav = dynamic_cast<UINavigationController*>(vc))
        if (nav->topViewController()) return screenTitle(nav->topViewController());
    return "(untitled)";
}

// A bar item as it reads on its bar, with a blank before it: its label, else its picture's
// name; an item made of a spinner shows "(busy)" while it spins, and an item with nothing to
// read shows nothing.
std::string itemText(const UIBarButtonItem& item) {
    std::string label = printableLine(item.label());
    if (label.empty() && item.image()) label = item.image()->name();
    if (label.empty()) {
        // The cast gives null both for an item without a custom view and for one whose view is
        // something else, so both fall through to the empty text.
        auto* spinner = dynamic_cast<UIActivityIndicatorView*>(item.customView().get());
        return spinner && spinner->isAnimating() && !spinner->isHidden() ? " (busy)" : "";
    }
    // The leading blank lets callers append the items one after another to a heading: "toolbar:"
    // becomes "toolbar: [Edit] [Delete (off)]".
    return item.isEnabled() ? " [" + label + "]" : " [" + label + " (off)]";
}

// Declared ahead because a toolbar met inside a view is rendered through it, while it renders the
// custom views of its items through renderView.
void renderItems(Scene& s, const std::string& heading, const std::vector<UIBarButtonItemPtr>& items,
                 const std::string& pathPrefix, int& counter);

// Searches depth first, the view itself included. Null gives false, so the custom view of a bar
// item can be passed without checking that there is one.
bool holdsTextField(const UIView* view) {
    if (!view) return false;
    if (dynamic_cast<const UITextField*>(view)) return true;
    for (auto& c : view->subviews())
        if (holdsTextField(c.get())) return true;
    return false;
}

// Declared ahead because tables render their header and footer views through it, and it renders
// the tables it meets.
void renderView(Scene& s, UIView* view, const std::set<const UIView*>& skip);

// A text field's side view on the field's own line (" [Reload]", " (busy)"); its button is
// tapped straight, so that one that does not respond says so.
std::string sideViewText(Scene& s, UIView* side, const std::string& path) {
    // The same visibility limits as in renderView: a side view that cannot be seen adds neither
    // text nor target.
    if (!side || side->isHidden() || side->alpha() <= 0.01) return {};
    if (auto* button = dynamic_cast<UIButton*>(side)) {
        // The accessibility label is preferred to the title. With neither, the path stands in for
        // both, so a nameless button on the right of the first field reads "[field 1 right]" and
        // can still be tapped.
        std::string label = button->accessibilityLabel().empty() ? button->currentTitle() : button->accessibilityLabel();
        s.target(label.empty() ? path : label, path, [button] { return button->tap(); });
        return " [" + (label.empty() ? path : printableLine(label)) + "]" + (button->isEnabled() ? "" : " (off)");
    }
    if (auto* spinner = dynamic_cast<UIActivityIndicatorView*>(side)) return spinner->isAnimating() ? " (busy)" : "";
    // The text begins with a blank here as in the cases above; the caller removes it with
    // substr(1) when the view stands to the left of the field.
    return side->accessibilityLabel().empty() ? "" : " " + printableLine(side->accessibilityLabel());
}

// A part of the text as one short quoted line.
std::string quotedPart(const std::string& text, NSRange units) {
    // The limit counts UTF-16 units of the source, not printed characters. A range 10,30 quotes
    // units 10 to 34 and ends in three dots. Escaping comes after the cut, so an escape is never
    // split, though the printed part may be longer than 24.
    constexpr std::size_t kLongest = 24;
    const bool cut = units.length > kLongest;
    // Ranges count UTF-16 units while the string holds UTF-8, so both ends are converted to byte
    // offsets before substr. Using the units directly would cut in the wrong place after the first
    // character outside ASCII.
    const std::size_t from = utf8OffsetOfUTF16(text, units.location);
    const std::size_t to = utf8OffsetOfUTF16(text, units.location + std::min(units.length, kLongest));
    return "\"" + printableLine(text.substr(from, to - from)) + (cut ? "...\"" : "\"");
}

std::string colourText(const UIColor& c) {
    char hex[16];
    // Clamps first, so a component outside 0 to 1 cannot print more than two hex digits, then
    // rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, printed as 80.
    auto byte = [](double v) { return static_cast<unsigned>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", byte(c.red()), byte(c.green()), byte(c.blue()));
    // Alpha is added only when the colour is not opaque, and in decimal, unlike the hex digits
    // before it: half-transparent red reads "#ff0000/128".
    return c.alpha() < 1 ? std::string(hex) + "/" + std::to_string(byte(c.alpha())) : std::string(hex);
}

// Drops trailing zeros, so 12.0 reads "12" and 12.5 reads "12.5", where std::to_string would give
// six decimals.
std::string pointSizeText(double size) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", size);
    return text;
}

// Writes the range, the quoted text and then the attributes the run has; one that is not set is
// left out. Five red units at the start read: run 0,5 "Hello" colour #ff0000.
std::string runLine(const std::string& text, const AttributedRun& run) {
    std::string line = "run " + std::to_string(run.location) + "," + std::to_string(run.length) + " " +
                       quotedPart(text, {run.location, run.length});
    if (run.color) line += " colour " + colourText(*run.color);
    if (run.font) line += " font " + run.font->fontName() + " " + pointSizeText(run.font->pointSize());
    if (run.background) line += " background " + colourText(*run.background);
    return line;
}

// An editable text view's selection and the style runs near it, counted in UTF-16 units (as the
// editor counts them, and as "select" takes them).
void renderSelectionAndRuns(Scene& s, const UITextView& tv) {
    const std::string& text = tv.text();
    // A read-only view without styles gets no selection line, but a read-only view with style runs
    // still does.
    if (!tv.isEditable() && tv.styleRuns().empty()) return;
    const NSRange sel = tv.selectedRange16();
    s.line("selection " + std::to_string(sel.location) + "," + std::to_string(sel.length) +
           (sel.length ? " " + quotedPart(text, sel) : std::string()));
    constexpr std::size_t kNear = 32, kMostRuns = 8;
    // Held at 0 for a selection within the first 32 units, because from is unsigned and cannot go
    // below it. A selection 100,10 looks at units 68 up to 142.
    const std::size_t from = sel.location > kNear ? sel.location - kNear : 0;
    const std::size_t to = sel.location + sel.length + kNear;
    std::size_t shown = 0, more = 0;
    for (const auto& run : tv.styleRuns()) {
        // Both ranges are half open, so touching is not overlapping: with the window 68 to 142, a
        // run 60,8 ends at 68 and is left out, and so is a run that starts at 142.
        if (run.location + run.length <= from || run.location >= to) continue;
        // The loop goes on past the limit to count what it does not print: with 11 runs near the
        // selection, 8 are printed and the closing line says 3 more.
        if (shown == kMostRuns) {
            ++more;
            continue;
        }
        ++shown;
        s.line(runLine(text, run));
    }
    if (more) s.line("(" + std::to_string(more) + " more runs near the selection)");
}

// A styled label's first runs (a table row's coloured preview).
void renderLabelRuns(Scene& s, const UILabel& label) {
    // Takes the first eight runs from the start of the label, with no selection to centre on, and
    // prints them one level deeper than the row they belong to. The depth is put back before
    // returning.
    constexpr std::size_t kMostRuns = 8;
    const auto& runs = label.attributedRuns();
    s.depth++;
    for (std::size_t i = 0; i < runs.size() && i < kMostRuns; ++i) s.line(runLine(label.text(), runs[i]));
    if (runs.size() > kMostRuns) s.line("(" + std::to_string(runs.size() - kMostRuns) + " more runs)");
    s.depth--;
}

// The buttons inside a row (a row's own menu button, a switch's row): "row N button", "row N button 2".
void addCellButtons(Scene& s, UIView* view, const std::string& rowPath, int& count) {
    // Registers the controls inside a cell or a header as targets and fields but prints nothing;
    // the caller writes the line. It goes down depth first and stops at each control it knows, so
    // a control's inner views are not offered separately. A hidden view hides what is in it.
    if (!view || view->isHidden()) return;
    if (auto* button = dynamic_cast<UIButton*>(view)) {
        std::string label = button->accessibilityLabel().empty() ? button->currentTitle() : button->accessibilityLabel();
        // The old count decides whether a number is printed, and the increased one is the number:
        // the first button is "row 2 button", the next "row 2 button 2". The path therefore
        // depends on the order of the subviews.
        std::string path = rowPath + " button" + (count++ ? " " + std::to_string(count) : std::string());
        s.target(label.empty() ? path : label, path, [button] { return button->tap(); });
        return;
    }
    if (auto* field = dynamic_cast<UITextField*>(view)) {
        auto type = [field](const std::string& t) { return field->typeText(t); };
        // The same typing action is registered under up to three names: the accessibility label,
        // the placeholder and the path. The path is added whatever else the field has, so a
        // nameless field can still be reached.
        if (!field->accessibilityLabel().empty()) s.fields.push_back({field->accessibilityLabel(), type});
        if (!field->placeholder().empty()) s.fields.push_back({field->placeholder(), type});
        s.fields.push_back({rowPath + " field", type});
        if (field->isClearButtonShown())
            s.target("Clear text", rowPath + " field clear", [field] { return field->tapClearButton(); });
        return;
    }
    if (auto* seg = dynamic_cast<UISegmentedControl*>(view)) {
        // Paths count segments from 1, while tapSegment takes the index from 0: "row 1 segment 2"
        // taps index 1.
        for (int i = 0; i < seg->numberOfSegments(); ++i)
            s.target(seg->titleForSegmentAtIndex(i), rowPath + " segment " + std::to_string(i + 1),
                     [seg, i] { return seg->tapSegment(i); });
        return;
    }
    if (auto* sw = dynamic_cast<UISwitch*>(view)) {
        // The switch's own label is not used here, so the path serves as both label and path.
        std::string path = rowPath + " switch";
        s.target(path, path, [sw] { return sw->tap(); });
        return;
    }
    for (auto& c : view->subviews()) addCellButtons(s, c.get(), rowPath, count);
}

// Prints the table's header view, the sections and the table's footer view in screen order. Rows
// get their line, their targets and an entry in rows in the same pass, so the numbers read on
// screen are the numbers in the paths. The header and footer views are rendered outside the
// section indent.
void renderTable(Scene& s, UITableView* table) {
    if (table->tableHeaderView()) renderView(s, table->tableHeaderView().get(), {});
    int sections = table->numberOfSections();
    const bool longPress = table->hasLongPressRecognizer();
    s.line("table:" + std::string(table->isEditing() ? " (editing)" : ""));
    s.depth++;
    for (int sec = 0; sec < sections; ++sec) {
        // The data source's title is the starting value; the first text found in the delegate's
        // header view replaces it, but a view without texts leaves it standing.
        std::string title = table->dataSource() ? table->dataSource()->titleForHeaderInSection(table, sec) : "";
        std::string headerButtons;  // a header's own buttons (a section's Help): "header N button"
        if (table->delegate())
            if (auto v = table->delegate()->viewForHeaderInSection(table, sec)) {
                std::vector<std::string> t;
                collectTexts(v.get(), t);
                if (!t.empty()) title = t.front();
                int count = 0;
                // Marks where this header's own targets begin, so the loop below lists and wraps
                // just those added by addCellButtons and leaves earlier ones alone.
                const std::size_t before = s.targets.size();
                addCellButtons(s, v.get(), "header " + std::to_string(sec + 1), count);
                for (std::size_t i = before; i < s.targets.size(); ++i) {
                    headerButtons += " [" + printableLine(s.targets[i].label) + "]";
                    // The table makes its header views anew for each asking: the target keeps this one.
                    s.targets[i].act = [v, act = std::move(s.targets[i].act)] { return act(); };
                }
            }
        // The header's buttons follow its title on one line, as in "-- Sites -- [Help]". Without a
        // title no line is printed, though the targets are registered all the same.
        if (!title.empty()) s.line("-- " + printableLine(title) + " --" + headerButtons);
        int rows = table->numberOfRowsInSection(sec);
        for (int r = 0; r < rows; ++r) {
            NSIndexPath ip{sec, r};
            // The cell may be null. The row then still gets a line, a target and an entry in rows,
            // with empty text, so the numbering stays in step with the table.
            UITableViewCell* cell = table->cellForRowAtIndexPath(ip);
            std::string text = cell ? cell->rowText() : "";
            // The section is named only when there are several: the third row of the second
            // section is "row 2.3", and in a table of one section the third row is "row 3". The
            // printed line drops the first four characters, so the row begins "2.3. " on screen.
            std::string path = sections > 1 ? "row " + std::to_string(sec + 1) + "." + std::to_string(r + 1)
                                            : "row " + std::to_string(r + 1);
            std::string marks;
            auto selected = table->indexPathsForSelectedRows();
            bool isSelected = std::find(selected.begin(), selected.end(), ip) != selected.end();
            if (isSelected) marks += " *";
            if (cell) switch (cell->accessoryType()) {
                    case UITableViewCellAccessoryType::Checkmark: marks += " (check)"; break;
                    case UITableViewCellAccessoryType::DisclosureIndicator: marks += " >"; break;
                    case UITableViewCellAccessoryType::DetailDisclosureButton: marks += " (>)"; break;
                    default: break;
                }
            // A value follows the text after a bar and the marks come last, so a selected row with
            // a disclosure arrow may read "3. notes | 4 KB * >".
            const std::string value = cell ? cell->accessibilityValue() : "";
            // One line, whatever the name holds: a line break in it cannot print as another row.
            s.line(path.substr(4) + ". " + printableLine(text) + (value.empty() ? "" : " | " + printableLine(value)) + marks);
            if (cell && !cell->textLabel().attributedRuns().empty()) renderLabelRuns(s, cell->textLabel());
            // The action holds the table and the index path, not the cell, so it acts on whatever
            // row has that position when it is called. If the table changes in between, a fresh
            // scan is needed.
            s.target(text, path, [table, ip] { return table->tapRow(ip); });
            // Prefixes both the text and the path, so the same row answers to its name and to
            // "longpress row 3". Without a long-press recognizer on the table these targets do not
            // exist.
            if (longPress) s.target("longpress " + text, "longpress " + path, [table, ip] { return table->longPressRow(ip); });
            s.rows.push_back({text, path, table, ip});
            // One counter serves the content view and the accessory view, so a button in the
            // accessory continues the row's numbering instead of repeating "button".
            int buttons = 0;
            if (cell) addCellButtons(s, cell->contentViewPtr().get(), path, buttons);
            if (cell && cell->accessoryView()) addCellButtons(s, cell->accessoryView().get(), path, buttons);
            // The label is left empty because the path, such as "accessory 2.3", is the name to
            // use; offered also passes over targets without a label.
            if (cell && cell->accessoryType() == UITableViewCellAccessoryType::DetailDisclosureButton)
                s.target({}, "accessory " + path.substr(4), [table, ip] { return table->tapAccessory(ip); });
        }
        std::string footer = table->dataSource() ? table->dataSource()->titleForFooterInSection(table, sec) : "";
        if (!footer.empty()) s.line("(" + printableLine(footer) + ")");
        if (table->delegate())
            if (auto v = table->delegate()->viewForFooterInSection(table, sec)) {
                // A footer view that only draws the footer's text in its own style reads as that text.
                std::vector<std::string> t;
                collectTexts(v.get(), t);
                // Skips the view only when its single text equals the footer already printed
                // above. With more texts, a different one, or no footer title from the data
                // source, the view is rendered.
                if (footer.empty() || t.size() != 1 || t.front() != footer) renderView(s, v.get(), {});
            }
    }
    s.depth--;
    if (table->tableFooterView()) renderView(s, table->tableFooterView().get(), {});
}

// What lies in a view that takes no touches (a screen flying away as it closes) is still seen,
// but nothing in it answers: its buttons, rows and bar items refuse a tap, and none of its fields,
// text views, sliders or pictures is offered, nor its screen as the one a swipe reaches.
void renderUntouchable(Scene& s, const std::function<void()>& render) {
    // Remembers how long each list is, so that what render() adds can be told apart from what was
    // there before. Targets are kept and made to refuse, so their names are still known; entries
    // in the other lists are removed. fieldCount is not set back, so later fields keep numbers
    // after the ones used here.
    const std::size_t targets = s.targets.size(), fields = s.fields.size(), rows = s.rows.size(),
                      textViews = s.textViews.size(), zoomables = s.zoomables.size(), sliders = s.sliders.size();
    UIViewController* topScreen = s.topScreen;
    UINavigationController* topNav = s.topNav;
    render();
    // Rendering may have named a controller inside this view as the top screen or navigation
    // controller; the earlier choice is put back so that a swipe does not go there.
    s.topScreen = topScreen;
    s.topNav = topNav;
    // Replaces the action after rendering, which covers controls at whatever depth they were
    // registered.
    for (std::size_t i = targets; i < s.targets.size(); ++i) s.targets[i].act = [] { return false; };
    // The start is held to the list's present size, so a list that became shorter during rendering
    // does not give an iterator past its end.
    auto cut = [](auto& list, std::size_t from) { list.erase(list.begin() + static_cast<long>(std::min(from, list.size())), list.end()); };
    cut(s.fields, fields);
    cut(s.rows, rows);
    cut(s.textViews, textViews);
    cut(s.zoomables, zoomables);
    cut(s.sliders, sliders);
}

// Declared ahead because it renders subviews through renderView, so each subview has its own
// visibility and touch checks.
void renderViewTakingTouches(Scene& s, UIView* view, const std::set<const UIView*>& skip);

void renderView(Scene& s, UIView* view, const std::set<const UIView*>& skip) {
    // Leaves out the view together with all below it. The skip set holds views that are rendered
    // by another route, such as those of child controllers, and would otherwise print twice.
    if (!view || view->isHidden() || view->alpha() <= 0.01 || skip.count(view)) return;
    if (!takesTouches(*view)) return renderUntouchable(s, [&] { renderViewTakingTouches(s, view, skip); });
    renderViewTakingTouches(s, view, skip);
}

// Tries the known kinds in turn, and the first match decides. The leaf controls return, so their
// inner views are not walked; a zoomable scroll view, a picture or a plain container goes on to
// its gestures and subviews. A new kind of control must be placed before that last part, or it
// will read as its pieces.
void renderViewTakingTouches(Scene& s, UIView* view, const std::set<const UIView*>& skip) {
    if (auto* table = dynamic_cast<UITableView*>(view)) return renderTable(s, table);
    if (auto* web = dynamic_cast<UIWebView*>(view)) {
        s.line("web: \"" + printableLine(web->page().title) + "\" <" + printableLine(web->currentURL()) + ">" +
               (web->isLoading() ? " (loading)" : ""));
        // The page's first lines of text, each cut short, so that a page without a title (an
        // error page) still reads.
        constexpr std::size_t kTextLines = 6, kLineLength = 100;
        const auto& lines = web->page().textLines;
        for (std::size_t i = 0; i < lines.size() && i < kTextLines; ++i) {
            std::string text = printableLine(lines[i]);
            if (text.size() > kLineLength) {
                // Steps back from a UTF-8 continuation byte, so a character is kept whole or
                // dropped whole. If a two-byte character fills bytes 99 and 100, the cut moves
                // from 100 to 99 and the character is left out.
                std::size_t cut = kLineLength;
                while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
                text = text.substr(0, cut) + "...";
            }
            s.line("  | " + text);
        }
        if (lines.size() > kTextLines) s.line("  | (" + std::to_string(lines.size() - kTextLines) + " more lines)");
        int n = 0;
        // Links are numbered from 1 in the order numberedLinks gives them. Each closure captures
        // its own copy of the number, because n goes on changing as the loop runs.
        for (auto& [text, href] : web->numberedLinks()) {
            int number = ++n;
            s.line("  link " + std::to_string(number) + ". " + printableLine(text) + " -> " + printableLine(href));
            s.target({}, "link " + std::to_string(number), [web, number] { return web->clickLinkNumber(number); });
            s.target({}, "longpress " + std::to_string(number), [web, number] { return web->longPressLink(number); });
        }
        // Pictures of the page print no line but can be long-pressed by number, counted from 1 as
        // the links are.
        for (int i = 1; i <= static_cast<int>(web->page().images.size()); ++i)
            s.target({}, "longpress image " + std::to_string(i), [web, i] { return web->longPressImage(i); });
        return;
    }
    if (auto* bar = dynamic_cast<UISearchBar*>(view)) {
        s.line("search: {" + printableLine(bar->text().empty() ? bar->placeholder() : bar->text()) + "}" +
               (bar->showsCancelButton() ? " [Cancel]" : ""));
        // Two names lead to the same action, the placeholder and the plain word "search". Without
        // a placeholder both entries are "search".
        std::string label = bar->placeholder().empty() ? "search" : bar->placeholder();
        s.fields.push_back({label, [bar](const std::string& t) { return bar->typeText(t); }});
        s.fields.push_back({"search", [bar](const std::string& t) { return bar->typeText(t); }});
        if (bar->showsCancelButton()) s.target("Cancel", "search cancel", [bar] { return bar->pressCancel(); });
        return;
    }
    if (auto* field = dynamic_cast<UITextField*>(view)) {
        // An empty field shows its placeholder. A filled one shows its accessibility value, not
        // its text, so the field itself decides how its contents may read on screen.
        std::string shown = field->text().empty() ? field->placeholder() : field->accessibilityValue();
        // The number is taken before the side views are rendered, because their paths are built on
        // it ("field 1 left"). Text views draw on the same counter, so a text view after one field
        // is "field 2".
        std::string path = "field " + std::to_string(++s.fieldCount);
        // The field's ends as they sit: left view, text, clear button, right view.
        std::string left = field->isLeftViewShown() ? sideViewText(s, field->leftView().get(), path + " left") : "";
        std::string right;
        if (field->isClearButtonShown()) {
            right += " [Clear text]";
            s.target("Clear text", path + " clear", [field] { return field->tapClearButton(); });
        }
        if (field->isRightViewShown()) right += sideViewText(s, field->rightView().get(), path + " right");
        // Moves the blank of the left view from its front to its end: " [Go]" becomes "[Go]
        // {text}". The clear button and the right view keep their leading blank and follow the
        // closing brace.
        s.line((left.empty() ? "" : left.substr(1) + " ") + "{" + printableLine(shown) + "}" +
               (field->isFirstResponder() ? " (editing)" : "") + right);
        auto type = [field](const std::string& t) { return field->typeText(t); };
        if (!field->accessibilityLabel().empty()) s.fields.push_back({field->accessibilityLabel(), type});
        if (!field->placeholder().empty()) s.fields.push_back({field->placeholder(), type});
        s.fields.push_back({path, type});
        // A tap into the field starts editing it, where the keyboard's keys then act.
        s.target({}, path, [field] { return field->tap(); });
        return;
    }
    if (auto* tv = dynamic_cast<UITextView*>(view)) {
        // Line breaks in the text are kept, so this one entry may take several lines of output.
        s.line("text: \"" + printableText(tv->text()) + "\"" + (tv->isFirstResponder() ? " (editing)" : ""));
        s.depth++;
        renderSelectionAndRuns(s, *tv);
        s.depth--;
        std::string path = "field " + std::to_string(++s.fieldCount);
        // Typing goes through insertText here, where a text field uses typeText.
        auto type = [tv](const std::string& t) { return tv->insertText(t); };
        if (!tv->accessibilityLabel().empty()) s.fields.push_back({tv->accessibilityLabel(), type});
        s.fields.push_back({path, type});
        // Must come before the target below, whose number is the size of this list: the first text
        // view is "text 1". That number counts text views alone and may differ from the view's
        // "field" number.
        s.textViews.push_back(tv);
        // A tap always lands; whether editing starts shows as "(editing)".
        std::string label = tv->accessibilityLabel().empty() ? "text" : tv->accessibilityLabel();
        s.target(label, "text " + std::to_string(s.textViews.size()), [tv] {
            tv->tap();
            return true;
        });
        return;
    }
    if (auto* sw = dynamic_cast<UISwitch*>(view)) {
        std::string label = sw->accessibilityLabel().empty() ? "switch" : sw->accessibilityLabel();
        s.line(printableLine(label) + (sw->isOn() ? " (on)" : " (off)"));
        // The path is empty, so a switch outside a table is reached by its label alone.
        s.target(label, {}, [sw] { return sw->tap(); });
        return;
    }
    if (auto* slider = dynamic_cast<UISlider*>(view)) {
        std::string label = slider->accessibilityLabel().empty() ? "slider" : slider->accessibilityLabel();
        char value[96];
        std::snprintf(value, sizeof value, " slider %g (%g to %g)", slider->value(), slider->minimumValue(),
                      slider->maximumValue());
        s.line(printableLine(label) + value + (slider->isEnabled() ? "" : " (off)"));
        // The number is taken before the entry is added, hence the 1: the first slider is "slider
        // 1". Sliders removed by renderUntouchable use up no number.
        s.sliders.push_back({label, "slider " + std::to_string(s.sliders.size() + 1), slider});
        return;
    }
    if (auto* seg = dynamic_cast<UISegmentedControl*>(view)) {
        std::string text = "<";
        for (int i = 0; i < seg->numberOfSegments(); ++i) {
            std::string t = seg->titleForSegmentAtIndex(i);
            // The selected segment stands between asterisks: three segments with the second chosen
            // read "<Day|*Week*|Month>".
            text += (i ? "|" : "") + (i == seg->selectedSegmentIndex() ? "*" + printableLine(t) + "*" : printableLine(t));
            s.target(t, {}, [seg, i] { return seg->tapSegment(i); });
        }
        s.line(text + ">");
        return;
    }
    if (auto* button = dynamic_cast<UIButton*>(view)) {
        std::string label = button->accessibilityLabel().empty() ? button->currentTitle() : button->accessibilityLabel();
        // A button with neither an accessibility label nor a title prints nothing and offers no
        // target here, unlike one inside a row, which gets a path.
        if (!label.empty()) {
            s.line("[" + printableLine(label) + "]" + (button->isEnabled() ? "" : " (off)") + (button->isSelected() ? " *" : ""));
            // The tap is sent as an event through the window, at the button's origin converted to
            // the window's coordinates. It then returns true whatever the button does with it; a
            // button in no window is tapped directly and its own result is returned.
            s.target(label, {}, [button] {
                UIWindow* w = button->window();
                if (!w) return button->tap();
                w->sendEvent({button, button->convertPoint(button->bounds().origin, nullptr)});
                return true;
            });
        }
        return;
    }
    if (auto* label = dynamic_cast<UILabel*>(view)) {
        // One line: a label may hold a name ("File: NAME"); a caption of two lines reads "Upload\nComplete".
        if (!label->text().empty()) s.line(printableLine(label->text()));
        return;
    }
    if (auto* progress = dynamic_cast<UIProgressView*>(view)) {
        // Adding 0.5 before the cast rounds to the nearest percent: 0.256 gives 26.1 and prints
        // 26%, where the bare cast would print 25%.
        s.line("progress " + std::to_string(static_cast<int>(progress->progress() * 100 + 0.5)) + "%");
        return;
    }
    if (auto* spinner = dynamic_cast<UIActivityIndicatorView*>(view)) {
        if (spinner->isAnimating()) s.line("(busy)");
        return;
    }
    if (auto* picker = dynamic_cast<UIPickerView*>(view)) {
        // Each component becomes one line with its chosen row between asterisks. The closures copy
        // r and c, and pickRow takes the row first and the component second.
        for (int c = 0; c < picker->numberOfComponents(); ++c) {
            std::string text = "picker:";
            for (int r = 0; r < picker->numberOfRowsInComponent(c); ++r) {
                std::string t = picker->titleForRow(r, c);
                text += " " + (r == picker->selectedRowInComponent(c) ? "*" + printableLine(t) + "*" : printableLine(t));
                s.target(t, {}, [picker, r, c] { return picker->pickRow(r, c); });
            }
            s.line(text);
        }
        return;
    }
    if (auto* toolbar = dynamic_cast<UIToolbar*>(view)) {
        // A navigation bar that matches the toolbar cast prints nothing here, because
        // renderNavigation writes its line from the navigation items.
        if (!dynamic_cast<UINavigationBar*>(view)) renderItems(s, "toolbar:", toolbar->items(), "toolbar", s.toolbarCount);
        return;
    }
    // There is no return in this branch: the scale is an extra line, and the contents of the
    // scroll view are rendered below it.
    if (auto* scroll = dynamic_cast<UIScrollView*>(view); scroll && scroll->isZoomable()) {
        char zoom[32];
        std::snprintf(zoom, sizeof zoom, "zoom %.3g", scroll->zoomScale());
        s.line(zoom);
        s.zoomables.push_back(scroll);
    }
    if (auto* imageView = dynamic_cast<UIImageView*>(view); imageView && !view->accessibilityLabel().empty()) {
        // A named picture shows its size in pixels and what it says about itself.
        std::string line = printableLine(view->accessibilityLabel());
        // The size appears only when there is a picture, so a labelled image view without one
        // still prints its name. With one it may read "Preview 640x480 px".
        if (const auto& image = imageView->image())
            line += " " + std::to_string(image->pixelWidth()) + "x" + std::to_string(image->pixelHeight()) + " px";
        if (const std::string value = imageView->accessibilityValue(); !value.empty()) line += " " + printableLine(value);
        s.line(line);
    } else if (!view->accessibilityLabel().empty()) {
        s.line(printableLine(view->accessibilityLabel()));
    }
    // A tap recognizer can be reached only through the view's accessibility label, so a view
    // without one offers no target, though its subviews are still rendered.
    for (auto& r : view->gestureRecognizers())
        if (r->kind() == UIGestureKind::Tap && !view->accessibilityLabel().empty()) {
            UIGestureRecognizer* g = r.get();
            s.target(view->accessibilityLabel(), {}, [g, view] {
                // Through the window, which may watch the touches it passes on.
                UIWindow* w = view->window();
                if (!w) return g->perform();
                Rect b = view->bounds();
                w->sendEvent({view, view->convertPoint({b.midX(), b.midY()}, nullptr)});
                return true;
            });
        }
    // The walk uses a list of its own, so it does not depend on the view's list staying as it is
    // while the children are rendered.
    auto children = view->subviews();
    for (auto& c : children) renderView(s, c.get(), skip);
}

// Gathers the bar's text while it registers the items and prints it at the end, so lines from
// custom views inside the items come before the bar's own line.
void renderItems(Scene& s, const std::string& heading, const std::vector<UIBarButtonItemPtr>& items,
                 const std::string& pathPrefix, int& counter) {
    std::string text = heading;
    for (auto& item : items) {
        // Spaces and null entries are passed over before the counter moves, so the paths number
        // just the items that can be read on the bar.
        if (!item || item->isSpace()) continue;
        text += itemText(*item);
        // The action gets its own copy of the pointer; item is a reference into the caller's list,
        // which may be gone by the time of the tap.
        UIBarButtonItemPtr keep = item;
        // The counter belongs to the caller and runs on across calls, so a second toolbar on the
        // same screen continues after the first instead of starting again at 1.
        std::string path = pathPrefix + " " + std::to_string(++counter);
        s.target(item->label(), path, [keep] { return keep->tap(); });
        // A spinner reads on the bar itself; other views of an item get lines of their own.
        if (item->customView() && !dynamic_cast<UIButton*>(item->customView().get()) &&
            !dynamic_cast<UIActivityIndicatorView*>(item->customView().get())) {
            auto inner = s.depth;
            renderView(s, item->customView().get(), {});
            s.depth = inner;
        }
    }
    s.line(text);
}

// Declared ahead because a controller's content includes its visible children, which are rendered
// as controllers in turn.
void renderController(Scene& s, UIViewController* vc);

void renderContent(Scene& s, UIViewController* vc) {
    std::set<const UIView*> skip;
    // The views of loaded children are kept out of the plain walk, and the visible ones are
    // rendered by renderController afterwards. This prevents double lines and keeps the view of a
    // child that is not visible off the screen text. Children whose view is not loaded are not
    // asked for it.
    for (auto& c : vc->childViewControllers())
        if (c->isViewLoaded()) skip.insert(c->view().get());
    renderView(s, vc->view().get(), skip);
    for (auto* c : vc->visibleChildren()) renderController(s, c);
}

void renderNavigation(Scene& s, UINavigationController* nav) {
    std::string stack = "stack:";
    // The bare "stack:" is 6 characters long, so a greater size means a title is already there:
    // the first gets a blank and later ones an arrow, as in "stack: Sites > Files".
    for (auto& c : nav->childViewControllers()) stack += (stack.size() > 6 ? " > " : " ") + screenTitle(c.get());
    s.line(stack);
    UIViewController* top = nav->topViewController();
    // Set before the content is rendered, so a navigation controller nested deeper overwrites both
    // values and the innermost one is what remains.
    s.topNav = nav;
    s.topScreen = top;
    // With the bar hidden, its back button and items are not registered either, so they cannot be
    // tapped by name.
    if (top && !nav->isNavigationBarHidden()) {
        UINavigationItem& item = top->navigationItem();
        std::string bar = "nav:";
        // An empty title means there is no back button, so neither the text nor the "back" target
        // is made.
        if (std::string back = nav->backButtonTitle(); !back.empty()) {
            bar += " [< " + printableLine(back) + "]";
            s.target("< " + back, "back", [nav] { return nav->goBack(); });
        }
        int left = 0, right = 0;
        // An item made of a toolbar (a group of buttons) shows the toolbar's own items.
        auto shown = [](const std::vector<UIBarButtonItemPtr>& items) {
            std::vector<UIBarButtonItemPtr> out;
            for (auto& i : items) {
                auto* group = i ? dynamic_cast<UIToolbar*>(i->customView().get()) : nullptr;
                // Opens a toolbar by one level: its items take the place of the group in the bar
                // and are numbered with the rest. Null entries are dropped in both lists, since
                // the loops below dereference each item.
                if (!group) {
                    if (i) out.push_back(i);
                    continue;
                }
                for (auto& inner : group->items())
                    if (inner && !inner->isSpace()) out.push_back(inner);
            }
            return out;
        };
        for (auto& i : shown(item.leftBarButtonItems())) {
            bar += itemText(*i);
            UIBarButtonItemPtr keep = i;
            // As with a row's buttons, the first item has no number: "nav left", then "nav left
            // 2". The left and right sides count separately.
            s.target(i->label(), "nav left" + (left++ ? " " + std::to_string(left) : std::string()), [keep] { return keep->tap(); });
        }
        bar += " \"" + screenTitle(top) + "\"";
        for (auto& i : shown(item.rightBarButtonItems())) {
            bar += itemText(*i);
            UIBarButtonItemPtr keep = i;
            s.target(i->label(), "nav right" + (right++ ? " " + std::to_string(right) : std::string()), [keep] { return keep->tap(); });
        }
        s.line(bar);
        if (item.titleView()) renderView(s, item.titleView().get(), {});
        // Fields in a bar item's own view (sizes typed in the bar) are shown to be typed into.
        for (const auto* items : {&item.leftBarButtonItems(), &item.rightBarButtonItems()})
            for (auto& i : *items)
                if (i && holdsTextField(i->customView().get())) renderView(s, i->customView().get(), {});
    }
    if (top) renderContent(s, top);
    // The toolbar's items belong to the top screen, not to the navigation controller, and are
    // printed after the content. They go on counting from toolbars found in that content.
    if (top && !nav->isToolbarHidden()) renderItems(s, "toolbar:", top->toolbarItems(), "toolbar", s.toolbarCount);
}

// Renders the selected tab alone, then the views laid over it, and the bar last. The bar is
// registered last too, so its targets come after those of the screen.
void renderTabs(Scene& s, UITabBarController* tabs) {
    s.tabs = tabs;
    if (auto* selected = tabs->selectedViewController()) renderController(s, selected);
    // Views laid over the tabs (a done badge, a busy overlay) show after the selected screen.
    if (tabs->isViewLoaded()) {
        // The tab bar is described by its own line below, and the children's views are either
        // rendered already or belong to tabs that are not selected.
        std::set<const UIView*> skip{&tabs->tabBar()};
        for (auto& c : tabs->childViewControllers())
            if (c->isViewLoaded()) skip.insert(c->view().get());
        for (auto& v : tabs->view()->subviews()) renderView(s, v.get(), skip);
    }
    bool hidden = false;
    // The screen's wish to hide the bar counts only once it has been pushed, that is with more
    // than one screen in the stack. The function then returns before the tabs are registered, so
    // none can be tapped.
    if (auto* nav = dynamic_cast<UINavigationController*>(tabs->selectedViewController()))
        hidden = nav->childViewControllers().size() > 1 && nav->topViewController()->hidesBottomBarWhenPushed();
    if (hidden) return;
    std::string bar = "tabs:";
    auto screens = tabs->viewControllers();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        UITabBarItem& item = screens[i]->tabBarItem();
        std::string title = item.title().empty() ? screenTitle(screens[i].get()) : item.title();
        const std::string shown = printableLine(title);
        // The selected tab stands between asterisks and a badge follows in brackets: "tabs:
        // *Sites* | Files (3)".
        std::string text = static_cast<int>(i) == tabs->selectedIndex() ? "*" + shown + "*" : shown;
        if (item.badgeValue()) text += " (" + printableLine(*item.badgeValue()) + ")";
        bar += (i ? " | " : " ") + text;
        // A copy for the closure. Paths count from 1 while tapTab takes the index from 0, so "tab
        // 2" taps index 1.
        int index = static_cast<int>(i);
        s.target(title, "tab " + std::to_string(i + 1), [tabs, index] { return tabs->tapTab(index); });
    }
    s.line(bar);
}


// The buttons of a layer in front, as a person reads them: "[Skip] [Tutorial]".
std::string offered(const Scene& s, std::size_t from = 0) {
    // Starts from the first target by default, so the callers that describe a layer in front run
    // blockBelow before rendering it and then list what the targets hold.
    std::string text;
    for (std::size_t i = from; i < s.targets.size(); ++i)
        if (!s.targets[i].label.empty())  // as printed, which is how `tap` takes it
            text += (text.empty() ? "[" : " [") + printableLine(s.targets[i].label) + "]";
    return text;
}

// A view laid over the whole window that takes touches (a menu sliding up from the bottom):
// what is under it cannot be reached.
bool coversWindow(UIView* view, UIWindow* window) {
    // The edges may coincide: a frame equal to the window's bounds covers it, while one that
    // starts 20 points lower does not. An empty window is never covered. The frame can be compared
    // directly because the callers pass direct subviews of the window.
    const Rect f = view->frame(), b = window->bounds();
    return !b.isEmpty() && view->isUserInteractionEnabled() && !view->isHidden() && view->alpha() > 0.01 &&
           f.minX() <= b.minX() && f.minY() <= b.minY() && f.maxX() >= b.maxX() && f.maxY() >= b.maxY();
}

// Nothing of the view can be seen: every part of it is transparent, hidden or moved out of it
// (a menu whose panel has slid away, waiting to be taken off).
bool showsNothing(UIView* view) {
    // Looks at the direct subviews and does not consider what the view draws itself. A panel whose
    // top edge lies exactly at the bottom edge of the bounds counts as moved out. A view without
    // subviews shows nothing.
    const Rect b = view->bounds();
    for (auto& c : view->subviews()) {
        if (c->isHidden() || c->alpha() <= 0.01) continue;
        const Rect f = c->frame();
        if (f.minY() >= b.maxY() || f.maxY() <= b.minY() || f.minX() >= b.maxX() || f.maxX() <= b.minX()) continue;
        return false;
    }
    return true;
}

void renderControllerTakingTouches(Scene& s, UIViewController* vc);

void renderController(Scene& s, UIViewController* vc) {
    if (!vc) return;
    // The view is examined only if it is already loaded, so the check does not ask for one that
    // has not been made yet.
    if (vc->isViewLoaded() && !takesTouches(*vc->view()))
        return renderUntouchable(s, [&] { renderControllerTakingTouches(s, vc); });
    renderControllerTakingTouches(s, vc);
}

void renderControllerTakingTouches(Scene& s, UIViewController* vc) {
    if (auto* nav = dynamic_cast<UINavigationController*>(vc)) return renderNavigation(s, nav);
    if (auto* tabs = dynamic_cast<UITabBarController*>(vc)) return renderTabs(s, tabs);
    // The first plain controller reached becomes the top screen, and its children do not replace
    // it. scanWindow clears the value before a menu, a modal or a popover, so that a screen in the
    // new layer can take the place.
    if (!s.topScreen) s.topScreen = vc;
    renderContent(s, vc);
}
}  // namespace

// Renders from back to front, so the last layer found decides what front says. The window may be
// null: the screen part is then empty, but popovers, sheets and alerts, which are not looked up
// through the window, are still reported.
Scene scanWindow(UIWindow* w) {
    // A window over the application (the lock) is all that is seen and acted on: nothing beneath
    // it (screens, popovers, sheets, alerts) is named, not even in an error.
    UIWindow* cover = UIWindow::coveringWindow();
    if (cover == w) cover = nullptr;
    if (cover) w = cover;
    Scene s;
    UIViewController* root = w ? w->rootViewController().get() : nullptr;
    if (root) {
        renderController(s, root);
        std::set<const UIView*> skip{root->view().get()};
        // Follows the whole chain of presented screens, because their views may be subviews of the
        // window and have a part of their own further down.
        for (UIViewController* p = root; p && p->presentedViewController(); p = p->presentedViewController().get())
            if (p->presentedViewController()->isViewLoaded()) skip.insert(p->presentedViewController()->view().get());
        // Views added straight to the window (overlays, badges) show after the screens; a menu
        // over the whole window hides the rest from acting, and once slid away shows nothing.
        for (auto& v : w->subviews()) {
            // Small overlays are rendered on top without blocking; a view takes the menu path
            // below only if it covers the window and takes touches.
            if (skip.count(v.get()) || !coversWindow(v.get(), w)) {
                renderView(s, v.get(), skip);
                continue;
            }
            // Must be checked before blockBelow, or a menu that has slid away would still make the
            // screens beneath it unreachable.
            if (showsNothing(v.get())) continue;
            s.blockBelow();
            s.topScreen = nullptr;
            s.line("== menu");
            // Taken after the heading, so the first line the menu itself writes serves as its
            // title in the message. A menu that writes no line is described by its buttons alone.
            const std::size_t firstLine = s.lines.size();
            renderView(s, v.get(), skip);
            const std::string title = s.lines.size() > firstLine ? "\"" + s.lines[firstLine] + "\", " : "";
            s.front = "a menu is open (" + title + "offering " + offered(s) + ": tap one)";
        }
        // The keys a text view being edited shows above the keyboard, tappable like any button.
        auto* tv = dynamic_cast<UITextView*>(UIView::firstResponder());
        // The first responder is looked up for the whole process, so a text view in another window
        // is dropped here.
        if (tv && tv->window() != w) tv = nullptr;
        const UIView* keys = tv ? tv->inputAccessoryView().get() : nullptr;
        // The accessory view counts as on screen only while the keyboard is visible; a view being
        // edited without a keyboard does not get these keys.
        if (keys && !keys->isHidden() && UIKeyboard::shared().isVisible()) {
            s.line("keys above the keyboard:");
            s.depth++;
            renderView(s, tv->inputAccessoryView().get(), skip);
            s.depth--;
        }
        // Blocks again for each presented screen, so in a chain of two the first is shown but the
        // second is the one that answers. The depth is restored each time, which keeps all the
        // modal headings at the same level.
        for (UIViewController* p = root; p->presentedViewController(); p = p->presentedViewController().get()) {
            s.blockBelow();
            s.topScreen = nullptr;
            const std::string title = screenTitle(p->presentedViewController().get());
            s.line("== modal \"" + title + "\"");
            s.depth++;
            renderController(s, p->presentedViewController().get());
            s.depth--;
            s.front = "the screen \"" + title + "\" is shown in front of the rest";
        }
    } else if (w) {
        // A window without a root controller is rendered from its subviews alone, without the
        // search for menus, modals or keyboard keys.
        for (auto& v : w->subviews()) renderView(s, v.get(), {});
    }
    if (cover) {
        UIViewController* top = root;
        while (top && top->presentedViewController()) top = top->presentedViewController().get();
        // Replaces what a menu or modal inside the covering window may have put in front, naming
        // its topmost presented screen. The return keeps the popovers, sheets and alerts below
        // from being looked at.
        s.front = "\"" + screenTitle(top) + "\" covers the application";
        return s;
    }
    auto popovers = UIPopoverController::shownPopovers();
    if (!popovers.empty()) {
        auto& p = popovers.front();
        s.blockBelow();
        s.topScreen = nullptr;
        s.line("== popover \"" + screenTitle(p->contentViewController().get()) + "\"");
        s.depth++;
        renderController(s, p->contentViewController().get());
        s.depth--;
        // Registered after the content, so a target inside the popover comes earlier in the list.
        // The closure copies p, because the popovers list ends with this block of code's function.
        s.target("outside", "outside", [p] { return p->tapOutside(); });
        s.front = "a popover is open (\"" + screenTitle(p->contentViewController().get()) + "\": outside closes it)";
    }
    auto sheets = UIActionSheet::shownSheets();
    if (!sheets.empty()) {
        auto& sheet = sheets.front();
        s.blockBelow();
        std::string text = "== sheet \"" + printableLine(sheet->title()) + "\":";
        for (int i = 0; i < sheet->numberOfButtons(); ++i) {
            text += " [" + printableLine(sheet->buttonTitleAtIndex(i)) + "]";
            // The path is the button's index as text, counted from 0, unlike the paths of rows and
            // tabs, which count from 1.
            s.target(sheet->buttonTitleAtIndex(i), std::to_string(i), [sheet, i] { return sheet->pressButton(i); });
        }
        s.line(text);
        // Written before "outside" is registered, so the message lists just the sheet's own
        // buttons.
        s.front = "a sheet is open (\"" + printableLine(sheet->title()) + "\", offering " + offered(s) + ": choose BUTTON)";
        if (sheet->inPopover()) s.target("outside", "outside", [sheet] { return sheet->tapOutside(); });
    }
    auto alerts = UIAlertView::shownAlerts();
    // Comes last because an alert stands over all the other layers. Just the first alert is
    // described and can be answered; with three shown, the last line says 2 more are waiting.
    if (!alerts.empty()) {
        auto& alert = alerts.front();
        s.blockBelow();
        s.line("== alert \"" + printableLine(alert->title()) + "\"" + (alert->message().empty() ? "" : ": " + printableMessage(alert->message())));
        // The loop ends at the first index for which the alert returns no field, so an alert
        // without fields skips it.
        for (int i = 0; auto* f = alert->textFieldAtIndex(i); ++i) {
            s.line("   {" + printableLine(f->text().empty() ? f->placeholder() : f->accessibilityValue()) + "}");
            // Fields are numbered within the alert from 1 and do not use fieldCount, so the first
            // is "field 1" however many the screen beneath has.
            s.fields.push_back({"field " + std::to_string(i + 1), [f](const std::string& t) { return f->typeText(t); }});
            if (!f->placeholder().empty())
                s.fields.push_back({f->placeholder(), [f](const std::string& t) { return f->typeText(t); }});
        }
        std::string buttons = "  ";
        for (int i = 0; i < alert->numberOfButtons(); ++i) {
            buttons += " [" + printableLine(alert->buttonTitleAtIndex(i)) + "]";
            s.target(alert->buttonTitleAtIndex(i), std::to_string(i), [alert, i] { return alert->pressButton(i); });
        }
        s.line(buttons);
        s.front = "an alert is open (\"" + printableLine(alert->title()) + "\", offering " + offered(s) + ": answer BUTTON)";
        if (alerts.size() > 1) s.line("   (" + std::to_string(alerts.size() - 1) + " more waiting)");
    }
    return s;
}

// Each line ends with a line break, the last one included, and a scene without lines gives an
// empty string.
std::string renderScene(const Scene& scene) {
    std::string out;
    for (auto& l : scene.lines) out += l + "\n";
    return out;
}

}  // namespace tw::platform
