/*
 * Tests the shared bookmark store: sorting, searching and removing nodes, and the ways a tree gets
 * in and out of it. Those ways are the keychain entry, a base64 binary property list; the older
 * SQLite table, read when no saved tree exists; and text files. Many tests change the tree, save
 * it, reset the store and load it again, so that the check covers what was stored and not what was
 * still in memory. Keychain writes can be pending after a save, so helpers wait for them before
 * reading an entry. Python's plistlib serves as an independent reader and writer of the format.
 */
#include <gtest/gtest.h>

#include "_SharedCode/Keychained.h"
#include "_SharedCode/Scrambler.h"
#include "platform/Sandbox.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "remote/BookmarkManagerV4.h"
#include "remote/Bookmarker.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// For tests that look only at names, servers or users: the password and the web address are left
// empty.
BookmarkNodePtr mark(const std::string& name, const std::string& server, const std::string& user = "u",
                     const std::string& protocol = "ftp") {
    return BookmarkNode::bookmark(name, server, user, "", "", protocol);
}

// Lists one level in its present order, without going into folders, so a single comparison checks
// both content and order.
std::vector<std::string> names(const BookmarkList& list) {
    std::vector<std::string> out;
    for (const auto& n : list) out.push_back(n->name());
    return out;
}

class BookmarkerTest : public SandboxTest {
protected:
    // The store is one object for the whole process, so a tree left by an earlier test has to be
    // dropped. This happens after the base class has set up the sandbox.
    void SetUp() override {
        SandboxTest::SetUp();
        store().resetForTesting();
    }
    // The order matters: writes still pending are finished while this test's sandbox exists, and
    // only then are the store and the sandbox taken down.
    void TearDown() override {
        Keychained::waitForPendingWrites();
        store().resetForTesting();
        SandboxTest::TearDown();
    }
    static Bookmarker& store() { return Bookmarker::sharedBookmarks(); }
    // The legacy table in Documents/bookmarks.sql with these statements' rows.
    static void legacyTable(const std::string& rows) {
        // The rows are placed inside a double-quoted shell argument, so their SQL must use single
        // quotes and no double quote, dollar sign or backtick. The table is created here as well,
        // so a second call in one sandbox would fail on CREATE TABLE.
        commandOutput("sqlite3 '" + (platform::Sandbox::documents() / "bookmarks.sql").string() +
                      "' \"CREATE TABLE bookmark (pk INTEGER PRIMARY KEY, name TEXT, server TEXT, user TEXT, "
                      "password TEXT, weburl TEXT, protocol TEXT, parent INTEGER);" + rows + "\"");
    }
    static std::string stored() {
        Keychained::waitForPendingWrites();
        return Keychained::keychainedObjectForKey(kBookmarksKeychainKey).value_or("<none>");
    }
    // The keychain entry as Python's plistlib reads it.
    std::string plistlibView(const std::string& key) {
        // Python prints the tree as nested lists and dicts, so the texts searched for are written
        // in its style, as in 'name': 'Office'. Reading through a second implementation shows that
        // the format itself is right, which loading with the same code that saved it could not. A
        // missing entry becomes an empty file, which plistlib refuses.
        Keychained::waitForPendingWrites();
        fs::path file = home() / "entry.b64";
        writeFile(file, Keychained::keychainedObjectForKey(key).value_or(""));
        return commandOutput("python3 -c 'import plistlib,base64,sys;"
                             "print(plistlib.loads(base64.b64decode(open(sys.argv[1]).read())))' '" +
                             file.string() + "'");
    }
};

TEST_F(BookmarkerTest, SortsFoldersFirstThenNamesIgnoringCaseWithoutNumericOrder) {
    auto& root = *store().rootBookmarks();
    root = {mark("b", "s1"), BookmarkNode::folder("Z"), mark("A", "s2"), BookmarkNode::folder("a"), mark("item10", "s3"),
            mark("item2", "s4"), mark("", "s5")};
    store().sortBookmarks();
    // Both folders come first, a before Z because case is ignored. Among the bookmarks the empty
    // name leads, and item10 stands before item2 because the characters 1 and 2 are compared, not
    // the numbers 10 and 2.
    EXPECT_EQ(names(root), (std::vector<std::string>{"a", "Z", "", "A", "b", "item10", "item2"}));
}

TEST_F(BookmarkerTest, SavesBase64BinaryPlistThatPlistlibReadsAndLoadsItBack) {
    auto work = BookmarkNode::folder("Work");
    work->folderList()->push_back(BookmarkNode::bookmark("Office", "office.example.com", "alice", myEncryptString1("pw"),
                                                         "https://office.example.com/", "ftps"));
    store().rootBookmarks()->push_back(work);
    store().rootBookmarks()->push_back(BookmarkNode::bookmark("Ünïcode", "h", "", "", "", "sftp"));
    ASSERT_TRUE(store().saveBookmarks());
    std::string view = plistlibView(kBookmarksKeychainKey);
    // The whole folder is matched as one piece, which also shows that the bookmark is nested in
    // its folder and that its password is stored in scrambled form, just as the node holds it.
    EXPECT_NE(view.find("'folder': [{'name': 'Office', 'password': '" + myEncryptString1("pw") +
                        "', 'protocol': 'ftps', 'server': 'office.example.com', 'user': 'alice', 'weburl': "
                        "'https://office.example.com/'}]"),
              std::string::npos)
        << view;
    // Names beyond ASCII have to reach another reader unchanged.
    EXPECT_NE(view.find("'name': 'Ünïcode'"), std::string::npos) << view;

    // Without the reset the list would still hold the nodes made above, and the check would say
    // nothing about loading.
    store().resetForTesting();
    store().loadBookmarks();
    ASSERT_EQ(store().rootBookmarks()->size(), 2u);
    EXPECT_EQ((*store().rootBookmarks())[0]->folderList()->at(0)->weburl(), "https://office.example.com/");
}

TEST_F(BookmarkerTest, ReadsATreePlistlibWrote) {
    // The opposite direction of the test above: here Python writes the tree and the store reads
    // it. The empty end argument keeps a line break out of the keychain value.
    std::string text = commandOutput(
        "python3 -c 'import plistlib,base64;print(base64.b64encode(plistlib.dumps([{\"name\":\"F\",\"folder\":"
        "[{\"name\":\"n\",\"server\":\"s\",\"user\":\"u\",\"password\":\"\",\"weburl\":\"\",\"protocol\":\"sftp\"}]}],"
        "fmt=plistlib.FMT_BINARY)).decode(),end=\"\")'");
    Keychained::setKeychainedObjectNow(text, kBookmarksKeychainKey);
    store().loadBookmarks();
    ASSERT_EQ(store().rootBookmarks()->size(), 1u);
    auto folder = (*store().rootBookmarks())[0];
    ASSERT_TRUE(folder->isFolder());
    EXPECT_EQ(folder->folderList()->at(0)->protocol(), "sftp");
}

// Each pass stores a value that cannot be read as a tree, loads it, then saves a new tree over it.
// The bad value must not block the save, and it must still be found under a backup key afterwards.
TEST_F(BookmarkerTest, UnreadableTreeIsKeptUnderABackupKeyAndTheStoreGoesOnEmpty) {
    for (const char* bad : {"not base64 !!", "AAAA", "YnBsaXN0MDA="}) {
        SCOPED_TRACE(bad);
        store().resetForTesting();
        Keychained::setKeychainedObjectNow(bad, kBookmarksKeychainKey);
        store().loadBookmarks();
        EXPECT_TRUE(store().rootBookmarks()->empty());
        store().rootBookmarks()->push_back(mark("new", "n.example"));
        ASSERT_TRUE(store().saveBookmarks());
        // Loading once more shows that the new tree took the entry's place: only the bookmark
        // added in this pass is there.
        store().resetForTesting();
        store().loadBookmarks();
        EXPECT_EQ(names(*store().rootBookmarks()), std::vector<std::string>{"new"});
    }
    // Each unreadable tree has a key of its own: none overwrote an earlier one.
    EXPECT_EQ(Keychained::keychainedObjectForKey(kBookmarksBackupKeychainKey).value_or(""), "not base64 !!");
    // The first backup uses the plain key and later ones get a number from 2 up, so the suffixes
    // follow the order of the loop.
    EXPECT_EQ(Keychained::keychainedObjectForKey(std::string(kBookmarksBackupKeychainKey) + "-2").value_or(""), "AAAA");
    EXPECT_EQ(Keychained::keychainedObjectForKey(std::string(kBookmarksBackupKeychainKey) + "-3").value_or(""),
              "YnBsaXN0MDA=");
}

TEST_F(BookmarkerTest, LegacyTableImportsFoldersOnceAndClearsItsPasswords) {
    fs::path db = platform::Sandbox::documents() / "bookmarks.sql";
    // The last column holds the pk of the folder a row lies in, and 0 means the top level. Acme
    // names 7 and so belongs in Clients. Rows with an empty server become folders. Zero has pk 0
    // and parent 0, so it would contain itself if its parent were followed like any other.
    legacyTable(
        "INSERT INTO bookmark VALUES (7,'Clients','','','','','',0);"
        "INSERT INTO bookmark VALUES (8,'Acme','ftp.acme.example','acme','Scr4m','','ftps',7);"
        "INSERT INTO bookmark VALUES (9,'Top','top.example','t','Pw2','http://top.example/','ftp',0);"
        "INSERT INTO bookmark VALUES (0,'Zero','','','','','',0);");  // its own parent
    store().loadBookmarks();
    const auto& root = *store().rootBookmarks();
    // Folders come before bookmarks, so Zero moves ahead of Top although its row was inserted
    // last.
    ASSERT_EQ(names(root), (std::vector<std::string>{"Clients", "Zero", "Top"}));
    EXPECT_TRUE(root[1]->folderList()->empty());
    ASSERT_TRUE(root[0]->isFolder());
    ASSERT_EQ(root[0]->folderList()->size(), 1u);
    EXPECT_EQ(root[0]->folderList()->at(0)->server(), "ftp.acme.example");
    EXPECT_EQ(root[0]->folderList()->at(0)->password(), "Scr4m");
    // Four rows with empty passwords joined by commas leave just three commas; the line break
    // comes from the sqlite3 tool.
    EXPECT_EQ(commandOutput("sqlite3 '" + db.string() + "' \"SELECT group_concat(password,',') FROM bookmark\""), ",,,\n");
    EXPECT_NE(plistlibView(kBookmarksKeychainKey).find("'server': 'ftp.acme.example'"), std::string::npos);

    // The saved tree (even emptied) wins over the table from now on.
    commandOutput("sqlite3 '" + db.string() + "' \"UPDATE bookmark SET name='Changed'\"");
    // The saved tree is made empty on purpose: an empty tree must count as saved. If it were taken
    // for a missing one, the table would be imported again and its renamed rows would appear.
    store().rootBookmarks()->clear();
    store().saveBookmarks();
    store().resetForTesting();
    store().loadBookmarks();
    EXPECT_TRUE(store().rootBookmarks()->empty());
}

TEST_F(BookmarkerTest, FindsShallowerFirstAndNamesSkipUnnamedBookmarks) {
    auto folder = BookmarkNode::folder("F");
    auto named = mark("Named", "s.example", "u");
    folder->folderList()->push_back(named);
    auto unnamed = mark("", "s.example", "u");
    *store().rootBookmarks() = {folder, unnamed};
    // The folder comes first in the list and holds a match, yet the one at the root wins: depth
    // decides before order.
    EXPECT_EQ(store().bookmarkWithServer("s.example", "u"), unnamed);
    // The same search for a name passes over the unnamed bookmark at the root and goes on down
    // into the folder.
    EXPECT_EQ(store().nameWithServer("s.example", "u").value_or("<none>"), "Named");
    EXPECT_FALSE(store().bookmarkWithServer("S.example", "u"));  // case counts
    EXPECT_FALSE(store().nameWithServer("s.example", "other"));
}

TEST_F(BookmarkerTest, RemovesThatNodeAndLeavesItsEqualTwin) {
    auto folder = BookmarkNode::folder("F");
    auto one = mark("Twin", "t.example");
    auto two = mark("Twin", "t.example");
    folder->folderList()->push_back(one);
    folder->folderList()->push_back(two);
    store().rootBookmarks()->push_back(folder);
    // Makes sure the twins really are equal by value; otherwise the removal below would not show
    // that nodes are told apart by identity.
    ASSERT_TRUE(one->isEqual(*two));
    EXPECT_TRUE(store().removeBookmark(two));
    ASSERT_EQ(folder->folderList()->size(), 1u);
    EXPECT_EQ(folder->folderList()->at(0), one);
    // The node is gone, and its equal twin must not be taken in its place, so the second removal
    // reports false.
    EXPECT_FALSE(store().removeBookmark(two));
}

TEST_F(BookmarkerTest, TextImportTakesBarsCommasAndTabsAndUpdatesInPlace) {
    auto folder = BookmarkNode::folder("F");
    auto inFolder = mark("Old", "in.folder.example", "u");
    folder->folderList()->push_back(inFolder);
    store().rootBookmarks()->push_back(folder);
    std::string text =
        "//Tidewater - Bookmarks\r\n"
        "   // an indented comment|a|b|c|d\r\n"
        "Bar|bar.example|bu|SCR|http://bar.example/|sftp|extra\r\n"
        "Comma,comma.example,cu,CSCR,http://comma.example/\r\n"
        "Tab\ttab.example\ttu\tTSCR\r\n"
        "Empty protocol|empty.example|eu|E||\r\n"
        "two|fields\r\n"
        "New name|in.folder.example|u|P2||ftps\r\n"
        "First|dup.example|d|1\n"
        "Second|dup.example|d|2\n";
    auto counts = store().importTextBookmarks(text, false);
    // The five new ones are Bar, Comma, Tab, Empty protocol and First. The two updates are New
    // name, which finds the bookmark inside F, and Second, which finds First from the line before
    // it. Both comment lines and the line with only two fields count as neither.
    EXPECT_EQ(counts.imported, 5);
    EXPECT_EQ(counts.updated, 2);
    struct Want {
        const char* server;
        const char* name;
        const char* user;
        const char* password;
        const char* web;
        const char* protocol;
    };
    // Shows the defaults as well: a missing or empty protocol becomes ftp, a missing web address
    // stays empty, and the seventh field of Bar is dropped. Passwords are kept as they stand in
    // the text, because the import was called with false.
    const Want want[] = {
        {"bar.example", "Bar", "bu", "SCR", "http://bar.example/", "sftp"},
        {"comma.example", "Comma", "cu", "CSCR", "http://comma.example/", "ftp"},
        {"tab.example", "Tab", "tu", "TSCR", "", "ftp"},
        {"empty.example", "Empty protocol", "eu", "E", "", "ftp"},
        {"dup.example", "Second", "d", "2", "", "ftp"},
        {"in.folder.example", "New name", "u", "P2", "", "ftps"},
    };
    for (const auto& w : want) {
        SCOPED_TRACE(w.server);
        auto node = store().bookmarkWithServer(w.server, w.user);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->name(), w.name);
        EXPECT_EQ(node->password(), w.password);
        EXPECT_EQ(node->weburl(), w.web);
        EXPECT_EQ(node->protocol(), w.protocol);
    }
    EXPECT_EQ(store().bookmarkWithServer("in.folder.example", "u"), inFolder);  // updated where it stands
    // The folder and the five new bookmarks make 6; the two updates add nothing to the root.
    EXPECT_EQ(store().rootBookmarks()->size(), 6u);
}

TEST_F(BookmarkerTest, PlainPasswordFileScramblesTrimmedPasswords) {
    fs::path plain = platform::Sandbox::savedFiles() / "bookmarks-p.txt";
    // The spaces around the password are there to be trimmed, while the one inside it belongs to
    // the password and must stay.
    writeFile(plain, "Home|home.example|me| sec ret \r\n");
    auto counts = store().importTextFileBookmarks(plain);
    EXPECT_EQ(counts.imported, 1);
    auto node = store().bookmarkWithServer("home.example", "me");
    ASSERT_TRUE(node);
    // The file's passwords are plain text, so the node must hold the scrambled form. In the import
    // from text above, the field was already scrambled and was taken over unchanged.
    EXPECT_EQ(node->password(), myEncryptString1("sec ret"));
    EXPECT_EQ(node->protocol(), "ftp");
    Keychained::waitForPendingWrites();
    // The test never calls saveBookmarks(), so finding the bookmark in the keychain shows that
    // importing a file stores the tree by itself.
    EXPECT_NE(plistlibView(kBookmarksKeychainKey)
                  .find("'name': 'Home', 'password': '" + myEncryptString1("sec ret") +
                        "', 'protocol': 'ftp', 'server': 'home.example', 'user': 'me'"),
              std::string::npos)
        << plistlibView(kBookmarksKeychainKey);
    // This file was never written in this test: a missing file gives zero counts and is no
    // failure.
    auto missing = store().importTextFileBookmarks(platform::Sandbox::savedFiles() / "bookmarks.txt");
    EXPECT_EQ(missing.imported + missing.updated, 0);
}

// A text editor's byte-order mark in front of the file is no part of the first name, in either file.
TEST_F(BookmarkerTest, AByteOrderMarkIsNoPartOfTheFirstName) {
    // The store is not reset between the two files, so the second one updates the bookmarks of the
    // first. A mark taken into the name would still show, since an update also sets the name.
    for (const char* name : {"bookmarks.txt", "bookmarks-p.txt"}) {
        SCOPED_TRACE(name);
        fs::path file = platform::Sandbox::savedFiles() / name;
        // The literal is split after the mark because F is a hex digit: written together, the last
        // escape would run on into the word First.
        writeFile(file, "\xEF\xBB\xBF" "First|first.example|u|S3Sp\r\nSecond|second.example|u|S3Sp\r\n");
        store().importTextFileBookmarks(file);
        auto first = store().bookmarkWithServer("first.example", "u");
        ASSERT_TRUE(first);
        EXPECT_EQ(first->name(), "First");
        EXPECT_EQ(store().bookmarkWithServer("second.example", "u")->name(), "Second");
    }
}

TEST_F(BookmarkerTest, AFileThatIsNotUTF8ImportsNothingAndTheTreeStaysSavable) {
    fs::path file = platform::Sandbox::savedFiles() / "bookmarks.txt";
    // The byte FF cannot occur in UTF-8. One such byte makes the whole file refused, so even the
    // good line before it is not imported.
    writeFile(file, "Good|good.example|u|S3Sp\nBad\xff|bad.example|u|S3Sp\n");
    auto counts = store().importTextFileBookmarks(file);
    EXPECT_EQ(counts.imported, 0);
    EXPECT_EQ(counts.updated, 0);
    EXPECT_TRUE(store().rootBookmarks()->empty());
    EXPECT_FALSE(platform::UIAlertView::frontAlert());
    // What is added later in the run is kept.
    store().rootBookmarks()->push_back(mark("Later", "later.example"));
    // A name that is not UTF-8 makes a save fail, so a bad bookmark let in by the import would
    // have blocked this save and lost Later as well.
    ASSERT_TRUE(store().saveBookmarks());
    store().resetForTesting();
    Keychained::waitForPendingWrites();
    store().loadBookmarks();
    EXPECT_EQ(names(*store().rootBookmarks()), std::vector<std::string>{"Later"});
}

TEST_F(BookmarkerTest, ASaveThatFailsIsToldAndTheStoredTreeStays) {
    store().rootBookmarks()->push_back(mark("Kept", "kept.example"));
    ASSERT_TRUE(store().saveBookmarks());
    // This name is put into the tree directly, past any check an import makes, so that the save
    // itself has to refuse it.
    store().rootBookmarks()->push_back(mark("Bad\xff", "bad.example"));
    EXPECT_FALSE(store().saveBookmarks());
    // The alert is looked for only after the main queue has run, since it need not be up when
    // saveBookmarks() returns.
    pumpMain();
    auto alert = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Bookmarks");
    EXPECT_NE(alert->message().find("could not be saved"), std::string::npos) << alert->message();
    platform::UIAlertView::dismissAllForTesting();
    // The save that failed must not have touched the entry: the tree of the first save, with Kept,
    // is still readable.
    EXPECT_NE(plistlibView(kBookmarksKeychainKey).find("'server': 'kept.example'"), std::string::npos);
}

TEST_F(BookmarkerTest, LegacyTableKeepsItsPasswordsWhenTheImportedTreeCannotBeStored) {
    fs::path db = platform::Sandbox::documents() / "bookmarks.sql";
    // The cast turns raw bytes into text without checking them, which gets a name ending in the
    // byte FF into the table. That name makes the imported tree impossible to store.
    legacyTable(
        "INSERT INTO bookmark VALUES (1,CAST(X'4261640AFF' AS TEXT),'bad.example','b','PwB','','ftp',0);"
        "INSERT INTO bookmark VALUES (2,'Good','good.example','g','PwG','','ftp',0);");
    store().loadBookmarks();
    pumpMain();
    ASSERT_TRUE(platform::UIAlertView::frontAlert());
    platform::UIAlertView::dismissAllForTesting();
    // The table's passwords are cleared only once the tree is stored. Here it was not, so the
    // table is still the only lasting copy and both passwords must be intact.
    EXPECT_EQ(commandOutput("sqlite3 '" + db.string() + "' \"SELECT group_concat(password,',') FROM bookmark ORDER BY pk\""),
              "PwB,PwG\n");
    // The next start imports them again, passwords and all.
    store().resetForTesting();
    // Nothing was stored, so this load finds no saved tree and takes the table again. The import
    // fails to store it once more, and the new alert is dismissed.
    store().loadBookmarks();
    pumpMain();
    platform::UIAlertView::dismissAllForTesting();
    ASSERT_TRUE(store().bookmarkWithServer("good.example", "g"));
    EXPECT_EQ(store().bookmarkWithServer("good.example", "g")->password(), "PwG");
}

// 20,000 folders each inside the one before, one bookmark in the last: the start goes on, the
// bookmark is kept in the deepest folder made, and what was left out is told.
TEST_F(BookmarkerTest, LegacyTableNestedTooDeeplyKeepsItsBookmarksAndTellsWhatItLeftOut) {
    // Row i is named f followed by i and has row i-1 as its parent. Row 1 therefore has parent 0
    // and lies at the top level, and the chain ends at row 20000, which holds the bookmark Deep.
    legacyTable(
        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<20000) "
        "INSERT INTO bookmark SELECT i,'f'||i,'','','','','',i-1 FROM c;"
        "INSERT INTO bookmark VALUES (20001,'Deep','deep.example','d','PwD','','ftp',20000);");
    store().loadBookmarks();
    pumpMain();
    ASSERT_TRUE(platform::UIAlertView::frontAlert());
    // Of the 20000 folders 32 are made, which leaves 19968 to be told.
    EXPECT_NE(platform::UIAlertView::frontAlert()->message().find("19968 bookmark folders"), std::string::npos)
        << platform::UIAlertView::frontAlert()->message();
    platform::UIAlertView::dismissAllForTesting();
    const BookmarkList* list = store().rootBookmarks().get();
    int depth = 0;
    // Goes down as long as a level holds nothing but one folder. It stops at the list with the
    // bookmark, so depth is then the number of folders above it.
    while (list->size() == 1 && list->front()->isFolder()) {
        list = list->front()->folderList().get();
        ++depth;
    }
    EXPECT_EQ(depth, 32);
    ASSERT_EQ(names(*list), (std::vector<std::string>{"Deep"}));
    EXPECT_EQ(list->front()->password(), "PwD");
}

TEST_F(BookmarkerTest, TextExportMatchesTheGoldenFileAndImportsBackWithoutChange) {
    auto work = BookmarkNode::folder("Work");
    auto sub = BookmarkNode::folder("Sub");
    sub->folderList()->push_back(
        BookmarkNode::bookmark("Deep", "deep.example.org", "d", "", "https://deep.example.org/", "ftps"));
    work->folderList()->push_back(BookmarkNode::bookmark("Office", "office.example.com:2121/www", "alice", "Scr4mbled",
                                                         "https://office.example.com/", "ftp"));
    work->folderList()->push_back(sub);
    *store().rootBookmarks() = {BookmarkNode::bookmark("home", "10.0.0.2:22", "bob", "", "", "sftp"), work};
    // Sorted first so that the export has a fixed order: Work with its content comes before home,
    // although home was put in first.
    store().sortBookmarks();

    BookmarkManagerV4 manager(store().rootBookmarks(), "", nullptr);
    ASSERT_TRUE(manager.exportPlainText());
    fs::path file = platform::Sandbox::savedFiles() / "bookmarks.txt";
    EXPECT_EQ(readFile(file), readFile(fs::path(TW_TESTS_DIR) / "remote/fixtures/bookmarks-golden.txt"));

    // The export is read back into the same tree. All three bookmarks, also the one two folders
    // down, must be found by server and user and updated where they are, with none added.
    auto counts = store().importTextBookmarks(readFile(file), false);
    EXPECT_EQ(counts.imported, 0);
    EXPECT_EQ(counts.updated, 3);
    // Exporting again must give the same text, so the way through the file lost or changed no
    // field that the text holds.
    EXPECT_EQ(Bookmarker::plainText(*store().rootBookmarks()), readFile(file));
}

TEST_F(BookmarkerTest, FailedExportKeepsTheOldFileAndSaysSo) {
    fs::path file = platform::Sandbox::savedFiles() / "bookmarks.txt";
    writeFile(file, "old export");
    store().rootBookmarks()->push_back(mark("x", "x.example"));
    auto previous = BookmarkManagerV4::writeExportFile;
    // Takes the place of the real writer and reports failure without touching the disk, so the old
    // export can only change if the manager itself alters it.
    BookmarkManagerV4::writeExportFile = [](const fs::path&, const std::string&) { return false; };
    auto manager = std::make_shared<BookmarkManagerV4>(store().rootBookmarks(), "", nullptr);
    manager->clickExport();
    ASSERT_FALSE(platform::UIActionSheet::shownSheets().empty());
    // The export starts from the sheet that clickExport() shows, so the test picks the button by
    // its title as a user would.
    platform::UIActionSheet::shownSheets().front()->pressButton("Text File");
    pumpMain();
    // The writer is a static member that outlives this test, so it has to be put back or later
    // exports would fail too.
    BookmarkManagerV4::writeExportFile = previous;
    EXPECT_EQ(readFile(file), "old export");
    auto alert = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Export Failed");
    platform::UIAlertView::dismissAllForTesting();
}

}  // namespace
}  // namespace tw::test
