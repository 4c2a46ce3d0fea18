// The colouring scanner over any text: it ends, its runs cover the text exactly, its work stays
// within a fixed multiple of the length, and the linear walk gives the plain walk's runs.
// The first byte picks the code type and the scheme; the rest is the text.
#include "editors/MyScanner.h"
#include "editors/SyntaxDefinitions.h"
#include "support/FuzzSupport.h"

#include <string>

#include <unicode/unistr.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tw;
    if (size == 0) return 0;
    static const SyntaxDefinitions definitions = SyntaxDefinitions::load(TW_RESOURCES_DIR);
    static const char* const kTypes[] = {"html", "javascript", "css", "asp"};
    const uint8_t pick = data[0];
    const auto text16 = icu::UnicodeString::fromUTF8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    const std::u16string_view text(text16.getBuffer(), text16.length());
    ScanOptions options;
    options.colorScheme = (pick >> 2) % 6;
    const auto result = scanSyntax(text, kTypes[pick & 3], options, definitions);
    std::size_t covered = 0;
    for (const auto& run : result.runs) {
        if (run.location != covered || run.length == 0) tw::fuzz::finding("runs leave a gap or overlap");
        covered += run.length;
    }
    if (covered != text.size()) tw::fuzz::finding("runs do not cover the text");
    if (result.steps > 64 * (text.size() + 1)) tw::fuzz::finding("the scanner's work is not linear in the length");
    if (text.size() <= 2048) {
        ScanOptions plain = options;
        plain.linear = false;
        if (scanSyntax(text, kTypes[pick & 3], plain, definitions).runs != result.runs)
            tw::fuzz::finding("the linear walk colours differently from the plain one");
    }
    return 0;
}
