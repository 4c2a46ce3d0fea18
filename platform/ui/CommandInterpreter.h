#pragma once

#include <functional>
#include <map>
#include <string>

namespace tw::platform {

class Driver;

// The console's command language over a driver: "tap OK", "type Server = ftp.example.com",
// "type TEXT" (the field being edited), "answer 1", "choose Delete", "back", "tab Saved Files",
// "swipe left", "drag 10,20 60,90" (points of the top screen's view), "zoom 0.5" (a pinch),
// "delete row 2", "move row 3 to 1" (edit mode), "rotate landscape", "pick beach.jpg" / "pick row 2" /
// "pick FILE" / "pick cancel" (the picture picker in front), "advance 1.5", "select 4,2" (in the text
// view, UTF-16 units), "link 2" and "longpress 2" (a web page's numbered link), "longpress row 4.1" (a row held), "show" and the lifecycle events. Each command answers the screen text, or one line starting "error:".
class CommandInterpreter {
public:
    explicit CommandInterpreter(Driver& driver);

    // A verb of the caller's own; it answers what to show (an "error:" line on failure).
    using Verb = std::function<std::string(const std::string& rest)>;
    void addVerb(const std::string& verb, Verb run);

    std::string run(const std::string& line);

private:
    Driver& driver_;
    std::map<std::string, Verb> verbs_;
};

}  // namespace tw::platform
