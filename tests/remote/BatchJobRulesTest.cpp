#include <gtest/gtest.h>

#include "remote/BatchJobRules.h"

namespace tw {
namespace {

using A = TransferAction;

struct AddressCase {
    const char* name;
    BatchJobAddress in;
    bool ok;
    BatchJobAddress out;
};

TEST(BatchJobRules, AddressesOfNewJobs) {
    const AddressCase cases[] = {
        {"host and port in the server", {A::Download, "f", "pub", "files.example.com:2121", 21, "u", "p", ""}, true,
         {A::Download, "f", "pub", "files.example.com", 2121, "u", "p", ""}},
        {"folder ending in the port", {A::Upload, "f", "/pub:21", "h", 21, "u", "p", ""}, true,
         {A::Upload, "f", "/pub", "h", 21, "u", "p", ""}},
        {"folder ending in another port stays", {A::Upload, "f", "/pub:2121", "h", 21, "u", "p", ""}, true,
         {A::Upload, "f", "/pub:2121", "h", 21, "u", "p", ""}},
        {"web address stays whole", {A::WebDownload, "a.bin", "", "http://h:8080/a.bin", 80, "", "", "/Files/a.bin"},
         true, {A::WebDownload, "a.bin", "", "http://h:8080/a.bin", 80, "", "", "/Files/a.bin"}},
        {"ftp address in a web job", {A::WebDownload, "c d.txt", "", "ftp://files.example.com/a/b/c%20d.txt", 80, "", "",
                                      "/Files/c d.txt"},
         true, {A::Download, "c d.txt", "a/b", "files.example.com", 21, "", "", "/Files"}},
        {"ftp address with login and port", {A::WebDownload, "x", "", "FTP://ann:pw%40x@h.example:2121/x", 80, "", "",
                                             "/Files/y"},
         true, {A::Download, "x", ".", "h.example", 2121, "ann", "pw@x", "/Files/y"}},
        {"ftp address naming no file", {A::WebDownload, "", "", "ftp://h.example/", 80, "", "", ""}, false, {}},
        {"ftp address with an escaped slash", {A::WebDownload, "", "", "ftp://h/a%2Fb", 80, "", "", ""}, false, {}},
        {"ftp address with a bad port", {A::WebDownload, "", "", "ftp://h:99999/a", 80, "", "", ""}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = normaliseJobAddress(c.in);
        ASSERT_EQ(got.has_value(), c.ok);
        if (!got) continue;
        EXPECT_EQ(got->action, c.out.action);
        EXPECT_EQ(got->filename, c.out.filename);
        EXPECT_EQ(got->path, c.out.path);
        EXPECT_EQ(got->server, c.out.server);
        EXPECT_EQ(got->port, c.out.port);
        EXPECT_EQ(got->user, c.out.user);
        EXPECT_EQ(got->password, c.out.password);
        EXPECT_EQ(got->localpath, c.out.localpath);
    }
}

TEST(BatchJobRules, TwinsAndSFTPCodes) {
    const int twins[][2] = {{3, 10}, {10, 3}, {31, 32}, {32, 31}, {2, 2}, {30, 30}, {20, 20}, {6, 6}};
    for (auto [a, b] : twins) EXPECT_EQ(actionCode(twinAction(static_cast<A>(a))), b) << a;
    const int sftp[][2] = {{6, 34}, {1, 33}, {10, 32}, {3, 31}, {2, 30}, {20, 20}, {31, 31}};
    for (auto [a, b] : sftp) EXPECT_EQ(actionCode(sftpAction(static_cast<A>(a))), b) << a;
    EXPECT_FALSE(isKnownAction(static_cast<A>(7)));
    EXPECT_TRUE(isKnownAction(static_cast<A>(34)));
}

TEST(BatchJobRules, LocalPathsStayInsideDocumentsOrTheTemporaryFolder) {
    const BatchLocalRoots roots{.documents = "/home/t/Documents", .tmp = "/home/t/tmp", .cloud = {}};
    EXPECT_EQ(stripDocumentsPrefix("/home/t/Documents/Files/a.txt", roots.documents), "/Files/a.txt");
    EXPECT_EQ(stripDocumentsPrefix("/HOME/t/documents/Files/a.txt", roots.documents), "/Files/a.txt");
    EXPECT_EQ(stripDocumentsPrefix("/home/t/Documents2/a.txt", roots.documents), "/home/t/Documents2/a.txt");
    EXPECT_EQ(stripDocumentsPrefix("/home/t/tmp/up.txt", roots.documents), "/home/t/tmp/up.txt");

    struct Case {
        const char* stored;
        const char* upload;  // "" = refused
        const char* web;
    };
    const Case cases[] = {
        {"/Files/a.txt", "/home/t/Documents/Files/a.txt", "/home/t/Documents/Files/a.txt"},
        {"Files/a.txt", "/home/t/Documents/Files/a.txt", "/home/t/Documents/Files/a.txt"},
        {"/home/t/tmp/edit.txt", "/home/t/tmp/edit.txt", "/home/t/Documents/home/t/tmp/edit.txt"},
        {"/Files/../../etc/passwd", "", ""},
        {"/home/t/tmp/../Library/x", "/home/t/Documents/home/t/Library/x", "/home/t/Documents/home/t/Library/x"},
        {"", "", ""},
        // Taken while the Documents view was shown last: Documents itself, not a hidden "iTunes".
        {"./iTunes/a.txt", "/home/t/Documents/a.txt", "/home/t/Documents/a.txt"},
        {"/./iTunes/Sub/a.txt", "/home/t/Documents/Sub/a.txt", "/home/t/Documents/Sub/a.txt"},
        {"./iTunes/../../x", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto up = uploadSourceFile(c.stored, roots);
        EXPECT_EQ(up ? up->string() : "", c.upload);
        auto web = webDownloadFile(c.stored, roots);
        EXPECT_EQ(web ? web->string() : "", c.web);
    }
    EXPECT_EQ(sftpDownloadFolderArgument("/home/t/Documents/Files/sub", roots), "/Files/sub");
    EXPECT_EQ(sftpDownloadFolderArgument("/home/t/Documents/Inbox", roots), "");
}

TEST(BatchJobRules, UploadsMayReadTheCloudStoreAndNothingBesideIt) {
    const BatchLocalRoots roots{"/home/t/Documents", "/home/t/tmp", "/home/t-cloud/Documents"};
    const struct {
        const char* stored;
        const char* upload;  // "" = refused
    } cases[] = {
        {"/home/t-cloud/Documents/a.txt", "/home/t-cloud/Documents/a.txt"},
        {"/home/t-cloud/Documents/../KeyValueStore.plist", "/home/t/Documents/home/t-cloud/KeyValueStore.plist"},
        {"/home/t-cloud/Documents2/a.txt", "/home/t/Documents/home/t-cloud/Documents2/a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto up = uploadSourceFile(c.stored, roots);
        EXPECT_EQ(up ? up->string() : "", c.upload);
        auto web = webDownloadFile(c.stored, roots);
        EXPECT_NE(web ? web->string() : "", c.stored);  // never written into the store
    }
    EXPECT_EQ(uploadSourceFile("/home/t-cloud/Documents/a.txt", {"/home/t/Documents", "/home/t/tmp", {}})->string(),
              "/home/t/Documents/home/t-cloud/Documents/a.txt");
}

TEST(BatchJobRules, ArchivesUnpackedWhenDone) {
    const std::pair<const char*, ArchiveKind> cases[] = {
        {"a.zip", ArchiveKind::zip},       {"A.ZIP", ArchiveKind::zip},      {"a.tar.gz", ArchiveKind::tar},
        {"a.tgz", ArchiveKind::tar},       {"a.tar.bz2", ArchiveKind::tar},  {"a.tar.z", ArchiveKind::tar},
        {"a.tb2", ArchiveKind::tar},       {"a.gz", ArchiveKind::none},      {"zip", ArchiveKind::none},
        {"a.txt", ArchiveKind::none},
    };
    for (auto [name, kind] : cases) EXPECT_EQ(archiveKindOf(name), kind) << name;
}

}  // namespace
}  // namespace tw
