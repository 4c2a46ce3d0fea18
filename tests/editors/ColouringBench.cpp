// Figures for bench/colouring.sh, not a test: skipped unless TW_COLOUR_BENCH_FILE names a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "editors/MyScanner.h"

namespace tw {
namespace {

TEST(ColouringBench, ColourAFile) {
    const char* path = std::getenv("TW_COLOUR_BENCH_FILE");
    if (!path) GTEST_SKIP() << "set TW_COLOUR_BENCH_FILE";
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* type = std::getenv("TW_COLOUR_BENCH_TYPE");
    MyScanner::setupMyScanner();
    const auto start = std::chrono::steady_clock::now();
    MyScanner scanner(text, type ? type : "html", *platform::UIFont::fontWithName("Courier", 14), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("BENCH colour_seconds=%.4f runs=%zu steps_per_unit=%.2f\n", seconds, scanner.roleRuns().size(),
                scanner.length() ? double(scanner.steps()) / scanner.length() : 0.0);
}

}  // namespace
}  // namespace tw
