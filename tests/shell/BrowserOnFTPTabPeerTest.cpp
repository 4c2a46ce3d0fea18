/*
 * Plays one continuous session on the running application against an FTP peer: open a folder,
 * sort, filter, download a file into the editor, delete another, disconnect. Actions go in through
 * the driver as a user's taps and typing, while results are read back from the browser object, the
 * peer's folder on disk and the saved files. Each step starts from the state the step before it
 * left, so a failed action ends the test at once.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ShellFixture.h"
#include "_SharedCode/MyRevealViewController.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Sandbox.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIAlertView.h"
#include "remote/BrowserScreenHooks.h"
#include "remote/DirViewer.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The console's browsing steps, driven on the application itself with the browser on its FTP tab.
class BrowserOnFTPTabPeer : public ShellTest {};

TEST_F(BrowserOnFTPTabPeer, BrowsesSortsFiltersSavesAndDeletesOnTheFTPTab) {
    PeerFolder folder;
    folder.put("a.txt", "alpha, the longest");
    folder.put("b.txt", "b");
    folder.put("gone.txt", "gone");
    launch();
    advance(1.1);
    // The peer answers in real time, so the clock is switched before the first wait on it.
    platform::Clock::useReal();
    platform::UserDefaults::standard().setObject("1", kAutoSaveAllDownloadsKey);
    platform::Driver driver;
    ASSERT_TRUE(driver.selectTab("FTP"));

    auto connection = browserConnectionToPeer("VSFTPD_PLAIN_PORT");
    installBrowserScreenHooks(connection);
    auto browser = pushRootBrowser(connection, ".", "Connecting to Server...");
    connection->changeDirectory(folder.path.string());
    auto settled = [&](const std::function<bool()>& condition) {
        return waitUntil([&] {
            driver.settle();
            return condition();
        }, 20);
    };
    // The same toolbar value is awaited again after the editor closes and after the delete, before
    // the test goes on with the browser.
    ASSERT_TRUE(settled([&] { return browser->loadedDirectory() && browser->currentToolbar() == 2; }));
    EXPECT_EQ(delegate->navigationController()->topViewController(), browser.get());
    std::string screen = driver.render();
    EXPECT_NE(screen.find("gone.txt"), std::string::npos) << screen;

    ASSERT_TRUE(driver.tap("Sort"));
    ASSERT_TRUE(driver.choose("Sort by Size"));
    // The count is asserted first because front() needs a listing that is not empty. By name a.txt
    // (18 bytes) would lead; by size b.txt (1 byte) comes before gone.txt (4 bytes).
    ASSERT_EQ(browser->currentDirectory().size(), 3u);
    EXPECT_EQ(browser->currentDirectory().front()->name(), "b.txt");
    ASSERT_TRUE(driver.type("Search Folder", "gone"));
    EXPECT_EQ(browser->currentDirectory().size(), 1u);
    // The filter left gone.txt alone, so it is cleared to bring back the a.txt row tapped next.
    ASSERT_TRUE(driver.type("Search Folder", ""));

    // Opened from the file button, the download is kept in Saved Files.
    ASSERT_TRUE(driver.tap("a.txt"));
    ASSERT_TRUE(driver.tap("Edit"));
    fs::path saved;
    ASSERT_TRUE(settled([&] {
        // With an error code, a folder that cannot be read yields the end iterator instead of
        // throwing, and the next poll looks again.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(platform::Sandbox::savedFiles(), ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().filename() == "a.txt") saved = it->path();
        // A file can stand under its name before its last bytes are written, so the connection
        // must be idle too.
        return !saved.empty() && !connection->isBusy();
    }));
    // The editor opens once the copy is in place: wait for it before closing it.
    ASSERT_TRUE(settled([&] { return delegate->navigationController()->topViewController() != browser.get(); }));
    EXPECT_EQ(readFile(saved), "alpha, the longest");
    // The text editor on top closes with its Cancel item (nothing was typed: no question).
    while (delegate->navigationController()->topViewController() != browser.get())
        ASSERT_TRUE(driver.back() || driver.tap("Cancel"));

    ASSERT_TRUE(settled([&] { return browser->currentToolbar() == 2; }));
    ASSERT_TRUE(driver.tap("gone.txt Menu"));
    driver.advance(0.5);
    ASSERT_TRUE(driver.tap("Delete"));
    driver.advance(0.5);
    ASSERT_TRUE(driver.answer("Delete"));
    ASSERT_TRUE(settled([&] { return !fs::exists(folder.path / "gone.txt") && browser->currentToolbar() == 2; }));
    EXPECT_EQ(browser->currentDirectory().size(), 2u);
    connection->disconnectFromServer();
    delegate->navigationController()->popToRootViewControllerAnimated(false);
    pumpMain();
}

}  // namespace
}  // namespace tw::test
