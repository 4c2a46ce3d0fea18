#include <gtest/gtest.h>

#include "platform/Keychain.h"
#include "shell/KeychainWrapper.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

class KeychainWrapperTest : public SandboxTest {};

TEST_F(KeychainWrapperTest, PasswordLivesInItsOwnItemAndOutlivesTheSandbox) {
    {
        KeychainWrapper fresh;
        EXPECT_EQ(fresh.objectForKey(kSecValueData), "");
        EXPECT_EQ(fresh.objectForKey(kSecAttrService), "Tidewater");
        EXPECT_EQ(fresh.objectForKey(kSecAttrAccount), "bsdname");
        fresh.setObject(std::string("pässword"), kSecValueData);
        fresh.setObject(std::nullopt, kSecValueData);  // ignored
    }
    reinstall();
    KeychainWrapper again;
    EXPECT_EQ(again.objectForKey(kSecValueData), "pässword");
    std::string raw;
    ASSERT_EQ(platform::Keychain::shared().copyMatching({"Tidewater", "bsdname", KeychainWrapper::genericIdentifier()}, &raw),
              platform::Keychain::kSuccess);
    EXPECT_EQ(raw, "pässword");

    again.resetKeychainItem();
    EXPECT_EQ(again.objectForKey(kSecValueData), "");
    EXPECT_EQ(KeychainWrapper().objectForKey(kSecValueData), "");
}

}  // namespace
}  // namespace tw::test
