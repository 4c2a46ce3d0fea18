// A file opened in the text editor: whatever its bytes, detection gives valid UTF-8 text, never
// an empty text for a non-empty file, and saving that text in the chosen encoding and opening
// the result at that code gives the same text back.
#include "editors/EncodingDetector.h"
#include "editors/EncodingTable.h"
#include "editors/TextSaveConversion.h"
#include "protocols/FTPTextCodec.h"
#include "support/FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tw;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    LoadedText loaded = EncodingDetector::load(bytes, 0);
    if (!bytes.empty() && loaded.text.empty()) tw::fuzz::finding("a non-empty file opens as an empty text");
    if (!EncodingTable::decode(loaded.text, EncodingTable::kUTF8))
        tw::fuzz::finding("detection gave text that is not UTF-8");
    // 3: line endings as they are, so only the encoding acts.
    TextEncodingState state = loaded.state;
    auto saved = TextSaveConversion::getTextAsData(loaded.text, state, 3);
    if (!loaded.text.empty() && saved.bytes.empty()) tw::fuzz::finding("a non-empty text saves as nothing");
    LoadedText again = EncodingDetector::load(saved.bytes, state.useEncoding);
    if (again.text != loaded.text) tw::fuzz::finding("saved text reads back different at its own code");
    // Every row's decoder on the same bytes: strict, so it either refuses or gives UTF-8.
    for (int row = 0; row < EncodingTable::kRowCount; ++row)
        if (auto text = EncodingTable::decode(bytes, EncodingTable::row(row).code))
            if (!EncodingTable::decode(*text, EncodingTable::kUTF8)) tw::fuzz::finding("a decoder gave invalid UTF-8");
    // UTF-8 is checked without ICU: it must agree with ICU's converter, reached by its other name.
    if (FTPTextCodec::decode(bytes, "UTF-8") != FTPTextCodec::decode(bytes, "UTF8"))
        tw::fuzz::finding("the UTF-8 check and ICU disagree");
    return 0;
}
