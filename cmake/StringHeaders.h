// Read first in every C++ source by GCC (see CMakeLists.txt). Inlined at -O2 and above,
// libstdc++'s string code raises false -Wrestrict warnings ("may overlap up to
// 9223372036854775813 bytes") wherever a string is built from a literal: a known GCC 12
// fault. The check stays on for every other copy.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include <string>
#pragma GCC diagnostic pop
