#include "platform/ui/CommandInterpreter.h"

#include <cstdlib>
#include <sstream>

#include "platform/ui/Driver.h"
#include "platform/ui/UIInterfaceOrientation.h"

namespace tw::platform {

CommandInterpreter::CommandInterpreter(Driver& driver) : driver_(driver) {}

void CommandInterpreter::addVerb(const std::string& verb, Verb run) { verbs_[verb] = std::move(run); }

std::string CommandInterpreter::run(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::string rest;
    std::getline(in, rest);
    if (auto p = rest.find_first_not_of(' '); p != std::string::npos) rest = rest.substr(p); else rest.clear();
    if (auto v = verbs_.find(verb); v != verbs_.end()) return v->second(rest);
    Driver& d = driver_;
    bool ok = true;
    if (verb == "show" || verb.empty()) {
        d.settle();
    } else if (verb == "link" || verb == "longpress") {
        // a web page's numbered link: clicked, or touched long ("longpress image N" for an image)
        ok = d.tap(verb + " " + rest);
    } else if (verb == "tap") {
        // Two-line menu entries ("Add to\nZIP File") are written with "\n" as `wait` does.
        std::string label = rest;
        for (auto at = label.find("\\n"); at != std::string::npos; at = label.find("\\n", at + 1)) label.replace(at, 2, "\n");
        ok = d.tap(label);
    } else if (verb == "type") {
        // "type <field> = <text>", or "type <text>" into the field being edited
        auto eq = rest.find(" = ");
        ok = eq == std::string::npos ? d.typeIntoEditedField(rest) : d.type(rest.substr(0, eq), rest.substr(eq + 3));
    } else if (verb == "pick") {
        ok = d.pick(rest);
    } else if (verb == "select") {
        ok = d.select(rest);
    } else if (verb == "return") {
        ok = d.pressReturn();
    } else if (verb == "answer") {
        ok = d.answer(rest);
    } else if (verb == "choose") {
        ok = d.choose(rest);
    } else if (verb == "outside") {
        ok = d.tapOutside();
    } else if (verb == "back") {
        ok = d.back();
    } else if (verb == "tab") {
        ok = d.selectTab(rest);
    } else if (verb == "swipe") {
        ok = d.swipe(rest);
    } else if (verb == "drag") {
        ok = d.drag(rest);
    } else if (verb == "zoom") {
        ok = d.zoom(rest);
    } else if (verb == "delete") {
        ok = d.deleteRow(rest);
    } else if (verb == "rotate") {
        int o = rest == "landscape" || rest == "left" ? UIInterfaceOrientationLandscapeLeft
                : rest == "right" ? UIInterfaceOrientationLandscapeRight
                : rest == "upside" ? UIInterfaceOrientationPortraitUpsideDown
                                   : UIInterfaceOrientationPortrait;
        ok = d.rotate(o);
    } else if (verb == "advance") {
        d.advance(std::atof(rest.c_str()));
    } else {
        ok = d.lifecycle(verb);
    }
    if (!ok) return "error: " + d.lastError() + "\n";
    return d.render();
}

}  // namespace tw::platform
