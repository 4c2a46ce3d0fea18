/*
 * Stores one editing session per slot as separate string settings, so that a slot's fields can be
 * read back after a restart. write(), read() and clear() build their keys through the same helper
 * and must cover the same nine keys, so a new field needs a change in all three. The local path
 * doubles as the marker that a record exists, which makes its position in the write order matter.
 * shouldRecord() is a separate test that write() does not repeat.
 */
#include "editors/EditStateRecord.h"

#include "_SharedCode/SettingsKeys.h"
#include "platform/UserDefaults.h"

namespace tw {
namespace {

platform::UserDefaults& settings() { return platform::UserDefaults::standard(); }

// The slot goes in as decimal text, so slot 3 passes "3" and gets keys of its own.
std::string slotKey(const char* format, int slot) { return composedSettingsKey(format, {std::to_string(slot)}); }

}  // namespace

// The setting is looked up last, only when the three flags already allow recording, and must be
// exactly 1.
bool EditStateRecord::shouldRecord(bool active, bool readOnly, bool savedFile) {
    return active && !readOnly && !savedFile && settings().integerForKey(kSavePasswordsKey) == 1;
}

// Overwrites whatever the slot held. A record with an empty localPath is stored but reads back as
// no record.
void EditStateRecord::write(int slot, const EditStateRecord& r) {
    settings().setObject("", slotKey(kSlotEditingFTPFileKey, slot));
    settings().setObject(r.server, slotKey(kSlotEditingServerAddressKey, slot));
    settings().setObject(r.user, slotKey(kSlotEditingUserNameKey, slot));
    settings().setObject(r.scrambledPassword, slotKey(kSlotEditingUserPassKey, slot));
    settings().setObject(r.folder, slotKey(kSlotEditingInFolderKey, slot));
    settings().setObject(r.fileName, slotKey(kSlotEditingFileNameKey, slot));
    settings().setObject(r.protocol, slotKey(kSlotEditingProtocolKey, slot));
    settings().setObject(r.port, slotKey(kSlotEditingPortKey, slot));
    // Zero is stored as an empty string, the same value clear() leaves; any other number is stored
    // as decimal digits.
    settings().setObject(r.nameEncoding ? std::to_string(r.nameEncoding) : "", slotKey(kSlotEditingNameEncodingKey, slot));
    settings().setObject(r.localPath, slotKey(kSlotEditingFTPFileKey, slot));
    // read() does not consult this flag; it decides by the local path alone.
    settings().setObject("1", slotKey(kIndexIsUsedFormatKey, slot));
    settings().synchronize();
}

// Only an empty local path means there is no record. The other fields are returned as stored, so
// an empty port is a normal result.
std::optional<EditStateRecord> EditStateRecord::read(int slot) {
    EditStateRecord r;
    r.localPath = settings().stringForKey(slotKey(kSlotEditingFTPFileKey, slot));
    if (r.localPath.empty()) return std::nullopt;
    r.server = settings().stringForKey(slotKey(kSlotEditingServerAddressKey, slot));
    r.user = settings().stringForKey(slotKey(kSlotEditingUserNameKey, slot));
    r.scrambledPassword = settings().stringForKey(slotKey(kSlotEditingUserPassKey, slot));
    r.folder = settings().stringForKey(slotKey(kSlotEditingInFolderKey, slot));
    r.fileName = settings().stringForKey(slotKey(kSlotEditingFileNameKey, slot));
    r.protocol = settings().stringForKey(slotKey(kSlotEditingProtocolKey, slot));
    r.port = settings().stringForKey(slotKey(kSlotEditingPortKey, slot));
    r.nameEncoding = static_cast<unsigned long>(settings().integerForKey(slotKey(kSlotEditingNameEncodingKey, slot)));
    return r;
}

void EditStateRecord::clear(int slot) {
    // The local path's key stands first in the list, so read() reports an empty slot as soon as
    // the first pass is done, even while other fields still hold old values.
    for (const char* key : {kSlotEditingFTPFileKey, kSlotEditingServerAddressKey, kSlotEditingUserNameKey,
                            kSlotEditingUserPassKey, kSlotEditingInFolderKey, kSlotEditingFileNameKey,
                            kSlotEditingProtocolKey, kSlotEditingPortKey, kSlotEditingNameEncodingKey})
        settings().setObject("", slotKey(key, slot));
    // A slot left marked in use would keep the termination clean-up from ever running.
    settings().setObject("0", slotKey(kIndexIsUsedFormatKey, slot));
    settings().synchronize();
}

// These keys carry no slot number, so clear() leaves them alone and this function leaves every
// slot's record alone.
void EditStateRecord::clearUnprefixed() {
    for (const char* key : {kWasEditingServerNameKey, kWasEditingUserNameKey, kWasEditingUserPassKey,
                            kWasEditingInFolder, kWasEditingFileName, kEditingFTPFile})
        settings().setObject("", key);
    settings().synchronize();
}

}  // namespace tw
