// Settings property lists, XML or binary, read by our own readers. Whatever a file holds, what was
// read must come back unchanged from each writer that accepts it: the settings store rewrites its
// file on every change, and the bookmark tree travels as a binary list.
#include "platform/PropertyList.h"
#include "support/FuzzSupport.h"

#include <string>

namespace {
// Equal values, or equal as XML so that a NaN equals itself. Binary bytes are no measure: the
// writer shares equal objects in an order of its own.
bool same(const tw::platform::PropertyValue& a, const tw::platform::PropertyValue& b) {
    if (a == b) return true;
    auto x = tw::platform::xmlPropertyList(a);
    return x && x == tw::platform::xmlPropertyList(b);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tw::platform;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto value = parsePropertyList(bytes);
    if (!value) return 0;
    if (auto xml = xmlPropertyList(*value)) {
        auto again = parsePropertyList(*xml);
        if (!again) tw::fuzz::finding("a list read from a file cannot be read back once written as XML");
        if (!same(*again, *value)) tw::fuzz::finding("a list changes when written back as XML");
    }
    if (auto binary = binaryPropertyList(*value)) {
        auto again = parsePropertyList(*binary);
        if (!again) tw::fuzz::finding("a list read from a file cannot be read back once written as binary");
        if (!same(*again, *value)) tw::fuzz::finding("a list changes when written back as binary");
    }
    (void)parseStringPlist(std::string(bytes));  // the settings store's reading of the same bytes
    return 0;
}
