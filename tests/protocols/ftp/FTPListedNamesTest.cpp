#include "protocols/ftp/FTPListedNames.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

const std::string kLine = "-rw-r--r--   1 u  g  3 Jan  1  2020 caf\xC3\xA9.txt";  // as vsftpd lists it
const std::string kName = "caf\xC3\xA9.txt";

// A name the listing brought in UTF-8 goes back in UTF-8 wherever a command acts on the listed
// entry; a name the person types keeps ISO Latin 1 first; a server in UTF-8 gets UTF-8 always.
TEST(FTPListedNames, ListedNamesGoBackAsListedAndTypedNamesInTheCommandEncoding) {
    FTPListedNames names;
    names.note(kLine, kName);
    struct Case {
        std::string command;
        FTPState state;
        bool utf8Safe;
        std::string bytes;
    };
    const Case cases[] = {
        {"RETR " + kName + "\r\n", FTPState::Retr, false, "RETR caf\xC3\xA9.txt\r\n"},
        {"SIZE " + kName + "\r\n", FTPState::SizeStored, false, "SIZE caf\xC3\xA9.txt\r\n"},
        {"DELE " + kName + "\r\n", FTPState::Delete, false, "DELE caf\xC3\xA9.txt\r\n"},
        {"RNFR " + kName + "\r\n", FTPState::RenameFrom, false, "RNFR caf\xC3\xA9.txt\r\n"},
        {"SITE chmod 644 " + kName + "\r\n", FTPState::Chmod, false, "SITE chmod 644 caf\xC3\xA9.txt\r\n"},
        {"CWD /pub/" + kName + "/in\r\n", FTPState::Cwd, false, "CWD /pub/caf\xC3\xA9.txt/in\r\n"},
        // typed by the person: the rename's new name, a new folder, an upload
        {"RNTO " + kName + "\r\n", FTPState::RenameTo, false, "RNTO caf\xE9.txt\r\n"},
        {"MKD " + kName + "\r\n", FTPState::MakeFolder, false, "MKD caf\xE9.txt\r\n"},
        {"STOR " + kName + "\r\n", FTPState::Stor, false, "STOR caf\xE9.txt\r\n"},
        // a name no listing brought
        {"RETR d\xC3\xA9j\xC3\xA0.txt\r\n", FTPState::Retr, false, "RETR d\xE9j\xE0.txt\r\n"},
        // the server speaks UTF-8
        {"RNTO " + kName + "\r\n", FTPState::RenameTo, true, "RNTO caf\xC3\xA9.txt\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(names.encode(c.command, c.state, c.utf8Safe, 0), c.bytes);
    }
}

// A line in ISO Latin 1 (not valid UTF-8) notes nothing: its name goes back in Latin 1 as before.
TEST(FTPListedNames, ALatin1ListingKeepsTheCommandEncoding) {
    FTPListedNames names;
    names.note("-rw-r--r--   1 u  g  3 Jan  1  2020 caf\xE9.txt", kName);
    EXPECT_EQ(names.encode("RETR " + kName + "\r\n", FTPState::Retr, false, 0), "RETR caf\xE9.txt\r\n");
    names.note(kLine, kName);
    names.clear();
    EXPECT_EQ(names.encode("RETR " + kName + "\r\n", FTPState::Retr, false, 0), "RETR caf\xE9.txt\r\n");
}

}  // namespace
}  // namespace tw
