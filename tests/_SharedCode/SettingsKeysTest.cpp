/*
 * Checks how settings keys are composed from a format and a list of values, with the exact key
 * text spelled out because stored settings are looked up by it.
 */
#include <gtest/gtest.h>

#include <string>

#include "_SharedCode/SettingsKeys.h"

namespace tw {
namespace {

TEST(SettingsKeys, ComposedKeysFillTheirPlaceholdersInTurn) {
    EXPECT_EQ(composedSettingsKey(kSSLNoFormatKey, {"ftp.example.com"}), "SSL-no-ftp.example.com");
    EXPECT_EQ(composedSettingsKey(kNoRenamingFormatKey, {"ftp.example.com", "ann"}), "no-renaming-ftp.example.com-ann");
    EXPECT_EQ(composedSettingsKey(kSFTPNoRenamingFormatKey, {"127.0.0.1", "ann"}), "sftp-no-renaming-127.0.0.1-ann");
    EXPECT_EQ(composedSettingsKey(kIndexIsUsedFormatKey, {"3"}), "3-IndexIsUsed");
}

TEST(SettingsKeys, ValuesAreNotScannedForPlaceholdersAndMissingOnesStay) {
    // A server or user name that itself holds "%@" is taken as it is.
    EXPECT_EQ(composedSettingsKey("no-renaming-%@-%@", {"a%@b", "%i"}), "no-renaming-a%@b-%i");
    // With fewer values than placeholders, the second "%@" stays in the key as text.
    EXPECT_EQ(composedSettingsKey("no-renaming-%@-%@", {"host"}), "no-renaming-host-%@");
    EXPECT_EQ(composedSettingsKey("100%", {"x"}), "100%");
    // Only "%@" takes a value here; "%d" is copied through and does not use up the "x".
    EXPECT_EQ(composedSettingsKey("%d-%@", {"x"}), "%d-x");
}

}  // namespace
}  // namespace tw
