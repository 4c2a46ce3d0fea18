/*
 * Turns the editor's text into the bytes to be written: line endings are settled first, then the
 * display substitutions are undone if they were shown, then the result is encoded. The caller's
 * encoding state is both read and changed, so afterwards it describes the bytes returned.
 */
#include "editors/TextSaveConversion.h"

#include "editors/EncodingTable.h"

namespace tw {
namespace {

// Works left to right and does not look again at what it put in. The searched text must not be
// empty, or the position would never move on.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    for (size_t hit; (hit = text.find(from, start)) != std::string_view::npos; start = hit + from.size()) {
        out.append(text.substr(start, hit - start));
        out.append(to);
    }
    out.append(text.substr(start));
    return out;
}

}  // namespace

std::string TextSaveConversion::lineEndings(std::string_view text, int carriageControl, bool wasCRLF) {
    if (carriageControl == 2) return replaceAll(text, "\r\n", "\n");
    // CR LF becomes LF first, so an existing pair is not doubled: "a\r\nb\n" gives "a\nb\n", then
    // "a\r\nb\r\n".
    if (carriageControl == 1 || (carriageControl == 0 && wasCRLF))
        return replaceAll(replaceAll(text, "\r\n", "\n"), "\n", "\r\n");
    return std::string(text);
}

std::string TextSaveConversion::displaySubstitutions(std::string_view text) {
    std::string s = replaceAll(text, "&nbsp;", "&nbsp!;");
    s = replaceAll(s, "&gt;", "&gt!;");
    s = replaceAll(s, "&lt;", "&lt!;");
    return replaceAll(s, "\n\t", "\n \t");
}

std::string TextSaveConversion::reverseDisplaySubstitutions(std::string_view text) {
    // A CR LF ending still holds "\n \t", so this also works after the line endings were
    // converted.
    std::string s = replaceAll(text, "\n \t", "\n\t");
    s = replaceAll(s, "&nbsp!;", "&nbsp;");
    s = replaceAll(s, "&gt!;", "&gt;");
    return replaceAll(s, "&lt!;", "&lt;");
}

TextSaveConversion::Result TextSaveConversion::getTextAsData(std::string_view text, TextEncodingState& state,
                                                             int carriageControl, bool substituted) {
    std::string body = lineEndings(text, carriageControl, state.wasCRLF);
    if (substituted) body = reverseDisplaySubstitutions(body);
    Result result;
    // An empty text saved as ASCII leaves the state at UTF-8.
    if (state.useEncoding == EncodingTable::kASCII && body.empty()) state.useEncoding = EncodingTable::kUTF8;
    if (auto bytes = EncodingTable::encode(body, state.useEncoding)) {
        if (state.useEncoding == EncodingTable::kUTF16 && state.unicodeWithFFFE) result.bytes = "\xFF\xFE";
        result.bytes += *bytes;
        return result;
    }
    // Text the encoding cannot hold goes out whole as UTF-8 rather than lost or half-marked.
    result.fellBackToUTF8 = true;
    state.useEncoding = EncodingTable::kUTF8;
    state.unicodeWithFFFE = false;
    result.bytes = std::move(body);
    return result;
}

}  // namespace tw
