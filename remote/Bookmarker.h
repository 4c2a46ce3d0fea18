#pragma once

#include <filesystem>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "remote/BookmarkNode.h"

struct sqlite3;

namespace tw {

// The key the keychain keeps an unreadable bookmark tree under (then "-2", "-3"... so that no
// kept tree is ever overwritten).
inline constexpr const char* kBookmarksBackupKeychainKey = "Bookmarks-Unreadable";

// The one store of the server bookmark tree, kept in the keychain entry "Bookmarks" as Base64 of
// a binary property list. Main thread only.
class Bookmarker {
public:
    static Bookmarker& sharedBookmarks();

    // Fills the tree from the keychain, or once from the legacy table of the database; sorts it.
    void loadBookmarks();
    // Sorts and stores the tree; false, and the person told, when it could not be stored (the
    // entry keeps its text).
    bool saveBookmarks();
    void sortBookmarks();
    static void sortBookmarks(BookmarkList& list);
    const BookmarkListPtr& rootBookmarks() const { return bookmarks_; }
    // The root list's bookmarks without its folders, cached until the next save.
    const BookmarkList& rootBookmarksNoFolders();
    // The binary property list of the root list, as stored before Base64.
    std::optional<std::string> bookmarksAsData() const;

    // Removes this very node wherever it stands (an equal twin stays).
    bool removeBookmark(const BookmarkNodePtr& node);
    static bool removeBookmark(const BookmarkNodePtr& node, BookmarkList& from);
    // The first bookmark with this server and user, shallower levels first.
    BookmarkNodePtr bookmarkWithServer(const std::string& server, const std::string& username) const;
    std::optional<std::string> nameWithServer(const std::string& server, const std::string& username) const;

    struct ImportCounts {
        int imported = 0;
        int updated = 0;
    };
    // Imports a bookmark text file ("bookmarks.txt", or "bookmarks-p.txt" with clear passwords),
    // shows the counts in the done badge and saves.
    ImportCounts importTextFileBookmarks(const std::filesystem::path& path);
    // The same on text already read; nothing shown, nothing saved.
    ImportCounts importTextBookmarks(std::string_view text, bool plainPasswords);
    // The legacy table's nodes below the parent key (0: the top); what a too deep tree left out is
    // told.
    static BookmarkListPtr importSQLBookmarks(sqlite3* db, int parent);
    void clearPasswords();
    static void clearPasswords(BookmarkList& list);

    // The text export: the header lines, then one line per bookmark, folders flattened in place.
    static std::string plainText(const BookmarkList& list);

    // A fresh empty store (tests).
    void resetForTesting();

private:
    static void addBookmarks(const BookmarkList& list, std::string& text);
    // now: the keychain write is done (or refused) before it answers.
    bool saveBookmarks(bool now);

    BookmarkListPtr bookmarks_ = std::make_shared<BookmarkList>();
    std::optional<BookmarkList> noFolders_;
};

}  // namespace tw
