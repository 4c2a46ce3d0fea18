#pragma once

#include "editors/EncodingDetector.h"

#include <string>
#include <string_view>

namespace tw {

// The editor's text back to the file's bytes.
class TextSaveConversion {
public:
    struct Result {
        std::string bytes;
        // The text did not fit its encoding: it was written as UTF-8 without a mark and the
        // state now says UTF-8. The user is told.
        bool fellBackToUTF8 = false;
    };

    // "CarriageControl": 2 makes LF, 1 (or 0 after a CR LF load) makes CR LF everywhere,
    // anything else keeps the text's endings. A lone CR is never changed.
    static std::string lineEndings(std::string_view text, int carriageControl, bool wasCRLF);

    // The entity and blank-tab substitutions old systems' display needed, and their reversal.
    static std::string displaySubstitutions(std::string_view text);
    static std::string reverseDisplaySubstitutions(std::string_view text);

    // Never empty for a non-empty text. `substituted`: the display showed displaySubstitutions'
    // form, so the save undoes it (and only then).
    static Result getTextAsData(std::string_view text, TextEncodingState& state, int carriageControl,
                                bool substituted = false);
};

}  // namespace tw
