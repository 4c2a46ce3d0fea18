/*
 * Keeps the tree of server bookmarks in memory and moves it between the keychain, the legacy
 * database table and bookmark text files. loadBookmarks decodes the keychain text, or imports the
 * legacy table when there is none, then sorts. Removals, text imports and cleared passwords change
 * the tree in memory and reach the keychain through saveBookmarks, which sorts, encodes and stores
 * the whole tree. noFolders_ caches the root's plain bookmarks; a load, an import or a successful
 * save drops it.
 */
#include "remote/Bookmarker.h"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/Keychained.h"
#include "_SharedCode/ShowDone.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "platform/FileIO.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/Sandbox.h"
#include "remote/BookmarkLegacyTable.h"
#include "remote/BookmarkText.h"
#include "remote/Database.h"

namespace tw {

namespace {

// Character by character ignoring case: no numeric or locale-aware ordering.
bool nameBefore(const std::string& a, const std::string& b) {
    // Both names are case-folded and compared by code unit, so "item10" sorts before "item2"
    // because "1" is less than "2".
    auto ua = icu::UnicodeString::fromUTF8(a);
    auto ub = icu::UnicodeString::fromUTF8(b);
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) < 0;
}

// needsName skips matches with an empty name, so nameWithServer can go on to a later bookmark that
// has one.
BookmarkNodePtr findBookmark(const BookmarkList& list, const std::string& server, const std::string& user,
                             bool needsName) {
    // The list's own bookmarks are tried before its folders are entered, so a match here wins over
    // one nested below it.
    for (const auto& node : list)
        if (!node->isFolder() && node->server() == server && node->user() == user && (!needsName || !node->name().empty()))
            return node;
    // Folders are searched depth first in list order: a match deep inside the first folder is
    // returned before the second folder is looked at.
    for (const auto& node : list)
        if (node->isFolder())
            if (auto found = findBookmark(*node->folderList(), server, user, needsName)) return found;
    return nullptr;
}

// Keeps unreadable keychain text under a backup key no earlier backup holds.
void keepUnreadableTree(const std::string& text) {
    // The first key has no number: with "Bookmarks-Unreadable" and its "-2" both holding text,
    // this text goes under "-3".
    for (int n = 1; n < 1000; ++n) {
        std::string key = n == 1 ? kBookmarksBackupKeychainKey : std::string(kBookmarksBackupKeychainKey) + "-" + std::to_string(n);
        auto held = Keychained::keychainedObjectForKey(key);
        if (held && !held->empty()) continue;
        Keychained::setKeychainedObjectNow(text, key);
        platform::logLine("Bookmarks: the unreadable tree is kept under \"" + key + "\"");
        return;
    }
}

}  // namespace

// The store is built on the first call and starts with an empty tree; the keychain is not read
// until loadBookmarks is called.
Bookmarker& Bookmarker::sharedBookmarks() {
    static Bookmarker store;
    return store;
}

// Only memory is reset, the keychain entry stays. A fresh list object is made, so whoever still
// holds the pointer from rootBookmarks() keeps the old list.
void Bookmarker::resetForTesting() {
    bookmarks_ = std::make_shared<BookmarkList>();
    noFolders_.reset();
}

void Bookmarker::loadBookmarks() {
    std::string text = Keychained::keychainedObjectForKey(kBookmarksKeychainKey).value_or("");
    if (!text.empty()) {
        std::string error;
        auto value = propertyListFromBase64(text, &error);
        // Stays empty in both failure cases: text that does not decode to a property list, and a
        // property list that is not a bookmark list. In the second case error may be empty, hence
        // the fallback wording in the log line.
        std::optional<BookmarkListPtr> list;
        if (value) list = bookmarkListFromProperty(*value);
        if (list) {
            bookmarks_ = *list;
        } else {
            platform::logLine("Error:" + (error.empty() ? std::string("not a list of bookmarks") : error));
            // Must come before saveBookmarks, which replaces the unreadable entry with the new
            // empty tree.
            keepUnreadableTree(text);
            bookmarks_ = std::make_shared<BookmarkList>();
            saveBookmarks();
        }
    } else {
        // Reached when the keychain entry is missing or empty. Once the imported tree is stored
        // the entry has text, so the next load takes the branch above.
        sqlite3* db = OpenDatabase();
        if (db) UpdateDatabaseStructure(db);
        bookmarks_ = importSQLBookmarks(db, 0);
        // The legacy table gives up its passwords only once the tree holding them is stored:
        // cleared after a failed save, they would be gone for good.
        const bool stored = saveBookmarks(true);
        if (db) {
            // The save above is asked to finish its keychain write before it answers, so stored
            // reports the write itself and not just a queued request.
            if (stored) ClearDatabasePasswords(db);
            sqlite3_close(db);
        }
    }
    noFolders_.reset();
    sortBookmarks();
}

BookmarkListPtr Bookmarker::importSQLBookmarks(sqlite3* db, int parent) {
    LegacyBookmarks legacy = importLegacyBookmarkTable(db, parent);
    if (legacy.foldersLeftOut > 0) {
        std::string text = L("%i bookmark folders nested more than %i deep were left out; their bookmarks are in the "
                             "deepest folder kept.");
        // Each replace fills the first "%i" still left, so the folder count goes in before the
        // depth. A translation must keep both marks in that order: with one missing, find gives
        // npos and replace throws std::out_of_range.
        text.replace(text.find("%i"), 2, std::to_string(legacy.foldersLeftOut));
        text.replace(text.find("%i"), 2, std::to_string(kLegacyFolderDepth));
        platform::logLine(text);
        showOnMainThread(std::make_shared<platform::UIAlertView>(L("Bookmarks"), text, nullptr, L("OK")));
    }
    return legacy.list;
}

bool Bookmarker::saveBookmarks() { return saveBookmarks(false); }

bool Bookmarker::saveBookmarks(bool now) {
    // Sorting first makes the stored order the same as the order in memory.
    sortBookmarks();
    std::string error;
    auto text = base64BinaryPropertyList(bookmarkListProperty(*bookmarks_), &error);
    const bool stored = text && (now ? Keychained::setKeychainedObjectNow(*text, kBookmarksKeychainKey)
                                     : Keychained::setKeychainedObject(*text, kBookmarksKeychainKey));
    if (!stored) {
        // Encoding failures fill error themselves; a refused keychain write leaves it empty, so it
        // gets its own words here.
        if (error.empty()) error = "the keychain refused the bookmarks";
        platform::logLine("Error:" + error);
        // Whatever changed in this run would be gone at the next start: the person must know.
        showOnMainThread(std::make_shared<platform::UIAlertView>(
            L("Bookmarks"), L("The bookmarks could not be saved: ") + error, nullptr, L("OK")));
        return false;
    }
    noFolders_.reset();
    return true;
}

void Bookmarker::sortBookmarks() { sortBookmarks(*bookmarks_); }

void Bookmarker::sortBookmarks(BookmarkList& list) {
    // Folders come before bookmarks, then names decide. The sort is stable, so entries whose names
    // differ only in case keep their order from one save to the next.
    std::stable_sort(list.begin(), list.end(), [](const BookmarkNodePtr& a, const BookmarkNodePtr& b) {
        if (a->isFolder() != b->isFolder()) return a->isFolder();
        return nameBefore(a->name(), b->name());
    });
    for (auto& node : list)
        if (node->isFolder()) sortBookmarks(*node->folderList());
}

const BookmarkList& Bookmarker::rootBookmarksNoFolders() {
    // Built on first use from the same node pointers as the tree, so edits to a node show in both.
    // The returned reference points into noFolders_ and must not be kept across a load, import or
    // save, which destroy that list.
    if (!noFolders_) {
        noFolders_.emplace();
        for (const auto& node : *bookmarks_)
            if (!node->isFolder()) noFolders_->push_back(node);
    }
    return *noFolders_;
}

std::optional<std::string> Bookmarker::bookmarksAsData() const {
    // Encodes the tree as it stands, without the sort that saveBookmarks does first.
    return platform::binaryPropertyList(bookmarkListProperty(*bookmarks_));
}

bool Bookmarker::removeBookmark(const BookmarkNodePtr& node) { return removeBookmark(node, *bookmarks_); }

bool Bookmarker::removeBookmark(const BookmarkNodePtr& node, BookmarkList& from) {
    // Compares pointers, not values. The search ends at the first removal, so no loop goes on over
    // a list that has just changed.
    auto it = std::find(from.begin(), from.end(), node);
    if (it != from.end()) {
        from.erase(it);
        return true;
    }
    for (auto& n : from)
        if (n->isFolder() && removeBookmark(node, *n->folderList())) return true;
    return false;
}

BookmarkNodePtr Bookmarker::bookmarkWithServer(const std::string& server, const std::string& username) const {
    return findBookmark(*bookmarks_, server, username, false);
}

std::optional<std::string> Bookmarker::nameWithServer(const std::string& server, const std::string& username) const {
    auto node = findBookmark(*bookmarks_, server, username, true);
    if (!node) return std::nullopt;
    return node->name();
}

Bookmarker::ImportCounts Bookmarker::importTextBookmarks(std::string_view text, bool plainPasswords) {
    ImportCounts counts;
    for (const auto& node : parseBookmarkText(text, plainPasswords)) {
        // New nodes join the tree at once, so later lines of the same text are matched against
        // them too: two lines with the same server and user count as one imported and one updated.
        if (auto existing = bookmarkWithServer(node->server(), node->user())) {
            existing->takeBookmarkValues(*node);
            ++counts.updated;
        } else {
            bookmarks_->push_back(node);
            ++counts.imported;
        }
    }
    // Imported nodes are added to the root list, so the cached copy would lack them.
    noFolders_.reset();
    return counts;
}

Bookmarker::ImportCounts Bookmarker::importTextFileBookmarks(const std::filesystem::path& path) {
    // Only the end of the path is tested, so "my-bookmarks-p.txt" is also read as holding clear
    // passwords.
    bool plain = myEndsWith(path.string(), "bookmarks-p.txt");
    // A file that is not UTF-8 is read as empty: one bad byte stored in the tree would make
    // every later save of it fail.
    std::string bytes = platform::fileBytes(path);
    if (!isUtf8(bytes)) {
        platform::logLine("Bookmarks: " + path.string() + " is not UTF-8; nothing imported");
        bytes.clear();
    }
    // With the bytes emptied above, this finds no lines to use and both counts come back 0.
    ImportCounts counts = importTextBookmarks(bytes, plain);
    ShowDone::sharedManager().showNow(L("Imported ") + std::to_string(counts.imported) + "\n" + L("Updated ") +
                                          std::to_string(counts.updated),
                                      nullptr, nullptr, 1.2);
    saveBookmarks();
    return counts;
}

void Bookmarker::clearPasswords() { clearPasswords(*bookmarks_); }

// Works on the nodes themselves. A copied list shares its nodes with the tree, so clearing the
// copy would empty the tree's passwords as well.
void Bookmarker::clearPasswords(BookmarkList& list) {
    for (auto& node : list) {
        if (node->isFolder()) clearPasswords(*node->folderList());
        else node->setText("password", "");
    }
}

std::string Bookmarker::plainText(const BookmarkList& list) {
    // parseBookmarkText skips these lines for their leading "//" and the blank one for having too
    // few fields, so an export can be imported again.
    std::string text =
        "//Tidewater - Bookmarks\r\n"
        "//Format:\r\n"
        "//  Name|Server|User|Password|WebURL\r\n"
        "//Notes:\r\n"
        "//* To import plain text passwords,\r\n"
        "//  use the file name:\r\n"
        "//  \"bookmarks-p.txt\"\r\n"
        "//* Commas or tabs may also be used\r\n"
        "//  to separate values instead of | \r\n"
        "\r\n";
    addBookmarks(list, text);
    return text;
}

void Bookmarker::addBookmarks(const BookmarkList& list, std::string& text) {
    for (const auto& node : list) {
        if (node->isFolder()) {
            addBookmarks(*node->folderList(), text);
            continue;
        }
        // The password goes out in its stored form, which an import without clear passwords takes
        // back unchanged. The protocol follows as a sixth field, and the parser trims the CR
        // before it splits the line.
        text += node->name() + "|" + node->server() + "|" + node->user() + "|" + node->password() + "|" +
                node->weburl() + "|" + node->protocol() + "\r\n";
    }
}

}  // namespace tw
