// The bookmark text file a user drops into Saved Files. Every bookmark read has its six values,
// none holding a line break, and the protocol is never empty.
#include "remote/BookmarkText.h"
#include "support/FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool plain : {false, true})
        for (const auto& node : tw::parseBookmarkText(text, plain)) {
            for (const char* key : {"name", "server", "user", "password", "weburl", "protocol"})
                if (node->text(key).find('\n') != std::string::npos) tw::fuzz::finding("a value holds a line break");
            if (node->protocol().empty()) tw::fuzz::finding("a bookmark without a protocol");
            if (node->isFolder()) tw::fuzz::finding("a text line made a folder");
        }
    return 0;
}
