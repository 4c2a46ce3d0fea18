// Settings property lists (XML or binary) read through our libplist wrapper. Whatever a file
// holds, what was read must survive being written back as XML and read again: the settings
// store rewrites its file on every change.
#include "platform/PropertyList.h"
#include "support/FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    auto values = tw::platform::parseStringPlist(bytes);
    if (!values) return 0;
    auto again = tw::platform::parseStringPlist(tw::platform::xmlStringPlist(*values));
    if (!again) tw::fuzz::finding("settings read from a file cannot be read back once written");
    if (*again != *values) {
        for (const auto& [key, value] : *values) {
            auto it = again->find(key);
            if (it == again->end()) tw::fuzz::finding("the key \"" + key + "\" is lost when written back");
            if (it->second != value) tw::fuzz::finding("the value of \"" + key + "\" changes when written back");
        }
        tw::fuzz::finding("writing back adds keys");
    }
    return 0;
}
