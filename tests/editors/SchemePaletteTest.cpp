/*
 * Pins the editor's colours and the reading of the scheme setting. A table of role, scheme number
 * and expected colour goes through schemeColor, the backgrounds are checked beside it, and a
 * sandboxed test writes the setting and reads it back as a number.
 */
#include "editors/SchemePalette.h"

#include <gtest/gtest.h>

#include "_SharedCode/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

using platform::UIColor;

TEST(SchemePalette, RolesPerScheme) {
    struct Case {
        ScanRole role;
        int scheme;
        UIColor expected;
    };
    // The last two rows use numbers outside the chooser's rows 0 to 4. Scheme -1 must give tags
    // (0.5, 0, 0), the #800000 of the Default preview, so an unknown number still has a colour.
    const Case cases[] = {
        {ScanRole::base, 3, UIColor(1, 1, 1)},           {ScanRole::string, 3, UIColor(1, 0, 0)},
        {ScanRole::keyword, 3, UIColor(0.65, 0.65, 1)},  {ScanRole::tag, 4, UIColor(0.2, 0.2, 0.2)},
        {ScanRole::string, 4, UIColor(0.2, 0.2, 0.2)},   {ScanRole::keyword, 4, UIColor(0, 0, 0)},
        {ScanRole::comment, 0, UIColor(0, 0.5, 0)},      {ScanRole::tagValue, 0, UIColor(0.35, 0, 0.35)},
        {ScanRole::comment, 1, UIColor(0.396, 0.482, 0.514)}, {ScanRole::base, 2, UIColor(1, 1, 1)},
        {ScanRole::value, 2, UIColor(0.149, 0.545, 0.824)},   {ScanRole::code, 1, UIColor(0, 0, 0)},
        {ScanRole::string, 7, UIColor(0.75, 0, 0)},      {ScanRole::tag, -1, UIColor(0.5, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "role " << static_cast<int>(c.role) << " scheme " << c.scheme);
        EXPECT_EQ(schemeColor(c.role, c.scheme), c.expected);
    }
    EXPECT_EQ(backgroundTextColorScheme(3), UIColor(0, 0, 0));
    EXPECT_EQ(backgroundTextColorScheme(2), UIColor(0, 0.169, 0.212));
    EXPECT_EQ(backgroundTextColorScheme(1), UIColor(0.992, 0.965, 0.890));
    EXPECT_EQ(backgroundTextColorScheme(9), UIColor(1, 1, 1));
}

class SchemeSettingTest : public test::SandboxTest {};

TEST_F(SchemeSettingTest, MissingOrOddSchemeReadsAsDefault) {
    auto& settings = platform::UserDefaults::standard();
    // Read before the first write, as this covers the missing key.
    EXPECT_EQ(currentColorScheme(), 0);
    // The setting is text: a word reads as 0, "3" as 3.
    settings.setObject("dark", kColorSchemeKey);
    EXPECT_EQ(currentColorScheme(), 0);
    settings.setObject("3", kColorSchemeKey);
    EXPECT_EQ(currentColorScheme(), 3);
}

}  // namespace
}  // namespace tw
