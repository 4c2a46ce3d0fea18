#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// Text encodings of FTP commands and listings. Encodings are named by the settings' numbers
// ("FolderTextEncoding": 1 ASCII, 4 UTF-8, 5 ISO Latin 1, 8 Shift JIS, 12 Windows-1252, ...).
class FTPTextCodec {
public:
    // The ICU converter name of a settings number, or nothing for 0 and unknown numbers.
    static std::optional<std::string> converterName(unsigned long encodingNumber);
    // The bytes of a command: UTF-8 when utf8Safe; else in the folder encoding when one is set
    // and can carry the text; else the first of ASCII, ISO Latin 1 and Windows-1252 that can;
    // else UTF-8.
    static std::string encodeCommand(const std::string& utf8Text, bool utf8Safe, unsigned long folderEncoding = 0);
    // Bytes in the given converter to UTF-8; nothing when the bytes are not valid in it.
    static std::optional<std::string> decode(std::string_view bytes, const std::string& converter);
    // UTF-8 to the given converter; nothing when a character cannot be represented.
    static std::optional<std::string> encode(std::string_view utf8Text, const std::string& converter);
};

}  // namespace tw
