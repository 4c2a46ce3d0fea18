#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "protocols/ftp/FTPEngineStates.h"

namespace tw {

// Names a folder listing brought in UTF-8 from a server that did not announce UTF8. A command
// that acts on such an entry sends its name back as the server listed it, an upload onto it
// its temporary and backup names too; names the person types go out in the order the command
// encoding gives (ASCII, ISO Latin 1, Windows-1252, UTF-8).
class FTPListedNames {
public:
    // The settings' number of UTF-8: a queued job's names that a UTF-8 listing brought.
    static constexpr unsigned long kListedUTF8 = 4;
    // Only the folders came in UTF-8, the name in the command encoding; or only the name did,
    // in a folder listed otherwise.
    static constexpr unsigned long kListedUTF8Folders = 0x100 | kListedUTF8;
    static constexpr unsigned long kListedUTF8Name = 0x200 | kListedUTF8;

    // One listing line's bytes and the entry name read from it.
    void note(std::string_view lineBytes, const std::string& name);
    // The folders of a path and a name that a listing brought in UTF-8 on another connection
    // (a queued job's, a continued edit's), as encodingOf told them.
    void noteListed(std::string_view folder, std::string_view name, unsigned long encoding);
    void clear() { utf8Names_.clear(); }
    // kListedUTF8 when a folder of the path or the name came from a UTF-8 listing, kListedUTF8Folders
    // or kListedUTF8Name when only those did beside a name or folder in other bytes; else 0.
    unsigned long encodingOf(std::string_view folder, std::string_view name) const;
    // The bytes of a command line built in the given state.
    std::string encode(const std::string& command, FTPState state, bool utf8Safe, unsigned long folderEncoding) const;
    // Whether the state's command names an entry of a listing (download, delete, rename's source,
    // permissions, a folder to enter, an upload onto a listed name and its temporary and backup names).
    static bool namesListedEntry(FTPState state);

private:
    void insert(std::string_view name);
    bool listed(std::string_view argument) const;
    std::unordered_set<std::string> utf8Names_;
};

}  // namespace tw
