/*
 * Checks how the state of a server file being edited is kept in the user defaults, one numbered
 * slot per file. A record is written under keys that start with its slot number, then read back
 * and cleared by that number. Writer and reader meet only in the shared UserDefaults::standard()
 * store, so the tests look at the raw keys as well as at the returned record. The rule for when to
 * record, and the emptying of keys without a slot number, are checked separately.
 */
#include "editors/EditStateRecord.h"

#include "_SharedCode/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

using platform::UserDefaults;

class EditStateRecordTest : public test::SandboxTest {};

EditStateRecord sample() {
    // The values are positional, so they must follow the field order of EditStateRecord. Each one
    // is different, which lets the key checks below expose two swapped fields.
    return {"ftp.example.com", "ann", "scrambled==", "/pub/www", "index.html", "/tmp/x/index.html", "ftps", "2121", 4};
}

TEST_F(EditStateRecordTest, WritesTheSlotKeysAndReadsThemBack) {
    EditStateRecord::write(0, sample());
    auto& s = UserDefaults::standard();
    EXPECT_EQ(s.stringForKey("0-EditingFTPFile"), "/tmp/x/index.html");
    EXPECT_EQ(s.stringForKey("0-EditingServerAddress"), "ftp.example.com");
    EXPECT_EQ(s.stringForKey("0-EditingUserName"), "ann");
    EXPECT_EQ(s.stringForKey("0-EditingUserPass"), "scrambled==");
    EXPECT_EQ(s.stringForKey("0-EditingInFolder"), "/pub/www");
    EXPECT_EQ(s.stringForKey("0-EditingFileName"), "index.html");
    EXPECT_EQ(s.stringForKey("0-EditingProtocol"), "ftps");
    EXPECT_EQ(s.stringForKey("0-EditingPort"), "2121");
    EXPECT_EQ(s.stringForKey("0-EditingNameEncoding"), "4");
    EXPECT_EQ(s.stringForKey("0-IndexIsUsed"), "1");
    // The password is a secret: it is not in the settings file in clear.
    EXPECT_EQ(test::readFile(s.file()).find("scrambled=="), std::string::npos);
    auto back = EditStateRecord::read(0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->protocol, "ftps");
    EXPECT_EQ(back->folder, "/pub/www");
    EXPECT_EQ(back->nameEncoding, 4u);  // the name goes back as the server listed it
    // Slot 3 has not been written yet, so this check must stay ahead of the write to slot 3.
    EXPECT_FALSE(EditStateRecord::read(3));
    // Another slot is a separate record.
    auto other = sample();
    // Only the name differs, so if the slots shared keys, reading slot 0 would give b.css.
    other.fileName = "b.css";
    EditStateRecord::write(3, other);
    EXPECT_EQ(EditStateRecord::read(0)->fileName, "index.html");
    EXPECT_EQ(EditStateRecord::read(3)->fileName, "b.css");
    EditStateRecord::clear(0);
    EXPECT_FALSE(EditStateRecord::read(0));
    // Clearing leaves the encoding reading as an empty string, while the in-use flag becomes "0".
    EXPECT_EQ(s.stringForKey("0-EditingNameEncoding"), "");
    EXPECT_EQ(UserDefaults::standard().stringForKey("0-IndexIsUsed"), "0");
    EXPECT_TRUE(EditStateRecord::read(3));
    EXPECT_EQ(UserDefaults::standard().stringForKey("3-IndexIsUsed"), "1");
}

TEST_F(EditStateRecordTest, RecordsOnlyOpenWritableServerFilesWhilePasswordsAreKept) {
    auto& s = UserDefaults::standard();
    s.setObject("1", kSavePasswordsKey);
    // The one accepted combination; the next three calls each flip a single argument, so each
    // argument alone is enough to refuse.
    EXPECT_TRUE(EditStateRecord::shouldRecord(true, false, false));
    EXPECT_FALSE(EditStateRecord::shouldRecord(false, false, false));
    EXPECT_FALSE(EditStateRecord::shouldRecord(true, true, false));
    EXPECT_FALSE(EditStateRecord::shouldRecord(true, false, true));
    // The arguments below are the accepted ones again, so the refusal comes from the setting
    // alone.
    s.setObject("0", kSavePasswordsKey);
    EXPECT_FALSE(EditStateRecord::shouldRecord(true, false, false));
}

TEST_F(EditStateRecordTest, ClearUnprefixedEmptiesTheSixOlderKeys) {
    auto& s = UserDefaults::standard();
    const char* keys[] = {"EditingServerAddress", "EditingUserName", "EditingUserPass",
                          "EditingInFolder",      "EditingFileName", "EditingFTPFile"};
    // Every key needs a value first, because a key that was never set could also read as empty.
    for (const char* key : keys) s.setObject("x", key);
    // Same name with a slot prefix: it shows that the clearing matches whole keys and leaves live
    // slots alone.
    s.setObject("kept", "0-EditingFTPFile");
    EditStateRecord::clearUnprefixed();
    for (const char* key : keys) EXPECT_EQ(s.stringForKey(key), "") << key;
    EXPECT_EQ(s.stringForKey("0-EditingFTPFile"), "kept");
}

}  // namespace
}  // namespace tw
