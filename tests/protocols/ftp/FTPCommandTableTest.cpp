#include "protocols/ftp/FTPCommandTable.h"

#include <gtest/gtest.h>

#include "protocols/ftp/FTPDuplicateGuard.h"
#include "protocols/FTPTextCodec.h"

namespace tw {
namespace {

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
    in.fileDownloadSize = 100000;
    in.resumeDownloadAt = 4096;
    in.resumeUploadAt = 8192;
    in.portAddress = "127,0,0,1";
    in.portNumber = 50000;
    return in;
}

struct Case {
    int state;
    int task;
    const char* line;
    int stateAfter;
};

const Case kCases[] = {
    {0, 0, "AUTH TLS\r\n", 32},
    {1, 0, "USER alice\r\n", 2},
    {3, 0, "PASS s3cret\r\n", 3},
    {4, 0, "UTF8\r\n", 4},
    {5, 0, "OPTS UTF8 ON\r\n", 5},
    {10, 1, "PASV\r\n", 10},
    {11, 0, "SYST\r\n", 11},
    {12, 2, "TYPE I\r\n", 12},
    {15, 0, "PWD\r\n", 15},
    {16, 1, "LIST\r\n", 16},
    {18, 2, "RETR big.iso\r\n", 18},
    {19, 3, "STOR report.upload.txt\r\n", 19},
    {20, 5, "DELE old\r\n", 20},
    {21, 3, "RNTO report.old.txt\r\n", 21},
    {22, 3, "RNFR report.txt\r\n", 22},
    {23, 3, "RNTO report.txt\r\n", 23},
    {24, 3, "RNFR report.upload.txt\r\n", 24},
    {25, 3, "DELE report.old.txt\r\n", 25},
    {27, 5, "DELE /home/alice/old/*\r\n", 27},
    {30, 0, "FEAT\r\n", 30},
    {33, 0, "AUTH SSL\r\n", 34},
    {35, 0, "PBSZ 0\r\n", 35},
    {990, 0, "PBSZ 0\r\n", 990},
    {36, 0, "PROT P\r\n", 36},
    {42, 0, "PROT P\r\n", 42},
    {37, 4, "RNTO b.txt\r\n", 37},
    {38, 4, "RNFR a.txt\r\n", 38},
    {39, 6, "MKD new folder\r\n", 39},
    {40, 2, "REST 34464\r\n", 40},
    {41, 3, "RNFR report.upload.txt\r\n", 24},
    {43, 1, "PORT 127,0,0,1,195,80\r\n", 43},
    {46, 3, "RNFR report.old.txt\r\n", 46},
    {47, 3, "RNTO report.upload.txt\r\n", 47},
    {50, 8, "SITE chmod 755 run.sh\r\n", 50},
    {51, 9, "NOOP\r\n", 51},
    {52, 0, "MODE Z\r\n", 52},
    {53, 2, "REST 4096\r\n", 53},
    {53, 3, "REST 8192\r\n", 53},
    {54, 2, "SIZE big.iso\r\n", 54},
    {54, 3, "SIZE report.upload.txt\r\n", 54},
    {55, 3, "SIZE report.txt\r\n", 55},
    {60, 0, "CLNT Tidewater-3.2.1\r\n", 60},
    {14, 0, "", 14},
};

TEST(FTPCommandTable, BuildsTheCommandOfEachState) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.state);
        auto in = sample();
        in.task = c.task;
        auto cmd = FTPCommandTable::build(c.state, in);
        EXPECT_EQ(cmd.line, c.line);
        EXPECT_EQ(cmd.state, c.stateAfter);
        EXPECT_FALSE(cmd.refused);
    }
}

TEST(FTPCommandTable, VariantsFollowTheirInputs) {
    auto in = sample();
    in.task = 13;
    in.argument = "pub/files";
    EXPECT_EQ(FTPCommandTable::build(13, in).line, "CWD pub/files\r\n");

    in.toDeleteIsFolder = true;
    EXPECT_EQ(FTPCommandTable::build(20, in).line, "RMD old\r\n");

    in.task = 3;
    in.skipRenames = true;
    EXPECT_EQ(FTPCommandTable::build(19, in).line, "STOR report.txt\r\n");
    EXPECT_EQ(FTPCommandTable::build(54, in).line, "SIZE report.txt\r\n");

    in.fileToUpload = "README";
    EXPECT_EQ(FTPCommandTable::uploadName(in.fileToUpload), "README.upload");
    EXPECT_EQ(FTPCommandTable::backupName(in.fileToUpload), "README.old");

    in.showHiddenFiles = true;
    EXPECT_EQ(FTPCommandTable::build(16, in).line, "LIST -la\r\n");
}

TEST(FTPCommandTable, AnonymousLoginUsesTheDefaultPassword) {
    FTPCommandInputs in;
    auto user = FTPCommandTable::build(1, in);
    EXPECT_EQ(user.line, "USER anonymous\r\n");
    auto pass = FTPCommandTable::build(3, in);
    EXPECT_EQ(pass.line, "PASS webvisitor@\r\n");
    EXPECT_TRUE(pass.isPassword);
    in.loginUser = "Anonymous";
    EXPECT_EQ(FTPCommandTable::build(3, in).line, "PASS webvisitor@\r\n");
}

TEST(FTPCommandTable, RefusesArgumentsWithLineBreaksOrNul) {
    const std::string bad[] = {"evil\r\nDELE x", "evil\nname", std::string("nul\0name", 8)};
    for (const auto& name : bad) {
        SCOPED_TRACE(name);
        auto in = sample();
        in.fileToDownload = name;
        in.argument = name;
        in.loginUser = name;
        for (int state : {18, 13, 2}) {
            auto cmd = FTPCommandTable::build(state, in);
            EXPECT_TRUE(cmd.refused) << state;
            EXPECT_EQ(cmd.line, "");
        }
    }
}

TEST(FTPCommandTable, RawCommandSendsOnlyItsFirstLineAndHidesPasswords) {
    auto in = sample();
    in.rawCommand = "NOOP\r\nDELE important.txt";
    EXPECT_EQ(FTPCommandTable::build(51, in).line, "NOOP\r\n");
    in.rawCommand = "pass hunter2";
    auto cmd = FTPCommandTable::build(51, in);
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
