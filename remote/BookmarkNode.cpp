/*
 * Keeps bookmarks and folders as property-list dictionaries and converts whole trees to and from
 * that form. A node's strings stay in one map, while a folder's children live in a separate shared
 * list that joins the dictionary only when it is stored. Writing and reading both recurse through
 * the child lists, and a fault anywhere makes the whole read fail. The Base64 pair at the end
 * turns such a value into text and back.
 */
#include "remote/BookmarkNode.h"

#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenData.h"

namespace tw {

using platform::PropertyValue;

BookmarkNodePtr BookmarkNode::bookmark(std::string name, std::string server, std::string user, std::string password,
                                       std::string weburl, std::string protocol) {
    auto node = std::make_shared<BookmarkNode>();
    node->setText("name", std::move(name));
    node->setText("server", std::move(server));
    node->setText("user", std::move(user));
    node->setText("password", std::move(password));
    node->setText("weburl", std::move(weburl));
    node->setText("protocol", std::move(protocol));
    return node;
}

// A null list is replaced by a new empty one, because having a list is what makes a node a folder.
// A given list is shared, not copied.
BookmarkNodePtr BookmarkNode::folder(std::string name, BookmarkListPtr list) {
    auto node = std::make_shared<BookmarkNode>();
    node->setText("name", std::move(name));
    node->folder_ = list ? std::move(list) : std::make_shared<BookmarkList>();
    return node;
}

std::string BookmarkNode::text(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return {};
    const std::string* s = it->second.asString();
    return s ? *s : std::string();
}

void BookmarkNode::setText(const std::string& key, std::string value) {
    values_[key] = PropertyValue::string(std::move(value));
}

// Values the other node lacks become "" here. Further keys of this node and its folder list stay
// as they are.
void BookmarkNode::takeBookmarkValues(const BookmarkNode& other) {
    for (const char* key : {"name", "server", "user", "password", "weburl", "protocol"}) setText(key, other.text(key));
}

bool BookmarkNode::isEqual(const BookmarkNode& other) const {
    // The maps are compared directly, so a key holding "" differs from a missing key, although
    // text() returns "" for both.
    if (values_ != other.values_ || isFolder() != other.isFolder()) return false;
    if (!isFolder()) return true;
    if (folder_->size() != other.folder_->size()) return false;
    // Children are compared by position: the same nodes in another order make the folders unequal.
    for (std::size_t i = 0; i < folder_->size(); ++i)
        if (!(*folder_)[i]->isEqual(*(*other.folder_)[i])) return false;
    return true;
}

PropertyValue BookmarkNode::property() const {
    PropertyValue::Dictionary d = values_;
    if (folder_) d["folder"] = bookmarkListProperty(*folder_);
    return PropertyValue::dictionary(std::move(d));
}

// Returns null for a bad value, and one bad descendant rejects the whole node. Unknown keys with
// string values are kept and written out again by property().
BookmarkNodePtr BookmarkNode::fromProperty(const PropertyValue& value, int depth) {
    const PropertyValue::Dictionary* d = value.asDictionary();
    // The depth limit bounds the recursion on deeply nested input.
    if (!d || depth > platform::kPropertyListMaxDepth) return nullptr;
    auto node = std::make_shared<BookmarkNode>();
    for (const auto& [key, entry] : *d) {
        if (key == "folder") {
            const PropertyValue::Array* items = entry.asArray();
            if (!items) return nullptr;
            node->folder_ = std::make_shared<BookmarkList>();
            for (const auto& item : *items) {
                auto child = fromProperty(item, depth + 1);
                if (!child) return nullptr;
                node->folder_->push_back(std::move(child));
            }
        } else {
            if (!entry.asString()) return nullptr;
            node->values_[key] = entry;
        }
    }
    return node;
}

PropertyValue bookmarkListProperty(const BookmarkList& list) {
    PropertyValue::Array items;
    items.reserve(list.size());
    for (const auto& node : list) items.push_back(node->property());
    return PropertyValue::array(std::move(items));
}

// An empty array gives an empty list, which callers can tell from the absent result of a failed
// read.
std::optional<BookmarkListPtr> bookmarkListFromProperty(const PropertyValue& value) {
    const PropertyValue::Array* items = value.asArray();
    if (!items) return std::nullopt;
    auto list = std::make_shared<BookmarkList>();
    for (const auto& item : *items) {
        auto node = BookmarkNode::fromProperty(item, 1);
        if (!node) return std::nullopt;
        list->push_back(std::move(node));
    }
    return list;
}

std::optional<std::string> base64BinaryPropertyList(const PropertyValue& value, std::string* error) {
    auto bytes = platform::binaryPropertyList(value, error);
    if (!bytes) return std::nullopt;
    return dataBase64(*bytes);
}

// The error text, when wanted, is set here for bad Base64; for bad property-list bytes that is
// left to the parser.
std::optional<PropertyValue> propertyListFromBase64(std::string_view text, std::string* error) {
    auto bytes = myFromBase64(text, Base64Input::strict);
    if (!bytes) {
        if (error) *error = "not Base64";
        return std::nullopt;
    }
    return platform::parsePropertyList(*bytes, error);
}

}  // namespace tw
