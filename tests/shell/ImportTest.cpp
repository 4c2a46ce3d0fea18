#include <gtest/gtest.h>

#include <sys/stat.h>

#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Sandbox.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UITextField.h"
#include "remote/ConnectV3.h"
#include "shell/ShellFixture.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

class ImportTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        launch();
    }
    platform::UIApplication& app() { return platform::UIApplication::sharedApplication(); }
    fs::path inbox() { return platform::Sandbox::documents() / "Inbox"; }
    fs::path files() { return platform::Sandbox::savedFiles(); }
    std::string inInbox(const std::string& name, const std::string& bytes) {
        fs::create_directories(inbox());
        writeFile(inbox() / name, bytes);
        return "file://" + (inbox() / name).string();
    }
    int selectedTab() { return delegate->tabBarController()->selectedIndex(); }
    // A tree of folders and files made by Python's zipfile (the outside reference).
    void zipWithPython(const fs::path& archive, const std::string& entriesPython) {
        fs::create_directories(archive.parent_path());
        std::string out = commandOutput("/usr/bin/python3 -c \"import zipfile,sys\nz = zipfile.ZipFile(sys.argv[1], 'w', "
                                        "zipfile.ZIP_DEFLATED)\n" +
                                        entriesPython + "\nz.close()\nprint('ok')\" '" + archive.string() + "'");
        ASSERT_EQ(out, "ok\n");
    }
};

TEST_F(ImportTest, LinksFillTheConnectScreensSavedFieldsAndOtherAddressesChangeNothing) {
    struct Case {
        const char* url;
        const char* server;  // nullptr: nothing changes
        const char* user;
        const char* password;
        int protocol;
    };
    const Case cases[] = {
        {"ftp://bob:s%40cr%3Aet@files.example.org:2100/pub/dir/", "files.example.org:2100", "bob", "s@cr:et", 0},
        {"ftps://secure.example.org", "secure.example.org", "", "", 1},
        {"ftp://anna@[::1]:21/", "[::1]:21", "anna", "", 0},
        {"ftp://j%C3%BCrgen:p%20w@host", "host", "jürgen", "p w", 0},
        {"mailto:someone@example.org", nullptr, nullptr, nullptr, 0},
        {"http://www.example.org/", nullptr, nullptr, nullptr, 0},
        {"FTPS://host.example.org/", nullptr, nullptr, nullptr, 0},
        {"ftp://:pw@/", nullptr, nullptr, nullptr, 0},
        {"ftp://host:99999/", nullptr, nullptr, nullptr, 0},
    };
    auto& store = platform::UserDefaults::standard();
    auto* connect = delegate->connectView();
    ASSERT_NE(connect, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        store.setObject("before.example.org", kServerNameKey);
        store.setObject("before", kUserNameKey);
        store.setObject(myEncryptString1("old"), kUserPassKey);
        store.setObject("", kProtocolTypeTextKey);
        connect->serverName()->setText("typed.example.org");
        connect->loginPass()->setText("typed");
        connect->protocolType()->setSelectedSegmentIndex(2);
        delegate->tabBarController()->setSelectedIndex(0);
        ASSERT_TRUE(connect->isOnScreen());
        EXPECT_FALSE(app().handOver(c.url));
        EXPECT_EQ(selectedTab(), 0);
        EXPECT_EQ(store.stringForKey(kServerNameKey), c.server ? c.server : "before.example.org");
        EXPECT_EQ(store.stringForKey(kUserNameKey), c.user ? c.user : "before");
        EXPECT_EQ(myDecryptString1(store.stringForKey(kUserPassKey)), c.password ? c.password : "old");
        // The connect screen on top shows the link at once, all three fields: a link without a
        // password empties the one typed for another host.
        EXPECT_EQ(connect->serverName()->text(), c.server ? c.server : "typed.example.org");
        if (c.user) { EXPECT_EQ(connect->loginUser()->text(), c.user); }
        EXPECT_EQ(connect->loginPass()->text(), c.password ? c.password : "typed");
        EXPECT_EQ(connect->protocolType()->selectedSegmentIndex(), c.server ? c.protocol : 2);
    }
    // Behind another tab the fields wait in the settings for the screen's next fill, which takes
    // the link's empty password too.
    connect->loginPass()->setText("typed");
    delegate->tabBarController()->setSelectedIndex(1);
    ASSERT_FALSE(connect->isOnScreen());
    store.setObject(myEncryptString1("old"), kUserPassKey);
    EXPECT_FALSE(app().handOver("ftps://someone@later.example.org:990/"));
    EXPECT_EQ(connect->serverName()->text(), "typed.example.org");
    EXPECT_EQ(store.stringForKey(kProtocolTypeTextKey), "ftps");
    delegate->tabBarController()->setSelectedIndex(0);
    EXPECT_EQ(connect->serverName()->text(), "later.example.org:990");
    EXPECT_EQ(connect->loginUser()->text(), "someone");
    EXPECT_EQ(connect->loginPass()->text(), "");
    // Only the fill that follows a link: with "SavePasswords" off the next return keeps what is typed.
    store.setObject("0", kSavePasswordsKey);
    connect->loginPass()->setText("typed again");
    delegate->tabBarController()->setSelectedIndex(1);
    delegate->tabBarController()->setSelectedIndex(0);
    EXPECT_EQ(connect->loginPass()->text(), "typed again");
    // The password is kept scrambled, never in the settings file.
    EXPECT_EQ(readFile(platform::Sandbox::preferences() / "app.tidewater.Tidewater.plist").find("p w"),
              std::string::npos);
}

TEST_F(ImportTest, OpenInFileLandsInSavedFilesEmptiesTheInboxAndAClashingNameKeepsBoth) {
    writeFile(files() / "notes.txt", "old notes");
    std::string other = inInbox("left-over.bin", "x");
    std::string url = inInbox("notes.txt", "new notes");
    delegate->tabBarController()->setSelectedIndex(0);
    auto before = fs::file_time_type::clock::now() - std::chrono::seconds(5);
    EXPECT_TRUE(app().handOver(url));
    EXPECT_EQ(selectedTab(), 1);
    EXPECT_EQ(readFile(files() / "notes.txt"), "old notes");
    EXPECT_EQ(readFile(files() / "notes-1.txt"), "new notes");
    EXPECT_GE(fs::last_write_time(files() / "notes-1.txt"), before);
    EXPECT_TRUE(fs::is_empty(inbox()));

    EXPECT_TRUE(app().handOver(inInbox("fresh.txt", "fresh")));
    EXPECT_EQ(readFile(files() / "fresh.txt"), "fresh");
    EXPECT_TRUE(fs::is_empty(inbox()));
    (void)other;
}

// Documents/Inbox is the import's own folder. An Inbox an earlier build let a person's entry take
// (a file, a link leading out) is moved beside it at the next start, and the emptying never
// follows a link made meanwhile: handed files arrive and nothing outside is removed.
TEST_F(ImportTest, AnInboxThatIsNoFolderIsKeptBesideAndNeverEmptiedThroughALink) {
    const fs::path documents = platform::Sandbox::documents(), outside = platform::Sandbox::home() / "outside";
    const fs::path elsewhere = platform::Sandbox::home() / "elsewhere" / "h.txt";
    writeFile(outside / "keep.txt", "keep");
    const struct {
        const char* name;
        bool link;
        bool beforeStart;
    } rows[] = {{"a file, before the start", false, true},
                {"a link, before the start", true, true},
                {"a link, made while running", true, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto make = [&] {
            if (row.link) fs::create_directory_symlink(outside, inbox());
            else writeFile(inbox(), "notes");
        };
        if (row.beforeStart) make();
        launch();
        if (row.beforeStart) {
            EXPECT_EQ(fs::is_symlink(documents / "Inbox-2"), row.link);
            if (!row.link) { EXPECT_EQ(readFile(documents / "Inbox-2"), "notes"); }
            EXPECT_TRUE(app().handOver(inInbox("h.txt", "handed")));
        } else {
            make();
            writeFile(elsewhere, "handed");
            EXPECT_TRUE(app().handOver("file://" + elsewhere.string()));
        }
        EXPECT_EQ(readFile(files() / "h.txt"), "handed");
        EXPECT_EQ(readFile(outside / "keep.txt"), "keep");
        std::error_code ec;
        for (const fs::path& made : {inbox(), documents / "Inbox-2", files() / "h.txt"}) fs::remove_all(made, ec);
    }
}

// A handed file that is itself a link (another program's, in the Inbox): the import's date and
// a key's owner-only rights never reach what it leads to, outside or among the Saved Files.
TEST_F(ImportTest, AHandedLinkChangesNothingItLeadsTo) {
    const fs::path outside = platform::Sandbox::home() / "outside";
    const struct {
        const char* name;
        bool inside;
    } rows[] = {{"notes.txt", false}, {"id_work.pem", false}, {"inner.txt", true}, {"inner.pem", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.inside ? " leading inside" : " leading out"));
        const fs::path target = row.inside ? files() / "mine" / row.name : outside / row.name;
        writeFile(target, "the bytes it leads to");
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
        const auto then = fs::file_time_type::clock::now() - std::chrono::hours(48);
        fs::last_write_time(target, then);
        fs::create_directories(inbox());
        fs::create_symlink(target, inbox() / row.name);
        EXPECT_TRUE(app().handOver("file://" + (inbox() / row.name).string()));
        EXPECT_EQ(readFile(target), "the bytes it leads to");
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_TRUE(fs::last_write_time(target) == then);
        std::error_code ec;
        for (const fs::path& p : {outside, files() / "mine", files() / row.name, files() / "PrivateKeys"}) fs::remove_all(p, ec);
        fs::remove_all(inbox(), ec);
    }
}

TEST_F(ImportTest, KeyFilesGoToPrivateKeysReadableByTheOwnerOnly) {
    for (const char* name : {"id_work.PEM", "server.ppk", "old.rsa", "legacy.dsa"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(app().handOver(inInbox(name, "-----BEGIN KEY-----")));
        fs::path key = files() / "PrivateKeys" / name;
        ASSERT_TRUE(fs::exists(key));
        struct stat st {};
        ::stat(key.c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_FALSE(fs::exists(files() / name));
    }
}

TEST_F(ImportTest, TransitionArchiveUnpacksIntoSavedFilesAndEqualsItsSource) {
    zipWithPython(inbox() / "TransitionSavedFiles.zip",
                  "z.writestr('Photos/2013/beach.jpg', b'\\xff\\xd8jpeg')\n"
                  "z.writestr('Docs/report.txt', 'report')\n"
                  "z.writestr('Docs/Ünïcode name.txt', 'accents')\n"
                  "z.writestr('top.txt', 'replaced')\n"
                  "z.writestr('Empty/', '')");
    writeFile(files() / "top.txt", "older top");
    writeFile(files() / "untouched.txt", "stays");
    inInbox("other.pdf", "%PDF");
    EXPECT_TRUE(app().handOver("file://" + (inbox() / "TransitionSavedFiles.zip").string()));
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(inbox() / "TransitionSavedFiles.zip"); }));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Photos/2013/beach.jpg", "\xff\xd8jpeg"}, {"Docs/report.txt", "report"},
        {"Docs/Ünïcode name.txt", "accents"},     {"top.txt", "replaced"},
        {"untouched.txt", "stays"},
    };
    for (const auto& [path, bytes] : expected) EXPECT_EQ(readFile(files() / path), bytes) << path;
    EXPECT_TRUE(fs::is_directory(files() / "Empty"));
    EXPECT_TRUE(fs::exists(inbox() / "other.pdf")) << "this path leaves Inbox alone";
    EXPECT_TRUE(platform::UIAlertView::shownAlerts().empty());
}

TEST_F(ImportTest, HostileOrBrokenTransitionArchiveWritesNothingOutsideSavedFilesAndIsKept) {
    zipWithPython(inbox() / "TransitionSavedFiles-hostile.zip",
                  "z.writestr('../../escaped.txt', 'out')\n"
                  "z.writestr('ok/../../../escaped2.txt', 'out')\n"
                  "z.writestr('/etc-like.txt', 'in')\n"
                  "z.writestr('fine.txt', 'fine')");
    EXPECT_TRUE(app().handOver("file://" + (inbox() / "TransitionSavedFiles-hostile.zip").string()));
    ASSERT_TRUE(waitUntil([&] { return platform::UIAlertView::frontAlert() != nullptr; }));
    EXPECT_EQ(platform::UIAlertView::frontAlert()->title(), "Files Left Out");
    EXPECT_TRUE(fs::exists(files() / "TransitionSavedFiles-hostile.zip"));
    for (const fs::path& outside : {platform::Sandbox::documents() / "escaped.txt", platform::Sandbox::home() / "escaped.txt",
                                    platform::Sandbox::documents() / "escaped2.txt",
                                    platform::Sandbox::home() / "escaped2.txt"})
        EXPECT_FALSE(fs::exists(outside)) << outside;
    EXPECT_EQ(readFile(files() / "fine.txt"), "fine");

    // Bytes that are no archive: the alert, and the file kept in Saved Files.
    platform::UIAlertView::dismissAllForTesting();
    inInbox("TransitionSavedFiles.zip", "not a zip at all");
    EXPECT_TRUE(app().handOver("file://" + (inbox() / "TransitionSavedFiles.zip").string()));
    ASSERT_TRUE(waitUntil([&] { return platform::UIAlertView::frontAlert() != nullptr; }));
    EXPECT_EQ(platform::UIAlertView::frontAlert()->title(), "Error Opening");
    EXPECT_EQ(platform::UIAlertView::frontAlert()->message(), "Unable to open the file.");
    EXPECT_EQ(readFile(files() / "TransitionSavedFiles.zip"), "not a zip at all");
    EXPECT_FALSE(fs::exists(inbox() / "TransitionSavedFiles.zip"));
}

// A transition archive whose entries were left out (a folder on the way is a link leading out of
// Documents) stays in Saved Files, and the alert names every entry left out.
TEST_F(ImportTest, ATransitionArchiveThatLeftEntriesOutIsKeptAndNamesThemAll) {
    const fs::path outside = platform::Sandbox::home() / "outside";
    fs::create_directories(outside);
    fs::create_directories(files());
    fs::create_directory_symlink(outside, files() / "Folder");
    zipWithPython(inbox() / "TransitionSavedFiles.zip",
                  "z.writestr('top.txt', 'top')\n"
                  "z.writestr('Folder/in.txt', 'only copy')\n"
                  "z.writestr('Folder/deeper/more.txt', 'more')");
    const std::string archive = readFile(inbox() / "TransitionSavedFiles.zip");
    EXPECT_TRUE(app().handOver("file://" + (inbox() / "TransitionSavedFiles.zip").string()));
    ASSERT_TRUE(waitUntil([&] { return platform::UIAlertView::frontAlert() != nullptr; }));
    EXPECT_EQ(platform::UIAlertView::frontAlert()->title(), "Files Left Out");
    EXPECT_EQ(platform::UIAlertView::frontAlert()->message(),
              "These items of the archive were not unpacked:\nFolder/in.txt\nFolder/deeper/more.txt\n\n"
              "The archive is kept as \"Saved Files/TransitionSavedFiles.zip\".");
    EXPECT_EQ(readFile(files() / "top.txt"), "top");
    EXPECT_EQ(readFile(files() / "TransitionSavedFiles.zip"), archive);
    EXPECT_FALSE(fs::exists(inbox() / "TransitionSavedFiles.zip"));
    EXPECT_TRUE(fs::is_empty(outside));
}

// An unpacking cut short by the end of the process: what it extracted stays, its hidden partial
// entry is gone at the next start.
TEST_F(ImportTest, NextStartRemovesThePartialEntryAQuitLeftAndKeepsWhatWasExtracted) {
    writeFile(files() / "Docs" / "report.txt", "extracted before the quit");
    writeFile(files() / "Docs" / ".tw-unzip-k3Xq9A", "half an entry");
    writeFile(platform::Sandbox::documents() / ".tw-unzip-Lm4Np0", "half an entry in Documents");
    launch();
    EXPECT_FALSE(fs::exists(files() / "Docs" / ".tw-unzip-k3Xq9A"));
    EXPECT_FALSE(fs::exists(platform::Sandbox::documents() / ".tw-unzip-Lm4Np0"));
    EXPECT_EQ(readFile(files() / "Docs" / "report.txt"), "extracted before the quit");
}

}  // namespace
}  // namespace tw::test
