#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "protocols/ftp/FTPEngineStates.h"

namespace tw {

// Names a folder listing brought in UTF-8 from a server that did not announce UTF8. A command
// that acts on such an entry sends its name back as the server listed it; names the person types
// go out in the order the command encoding gives (ASCII, ISO Latin 1, Windows-1252, UTF-8).
class FTPListedNames {
public:
    // One listing line's bytes and the entry name read from it.
    void note(std::string_view lineBytes, const std::string& name);
    void clear() { utf8Names_.clear(); }
    // The bytes of a command line built in the given state.
    std::string encode(const std::string& command, FTPState state, bool utf8Safe, unsigned long folderEncoding) const;
    // Whether the state's command names an entry of a listing (download, delete, rename's source,
    // permissions, a folder to enter).
    static bool namesListedEntry(FTPState state);

private:
    bool listed(std::string_view argument) const;
    std::unordered_set<std::string> utf8Names_;
};

}  // namespace tw
