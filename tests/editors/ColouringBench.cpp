// Figures for bench/colouring.sh, not a test: skipped unless TW_COLOUR_BENCH_FILE names a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "editors/MyScanner.h"
#include "editors/TextSearch.h"

#include <unicode/unistr.h>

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

// Find all and replace all of a frequent token, the text converted as the editor holds it.
TEST(ColouringBench, FindAllAndReplaceAll) {
    const char* path = std::getenv("TW_FIND_BENCH_FILE");
    const char* token = std::getenv("TW_FIND_BENCH_TOKEN");
    if (!path || !token) GTEST_SKIP() << "set TW_FIND_BENCH_FILE and TW_FIND_BENCH_TOKEN";
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto utf16 = [](const std::string& s) {
        const auto u = icu::UnicodeString::fromUTF8(s);
        return std::u16string(u.getBuffer(), u.length());
    };
    const std::u16string find = utf16(token);
    auto start = std::chrono::steady_clock::now();
    const auto matches = TextFind::findAll(utf16(text), find, true);
    const double findSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    const auto replaced = TextFind::replaceAll(utf16(text), find, u"x", true);
    const double replaceSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("BENCH find_all_seconds=%.4f replace_all_seconds=%.4f matches=%zu replaced_length=%zu\n", findSeconds,
                replaceSeconds, matches.size(), replaced.size());
}

}  // namespace
}  // namespace tw
