/*
 * Works the user interface as a finger or keyboard would, mostly by the words shown on it. A
 * typical call scans the window into a fresh Scene, looks up what the words name, acts on it and
 * then calls settle(), so that pending work and layout are done before the next scan. No scene is
 * kept between calls. A call that cannot act stores a message through fail() and returns false.
 * When a layer in front hides the target, the scene's front text and its lists of things behind
 * explain the refusal.
 */
#include "platform/ui/Driver.h"

#include <cmath>
#include <cstdio>
#include <typeinfo>
#include <cstdlib>
#include <sstream>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/ui/ButtonTitles.h"
#include "platform/ui/PrintableText.h"
#include "platform/ui/UIAccelerometer.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"

namespace tw::platform {
namespace {

// A button named by its title, or by its index when no title is that number.
int buttonIndex(const std::string& button, const std::vector<std::string>& titles) {
    ButtonTitles list{titles};
    // Titles come before numbers: with buttons "5", "2" and "1", the word "2" means the second
    // button, index 1, not index 2.
    if (int i = list.indexOf(button); i >= 0) return i;
    char* end = nullptr;
    long index = std::strtol(button.c_str(), &end, 10);
    // The whole word must be a number, so "1x" gives -1. An empty word would parse as 0 and is
    // excluded by name. The range is not checked here.
    return !button.empty() && *end == '\0' ? static_cast<int>(index) : -1;
}

std::string withoutBlanks(const std::string& text) {
    // " All " has its first other character at 1 and its last at 3, which keeps three characters,
    // "All". A text of blanks alone gives an empty string.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A label is named as the screen prints it: "a\\033b" for a name holding an escape, "a\\nb" for a
// line break, "C:\\\\dir" for a backslash.
bool printedAs(const std::string& label, const std::string& target) {
    return printableLine(label) == target || printableText(label) == target;
}

// Or as it is, for a caller that holds the label itself; what is printed comes first, so that
// "x\\033y" names the name holding an escape, not the one holding a backslash.
bool labelIs(const std::string& label, const std::string& target) { return printedAs(label, target) || label == target; }

// A row or a target by its path or its label as printed, else by its label as it is.
template <class Item>
Item* named(std::vector<Item>& items, const std::string& target) {
    // The two passes matter: a path or printed label anywhere in the list beats a raw label that
    // stands earlier. The pointer returned goes into items, so the caller's Scene must outlive it.
    for (auto& item : items)
        if (item.path == target || printedAs(item.label, target)) return &item;
    for (auto& item : items)
        if (!item.label.empty() && item.label == target) return &item;
    return nullptr;
}

bool names(const SceneTarget& t, const std::string& target) {
    return t.path == target || labelIs(t.label, target) || (!target.empty() && withoutBlanks(t.label) == target);
}

// What is wrong with a target that names a row ("row 9", "row 2 button", "longpress row 4.1"),
// or "" when it names none.
std::string rowProblem(const Scene& s, std::string target) {
    std::string verb;
    // The prefix is 10 characters long; what remains is checked like any other row name, and verb
    // only changes the wording.
    if (target.rfind("longpress ", 0) == 0) {
        verb = "held down";
        target = target.substr(10);
    }
    if (target.rfind("row ", 0) != 0) return {};
    // The row's path ends at the first character that is neither digit nor dot: "row 2 button"
    // splits into "row 2" and "button".
    const std::size_t end = target.find_first_not_of("0123456789.", 4);
    const std::string row = target.substr(0, end), part = end == std::string::npos ? "" : target.substr(end + 1);
    // Four characters are just "row " with no number after it, so the words are a label and not a
    // row path.
    if (row.size() == 4) return {};
    if (s.rows.empty()) return "no table is shown, so there is no " + row;
    // A row that is found here exists, so the fault lies with the part asked for or with the long
    // press.
    for (const auto& r : s.rows)
        if (r.path == row)
            return verb.empty() ? row + " has no " + (part.empty() ? "such part" : part)
                                : row + " cannot be " + verb + " (its table takes no long press)";
    // front() and back() are valid because an empty list was answered above.
    return "no " + row + ": the rows shown are " + s.rows.front().path + " to " + s.rows.back().path;
}

// Why a target is not there: hidden by the layer in front, a row that is not there, or simply
// not shown.
std::string whyMissing(const Scene& s, const std::string& target) {
    // The most telling reason comes first: the target seen behind the front layer, then the layer
    // itself, then a problem with the row. An empty result leaves the wording to the caller.
    for (const auto& t : s.behind)
        if (names(t, target)) return s.front + "; \"" + target + "\" is behind it";
    if (!s.front.empty()) return "nothing to tap called \"" + target + "\"; " + s.front;
    if (std::string row = rowProblem(s, target); !row.empty()) return row;
    return {};
}

}  // namespace

Driver::Driver(UIWindow* window) : window_(window) {}

// Without a window of its own the driver asks for the key window on each call, and so follows it
// when it changes. The result may be null.
UIWindow* Driver::window() const { return window_ ? window_ : UIWindow::keyWindow(); }

UIWindow* Driver::coveringWindow() const {
    UIWindow* cover = UIWindow::coveringWindow();
    // A driver made for the covering window itself sees no cover, so it can work that window
    // normally.
    return cover != window() ? cover : nullptr;
}

bool Driver::refusedByCover() {
    // True means the caller has to stop, and the message is already stored; the sense is the
    // reverse of fail(), which returns false.
    if (!coveringWindow()) return false;
    fail(scanWindow(window()).front);
    return true;
}


std::string Driver::render() { return renderScene(scanWindow(window())); }

std::vector<Driver::Target> Driver::targets() { return scanWindow(window()).targets; }

bool Driver::fail(std::string message) {
    // Returning false lets a caller store the message and leave in one statement.
    error_ = std::move(message);
    return false;
}

void Driver::settle() {
    // Pending work runs before the layout because it may change views. The window is looked up
    // afterwards, since that work may also have changed which window is key.
    RunLoop::main().runPending();
    if (UIWindow* w = window()) w->layoutIfNeeded();
}

// Names are tried from strict to loose: path or label, then a label without its outer blanks, then
// "LABEL #K". Only when all three miss is the reason worked out.
bool Driver::tap(const std::string& target) {
    Scene s = scanWindow(window());
    auto act = [&](SceneTarget& t) {
        // The result is kept while settle() runs, so the interface is brought up to date even
        // after a refusal.
        bool ok = t.act();
        settle();
        return ok ? true : fail("\"" + target + "\" did not respond");
    };
    if (SceneTarget* t = named(s.targets, target)) return act(*t);
    // A title padded with blanks (" All ") is named without them: a typed line loses them.
    if (!target.empty() && target == withoutBlanks(target))
        for (auto& t : s.targets)
            if (withoutBlanks(t.label) == target) return act(t);
    // "LABEL #K": the Kth of several shown with one label (the tablet's two panes), in screen order.
    if (auto hash = target.rfind(" #"); hash != std::string::npos && hash > 0) {
        // "Edit #2" gives the label "Edit" and k = 2; the first match lowers k to 1, the second to
        // 0 and is tapped. A target really labelled "Edit #2" was already taken above. The last "
        // #" divides, so a label may contain one itself.
        const std::string label = target.substr(0, hash), number = target.substr(hash + 2);
        // Anything but one to three digits gives 0, which matches nothing; the limit on length
        // also keeps atoi from overflowing.
        int k = number.empty() || number.size() > 3 || number.find_first_not_of("0123456789") != std::string::npos
                    ? 0
                    : std::atoi(number.c_str());
        for (auto& t : s.targets)
            if (k > 0 && labelIs(t.label, label) && --k == 0) return act(t);
    }
    if (std::string why = whyMissing(s, target); !why.empty()) return fail(why);
    return fail("nothing to tap called \"" + target + "\"");
}

bool Driver::pick(const std::string& what) {
    if (refusedByCover()) return false;
    UIImagePickerController* picker = UIImagePickerController::shownPicker();
    if (!picker) return fail("no picture picker is shown");
    // The word "cancel" is reserved here and is never looked up as a picture's name.
    const bool ok = what == "cancel" ? picker->cancel() : picker->pick(what);
    settle();
    return ok ? true : fail("the picker has no picture or file \"" + what + "\" it can offer");
}

bool Driver::type(const std::string& field, const std::string& text) {
    Scene s = scanWindow(window());
    // Fields are matched by exact label, without the printed forms or the trimming that tap()
    // allows.
    for (auto& f : s.fields)
        if (f.label == field) {
            bool ok = f.type(text);
            settle();
            return ok ? true : fail("\"" + field + "\" refused the text");
        }
    // A field behind the front layer is named as such, so the caller learns that it exists but
    // cannot be reached yet.
    for (const auto& f : s.fieldsBehind)
        if (f == field) return fail(s.front + "; field \"" + field + "\" is behind it");
    if (!s.front.empty()) return fail("no field called \"" + field + "\"; " + s.front);
    return fail("no field called \"" + field + "\"");
}

// An alert, or a window over the application, takes the keyboard: a field behind it gets neither
// text nor the return key.
bool Driver::keyboardBehindAlert() {
    // Under a covering window the keyboard is free when nothing is being edited or when the edited
    // view is in the cover. An alert is looked at only when there is no cover.
    if (UIWindow* cover = coveringWindow()) {
        auto* editing = UIView::firstResponder();
        if (!editing || editing->window() == cover) return false;
        fail(scanWindow(window()).front + "; the field being edited is behind it");
        return true;
    }
    auto alert = UIAlertView::frontAlert();
    if (!alert) return false;
    // Asks for the alert's text fields from 0 on until null; if one of them is being edited, the
    // keyboard is the alert's own and typing goes on.
    for (int i = 0; auto* f = alert->textFieldAtIndex(i); ++i)
        if (f == UIView::firstResponder()) return false;
    fail(scanWindow(window()).front + "; the field being edited is behind it");
    return true;
}

bool Driver::typeIntoEditedField(const std::string& text) {
    UIView* editing = UIView::firstResponder();
    // Asked only when something is being edited. With an alert up and no first responder,
    // keyboardBehindAlert() would answer true and block the fall back to the first field below.
    if (editing && keyboardBehindAlert()) return false;
    bool ok = false;
    // A null editing fails all three casts, so it ends in the last branch just as a view that
    // takes no text does.
    if (auto* field = dynamic_cast<UITextField*>(editing)) ok = field->typeText(text);
    else if (auto* bar = dynamic_cast<UISearchBar*>(editing)) ok = bar->typeText(text);
    else if (auto* tv = dynamic_cast<UITextView*>(editing)) ok = tv->insertText(text);
    else {
        Scene s = scanWindow(window());
        // This message is for a screen with no field at all. If a layer is in front or fields lie
        // behind it, type() gives the better reason.
        if (s.fields.empty() && s.front.empty() && s.fieldsBehind.empty()) return fail("no field is shown to type into");
        return type("field 1", text);
    }
    settle();
    return ok ? true : fail("the field refused the text");
}

bool Driver::select(const std::string& what) {
    std::string which, range = what;
    if (auto eq = what.find(" = "); eq != std::string::npos) {
        which = what.substr(0, eq);
        range = what.substr(eq + 3);
    }
    std::size_t location = 0, length = 0;
    char comma = 0, extra = 0;
    std::istringstream in(range);
    // Reads "4" as a cursor at 4 with length 0, and "4,2" as two units from 4. Another separator,
    // a comma with no number after it, or anything left over as in "4,2x" is refused.
    if (!(in >> location) || ((in >> comma) && (comma != ',' || !(in >> length))) || (in >> extra))
        return fail("a selection is LOCATION or LOCATION,LENGTH, not \"" + range + "\"");
    Scene s = scanWindow(window());
    UITextView* target = nullptr;
    for (std::size_t i = 0; i < s.textViews.size(); ++i) {
        UITextView* tv = s.textViews[i];
        // A view is named by its accessibility label or by its place counted from 1, so "text 1"
        // is index 0.
        const bool named = tv->accessibilityLabel() == which || "text " + std::to_string(i + 1) == which;
        if (which.empty() ? tv->isFirstResponder() : named) target = tv;
        if (target) break;
    }
    // With no name given and no text view being edited, the first one shown is taken. A name that
    // matches nothing gets no such substitute.
    if (!target && which.empty() && !s.textViews.empty()) target = s.textViews.front();
    if (!target) return fail(which.empty() ? "no text view is shown" : "no text view called \"" + which + "\"");
    target->setSelectedRange16({location, length});
    settle();
    return true;
}

bool Driver::pressDelete(const std::string& count) {
    std::size_t times = 1;
    if (count == "all") {
        // "all" is passed on as the largest count there is.
        times = std::string::npos;
    } else if (!count.empty()) {
        char* end = nullptr;
        const long n = std::strtol(count.c_str(), &end, 10);
        // "3x" stops the parse early and is refused, as are 0 and negative numbers. An empty count
        // never gets here and stays 1.
        if (*end != '\0' || n < 1) return fail("backspace takes a number of characters or \"all\", not \"" + count + "\"");
        times = static_cast<std::size_t>(n);
    }
    if (keyboardBehindAlert()) return false;
    UIView* editing = UIView::firstResponder();
    // Unlike typeIntoEditedField(), this does not turn to the first field: the delete key needs a
    // field that is being edited.
    bool ok = false;
    if (auto* field = dynamic_cast<UITextField*>(editing)) ok = field->deleteBackward(times);
    else if (auto* bar = dynamic_cast<UISearchBar*>(editing)) ok = bar->deleteBackward(times);
    else if (auto* tv = dynamic_cast<UITextView*>(editing)) ok = tv->deleteBackward(times);
    else return fail("no field is being edited");
    settle();
    return ok ? true : fail("the field refused the delete key");
}

bool Driver::pressReturn() {
    if (keyboardBehindAlert()) return false;
    auto* field = dynamic_cast<UITextField*>(UIView::firstResponder());
    auto* bar = dynamic_cast<UISearchBar*>(UIView::firstResponder());
    // In a text view being edited the return key types a line break.
    if (auto* tv = dynamic_cast<UITextView*>(UIView::firstResponder()); tv && !field && !bar) {
        // The casts above keep this to a plain text view; a field or search bar gets its own
        // return action below.
        bool typed = tv->insertText("\n");
        settle();
        return typed ? true : fail("the text refused the line break");
    }
    if (!field && !bar) return fail("no field is being edited");
    // In a search bar the return key starts the search. Exactly one of the two pointers is set
    // here in the ordinary case, and the field goes first.
    bool ok = field ? field->pressReturn() : bar->pressSearch();
    settle();
    return ok ? true : fail("the field refused the return key");
}

bool Driver::answer(const std::string& button) {
    if (refusedByCover()) return false;
    auto alert = UIAlertView::frontAlert();
    if (!alert) return fail("no alert is shown");
    // A -1 from buttonIndex() is handed on as it is; a false from pressButton() becomes the
    // message below.
    bool ok = alert->pressButton(buttonIndex(button, alert->buttonTitles()));
    settle();
    return ok ? true : fail("the alert has no button \"" + button + "\"");
}

bool Driver::choose(const std::string& button) {
    if (refusedByCover()) return false;
    auto sheets = UIActionSheet::shownSheets();
    if (sheets.empty()) return fail("no sheet is shown");
    // Only the first of the sheets shown is worked.
    auto& sheet = sheets.front();
    bool ok = sheet->pressButton(buttonIndex(button, sheet->buttonTitles()));
    settle();
    return ok ? true : fail("the sheet has no button \"" + button + "\"");
}

// "outside" and "back" are looked up by tap() like any other target, so they work only while the
// scene offers them, and a miss is explained the same way.
bool Driver::tapOutside() { return tap("outside"); }

bool Driver::back() { return tap("back"); }

bool Driver::selectTab(const std::string& name) {
    Scene s = scanWindow(window());
    // Only targets whose path starts with "tab " count, so a row or button with the same words is
    // not pressed. The name "3" matches the path "tab 3".
    for (auto& t : s.targets)
        if (t.path.rfind("tab ", 0) == 0 && (t.label == name || t.path == "tab " + name)) {
            bool ok = t.act();
            settle();
            return ok ? true : fail("tab \"" + name + "\" refused");
        }
    for (auto& t : s.behind)
        if (t.path.rfind("tab ", 0) == 0 && (t.label == name || t.path == "tab " + name))
            return fail(s.front + "; tab \"" + name + "\" is behind it");
    if (!s.front.empty()) return fail("no tab \"" + name + "\"; " + s.front);
    // The tab names are gathered only for the message, once it is clear that no front layer is to
    // blame.
    std::string tabs;
    for (auto& t : s.targets)
        if (t.path.rfind("tab ", 0) == 0) tabs += (tabs.empty() ? "" : ", ") + t.label;
    return fail(tabs.empty() ? "no tabs are shown on this screen" : "no tab \"" + name + "\": the tabs are " + tabs);
}

bool Driver::swipe(const std::string& direction) {
    Scene s = scanWindow(window());
    // An alert, a sheet or a window over the application takes the swipe as it takes a tap.
    if (!s.topScreen) return fail(s.front.empty() ? "no screen to swipe" : s.front + "; nothing behind it takes a swipe");
    unsigned dir = direction == "left" ? UISwipeLeft : direction == "right" ? UISwipeRight : direction == "up" ? UISwipeUp : UISwipeDown;
    // Searches depth first, a view's own recognizers before its subviews, and skips the whole
    // subtree of a hidden or disabled child. It is a std::function so that it can call itself.
    std::function<UIGestureRecognizer*(UIView*)> find = [&](UIView* v) -> UIGestureRecognizer* {
        for (auto& r : v->gestureRecognizers())
            if (r->kind() == UIGestureKind::Swipe && (r->direction() & dir)) return r.get();
        for (auto& c : v->subviews())
            if (!c->isHidden() && c->isUserInteractionEnabled())
                if (auto* r = find(c.get())) return r;
        return nullptr;
    };
    // The screen on top is asked first; the wider search of the window below is made only when it
    // has no match.
    UIGestureRecognizer* r = find(s.topScreen->view().get());
    // A panel slid out beside a screen is on top, while the screen beside it takes the swipe.
    if (!r && window() && !coveringWindow()) r = find(window());
    if (!r) return fail("nothing answers a swipe " + direction + (s.front.empty() ? "" : "; " + s.front));
    bool ok = r->perform();
    settle();
    return ok;
}

bool Driver::drag(const std::string& points) {
    double x1, y1, x2, y2;
    // All four numbers must be read. The form is checked before the screen, so a malformed line is
    // reported as such even under a cover.
    if (std::sscanf(points.c_str(), "%lf,%lf %lf,%lf", &x1, &y1, &x2, &y2) != 4)
        return fail("drag takes \"X1,Y1 X2,Y2\"");
    if (refusedByCover()) return false;
    Scene s = scanWindow(window());
    if (!s.topScreen || !window()) return fail(s.front.empty() ? "no screen to drag on" : s.front + "; nothing behind it takes a drag");
    UIView* screen = s.topScreen->view().get();
    // The numbers count from the front screen's own corner, while hitTest() and the touches work
    // in the window's coordinates, so both ends are converted.
    const Point from = screen->convertPoint({x1, y1}, nullptr);
    const Point to = screen->convertPoint({x2, y2}, nullptr);
    // The view under the start must belong to the front screen. If something else lies there the
    // drag is refused, and the message names that view's class.
    UIView* hit = window()->hitTest(from);
    if (!hit || !hit->isDescendantOf(screen))
        return fail("nothing under " + points.substr(0, points.find(' ')) +
                    (hit ? std::string(" (covered by a ") + typeid(*hit).name() + ")" : std::string()));
    // The touch starts with previous equal to location, as nothing has moved yet. When no view
    // takes this first phase, no further phase is sent.
    UITouch touch{hit, from, from, UITouchPhase::Began};
    if (!window()->sendTouch(touch)) return fail("nothing follows a drag there");
    constexpr int kSteps = 4;
    for (int i = 1; i <= kSteps; ++i) {
        touch.previous = touch.location;
        // With the screen at the window's corner, "10,20 60,90" passes x = 22.5, 35, 47.5 and 60,
        // and y = 37.5, 55, 72.5 and 90. Each step is figured from the start, so errors do not add
        // up.
        touch.location = {from.x + (to.x - from.x) * i / kSteps, from.y + (to.y - from.y) * i / kSteps};
        touch.phase = UITouchPhase::Moved;
        window()->sendTouch(touch);
    }
    // The finger lifts where the last move ended, so the final phase carries no movement of its
    // own.
    touch.previous = touch.location;
    touch.phase = UITouchPhase::Ended;
    window()->sendTouch(touch);
    settle();
    return true;
}

bool Driver::slide(const std::string& what) {
    // The last blank divides, so a label may hold blanks: "slider 1 0.25" gives the target "slider
    // 1" and the value 0.25.
    const auto blank = what.find_last_of(' ');
    const std::string target = blank == std::string::npos ? "" : withoutBlanks(what.substr(0, blank));
    const std::string number = blank == std::string::npos ? what : what.substr(blank + 1);
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // A lone word leaves the target empty and is refused. strtod also accepts "inf" and "nan",
    // which the finiteness test turns away.
    if (target.empty() || number.empty() || *end != '\0' || !std::isfinite(value))
        return fail("slide takes \"LABEL VALUE\", not \"" + what + "\"");
    if (refusedByCover()) return false;
    Scene s = scanWindow(window());
    // The pointer goes into s.sliders, so s has to stay alive while it is used.
    Scene::Slider* found = named(s.sliders, target);
    if (!found) {
        if (!s.front.empty()) return fail("no slider \"" + target + "\"; " + s.front);
        return fail("no slider \"" + target + "\"" +
                    (s.sliders.empty() ? std::string(" is shown") : "; the first shown is \"" + s.sliders.front().label + "\""));
    }
    UISlider* slider = found->slider;
    // Checked before slideTo() so that a value out of range is answered with the slider's limits
    // and not with the message below.
    if (value < slider->minimumValue() || value > slider->maximumValue()) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", slider->minimumValue(), slider->maximumValue());
        return fail("\"" + target + "\" goes from " + range);
    }
    if (!slider->slideTo(static_cast<float>(value))) return fail("\"" + target + "\" is off");
    settle();
    return true;
}

bool Driver::deleteRow(const std::string& row) {
    Scene s = scanWindow(window());
    // The row carries its table and its index there, so the right table is asked even when several
    // are shown.
    if (const Scene::Row* r = named(s.rows, row)) {
        bool ok = r->table->swipeToDelete(r->index);
        settle();
        return ok ? true : fail("row \"" + row + "\" cannot be deleted");
    }
    for (auto& r : s.rowsBehind)
        if (r.path == row || labelIs(r.label, row)) return fail(s.front + "; row \"" + row + "\" is behind it");
    // A row path outside the table gets the range of rows shown; other names get the plain message
    // below.
    if (std::string why = rowProblem(s, row); !why.empty()) return fail(why);
    return fail("no row \"" + row + "\"");
}

bool Driver::moveRow(const std::string& row, const std::string& to) {
    Scene s = scanWindow(window());
    // The row may be given by path or label, the destination by path only, and both must be in the
    // same table.
    if (const Scene::Row* r = named(s.rows, row))
        for (auto& d : s.rows)
            if (d.table == r->table && d.path == to) {
                if (!r->table->moveRow(r->index, d.index)) return fail("row \"" + row + "\" cannot be moved there");
                settle();
                return true;
            }
    if (!s.front.empty()) return fail("no rows \"" + row + "\" and \"" + to + "\" in one table; " + s.front);
    // A problem that starts with "row" means the row is shown, so naming it would mislead; the
    // last message, that the two are not in one table, then applies. "no row 9: ..." is passed on.
    for (const auto* r : {&row, &to})
        if (std::string why = rowProblem(s, *r); !why.empty() && why.rfind("row", 0) != 0) return fail(why);
    return fail("no rows \"" + row + "\" and \"" + to + "\" in one table");
}

bool Driver::zoom(const std::string& scale) {
    char* end = nullptr;
    const double value = std::strtod(scale.c_str(), &end);
    // Zero and negative scales are refused along with unreadable, infinite and "nan" ones.
    if (scale.empty() || *end != '\0' || !std::isfinite(value) || value <= 0)
        return fail("zoom takes a scale above 0, not \"" + scale + "\"");
    Scene s = scanWindow(window());
    if (s.zoomables.empty()) return fail("nothing on the screen zooms");
    // When several views can zoom, the first one the scan lists is pinched.
    s.zoomables.front()->pinchTo(value);
    settle();
    return true;
}

bool Driver::rotate(int orientation) {
    UIWindow* w = window();
    if (!w) return fail("no window");
    // A window over the application decides for both: what it will not turn, nothing turns; once
    // it turned, the application beneath turns as far as its screens allow.
    UIWindow* cover = coveringWindow();
    if (cover && !cover->rotateTo(orientation)) {
        settle();
        return fail("the screen stays as it is");
    }
    // rotateTo() stands first so that the application's window is asked even under a cover. A
    // cover that reached this line has turned, and that alone counts as success.
    const bool ok = w->rotateTo(orientation) || cover;
    // The status bar follows only when something turned; after a refusal it keeps its orientation.
    if (ok) UIApplication::sharedApplication().setStatusBarOrientation(orientation);
    settle();
    return ok ? true : fail("the screen stays as it is");
}

bool Driver::shake() {
    if (refusedByCover()) return false;
    if (!UIAccelerometer::sharedAccelerometer().shake()) return fail("nothing listens to the accelerometer");
    settle();
    return true;
}

bool Driver::lifecycle(const std::string& event) {
    UIApplication& app = UIApplication::sharedApplication();
    // The names are those of the interpreter's event table. An unknown one returns before
    // settle(), with nothing changed.
    if (event == "background") app.enterBackground();
    else if (event == "foreground") app.enterForeground();
    else if (event == "active") app.becomeActive();
    else if (event == "resign") app.resignActive();
    else if (event == "terminate") app.terminate();
    else if (event == "memory") app.memoryWarning();
    else return fail("unknown event \"" + event + "\"");
    settle();
    return true;
}

void Driver::advance(double seconds) {
    // A manual clock jumps ahead at once, with no real waiting. Otherwise the run loop runs for up
    // to that many seconds of its own time.
    if (Clock::isManual()) {
        Clock::advance(seconds);
        settle();
    } else {
        // A signal asked the application to end: the time left is not waited for.
        RunLoop::main().runUntil([] { return UIApplication::terminationRequested(); }, seconds);
    }
    // Both paths end settled; with a manual clock this is a second pass after the one that
    // followed the jump.
    settle();
}

}  // namespace tw::platform
