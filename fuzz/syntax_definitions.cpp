// A definition file of any content, read as every language's file: the reader keeps only
// string-to-string entries, and the scanner with those tables still ends and covers its text.
#include "editors/MyScanner.h"
#include "editors/SyntaxDefinitions.h"
#include "support/FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tw;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto definitions = SyntaxDefinitions::fromFiles([&](const std::string&) { return bytes; });
    static const std::u16string kText =
        u"<html><!-- c --><?php echo $_GET['a']; ?><% x %>\n<script>var s = \"a\\\"b\"; /* c */ if (x) // d\n"
        u"</script><style>p { color: red; } /* e */</style><b onclick=\"f('x')\" style=\"a:b\">t</b>\n"
        u"<script src=\"u\" />x<script>y";
    for (const char* type : {"html", "javascript", "css", "asp", "php", "ruby"}) {
        const auto result = scanSyntax(kText, type, {}, definitions);
        std::size_t covered = 0;
        for (const auto& run : result.runs) covered += run.length;
        if (covered != kText.size()) tw::fuzz::finding("runs do not cover the text");
    }
    return 0;
}
