/*
 * Drives the tablet's shell through the application delegate and checks the editor tabs on the
 * right, the error pages over the FTP stack and the look of the FTP tab. Fake editors and plain
 * screens stand in for real ones, so no server is needed. Closing a tab and showing an error page
 * both finish later, so the tests move the clock with advance() and look before and after.
 */
#include <gtest/gtest.h>

#include "_SharedCode/HelpViewController.h"
#include "_SharedCode/SettingsKeys.h"
#include "shell/ShellFixture.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

class NavigationShellTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        launch(true);
        advance(0.15);
        advance(0.85);
    }
    // The delegate gets a bare pointer, while the returned shared pointer lets a test look at the
    // editor even after its tab has closed.
    std::shared_ptr<FakeEditor> open(const std::string& name) {
        auto editor = std::make_shared<FakeEditor>(name);
        delegate->showFtpFileTab(editor.get(), name, true);
        return editor;
    }
    std::vector<std::string> rightTitles() {
        std::vector<std::string> titles;
        for (auto& entry : delegate->tabBarControllerRight()->viewControllers()) titles.push_back(entry->tabBarItem().title());
        return titles;
    }
};

// Three files plus the Web View make a count of 4. Closing b.txt removes its tab at once, but the
// count and the indexes wait for the animation: then the count is 3, a.txt moves from 2 to 1, and
// slot 2, now the Web View's, is cleared.
TEST_F(NavigationShellTest, FilesOpenNewestFirstAndClosingRenumbersTheRest) {
    auto a = open("a.txt");
    auto b = open("b.txt");
    auto c = open("c.txt");
    EXPECT_EQ(rightTitles(), (std::vector<std::string>{"c.txt", "b.txt", "a.txt", "Web View"}));
    EXPECT_EQ(delegate->tabBarControllerRight()->selectedIndex(), 0);
    EXPECT_EQ(setting(kTabIndexMaxKey), "4");
    EXPECT_EQ(c->tabIndex, 0);
    EXPECT_EQ(b->tabIndex, 1);
    EXPECT_EQ(a->tabIndex, 2);
    EXPECT_EQ(setting(indexIsUsedKey(2)), "1");
    EXPECT_EQ(setting(indexIsUsedKey(3)), "0");  // the Web View tab records nothing

    delegate->cancelFileViewTab(b.get());
    EXPECT_EQ(rightTitles(), (std::vector<std::string>{"c.txt", "a.txt", "Web View"}));  // gone at once
    EXPECT_EQ(b->parentViewController(), delegate->mySplitVC());  // flying up over the panes
    EXPECT_EQ(setting(kTabIndexMaxKey), "4");
    advance(0.5);
    EXPECT_EQ(b->parentViewController(), nullptr);
    EXPECT_EQ(setting(kTabIndexMaxKey), "3");
    EXPECT_EQ(c->tabIndex, 0);
    EXPECT_EQ(a->tabIndex, 1);
    EXPECT_EQ(setting(indexIsUsedKey(2)), "0");

    // The lookup compares whole saved paths and has a side effect: a hit selects that file's tab,
    // here index 1, while a miss leaves the selection alone.
    a->savedPath = "/home/u/Documents/Files/a/a.txt";
    c->savedPath = "/home/u/Documents/Files/c.txt";
    EXPECT_TRUE(delegate->isFileInEditor("/home/u/Documents/Files/a/a.txt"));
    EXPECT_EQ(delegate->tabBarControllerRight()->selectedIndex(), 1);
    // The same name in another folder is another file; a bare name names none.
    EXPECT_FALSE(delegate->isFileInEditor("/home/u/Documents/Files/b/a.txt"));
    EXPECT_FALSE(delegate->isFileInEditor("a.txt"));
    EXPECT_FALSE(delegate->isFileInEditor("b.txt"));
    EXPECT_EQ(delegate->tabBarControllerRight()->selectedIndex(), 1);

    // Closing an editor that has no tab still makes the remaining a.txt save once more.
    int saves = a->saves;
    delegate->cancelFileViewTab(b.get());  // in no tab any more: only the bookkeeping
    EXPECT_EQ(a->saves, saves + 1);
}

TEST_F(NavigationShellTest, ErrorPagesShowOnlyOverTheRemoteBrowser) {
    auto* ftp = delegate->navigationController();
    // The wait is as long as the delay before a page appears, so a stack of one screen means the
    // request was dropped, not merely late.
    delegate->showErrorForTopFtpTab("error-530.html");  // the connect screen is on top
    advance(0.3);
    EXPECT_EQ(ftp->viewControllers().size(), 1u);

    auto browser = std::make_shared<KindScreen>("/pub", ShellScreen::Kind::RemoteBrowser);
    ftp->pushViewController(browser, false);
    struct Case {
        std::string page;
        bool html;
    };
    for (const auto& c : {Case{"error-530.html", false}, Case{"<p>refused</p>", true}}) {
        SCOPED_TRACE(c.page);
        // Takes off the help page left by the case before, as an error page is shown only when the
        // browser is on top.
        ftp->popToViewController(browser.get(), false);
        delegate->showErrorForTopFtpTab(c.page);
        // The page is due 0.3 seconds after the request: at 0.29 the browser is still on top, and
        // the last 0.01 brings the help screen.
        advance(0.29);
        EXPECT_EQ(ftp->topViewController(), browser.get());
        advance(0.01);
        pumpMain();
        auto* help = dynamic_cast<HelpViewController*>(ftp->topViewController());
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->title(), "Tidewater Help");
        EXPECT_TRUE(help->backPopsToRoot);
    }
}

TEST_F(NavigationShellTest, ProtocolNamesTheFtpTab) {
    struct Case {
        const char* protocol;
        const char* picture;
    };
    // Plain FTP comes last, so the picture must also change back from the lock.
    for (const Case& c : {Case{"SFTP", "computer-lock2.png"}, Case{"FTPS", "computer-lock2.png"}, Case{"FTP", "computer.png"}}) {
        delegate->setProtocol(c.protocol);
        const auto& item = delegate->navigationController()->tabBarItem();
        EXPECT_EQ(item.title(), c.protocol);
        EXPECT_TRUE(showsBundlePicture(item.image(), c.picture)) << c.protocol;
    }
}

}  // namespace
}  // namespace tw::test
