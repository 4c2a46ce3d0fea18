/*
 * Checks the text and state that FTPCommandTable::build produces from a state and a set of inputs,
 * the rule that drops a repeated command, and the choice of encoding for a command's bytes. A
 * table of cases drives the main test, and each row gets a fresh sample() with only the task
 * changed; smaller tests then alter single inputs. Nothing here opens a connection: the guard
 * receives its times as plain numbers and the codec works on strings.
 */
#include "protocols/ftp/FTPCommandTable.h"

#include <gtest/gtest.h>

#include "protocols/ftp/FTPDuplicateGuard.h"
#include "protocols/FTPTextCodec.h"

namespace tw {
namespace {

// The two resume offsets differ, so a REST built from the wrong one shows up. Tests change their
// own copy for special inputs.
FTPCommandInputs sample() {
    FTPCommandInputs in;
    in.loginUser = "alice";
    in.loginPass = "s3cret";
    in.fileToUpload = "report.txt";
    in.fileToDownload = "big.iso";
    in.useRenames = true;
    in.deleteFilename = "old";
    in.cwd = "/home/alice";
    in.renameFrom = "a.txt";
    in.renameTo = "b.txt";
    in.makeDirectoryName = "new folder";
    in.chmodFilename = "run.sh";
    in.chmodTo = "755";
    in.rawCommand = "NOOP";
    // The RestTail row depends on this size: 100000 - 65536 = 34464, so "REST 34464" asks for the
    // last 65536 bytes.
    in.fileDownloadSize = 100000;
    in.resumeDownloadAt = 4096;
    in.resumeUploadAt = 8192;
    in.portAddress = "127,0,0,1";
    // PORT sends the port as two bytes: 50000 = 195 * 256 + 80, hence "195,80" after the host in
    // the Port row.
    in.portNumber = 50000;
    return in;
}

using S = FTPState;
using T = FTPTask;

// Each state with the number the logs show, the task it is sent in, its command and the state
// after building.
struct Case {
    FTPState state;
    int number;
    FTPTask task;
    const char* line;
    FTPState stateAfter;
};

// Four rows end in another state than they began: Start, ImplicitStart, AuthSSLStart and
// ProbeRenames. RestResume and SizeStored appear once per task because the task picks the input: a
// download resumes at 4096 and asks for "big.iso", while both upload tasks resume at 8192 and ask
// for the upload name.
const Case kCases[] = {
    {S::Start, 0, T::Login, "AUTH TLS\r\n", S::AuthTLS},
    {S::ImplicitStart, 1, T::Login, "USER alice\r\n", S::User},
    {S::User, 2, T::Login, "USER alice\r\n", S::User},
    {S::Pass, 3, T::Login, "PASS s3cret\r\n", S::Pass},
    {S::Utf8, 4, T::Login, "UTF8\r\n", S::Utf8},
    {S::OptsUtf8, 5, T::Login, "OPTS UTF8 ON\r\n", S::OptsUtf8},
    {S::Pasv, 10, T::Listing, "PASV\r\n", S::Pasv},
    {S::Syst, 11, T::Login, "SYST\r\n", S::Syst},
    {S::TypeI, 12, T::Download, "TYPE I\r\n", S::TypeI},
    {S::Pwd, 15, T::Login, "PWD\r\n", S::Pwd},
    {S::List, 16, T::Listing, "LIST\r\n", S::List},
    {S::Retr, 18, T::Download, "RETR big.iso\r\n", S::Retr},
    {S::Stor, 19, T::Upload, "STOR report.upload.txt\r\n", S::Stor},
    {S::Delete, 20, T::Delete, "DELE old\r\n", S::Delete},
    {S::RenameOldToBackup, 21, T::Upload, "RNTO report.old.txt\r\n", S::RenameOldToBackup},
    {S::RenameFromOld, 22, T::Upload, "RNFR report.txt\r\n", S::RenameFromOld},
    {S::RenameToName, 23, T::Upload, "RNTO report.txt\r\n", S::RenameToName},
    {S::RenameFromUpload, 24, T::Upload, "RNFR report.upload.txt\r\n", S::RenameFromUpload},
    {S::DeleteBackupBefore, 25, T::Upload, "DELE report.old.txt\r\n", S::DeleteBackupBefore},
    {S::DeleteBackupAfter, 26, T::Upload, "DELE report.old.txt\r\n", S::DeleteBackupAfter},
    {S::DeleteFolderFiles, 27, T::Delete, "DELE /home/alice/old/*\r\n", S::DeleteFolderFiles},
    {S::Feat, 30, T::Login, "FEAT\r\n", S::Feat},
    {S::AuthTLS, 32, T::Login, "AUTH TLS\r\n", S::AuthTLS},
    {S::AuthSSLStart, 33, T::Login, "AUTH SSL\r\n", S::AuthSSL},
    {S::AuthSSL, 34, T::Login, "AUTH SSL\r\n", S::AuthSSL},
    {S::Pbsz, 35, T::Login, "PBSZ 0\r\n", S::Pbsz},
    {S::PbszImplicit, 990, T::Login, "PBSZ 0\r\n", S::PbszImplicit},
    {S::Prot, 36, T::Login, "PROT P\r\n", S::Prot},
    {S::ProtImplicit, 42, T::Login, "PROT P\r\n", S::ProtImplicit},
    {S::RenameTo, 37, T::Rename, "RNTO b.txt\r\n", S::RenameTo},
    {S::RenameFrom, 38, T::Rename, "RNFR a.txt\r\n", S::RenameFrom},
    {S::MakeFolder, 39, T::MakeFolder, "MKD new folder\r\n", S::MakeFolder},
    {S::RestTail, 40, T::Download, "REST 34464\r\n", S::RestTail},
    {S::ProbeRenames, 41, T::Upload, "RNFR report.upload.txt\r\n", S::RenameFromUpload},
    {S::Port, 43, T::Listing, "PORT 127,0,0,1,195,80\r\n", S::Port},
    {S::RenameUploadToName, 45, T::Upload, "RNTO report.txt\r\n", S::RenameUploadToName},
    {S::RenameFromBackup, 46, T::Upload, "RNFR report.old.txt\r\n", S::RenameFromBackup},
    {S::RenameToUpload, 47, T::Upload, "RNTO report.upload.txt\r\n", S::RenameToUpload},
    {S::RenameFromUploadStored, 48, T::Upload, "RNFR report.upload.txt\r\n", S::RenameFromUploadStored},
    {S::Chmod, 50, T::Chmod, "SITE chmod 755 run.sh\r\n", S::Chmod},
    {S::Raw, 51, T::Raw, "NOOP\r\n", S::Raw},
    {S::ModeZ, 52, T::Login, "MODE Z\r\n", S::ModeZ},
    {S::RestResume, 53, T::Download, "REST 4096\r\n", S::RestResume},
    {S::RestResume, 53, T::Upload, "REST 8192\r\n", S::RestResume},
    {S::RestResume, 53, T::UploadUnlessSameSize, "REST 8192\r\n", S::RestResume},
    {S::SizeStored, 54, T::Download, "SIZE big.iso\r\n", S::SizeStored},
    {S::SizeStored, 54, T::Upload, "SIZE report.upload.txt\r\n", S::SizeStored},
    {S::SizeStored, 54, T::UploadUnlessSameSize, "SIZE report.upload.txt\r\n", S::SizeStored},
    {S::SizeFinal, 55, T::Upload, "SIZE report.txt\r\n", S::SizeFinal},
    {S::SizeBackup, 56, T::Upload, "SIZE report.old.txt\r\n", S::SizeBackup},
    {S::MdtmDownload, 57, T::Download, "MDTM big.iso\r\n", S::MdtmDownload},
    {S::Clnt, 60, T::Login, "CLNT Tidewater-3.2.1\r\n", S::Clnt},
};

TEST(FTPCommandTable, BuildsTheCommandOfEachState) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.number);
        // The numbers are what the logs show.
        EXPECT_EQ(static_cast<int>(c.state), c.number);
        auto in = sample();
        in.task = c.task;
        auto cmd = FTPCommandTable::build(c.state, in);
        EXPECT_EQ(cmd.line, c.line);
        EXPECT_EQ(cmd.state, c.stateAfter);
        EXPECT_FALSE(cmd.refused);
    }
    // A state without a command builds nothing.
    auto none = FTPCommandTable::build(static_cast<FTPState>(14), sample());
    // 14 is not among the rows above. It comes back unchanged with an empty line.
    EXPECT_EQ(none.line, "");
    EXPECT_EQ(static_cast<int>(none.state), 14);
}

TEST(FTPCommandTable, TaskNumbersAreThoseTheLogsShow) {
    const std::pair<FTPTask, int> tasks[] = {
        {T::Idle, -1},  {T::Login, 0},      {T::Listing, 1}, {T::Download, 2}, {T::Upload, 3},
        {T::Rename, 4}, {T::Delete, 5},     {T::MakeFolder, 6}, {T::LoginTLS, 7}, {T::Chmod, 8},
        {T::Raw, 9},    {T::UploadUnlessSameSize, 10},
    };
    for (const auto& [task, number] : tasks) EXPECT_EQ(static_cast<int>(task), number);
    EXPECT_TRUE(isUploadTask(T::Upload));
    EXPECT_TRUE(isUploadTask(T::UploadUnlessSameSize));
    EXPECT_FALSE(isUploadTask(T::Download));
}

TEST(FTPCommandTable, VariantsFollowTheirInputs) {
    // The changes below pile up on this one object, so each block also runs with the inputs set by
    // the blocks before it.
    auto in = sample();
    in.task = T::Listing;
    in.argument = "pub/files";
    EXPECT_EQ(FTPCommandTable::build(S::Cwd, in).line, "CWD pub/files\r\n");

    in.toDeleteIsFolder = true;
    EXPECT_EQ(FTPCommandTable::build(S::Delete, in).line, "RMD old\r\n");

    in.task = T::Upload;
    // Without renames the file is stored under its final name, and SIZE has to follow STOR: both
    // use "report.txt" instead of "report.upload.txt".
    in.skipRenames = true;
    EXPECT_EQ(FTPCommandTable::build(S::Stor, in).line, "STOR report.txt\r\n");
    EXPECT_EQ(FTPCommandTable::build(S::SizeStored, in).line, "SIZE report.txt\r\n");

    in.fileToUpload = "README";
    // The suffix goes before an extension, as in "report.upload.txt"; a name without a dot gets it
    // at the end.
    EXPECT_EQ(FTPCommandTable::uploadName(in.fileToUpload), "README.upload");
    EXPECT_EQ(FTPCommandTable::backupName(in.fileToUpload), "README.old");

    in.showHiddenFiles = true;
    EXPECT_EQ(FTPCommandTable::build(S::List, in).line, "LIST -la\r\n");
}

TEST(FTPCommandTable, AnonymousLoginUsesTheDefaultPassword) {
    FTPCommandInputs in;
    auto user = FTPCommandTable::build(S::ImplicitStart, in);
    EXPECT_EQ(user.line, "USER anonymous\r\n");
    auto pass = FTPCommandTable::build(S::Pass, in);
    EXPECT_EQ(pass.line, "PASS webvisitor@\r\n");
    EXPECT_TRUE(pass.isPassword);
    // The user name is matched without regard to case, so this spelling gets the default password
    // too.
    in.loginUser = "Anonymous";
    EXPECT_EQ(FTPCommandTable::build(S::Pass, in).line, "PASS webvisitor@\r\n");
}

TEST(FTPCommandTable, RefusesArgumentsWithLineBreaksOrNul) {
    // The length 8 is needed: built from the pointer alone, the last string would end at its NUL
    // as "nul" and the case would go untested.
    const std::string bad[] = {"evil\r\nDELE x", "evil\nname", std::string("nul\0name", 8)};
    for (const auto& name : bad) {
        SCOPED_TRACE(name);
        auto in = sample();
        in.fileToDownload = name;
        in.argument = name;
        in.loginUser = name;
        // Each state reads a different one of the inputs filled above: Retr the file name, Cwd the
        // argument, User the login name.
        for (FTPState state : {S::Retr, S::Cwd, S::User}) {
            auto cmd = FTPCommandTable::build(state, in);
            EXPECT_TRUE(cmd.refused) << static_cast<int>(state);
            EXPECT_EQ(cmd.line, "");
        }
    }
}

TEST(FTPCommandTable, RawCommandSendsOnlyItsFirstLineAndHidesPasswords) {
    auto in = sample();
    // A raw command is cut at its first line break rather than refused, so the DELE never becomes
    // a command of its own.
    in.rawCommand = "NOOP\r\nDELE important.txt";
    EXPECT_EQ(FTPCommandTable::build(S::Raw, in).line, "NOOP\r\n");
    // The lower-case verb checks that a password command is recognised however it is typed.
    in.rawCommand = "pass hunter2";
    auto cmd = FTPCommandTable::build(S::Raw, in);
    EXPECT_EQ(cmd.line, "pass hunter2\r\n");
    EXPECT_TRUE(cmd.isPassword);
}

TEST(FTPDuplicateGuard, DropsOnlyARepeatAwaitingItsReply) {
    struct Step {
        const char* what;
        double at;
        bool replyBefore;
        bool failedBefore;
        bool duplicate;
    };
    // Times are in seconds, and the two "before" flags act ahead of the check. The row at 0.6 is
    // measured from the write at 0.2, a gap of 0.4 and so past 0.25. The last row follows its twin
    // by only 0.05 and passes because that write failed.
    const Step steps[] = {
        {"SIZE x", 0.0, false, false, false},
        {"SIZE x", 0.1, false, false, true},   // same command, no reply yet
        {"SIZE x", 0.2, true, false, false},   // its reply arrived: a real second SIZE
        {"SIZE x", 0.6, false, false, false},  // later than 0.25 s
        {"PWD", 0.65, false, false, false},    // another command
        {"PWD", 0.7, false, true, false},      // the first write failed: not sent
    };
    FTPDuplicateGuard guard;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.what) + " at " + std::to_string(s.at));
        if (s.replyBefore) guard.replyArrived();
        if (s.failedBefore) guard.writeFailed();
        bool dup = guard.isDuplicate(s.what, s.at);
        EXPECT_EQ(dup, s.duplicate);
        // A dropped repeat is not recorded, so the window still counts from the write that did go
        // out.
        if (!dup) guard.written(s.what, s.at);
    }
}

TEST(FTPCommandEncoding, PicksTheFirstEncodingThatCarriesTheText) {
    struct Case {
        const char* text;
        bool utf8Safe;
        unsigned long folderEncoding;
        std::string bytes;
    };
    // Outside UTF-8 mode and with no folder encoding, the single-byte sets come first: e acute
    // becomes e9, the euro sign, which Latin 1 lacks, becomes 80, and the Japanese character falls
    // through to its three UTF-8 bytes. In UTF-8 mode e acute keeps its two bytes.
    const Case cases[] = {
        {"CWD docs\r\n", false, 0, "CWD docs\r\n"},
        {"CWD caf\xc3\xa9\r\n", false, 0, "CWD caf\xe9\r\n"},                // ISO Latin 1
        {"CWD \xe2\x82\xac\r\n", false, 0, "CWD \x80\r\n"},                   // euro sign: Windows-1252
        {"CWD \xe6\x97\xa5\r\n", false, 0, "CWD \xe6\x97\xa5\r\n"},           // nothing else carries it: UTF-8
        {"CWD caf\xc3\xa9\r\n", true, 0, "CWD caf\xc3\xa9\r\n"},             // UTF-8 mode
        {"CWD \xe6\x97\xa5\r\n", false, 8, "CWD \x93\xfa\r\n"},              // the folder encoding (Shift JIS)
        {"CWD caf\xc3\xa9\r\n", false, 10, "CWD caf\xe9\r\n"},                // UTF-16 cannot carry a command
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FTPTextCodec::encodeCommand(c.text, c.utf8Safe, c.folderEncoding), c.bytes);
    }
}

}  // namespace
}  // namespace tw
