/*
 * Parses the command line into console options and runs them; a parse failure prints its message
 * and returns 2.
 */
#include <iostream>
#include <string>
#include <vector>

#include "shell/Console.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = tw::Console::parse(args, &error);
    if (!options) {
        std::cerr << error;
        return 2;
    }
    return tw::Console::run(*options);
}
