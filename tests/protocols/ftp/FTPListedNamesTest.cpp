#include "protocols/ftp/FTPListedNames.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

const std::string kLine = "-rw-r--r--   1 u  g  3 Jan  1  2020 caf\xC3\xA9.txt";  // as vsftpd lists it
const std::string kName = "caf\xC3\xA9.txt";

// A name the listing brought in UTF-8 goes back in UTF-8 wherever a command acts on the listed
// entry, an upload onto it with its temporary and backup names included; a name the person
// types keeps ISO Latin 1 first; a server in UTF-8 gets UTF-8 always.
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
        // an upload onto the listed name: its temporary and backup names are made from it
        {"STOR " + kName + "\r\n", FTPState::Stor, false, "STOR caf\xC3\xA9.txt\r\n"},
        {"SIZE caf\xC3\xA9.upload.txt\r\n", FTPState::SizeStored, false, "SIZE caf\xC3\xA9.upload.txt\r\n"},
        {"STOR caf\xC3\xA9.upload.txt\r\n", FTPState::Stor, false, "STOR caf\xC3\xA9.upload.txt\r\n"},
        {"RNFR caf\xC3\xA9.upload.txt\r\n", FTPState::RenameFromUploadStored, false,
         "RNFR caf\xC3\xA9.upload.txt\r\n"},
        {"RNFR " + kName + "\r\n", FTPState::RenameFromOld, false, "RNFR caf\xC3\xA9.txt\r\n"},
        {"RNTO " + kName + "\r\n", FTPState::RenameUploadToName, false, "RNTO caf\xC3\xA9.txt\r\n"},
        {"DELE caf\xC3\xA9.old.txt\r\n", FTPState::DeleteBackupAfter, false, "DELE caf\xC3\xA9.old.txt\r\n"},
        {"RNTO caf\xC3\xA9.old.txt\r\n", FTPState::RenameOldToBackup, false, "RNTO caf\xC3\xA9.old.txt\r\n"},
        // typed by the person: the rename's new name, a new folder
        {"RNTO " + kName + "\r\n", FTPState::RenameTo, false, "RNTO caf\xE9.txt\r\n"},
        {"MKD " + kName + "\r\n", FTPState::MakeFolder, false, "MKD caf\xE9.txt\r\n"},
        // a name no listing brought, downloaded or uploaded
        {"RETR d\xC3\xA9j\xC3\xA0.txt\r\n", FTPState::Retr, false, "RETR d\xE9j\xE0.txt\r\n"},
        {"STOR d\xC3\xA9j\xC3\xA0.txt\r\n", FTPState::Stor, false, "STOR d\xE9j\xE0.txt\r\n"},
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

// What another connection listed travels with the job: the receiving connection sends the job's
// folders and name as listed, and tells which of its own entries a listing brought.
TEST(FTPListedNames, AJobsListedNamesGoBackAsListedOnAnotherConnection) {
    FTPListedNames browser;
    browser.note(kLine, kName);
    browser.note("drwxr-xr-x   2 u  g  6 Jan  1  2020 d\xC3\xBC", "d\xC3\xBC");
    EXPECT_EQ(browser.encodingOf("/pub/d\xC3\xBC", "a.txt"), FTPListedNames::kListedUTF8);
    EXPECT_EQ(browser.encodingOf("/pub", kName), FTPListedNames::kListedUTF8);
    EXPECT_EQ(browser.encodingOf("/pub/d\xC3\xA9j\xC3\xA0", "a.txt"), 0u);

    FTPListedNames queue;
    queue.noteListed("/pub/d\xC3\xBC/\xE6\x96\x87", kName, FTPListedNames::kListedUTF8);
    EXPECT_EQ(queue.encode("CWD /pub/d\xC3\xBC/\xE6\x96\x87\r\n", FTPState::Cwd, false, 0),
              "CWD /pub/d\xC3\xBC/\xE6\x96\x87\r\n");
    EXPECT_EQ(queue.encode("RETR " + kName + "\r\n", FTPState::Retr, false, 0), "RETR caf\xC3\xA9.txt\r\n");
    EXPECT_EQ(queue.encode("RNFR caf\xC3\xA9.upload.txt\r\n", FTPState::RenameFromUpload, false, 0),
              "RNFR caf\xC3\xA9.upload.txt\r\n");
    EXPECT_EQ(queue.encode("MKD " + kName + "\r\n", FTPState::MakeFolder, false, 0), "MKD caf\xE9.txt\r\n");
}

// A folder and a name a listing brought in different bytes (one in UTF-8, the other in ISO
// Latin 1): the job says which came in UTF-8, and the connection that runs it sends each in its
// own bytes, an upload's temporary and backup names with the name.
TEST(FTPListedNames, AFolderAndANameListedInDifferentBytesEachGoBackInTheirOwn) {
    const std::string folder = "/pub/d\xC3\xBC", name = "f\xC3\xBCr.txt";
    const std::string utf8Folder = "drwxr-xr-x   2 u  g  6 Jan  1  2020 d\xC3\xBC";
    const std::string latinFolder = "drwxr-xr-x   2 u  g  6 Jan  1  2020 d\xFC";
    const std::string utf8Name = "-rw-r--r--   1 u  g  3 Jan  1  2020 f\xC3\xBCr.txt";
    const std::string latinName = "-rw-r--r--   1 u  g  3 Jan  1  2020 f\xFCr.txt";
    struct Case {
        const char* name;
        std::string folderLine, nameLine;
        unsigned long encoding;
        std::string cwd, retr, stor, rnto;
    };
    const Case cases[] = {
        {"both in UTF-8", utf8Folder, utf8Name, FTPListedNames::kListedUTF8, "CWD /pub/d\xC3\xBC\r\n",
         "RETR f\xC3\xBCr.txt\r\n", "STOR f\xC3\xBCr.upload.txt\r\n", "RNTO f\xC3\xBCr.old.txt\r\n"},
        {"a Latin 1 name in a UTF-8 folder", utf8Folder, latinName, FTPListedNames::kListedUTF8Folders,
         "CWD /pub/d\xC3\xBC\r\n", "RETR f\xFCr.txt\r\n", "STOR f\xFCr.upload.txt\r\n", "RNTO f\xFCr.old.txt\r\n"},
        {"a UTF-8 name in a Latin 1 folder", latinFolder, utf8Name, FTPListedNames::kListedUTF8Name,
         "CWD /pub/d\xFC\r\n", "RETR f\xC3\xBCr.txt\r\n", "STOR f\xC3\xBCr.upload.txt\r\n",
         "RNTO f\xC3\xBCr.old.txt\r\n"},
        {"both in Latin 1", latinFolder, latinName, 0, "CWD /pub/d\xFC\r\n", "RETR f\xFCr.txt\r\n",
         "STOR f\xFCr.upload.txt\r\n", "RNTO f\xFCr.old.txt\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FTPListedNames browser;
        browser.note(c.folderLine, "d\xC3\xBC");
        browser.note(c.nameLine, name);  // as if listed inside the folder
        ASSERT_EQ(browser.encodingOf(folder, name), c.encoding);
        FTPListedNames queue;
        queue.noteListed(folder, name, c.encoding);
        EXPECT_EQ(queue.encode("CWD " + folder + "\r\n", FTPState::Cwd, false, 0), c.cwd);
        EXPECT_EQ(queue.encode("RETR " + name + "\r\n", FTPState::Retr, false, 0), c.retr);
        EXPECT_EQ(queue.encode("STOR f\xC3\xBCr.upload.txt\r\n", FTPState::Stor, false, 0), c.stor);
        EXPECT_EQ(queue.encode("RNTO f\xC3\xBCr.old.txt\r\n", FTPState::RenameOldToBackup, false, 0), c.rnto);
        // An ASCII name in the folder goes with the folder's bytes.
        EXPECT_EQ(browser.encodingOf(folder, "up.txt"), c.folderLine == utf8Folder ? FTPListedNames::kListedUTF8 : 0);
    }
}

}  // namespace
}  // namespace tw
