/*
 * Drives Keychain against a folder on disk and checks the status code of each step together with
 * the value read back. The tests cover an item's life from add to remove, deletion by service,
 * file modes and encryption at rest, and two instances on the same files. Where the stored state
 * matters, the first instance goes out of scope and another is opened on the same folder, so the
 * value has to come from the files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Keychain.h"
#include "support/TestSupport.h"

namespace tw::platform {
namespace {

using test::ScratchDir;

TEST(KeychainTest, AddUpdateLookupRemove) {
    ScratchDir dir;
    Keychain k(dir / "kc");
    Keychain::Item item{"svc", "Bookmarks", "Bookmarks"};
    std::string value;
    EXPECT_EQ(k.copyMatching(item, &value), Keychain::kItemNotFound);
    EXPECT_EQ(k.add(item, "one"), Keychain::kSuccess);
    // Adding does not overwrite: an existing item gives kDuplicateItem, and changing it takes
    // update.
    EXPECT_EQ(k.add(item, "again"), Keychain::kDuplicateItem);
    EXPECT_EQ(k.update(item, "two"), Keychain::kSuccess);
    // An ASSERT, because value means something only after a successful lookup.
    ASSERT_EQ(k.copyMatching(item, &value), Keychain::kSuccess);
    EXPECT_EQ(value, "two");
    EXPECT_EQ(k.remove(item), Keychain::kSuccess);
    EXPECT_EQ(k.copyMatching(item, &value), Keychain::kItemNotFound);
    // Update does not create: once the item is removed it reports kItemNotFound.
    EXPECT_EQ(k.update(item, "x"), Keychain::kItemNotFound);
}

TEST(KeychainTest, DeleteAllTouchesOnlyItsService) {
    ScratchDir dir;
    Keychain k(dir / "kc");
    k.store({"a", "1", "1"}, "x");
    k.store({"a", "2", "2"}, "y");
    // Shares its other two strings with the first item, so only the service name tells them apart
    // when "a" is deleted.
    k.store({"b", "1", "1"}, "z");
    EXPECT_EQ(k.deleteAll("a"), Keychain::kSuccess);
    std::string v;
    EXPECT_EQ(k.copyMatching({"a", "1", "1"}, &v), Keychain::kItemNotFound);
    EXPECT_EQ(k.copyMatching({"b", "1", "1"}, &v), Keychain::kSuccess);
    // Deleting a service with nothing left is reported as kItemNotFound and not as success.
    EXPECT_EQ(k.deleteAll("a"), Keychain::kItemNotFound);
}

TEST(KeychainTest, FilesArePrivateAndHoldNoSecretInClear) {
    ScratchDir dir;
    const std::string secret = "s3cret-Passw0rd-that-must-not-leak";
    {
        // The inner scope ends this instance before the files are inspected and reopened.
        Keychain k(dir / "kc");
        ASSERT_EQ(k.store({"svc", "ftp.example.com_bob", "g"}, secret), Keychain::kSuccess);
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir / "kc").c_str(), &st), 0);
    // The mask drops the file type bits. Both the folder and the two files must be closed to group
    // and others, whatever the umask of the test run.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir / "kc/keychain.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "kc/device.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A search of the raw bytes, so the secret must not appear even as part of a longer record.
    EXPECT_EQ(test::readFile(dir / "kc/keychain.db").find(secret), std::string::npos);

    Keychain reopened(dir / "kc");
    std::string value;
    ASSERT_EQ(reopened.copyMatching({"svc", "ftp.example.com_bob", "g"}, &value), Keychain::kSuccess);
    EXPECT_EQ(value, secret);
}

TEST(KeychainTest, AnotherDeviceKeyCannotOpenTheValues) {
    ScratchDir dir;
    {
        Keychain k(dir / "kc");
        k.store({"svc", "acct", "g"}, "secret");
    }
    // Replaces the key while the database stays as it was. The item is still found, but its value
    // cannot be opened, which gives kDecodeError and not kItemNotFound.
    test::writeFile(dir / "kc/device.key", std::string(32, 'k'));
    Keychain k(dir / "kc");
    std::string value;
    EXPECT_EQ(k.copyMatching({"svc", "acct", "g"}, &value), Keychain::kDecodeError);
}

// Another process's keychain on the same files: every lookup sees its last commit at once, also
// when several commits fall within one tick of the file's clock.
TEST(KeychainTest, LookupsSeeEveryCommitOfAnotherWriter) {
    ScratchDir dir;
    Keychain reader(dir / "kc");
    Keychain writer(dir / "kc");
    const Keychain::Item item{"svc", "WebServerPass", "WebServerPass"};
    std::string value;
    // The reader looks once before the first commit, so anything it remembers from now on is out
    // of date after each write.
    EXPECT_EQ(reader.copyMatching(item, &value), Keychain::kItemNotFound);
    ASSERT_EQ(writer.store(item, "first"), Keychain::kSuccess);
    ASSERT_EQ(reader.copyMatching(item, &value), Keychain::kSuccess);
    EXPECT_EQ(value, "first");
    // The empty value is an ordinary one that must replace "third", and the lengths differ so that
    // leftovers of a longer value would show.
    const char* const changes[] = {"second", "third", "", "fourth-and-longer-than-the-rest"};
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        ASSERT_EQ(writer.update(item, change), Keychain::kSuccess);
        ASSERT_EQ(reader.copyMatching(item, &value), Keychain::kSuccess);
        EXPECT_EQ(value, change);
        // A second lookup with no commit in between must give the same answer as the one that
        // noticed the change.
        ASSERT_EQ(reader.copyMatching(item, &value), Keychain::kSuccess);
        EXPECT_EQ(value, change);
    }
    ASSERT_EQ(writer.remove(item), Keychain::kSuccess);
    EXPECT_EQ(reader.copyMatching(item, &value), Keychain::kItemNotFound);
    ASSERT_EQ(writer.add(item, "back"), Keychain::kSuccess);
    ASSERT_EQ(reader.copyMatching(item, &value), Keychain::kSuccess);
    EXPECT_EQ(value, "back");
    ASSERT_EQ(writer.deleteAll("svc"), Keychain::kSuccess);
    EXPECT_EQ(reader.copyMatching(item, &value), Keychain::kItemNotFound);
}

TEST(KeychainTest, UnusableFolderFailsCleanly) {
    ScratchDir dir;
    // A regular file stands where the folder should be. Constructing the keychain still works; the
    // trouble shows as kIOError in each call, so a caller can tell an unusable store from one that
    // lacks the item.
    test::writeFile(dir / "not-a-folder", "x");
    Keychain k(dir / "not-a-folder");
    std::string value;
    EXPECT_EQ(k.store({"svc", "acct", "g"}, "v"), Keychain::kIOError);
    EXPECT_EQ(k.copyMatching({"svc", "acct", "g"}, &value), Keychain::kIOError);
}

}  // namespace
}  // namespace tw::platform
