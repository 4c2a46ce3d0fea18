#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <string>

namespace tw::platform {
namespace {

TEST(PropertyList, NulInsideAKeyOrATextNeitherAbortsNorChangesOnTheWayBack) {
    // Python plistlib's binary form of {"b\u00e4d\0key": "x", "fine": "y", "name": "c\u00e9\0d"}: both texts
    // with a non-ASCII letter are stored as UTF-16, which spells the NUL as a character.
    const std::string binary(
        "bplist00\xd3\x01\x02\x03\x04\x05\x06\x67\x00\x62\x00\xe4\x00\x64\x00\x00\x00\x6b\x00\x65\x00\x79"
        "\x54\x66\x69\x6e\x65\x54\x6e\x61\x6d\x65\x51\x78\x51\x79\x64\x00\x63\x00\xe9\x00\x00\x00\x64\x08"
        "\x0f\x1e\x23\x28\x2a\x2c\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x35",
        92);
    auto values = parseStringPlist(binary);
    ASSERT_TRUE(values);
    // No setting is named with a NUL: that key is left out. A text ends at its NUL, as written.
    const StringDictionary expected = {{"fine", "y"}, {"name", "c\u00e9"}};
    EXPECT_EQ(*values, expected);
    EXPECT_EQ(parseStringPlist(xmlStringPlist(*values)), expected);
}

}  // namespace
}  // namespace tw::platform
