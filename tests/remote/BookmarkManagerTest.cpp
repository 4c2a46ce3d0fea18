/*
 * Drives the bookmark editor and the bookmark manager by calling their handlers directly, then
 * checks the shared bookmark tree, the tables and the alerts. Editor tests go through edit(),
 * which shows the editor, applies a change and pops it, so their later checks see the tree as a
 * closed editor leaves it. Cloud tests export the tree under a password into a key-value store
 * configured in the scratch directory and import it again, following the merge and update counts
 * and the stored count of bad tries. The tree and the cloud store are reached through shared
 * accessors, so every step of a test works on the same state.
 */
#include <gtest/gtest.h>

#include "_SharedCode/DoubleEncryption.h"
#include "_SharedCode/Scrambler.h"
#include "platform/CloudKeyValueStore.h"
#include "platform/Keychain.h"
#include "platform/Sandbox.h"
#include "remote/BookmarkEditViewController.h"
#include "remote/BookmarkManagerV4.h"
#include "remote/ConnectFixture.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

class BookmarkManagerTest : public ConnectFixture {
protected:
    // Without a list the manager shows the shared root, so what it changes can be checked through
    // Bookmarker. Calling view() loads the view, which lets a test use the manager without putting
    // it in a window.
    std::shared_ptr<BookmarkManagerV4> manager(BookmarkListPtr list = nullptr) {
        auto m = std::make_shared<BookmarkManagerV4>(list ? list : Bookmarker::sharedBookmarks().rootBookmarks(), "",
                                                     nullptr);
        m->view();
        return m;
    }
    // Shows the editor on a stack, lets the test change it, then closes it.
    void edit(const BookmarkNodePtr& node, const std::function<void(BookmarkEditViewController&)>& change) {
        auto editor = std::make_shared<BookmarkEditViewController>(node);
        // The editor is pushed above an empty root controller because a navigation controller does
        // not pop its root, and closing the editor has to be a real pop.
        auto nav = std::make_shared<platform::UINavigationController>(std::make_shared<platform::UIViewController>());
        window = std::make_shared<platform::UIWindow>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewController(editor, false);
        pumpMain();
        change(*editor);
        // The main queue is pumped after the pop too, so work the closing editor leaves there is
        // done before edit() returns and the test looks at the node.
        nav->popViewControllerAnimated(false);
        pumpMain();
    }
    // Stands in for the text screen a user would have filled in: the result is handed straight to
    // a handler such as changedName(). The view is loaded before its text field is set.
    static std::shared_ptr<EditDataViewController> textEditor(const std::string& text) {
        auto e = EditDataViewController::initWithTitle("t", text, "t", "EditDataView", nullptr);
        e->view();
        e->textData()->setText(text);
        return e;
    }
};

TEST_F(BookmarkManagerTest, RenamingAFolderKeepsItsBookmarks) {
    auto folder = BookmarkNode::folder("Old");
    folder->folderList()->push_back(BookmarkNode::bookmark("in", "in.example", "u", "", "", "ftp"));
    Bookmarker::sharedBookmarks().rootBookmarks()->push_back(folder);
    edit(folder, [&](BookmarkEditViewController& e) {
        // A folder gets a single section in the editor.
        EXPECT_EQ(e.table()->numberOfSections(), 1);
        e.changedName(*textEditor("New"));
    });
    EXPECT_EQ(folder->name(), "New");
    ASSERT_TRUE(folder->isFolder());
    ASSERT_EQ(folder->folderList()->size(), 1u);
    // The tree in memory is dropped and read back from the keychain. The test never calls
    // saveBookmarks() itself, so the bookmark is found again only if the edit stored the tree. The
    // wait comes before the load so that a write still under way is not missed.
    Bookmarker::sharedBookmarks().resetForTesting();
    Keychained::waitForPendingWrites();
    Bookmarker::sharedBookmarks().loadBookmarks();
    EXPECT_EQ(Bookmarker::sharedBookmarks().bookmarkWithServer("in.example", "u")->name(), "in");
}

// The twins have the same values and differ only as objects, so the move has to pick its node by
// identity. Moving b turns {target, a, b} into {target, a}, with b inside target.
TEST_F(BookmarkManagerTest, MovingOneOfTwoEqualTwinsMovesOnlyThatOne) {
    auto target = BookmarkNode::folder("Target");
    auto a = BookmarkNode::bookmark("Twin", "t.example", "u", "", "", "ftp");
    auto b = BookmarkNode::bookmark("Twin", "t.example", "u", "", "", "ftp");
    auto& root = *Bookmarker::sharedBookmarks().rootBookmarks();
    root = {target, a, b};
    edit(b, [&](BookmarkEditViewController& e) {
        auto choices = e.getBookmarkFolders();
        ASSERT_EQ(choices.size(), 2u);
        // The list's names are indented to show depth, while getBookmarkFoldersName() below gives
        // the plain name.
        EXPECT_EQ(choices[1].name, "   Target");
        auto chooser = EditDataViewController::initWithTitle("f", std::vector<EditDataViewController::TableItem>{}, 1, "f",
                                                             "EditDataView", nullptr);
        // The row is an index into the choices above, so 1 picks Target. The chooser's own item
        // list can stay empty.
        chooser->rowSelected = 1;
        e.changedFolder(*chooser);
        EXPECT_EQ(e.getBookmarkFoldersName(), "Target");
    });
    ASSERT_EQ(root.size(), 2u);
    // Compares pointers, not values: with equal twins, a comparison by value would also pass if
    // the wrong one had been moved.
    EXPECT_EQ(root[1], a);
    ASSERT_EQ(target->folderList()->size(), 1u);
    EXPECT_EQ(target->folderList()->at(0), b);
}

TEST_F(BookmarkManagerTest, SavePasswordsOffHidesThePasswordRowAndKeepsThePassword) {
    // Set before the editor is made, so that it is already in force when the table is first
    // filled.
    settings().setObject("0", kSavePasswordsKey);
    auto node = BookmarkNode::bookmark("", "s.example", "u", myEncryptString1("keep"), "", "ftp");
    Bookmarker::sharedBookmarks().rootBookmarks()->push_back(node);
    edit(node, [&](BookmarkEditViewController& e) {
        EXPECT_EQ(e.table()->numberOfRowsInSection(0), 4);  // Name, Protocol, Server, User Name
        e.changedUsername(*textEditor("other"));
    });
    EXPECT_EQ(node->user(), "other");
    EXPECT_EQ(node->name(), "s.example");  // an unnamed bookmark takes its server's name once changed
    // The password has no row to be read from here, so saving the changed user name must leave the
    // stored password alone instead of blanking it.
    EXPECT_EQ(myDecryptString1(node->password()), "keep");
}

TEST_F(BookmarkManagerTest, ANodeWithAnEmptyServerOpensAsAnEmptyLevel) {
    // "|||" imports as a bookmark with every value empty: listed as a folder, it has no list.
    Bookmarker::sharedBookmarks().importTextBookmarks("|||\n", false);
    auto& root = *Bookmarker::sharedBookmarks().rootBookmarks();
    ASSERT_EQ(root.size(), 1u);
    ASSERT_FALSE(root[0]->isFolder());
    auto nav = std::make_shared<platform::UINavigationController>(manager());
    window = std::make_shared<platform::UIWindow>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    pumpMain();
    auto* top = dynamic_cast<BookmarkManagerV4*>(nav->topViewController());
    ASSERT_TRUE(top);
    // Tapping a row that is listed as a folder pushes a second manager for the level below, even
    // though this node has no list to give it.
    ASSERT_TRUE(top->bookmarkTable()->tapRow({0, 0}));
    pumpMain();
    auto* level = dynamic_cast<BookmarkManagerV4*>(nav->topViewController());
    ASSERT_TRUE(level);
    // Without this check a tap that pushed nothing would leave top in place, and the checks below
    // would run on the wrong level.
    ASSERT_NE(level, top);
    EXPECT_EQ(level->bookmarkTable()->numberOfRowsInSection(0), 0);
    level->clickEdit();
    level->doAddBookmarkFolder("Inside");  // no crash; the node itself stays a bookmark
    EXPECT_EQ(level->bookmarkTable()->numberOfRowsInSection(0), 1);
    EXPECT_FALSE(root[0]->isFolder());
}

TEST_F(BookmarkManagerTest, CloudCopyMergesIntoASecondHomeSharingTheStore) {
    fs::path shared = scratch_.path() / "shared-cloud";
    // Both homes use this one store: it is configured once, and the second home below changes only
    // its sandbox and keychain.
    platform::CloudKeyValueStore::configure(shared);
    auto work = BookmarkNode::folder("Work");
    work->folderList()->push_back(BookmarkNode::bookmark("A", "a.example", "u", myEncryptString1("pa"), "", "ftps"));
    *Bookmarker::sharedBookmarks().rootBookmarks() = {work,
                                                      BookmarkNode::bookmark("B", "b.example", "u", myEncryptString1("pb"), "", "sftp")};
    auto first = manager();
    // Two passwords that differ must store nothing; the alert is dismissed so that it does not
    // stay in front for the steps that follow.
    first->exportToCloud("x", "y");
    EXPECT_FALSE(platform::CloudKeyValueStore::defaultStore().objectForKey(kCloudBookmarksKey));
    platform::UIAlertView::dismissAllForTesting();
    first->exportToCloud("s3cret", "s3cret");
    ASSERT_TRUE(platform::CloudKeyValueStore::defaultStore().objectForKey(kCloudBookmarksKey));

    // The second home: its own sandbox and keychain, the same cloud store, a tree of its own.
    reinstall();
    // With a keychain of its own the second home cannot see the first one's tree, so A and B can
    // reach it only through the cloud copy.
    platform::Keychain::configure(scratch_.path() / "keychain2");
    auto otherWork = BookmarkNode::folder("Work");
    otherWork->folderList()->push_back(BookmarkNode::bookmark("Mine", "mine.example", "u", "", "", "ftp"));
    *Bookmarker::sharedBookmarks().rootBookmarks() = {otherWork};
    auto second = manager();
    second->importFromCloud("s3cret");
    auto& root = *Bookmarker::sharedBookmarks().rootBookmarks();
    ASSERT_EQ(root.size(), 2u);  // "Work" merged, not doubled; "B" added
    // Counts bookmarks, not folders: A goes into the existing Work beside Mine, and B goes to the
    // root. Work itself adds nothing to the count.
    EXPECT_EQ(second->mergeCount, 2);
    EXPECT_EQ(second->updateCount, 0);
    EXPECT_EQ(root[0]->folderList()->size(), 2u);
    EXPECT_EQ(myDecryptString1(Bookmarker::sharedBookmarks().bookmarkWithServer("a.example", "u")->password()), "pa");
    EXPECT_EQ(myDecryptString1(Bookmarker::sharedBookmarks().bookmarkWithServer("b.example", "u")->password()), "pb");
    second->importFromCloud("s3cret");  // again: every bookmark is its own copy now
    // A and B are now found by server and user, so both count as updates and the root keeps its
    // two entries.
    EXPECT_EQ(second->updateCount, 2);
    EXPECT_EQ(root.size(), 2u);
}

// An empty password is a password like another: two empty ones match, the copy opens with the
// empty one, and any other text counts as a bad try.
TEST_F(BookmarkManagerTest, AnEmptyPasswordPairExportsAndImportsBack) {
    platform::CloudKeyValueStore::configure(scratch_.path() / "cloud");
    Bookmarker::sharedBookmarks().rootBookmarks()->push_back(BookmarkNode::bookmark("B", "b.example", "u", "", "", "ftp"));
    auto m = manager();
    m->exportToCloud("", "");
    EXPECT_FALSE(platform::UIAlertView::frontAlert());
    auto& cloud = platform::CloudKeyValueStore::defaultStore();
    ASSERT_TRUE(cloud.objectForKey(kCloudBookmarksKey));
    EXPECT_EQ(cloud.stringForKey(kCloudBookmarksBadTriesKey), "0");
    m->importFromCloud("");
    EXPECT_FALSE(platform::UIAlertView::frontAlert());
    // B is still in the tree it was exported from, so the import finds it and updates it instead
    // of adding it.
    EXPECT_EQ(m->updateCount, 1);
    m->importFromCloud("not empty");
    EXPECT_EQ(cloud.stringForKey(kCloudBookmarksBadTriesKey), "1");
    platform::UIAlertView::dismissAllForTesting();
}

// The count of bad tries runs through the whole test: the garbage copy makes it 1, the loop takes
// it from 2 to 9, and the last import is the tenth.
TEST_F(BookmarkManagerTest, NineWrongPasswordsCountDownAndTheTenthDeletesTheCopy) {
    platform::CloudKeyValueStore::configure(scratch_.path() / "cloud");
    Bookmarker::sharedBookmarks().rootBookmarks()->push_back(BookmarkNode::bookmark("B", "b", "u", "", "", "ftp"));
    auto m = manager();
    m->exportToCloud("right", "right");
    auto& cloud = platform::CloudKeyValueStore::defaultStore();
    // Bytes that decrypt without a padding error but are no bookmark list count as wrong too.
    auto garbage = doubleEncryptedDataUsingKey("not a property list", "right");
    ASSERT_TRUE(garbage);
    // The good copy is kept aside and put back after the garbage. Writing it back directly leaves
    // the count at 1, which is why the loop starts at 2.
    auto good = cloud.objectForKey(kCloudBookmarksKey);
    cloud.setObject(platform::PropertyValue::data(*garbage), kCloudBookmarksKey);
    m->importFromCloud("right");
    EXPECT_EQ(cloud.stringForKey(kCloudBookmarksBadTriesKey), "1");
    platform::UIAlertView::dismissAllForTesting();
    cloud.setObject(*good, kCloudBookmarksKey);
    for (int i = 2; i <= 9; ++i) {
        m->importFromCloud("wrong");
        EXPECT_EQ(cloud.stringForKey(kCloudBookmarksBadTriesKey), std::to_string(i));
        auto alert = platform::UIAlertView::frontAlert();
        ASSERT_TRUE(alert);
        // The message tells the tries left: 8 more at i = 2, down to 1 more at i = 9.
        EXPECT_NE(alert->message().find("Warning: " + std::to_string(10 - i) + " more"), std::string::npos);
        platform::UIAlertView::dismissAllForTesting();
    }
    m->importFromCloud("wrong");
    EXPECT_FALSE(cloud.objectForKey(kCloudBookmarksKey));
    EXPECT_EQ(platform::UIAlertView::frontAlert()->message(), "Too many bad passwords.  Cloud Bookmarks have been deleted.");
    platform::UIAlertView::dismissAllForTesting();
    // With the copy deleted, asking for an import tells that there is nothing stored.
    m->clickImport();
    EXPECT_NE(platform::UIAlertView::frontAlert()->message().find("No Bookmarks have been stored"), std::string::npos);
}

}  // namespace
}  // namespace tw::test
