#pragma once

#include <optional>
#include <string>

namespace tw {

// The "%i-Editing…" settings from which the connect screen offers, after a restart, to continue
// editing a server file (slot 0 on a phone, the file tab's index on a tablet).
struct EditStateRecord {
    std::string server;
    std::string user;
    std::string scrambledPassword;  // as "UserPass" stores it
    std::string folder;
    std::string fileName;
    std::string localPath;  // the downloaded copy
    std::string protocol;   // "ftp", "ftps" or "sftp": a restored editor uploads the way the file came
    std::string port;       // "" for the protocol's own
    unsigned long nameEncoding = 0;  // how the server listed the name: the save sends it so

    // The editor records only a writable server file, open, while passwords may be kept.
    static bool shouldRecord(bool active, bool readOnly, bool savedFile);
    // The local copy's key is cleared first and written last: a reader that finds it finds the
    // rest of this record, never a half-written mix of two.
    static void write(int slot, const EditStateRecord& record);
    static std::optional<EditStateRecord> read(int slot);
    static void clear(int slot);
    // The six unprefixed keys older restores read, set to "" when a server file's edit is discarded.
    static void clearUnprefixed();
};

}  // namespace tw
