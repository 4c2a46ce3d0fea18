#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PropertyList.h"

namespace tw {

class BookmarkNode;
using BookmarkNodePtr = std::shared_ptr<BookmarkNode>;
using BookmarkList = std::vector<BookmarkNodePtr>;
using BookmarkListPtr = std::shared_ptr<BookmarkList>;

// One node of the server bookmark tree: a bookmark ("name", "server", "user", "password" scrambled,
// "weburl", "protocol") or a folder ("name" and its list). The values are the stored property-list
// dictionary itself; nodes and lists are shared so that every screen holding one sees the others'
// changes at once and keeps it valid while the tree around it is sorted or changed.
class BookmarkNode {
public:
    static BookmarkNodePtr bookmark(std::string name, std::string server, std::string user, std::string password,
                                    std::string weburl, std::string protocol);
    static BookmarkNodePtr folder(std::string name, BookmarkListPtr list = nullptr);

    bool isFolder() const { return folder_ != nullptr; }
    // The list of a folder; null for a bookmark.
    const BookmarkListPtr& folderList() const { return folder_; }

    // A string value; "" when absent.
    std::string text(const std::string& key) const;
    void setText(const std::string& key, std::string value);
    std::string name() const { return text("name"); }
    std::string server() const { return text("server"); }
    std::string user() const { return text("user"); }
    std::string password() const { return text("password"); }
    std::string weburl() const { return text("weburl"); }
    std::string protocol() const { return text("protocol"); }

    // Puts the six bookmark values of the other node into this one, in place.
    void takeBookmarkValues(const BookmarkNode& other);
    // Same keys and equal values, folders compared through their lists.
    bool isEqual(const BookmarkNode& other) const;

    // The stored form: a dictionary (a folder's "folder" an array of such dictionaries).
    platform::PropertyValue property() const;
    // Strict: a dictionary of strings, where only "folder" holds an array of nodes.
    static BookmarkNodePtr fromProperty(const platform::PropertyValue& value, int depth = 0);

private:
    platform::PropertyValue::Dictionary values_;  // every entry but "folder"
    BookmarkListPtr folder_;
};

// A list as the stored array, and back; absent unless every element is a node.
platform::PropertyValue bookmarkListProperty(const BookmarkList& list);
std::optional<BookmarkListPtr> bookmarkListFromProperty(const platform::PropertyValue& value);

// A value as the keychain keeps the bookmark tree and the recent list: standard Base64 of a
// binary property list, and back. Absent when it cannot be written or read.
std::optional<std::string> base64BinaryPropertyList(const platform::PropertyValue& value, std::string* error = nullptr);
std::optional<platform::PropertyValue> propertyListFromBase64(std::string_view text, std::string* error = nullptr);

}  // namespace tw
