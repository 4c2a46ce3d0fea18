#pragma once

// GCC 12's libstdc++ regex compiler trips -Wmaybe-uninitialized once optimised (a copy of
// a std::function member in _StateT); the warning is the library's, not ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
