#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tw::platform {

class Driver;

// The console's command language over a driver: one table of verbs, each with the forms it
// takes and an example of each, so that `help` lists exactly what `run` accepts. Each command
// answers the screen text, or one line starting "error:".
class CommandInterpreter {
public:
    explicit CommandInterpreter(Driver& driver);

    // One way of writing a command: "tap row N button", its example "tap row 3 button" and what
    // it does ("a row's own button (its menu)").
    struct Form {
        std::string form;
        std::string example;
        std::string what;
    };
    struct Command {
        std::string verb;
        std::string group;  // one of groups(), where help lists it
        std::vector<Form> forms;
    };
    static const std::vector<std::string>& groups();

    // A verb of the caller's own, or one replacing a built-in; it answers what to show (an
    // "error:" line on failure). A verb is only taken with its help.
    using Verb = std::function<std::string(const std::string& rest)>;
    void addVerb(Command help, Verb run);

    std::string run(const std::string& line);

    // Every verb taken, in the order help lists them.
    std::vector<Command> commands() const;
    // The help text: the verbs by group, each form with its example.
    std::string help() const;

private:
    struct Entry {
        Command help;
        Verb run;
    };
    void addBuiltIns();
    Entry* find(const std::string& verb);

    Driver& driver_;
    std::vector<Entry> entries_;
};

}  // namespace tw::platform
