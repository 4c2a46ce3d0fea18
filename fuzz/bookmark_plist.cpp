// The bookmark tree as the keychain and the cloud copy hold it: Base64 of a binary property list
// (or the list's bytes themselves). A tree that reads must write back and read as the same tree.
#include "platform/PropertyList.h"
#include "remote/BookmarkNode.h"
#include "support/FuzzSupport.h"

#include <string>

namespace {

bool sameTree(const tw::BookmarkList& a, const tw::BookmarkList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!a[i]->isEqual(*b[i])) return false;
    return true;
}

void check(const tw::platform::PropertyValue& value) {
    auto tree = tw::bookmarkListFromProperty(value);
    if (!tree) return;
    auto text = tw::base64BinaryPropertyList(tw::bookmarkListProperty(**tree));
    if (!text) return;  // text a binary list cannot hold (not UTF-8) is refused, not mangled
    auto again = tw::propertyListFromBase64(*text);
    if (!again) tw::fuzz::finding("a stored bookmark tree cannot be read back");
    auto tree2 = tw::bookmarkListFromProperty(*again);
    if (!tree2) tw::fuzz::finding("a stored bookmark tree is no tree when read back");
    if (!sameTree(**tree, **tree2)) tw::fuzz::finding("a bookmark tree changes when stored and read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto value = tw::propertyListFromBase64(bytes)) check(*value);
    if (auto value = tw::platform::parsePropertyList(bytes)) check(*value);
    return 0;
}
