/*
 * Exercises the keychain wrapper through its immediate writes, its queued writes and its server
 * password calls, inside a sandbox. Queued writes finish later, so tests that look at the stored
 * result drain them with waitForPendingWrites first, and the fixture does so again before the
 * sandbox goes. An absent item reads as no value through the object calls but as empty text
 * through the password calls.
 */
#include <gtest/gtest.h>

#include "_SharedCode/Keychained.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

class KeychainedTest : public test::SandboxTest {
protected:
    // The queue is drained before the base class tears down, otherwise a late write could run
    // against a sandbox that is already gone.
    void TearDown() override {
        Keychained::waitForPendingWrites();
        SandboxTest::TearDown();
    }
};

TEST_F(KeychainedTest, StoresUpdatesAndClearsByStoringEmptyText) {
    test::LogCapture log;
    EXPECT_FALSE(Keychained::keychainedObjectForKey("Bookmarks").has_value());
    EXPECT_TRUE(log.contains("SecItemCopyMatching:-25300"));

    EXPECT_TRUE(Keychained::setKeychainedObjectNow("tree-1", "Bookmarks"));
    EXPECT_EQ(Keychained::objectForKey("Bookmarks"), "tree-1");
    EXPECT_TRUE(Keychained::setKeychainedObjectNow("tree-2", "Bookmarks"));
    EXPECT_EQ(Keychained::keychainedObjectForKey("Bookmarks"), "tree-2");
    // Storing empty text does not make the key absent: the next read returns a value that is
    // empty, whereas a key never written returns none.
    EXPECT_TRUE(Keychained::setKeychainedObjectNow("", "Bookmarks"));
    EXPECT_EQ(Keychained::keychainedObjectForKey("Bookmarks"), "");
}

TEST_F(KeychainedTest, DeleteAllRemovesEveryItem) {
    Keychained::setKeychainedObjectNow("a", "Bookmarks");
    // This write may still be queued when everything is deleted. It must not reappear afterwards.
    Keychained::setKeychainedObject("b", "Recent");
    EXPECT_TRUE(Keychained::keychainedDeleteAll());
    EXPECT_FALSE(Keychained::keychainedObjectForKey("Bookmarks").has_value());
    EXPECT_FALSE(Keychained::keychainedObjectForKey("Recent").has_value());
}

TEST_F(KeychainedTest, InterleavedAsynchronousWritesEndWithTheLastValue) {
    for (int i = 0; i < 1000; ++i) {
        Keychained::setKeychainedObject("v" + std::to_string(i), "Recent");
        Keychained::setKeychainedObject("w" + std::to_string(i), "Bookmarks");
        // A read while writes are pending sees the newest value asked for.
        if (i % 100 == 0) {
            // Checked at i = 0, 100 and so on up to 900, with writes to both keys possibly
            // outstanding.
            EXPECT_EQ(Keychained::keychainedObjectForKey("Recent"), "v" + std::to_string(i));
        }
    }
    Keychained::waitForPendingWrites();
    EXPECT_EQ(Keychained::searchKeychainCopyMatching("Recent"), "v999");
    EXPECT_EQ(Keychained::searchKeychainCopyMatching("Bookmarks"), "w999");
}

TEST_F(KeychainedTest, ItemsSurviveAReinstall) {
    Keychained::setKeychainedObjectNow("tree", "Bookmarks");
    Keychained::setPassword("pw", "host", "user");
    // Both values must be stored before the reinstall, since the password was not written through
    // the immediate call.
    Keychained::waitForPendingWrites();
    reinstall();
    EXPECT_EQ(Keychained::keychainedObjectForKey("Bookmarks"), "tree");
    EXPECT_EQ(Keychained::passwordForServer("host", "user"), "pw");
}

TEST_F(KeychainedTest, ServerPasswordKeysAreUnambiguous) {
    // Joined with a plain underscore, both pairs would give "a_b_c" and the second password would
    // overwrite the first.
    Keychained::setPassword("first", "a_b", "c");
    Keychained::setPassword("second", "a", "b_c");
    Keychained::waitForPendingWrites();
    EXPECT_EQ(Keychained::passwordForServer("a_b", "c"), "first");
    EXPECT_EQ(Keychained::passwordForServer("a", "b_c"), "second");
    EXPECT_EQ(Keychained::passwordForServer("unknown", "pair"), "");
    // Escaping the underscore alone would not be enough: a host that already contains "%5F" must
    // not end up with the key of one containing "_".
    EXPECT_NE(Keychained::serverKey("a%5Fb", "c"), Keychained::serverKey("a_b", "c"));

    EXPECT_TRUE(Keychained::setPassword("job", 7));
    EXPECT_EQ(Keychained::passwordForPK(7), "job");
    EXPECT_EQ(Keychained::passwordForPK(8), "");
}

TEST_F(KeychainedTest, RefusedWriteReportsFailure) {
    test::writeFile(scratch_.path() / "blocked", "a file where the keychain folder should be");
    // With a plain file at the configured path, no folder can be created there, so the write has
    // to fail. The immediate call reports that through its result as well as the log.
    platform::Keychain::configure(scratch_.path() / "blocked");
    test::LogCapture log;
    EXPECT_FALSE(Keychained::setKeychainedObjectNow("x", "Bookmarks"));
    EXPECT_TRUE(log.contains("Error:SecItemAdd/Update:"));
}

}  // namespace
}  // namespace tw
