/*
 * Turns a typed line into a call on the Driver and its result into text. run() splits off the
 * first word, finds its entry in entries_ and passes the remainder to that entry's function. Most
 * built-ins are wrapped by act, which prints the screen on success and the driver's error
 * otherwise. The same entries feed commands() and help(), so a verb is registered together with
 * its description. The driver is held by reference and has to outlive the interpreter.
 */
#include "platform/ui/CommandInterpreter.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/ui/Driver.h"
#include "platform/ui/UIInterfaceOrientation.h"

namespace tw::platform {

const std::vector<std::string>& CommandInterpreter::groups() {
    // The order here is the order help prints. addBuiltIns() picks its groups by position, 0 to 6,
    // so a group inserted or moved here means changing those indexes as well.
    static const std::vector<std::string> kGroups{
        "Looking and waiting", "Moving about",  "Tapping", "Typing", "Alerts, menus and the picture picker",
        "Rows, pages and gestures", "The device and the application"};
    return kGroups;
}

// The built-ins go in first, so a verb the caller adds later under the same name replaces one of
// them.
CommandInterpreter::CommandInterpreter(Driver& driver) : driver_(driver) { addBuiltIns(); }

// The match is exact and case-sensitive. The pointer goes into entries_ and holds only until that
// vector grows.
CommandInterpreter::Entry* CommandInterpreter::find(const std::string& verb) {
    for (auto& e : entries_)
        if (e.help.verb == verb) return &e;
    return nullptr;
}

void CommandInterpreter::addVerb(Command help, Verb run) {
    // Replacing the entry in place keeps the verb's position among the others of its group, and
    // keeps verbs unique, which find() relies on by stopping at the first match.
    if (Entry* e = find(help.verb)) {
        *e = {std::move(help), std::move(run)};
        return;
    }
    entries_.push_back({std::move(help), std::move(run)});
}

void CommandInterpreter::addBuiltIns() {
    // The lambdas below capture this reference to the driver, not the interpreter, so they stay
    // valid after this method returns and for as long as the driver lives.
    Driver& d = driver_;
    // A driver action that answers the screen, or why it could not act.
    auto act = [&d](std::function<bool(const std::string&)> action) {
        // The action is moved into the returned function, which outlives this call. lastError() is
        // read only after the action returned false, so a message left by an earlier command is
        // not shown after a success.
        return [&d, action = std::move(action)](const std::string& rest) {
            return action(rest) ? d.render() : "error: " + d.lastError() + "\n";
        };
    };
    // These indexes follow the order of the list in groups().
    const std::string look = groups()[0], move = groups()[1], tap = groups()[2], type = groups()[3],
                      answer = groups()[4], rows = groups()[5], device = groups()[6];

    // Settling first lets work that is already due show up in the printed window; no time is
    // advanced.
    addVerb({"show", look, {{"show", "show", "the window again"}}}, act([&d](const std::string&) {
                d.settle();
                return true;
            }));
    addVerb({"advance", look, {{"advance SECONDS", "advance 1.5", "lets time pass for timers, animations and transfers"}}},
            act([&d](const std::string& rest) {
                // atof gives 0 when no number leads the text, so a bare "advance" asks for zero
                // seconds.
                d.advance(std::atof(rest.c_str()));
                return true;
            }));

    addVerb({"back", move, {{"back", "back", "the navigation bar's back button"}}},
            act([&d](const std::string&) { return d.back(); }));
    addVerb({"tab", move, {{"tab NAME", "tab Saved Files", "a tab by its name"}, {"tab N", "tab 3", "a tab by its place"}}},
            act([&d](const std::string& rest) { return d.selectTab(rest); }));

    // None of these forms is parsed here: the words after the verb go whole to Driver::tap(),
    // which compares them with the paths and labels of the scanned scene. The list below serves
    // the help text alone, so a form added here does not make it work.
    addVerb({"tap",
             tap,
             {{"tap LABEL", "tap Connect ➔", "a button, row, bar item, tab or segment by the words shown"},
              {"tap LABEL #K", "tap Edit #2", "the Kth of several shown with one label, as on the tablet's two panes"},
              {"tap LINE\\nLINE", "tap Add to\\nZIP File", "a caption of two lines"},
              {"tap row N", "tap row 2", "a row by its number (\"row S.N\" where a table has sections)"},
              {"tap row N button", "tap row 3 button", "a row's own button, its file menu (\"row N button 2\" the second)"},
              {"tap row N switch", "tap row 3.4 switch", "a row's switch"},
              {"tap row N segment K", "tap row 3.1 segment 2", "a segment of a row's segmented control"},
              {"tap accessory N", "tap accessory 2", "the (>) button at a row's end"},
              {"tap header N button", "tap header 1 button", "a section header's button, as [Help]"},
              {"tap nav left|right [K]", "tap nav right", "a navigation bar button by its side"},
              {"tap toolbar N", "tap toolbar 2", "the Nth toolbar button"},
              {"tap field N", "tap field 2", "a text field, to start editing it"},
              {"tap field N clear", "tap field 1 clear", "the [Clear text] button of a field being edited"},
              {"tap field N left|right", "tap field 1 right", "a field's side button, as [Reload]"},
              {"tap text N", "tap text 1", "a text view, to start editing it"},
              {"tap search cancel", "tap search cancel", "the search field's Cancel"}}},
            // As printed: a two-line caption "Add to\nZIP File", a backslash "\\".
            act([&d](const std::string& rest) { return d.tap(rest); }));

    addVerb({"type",
             type,
             {{"type FIELD = TEXT", "type Server = 127.0.0.1:21",
               "into a field by the word shown in {...}, its label, \"field N\", \"row N field\" or \"search\""},
              {"type TEXT", "type notes.txt", "into the field being edited, else the first field"},
              {"type FIELD =", "type Password =", "empties a field"}}},
            act([&d](const std::string& rest) {
                // "type FIELD =" with nothing after it (a typed line loses its last blanks) empties the field.
                auto eq = rest.find(" = ");
                // "Password =" has 10 characters, and dropping the last two leaves the field name
                // "Password". The size test demands at least one character of name before the "
                // =".
                if (eq == std::string::npos && rest.size() > 2 && rest.ends_with(" =")) return d.type(rest.substr(0, rest.size() - 2), "");
                // The first " = " divides field from text, so later ones belong to the text: "Name
                // = a = b" types "a = b" into "Name". Without a divider the whole remainder is
                // text for the field being edited.
                return eq == std::string::npos ? d.typeIntoEditedField(rest) : d.type(rest.substr(0, eq), rest.substr(eq + 3));
            }));
    addVerb({"backspace",
             type,
             {{"backspace [N]", "backspace 3",
               "the keyboard's delete key, N times: the selection or the characters before the cursor"},
              {"backspace all", "backspace all", "empties the field being edited"}}},
            act([&d](const std::string& rest) { return d.pressDelete(rest); }));
    addVerb({"return", type, {{"return", "return", "the keyboard's return key; a line break in a text view"}}},
            act([&d](const std::string&) { return d.pressReturn(); }));
    addVerb({"select",
             type,
             {{"select LOCATION[,LENGTH]", "select 4,2", "selects in the text view being edited (UTF-16 units)"},
              {"select TEXT = LOCATION[,LENGTH]", "select text 1 = 0,5", "in a text view by its label or \"text N\""}}},
            act([&d](const std::string& rest) { return d.select(rest); }));

    // The driver compares titles before it reads a number as a place, so a button titled "2" wins
    // over the button at place 2. The same holds for choose.
    addVerb({"answer",
             answer,
             {{"answer BUTTON", "answer Skip", "a button of the alert in front"},
              {"answer N", "answer 0", "the alert's button by its place, from 0"}}},
            act([&d](const std::string& rest) { return d.answer(rest); }));
    addVerb({"choose",
             answer,
             {{"choose BUTTON", "choose Sort by Size", "a button of the sheet in front"},
              {"choose N", "choose 0", "the sheet's button by its place, from 0"}}},
            act([&d](const std::string& rest) { return d.choose(rest); }));
    addVerb({"outside", answer, {{"outside", "outside", "a tap outside the popover or sheet in front, which closes it"}}},
            act([&d](const std::string&) { return d.tapOutside(); }));
    addVerb({"pick",
             answer,
             {{"pick NAME", "pick beach.jpg", "a picture the picker in front lists"},
              {"pick row N", "pick row 2", "the picker's Nth picture"},
              {"pick FILE", "pick /tmp/photo.jpg", "a picture file on disk"},
              {"pick cancel", "pick cancel", "closes the picker"}}},
            act([&d](const std::string& rest) { return d.pick(rest); }));

    // A long press is a tap target whose name starts with "longpress ", so the verb is put back in
    // front of the words: "longpress row 4.1" reaches Driver::tap() unchanged.
    addVerb({"longpress",
             rows,
             {{"longpress ROW|LABEL", "longpress row 4.1", "a row held down, by \"row N\" or its text"},
              {"longpress N", "longpress 2", "a web page's numbered link held down"},
              {"longpress image N", "longpress image 1", "a web page's Nth picture held down"}}},
            act([&d](const std::string& rest) { return d.tap("longpress " + rest); }));
    addVerb({"link", rows, {{"link N", "link 2", "a web page's numbered link"}}},
            act([&d](const std::string& rest) { return d.tap("link " + rest); }));
    addVerb({"delete", rows, {{"delete ROW", "delete row 2", "swipe-to-delete a row, by \"row N\" or its text"}}},
            act([&d](const std::string& rest) { return d.deleteRow(rest); }));
    addVerb({"move", rows, {{"move ROW to N", "move row 3 to 1", "a row by its reorder control, in edit mode"}}},
            act([&d](const std::string& rest) {
                // For "row 3 to 1" the divider is found at 5, which leaves "row 3" before it and
                // "1" after it.
                auto at = rest.find(" to ");
                std::string to = at == std::string::npos ? "" : rest.substr(at + 4);
                // Driver::moveRow() compares the destination with row paths, so a bare "1" becomes
                // "row 1"; "row 1" written out is left alone.
                if (!to.empty() && to.rfind("row ", 0) != 0) to = "row " + to;
                // With no " to " in the line, the whole of it is the row and the destination is
                // empty.
                return d.moveRow(at == std::string::npos ? rest : rest.substr(0, at), to);
            }));
    addVerb({"swipe", rows, {{"swipe left|right|up|down", "swipe left", "on the screen in front"}}},
            act([&d](const std::string& rest) { return d.swipe(rest); }));
    addVerb({"drag", rows, {{"drag X1,Y1 X2,Y2", "drag 10,20 60,90", "a finger moved over the screen, in points"}}},
            act([&d](const std::string& rest) { return d.drag(rest); }));
    addVerb({"slide",
             rows,
             {{"slide LABEL VALUE", "slide Scale 0.5", "moves a slider's thumb to a value and lets it go"},
              {"slide slider N VALUE", "slide slider 1 0.25", "the Nth slider shown"}}},
            act([&d](const std::string& rest) { return d.slide(rest); }));
    addVerb({"zoom", rows, {{"zoom SCALE", "zoom 0.5", "pinches the picture or page shown"}}},
            act([&d](const std::string& rest) { return d.zoom(rest); }));

    // This verb is not wrapped in act because it checks its own word first and reports a wrong one
    // itself, without asking the driver.
    addVerb({"rotate",
             device,
             {{"rotate portrait|landscape|right|upside", "rotate landscape",
               "turns the device; landscape is to the left"}}},
            [&d](const std::string& rest) -> std::string {
                // The -1 marks an unknown word, which works as long as no orientation constant is
                // negative.
                int o = rest == "landscape" || rest == "left" ? UIInterfaceOrientationLandscapeLeft
                        : rest == "right"                     ? UIInterfaceOrientationLandscapeRight
                        : rest == "upside"                    ? UIInterfaceOrientationPortraitUpsideDown
                        : rest == "portrait"                  ? UIInterfaceOrientationPortrait
                                                              : -1;
                if (o < 0) return "error: rotate takes portrait, landscape, right or upside, not \"" + rest + "\"\n";
                return d.rotate(o) ? d.render() : "error: " + d.lastError() + "\n";
            });
    // Each event's name serves as the verb, its form, its example and the argument of
    // Driver::lifecycle(). An event added here therefore needs a branch of the same name there.
    const std::pair<const char*, const char*> kEvents[] = {
        {"background", "the application goes to the background"},
        {"foreground", "the application comes back"},
        {"active", "the application becomes active"},
        {"resign", "the application stops being active, as when a call comes in"},
        {"terminate", "the platform ends the application"},
        {"memory", "a memory warning"}};
    for (const auto& [event, what] : kEvents)
        addVerb({event, device, {{event, event, what}}},
                act([&d, e = std::string(event)](const std::string&) { return d.lifecycle(e); }));
}

// Reading the verb with >> skips blanks before it; getline then takes the remainder, including the
// blank that separated them.
std::string CommandInterpreter::run(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::string rest;
    std::getline(in, rest);
    // Only leading blanks are cut. Those inside and at the end stay, as they may be part of a text
    // to type.
    if (auto p = rest.find_first_not_of(' '); p != std::string::npos) rest = rest.substr(p); else rest.clear();
    // An empty line prints the window again.
    if (verb.empty()) verb = "show";
    if (Entry* e = find(verb)) return e->run(rest);
    return "error: unknown command \"" + verb + "\" (help lists the commands)\n";
}

std::vector<CommandInterpreter::Command> CommandInterpreter::commands() const {
    std::vector<Command> out;
    // The known groups come first, in their fixed order, and within one the verbs stand in the
    // order they were added.
    for (const auto& group : groups())
        for (const auto& e : entries_)
            if (e.help.group == group) out.push_back(e.help);
    // Verbs under a group name that groups() lacks follow at the end, so they are still listed,
    // and none is listed twice.
    for (const auto& e : entries_)
        if (std::find(groups().begin(), groups().end(), e.help.group) == groups().end()) out.push_back(e.help);
    return out;
}

std::string CommandInterpreter::help() const {
    std::string out = "Commands (one a line; the window is shown after each):\n";
    std::string group;
    for (const auto& c : commands()) {
        // A heading is printed when the group changes, which relies on commands() putting the
        // verbs of a known group side by side.
        if (c.group != group) {
            group = c.group;
            out += group + ":\n";
        }
        for (const auto& f : c.forms) {
            // "  FORM   what it does; e.g. EXAMPLE", the forms in one column.
            std::string line = "  " + f.form;
            // Pads to 34 characters: "  show" has 6 and gets 28 blanks. A line of 32 or more gets
            // two, so a long form pushes its description right and never touches it.
            line += std::string(line.size() + 2 < 34 ? 34 - line.size() : 2, ' ') + f.what;
            // An example equal to its form, as with "back", would say nothing new and is left out.
            if (f.example != f.form) line += (f.what.empty() ? "e.g. " : "; e.g. ") + f.example;
            out += line + "\n";
        }
    }
    return out;
}

}  // namespace tw::platform
