#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editors/MyDoubleTextView.h"
#include "editors/SchemePalette.h"
#include "platform/graphics/UIFont.h"

namespace tw {

class SyntaxDefinitions;

enum class ScanFont : std::uint8_t { normal, bold, italic };

// A stretch of text with one role and one font style, in UTF-16 units.
struct ScanRun {
    std::size_t location = 0;
    std::size_t length = 0;
    ScanRole role = ScanRole::base;
    ScanFont font = ScanFont::normal;
    bool operator==(const ScanRun&) const = default;
};

struct ScanResult {
    std::vector<ScanRun> runs;  // cover the text, neighbours differ
    std::uint64_t steps = 0;    // units examined and written: the work done
};

// The pure core of the colouring: UTF-16 text in, runs of roles and font styles out. Code type
// "css" or "javascript" colours the whole text as that code; anything else runs the markup pass.
// Font styles change only in the colour-blind scheme, and only to the variants that exist.
struct ScanOptions {
    int colorScheme = 0;
    bool hasBold = true;
    bool hasItalic = true;
    // Off only to check the linear walk against the plain one: the same runs, more work.
    bool linear = true;
};
ScanResult scanSyntax(std::u16string_view text, std::string_view codeType, const ScanOptions& options,
                      const SyntaxDefinitions& definitions);

// One colouring of a web-type file for the text editor: the whole text in the base font and the
// scheme's base colour, with tags, values, comments, strings and keywords coloured, and embedded
// code coloured by its own language. All the work happens on creation, on the caller's thread.
class MyScanner {
public:
    // Reads "colorScheme" once, here; the scanner keeps that scheme.
    MyScanner(const std::string& text, const std::string& codeType, const platform::UIFont& baseFont);
    MyScanner(const std::string& text, const std::string& codeType, const platform::UIFont& baseFont, int colorScheme);

    // Loads the language definitions once per process.
    static void setupMyScanner();

    const StyledText& attributedString() const { return attributedString_; }
    int colorScheme() const { return colorScheme_; }
    std::size_t length() const { return length_; }
    std::uint64_t steps() const { return steps_; }

private:
    int colorScheme_;
    platform::UIFont normalFont;
    std::optional<platform::UIFont> boldFont, italicFont, boldItalicFont;
    StyledText attributedString_;
    std::size_t length_ = 0;
    std::uint64_t steps_ = 0;
};

}  // namespace tw
