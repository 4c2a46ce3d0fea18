// Figures for bench/colouring.sh, not a test: skipped unless TW_COLOUR_BENCH_FILE names a file.
#include <gtest/gtest.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "editors/MyScanner.h"
#include "editors/SyntaxDefinitions.h"
#include "editors/TextSearch.h"

#include <unicode/unistr.h>

namespace tw {
namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

TEST(ColouringBench, ColourAFile) {
    const char* path = std::getenv("TW_COLOUR_BENCH_FILE");
    if (!path) GTEST_SKIP() << "set TW_COLOUR_BENCH_FILE";
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* type = std::getenv("TW_COLOUR_BENCH_TYPE");
    MyScanner::setupMyScanner();
    // Processor time, not wall time: the figures stay put on a loaded machine. The first colouring
    // in a process also pays for the pages it first touches; a recolour (a scheme change, a replace
    // all) reuses them, so both are shown.
    const auto font = *platform::UIFont::fontWithName("Courier", 14);
    double start = cpuSeconds();
    auto scanner = std::make_unique<MyScanner>(text, type ? type : "html", font, 0);
    const double first = cpuSeconds() - start;
    const std::size_t styledRuns = scanner->attributedString().runs.size();
    // The scanner's core alone: UTF-16 in, role runs out, without the styled runs the view takes.
    start = cpuSeconds();
    const auto u = icu::UnicodeString::fromUTF8(text);
    const auto core = scanSyntax(std::u16string_view(u.getBuffer(), u.length()), type ? type : "html", {},
                                 SyntaxDefinitions::shared());
    const double coreSeconds = cpuSeconds() - start;
    std::printf("BENCH colour_seconds=%.4f core_seconds=%.4f runs=%zu styled_runs=%zu steps_per_unit=%.2f\n", first,
                coreSeconds, core.runs.size(), styledRuns, u.length() ? double(core.steps) / u.length() : 0.0);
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
    double start = cpuSeconds();
    const auto matches = TextFind::findAll(utf16(text), find, true);
    const double findSeconds = cpuSeconds() - start;
    start = cpuSeconds();
    const auto replaced = TextFind::replaceAll(utf16(text), find, u"x", true);
    const double replaceSeconds = cpuSeconds() - start;
    std::printf("BENCH find_all_seconds=%.4f replace_all_seconds=%.4f matches=%zu replaced_length=%zu\n", findSeconds,
                replaceSeconds, matches.size(), replaced.size());
}

}  // namespace
}  // namespace tw
