/*
 * Prepares shared state for connect-screen tests, builds the screen on request and takes it all
 * down again. SetUp only resets settings and singletons; a test then adjusts what it needs and
 * calls makeScreen, which must come before any use of the driver. From there the screen asks the
 * two factories for a browser, and each returns a double tied to its connection and kept in the
 * fixture's lists. Listings reach the double through showListing, and tests poll hasListed and
 * shows under the same mutex.
 */
#pragma once

// A connect screen at the root of the FTP tab's stack, with the shell's services recorded and a
// browser double that shows what the engines list.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "_SharedCode/Keychained.h"
#include "_SharedCode/MyRevealViewController.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Device.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UIWindow.h"
#include "protocols/RemoteBrowserView.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "remote/Bookmarker.h"
#include "remote/ConnectV3.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

namespace tw::test {

// Stands in for the remote browser: keeps the names of the listing it was shown.
class BrowserDouble : public platform::UIViewController, public RemoteBrowserView, public SFTPWrapperDelegate {
public:
    // Keeps its own copy of the start values, so a test can examine them after the caller's object
    // is gone.
    explicit BrowserDouble(const BrowserStart& start) : start(start) { setTitle("Browser " + start.title); }
    std::string currentWorkingDirectory() override { return {}; }
    // Names are appended and never cleared, so after a second listing shows still finds names from
    // the first. An empty listing also sets listed, which tells it apart from no listing at all.
    void showListing(const DirItemList& entries, const std::string& folder) override {
        std::lock_guard lock(mutex);
        for (const auto& e : entries) names.push_back(e->name().value_or(""));
        listed = true;
    }
    // Takes no lock itself: showListing locks the mutex, which is not recursive.
    void sftpConnectionGotDirectory(SFTPWrapper*, const DirItemList& items) override { showListing(items, ""); }
    // Compares addresses. A double made for SFTP has a null ftp and so answers false for any FTP
    // connection, and the other way round.
    bool isServedBy(const FTPConnection& c) override { return ftp == &c; }
    bool isServedBy(const SFTPWrapper& c) override { return sftp == &c; }
    bool hasListed() {
        std::lock_guard lock(mutex);
        return listed;
    }
    bool shows(const std::string& name) {
        std::lock_guard lock(mutex);
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    BrowserStart start;
    // Not owned. The factory sets one of the two, and the double uses it only for comparison.
    const FTPConnection* ftp = nullptr;
    const SFTPWrapper* sftp = nullptr;
    std::mutex mutex;  // guards names and listed
    std::vector<std::string> names;
    bool listed = false;
};

class ConnectFixture : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        platform::Device::setCurrent(platform::DeviceInfo::phoneDevice());
        platform::UIApplication::resetForTesting();
        auto& s = platform::UserDefaults::standard();
        // The baseline for each test. A test that needs other values changes them before
        // makeScreen, since ConnectV3 is constructed there.
        s.registerDefaults({{kSavePasswordsKey, "1"}, {kWebPreviewTabKey, "1"}, {kBookmarksAutoOpenKey, "1"},
                            {kOpenBookmarkNowKey, "0"}, {kLastBookmarkPKKey, "-1"}, {kSecurityWarningKey, "1"},
                            {kAlwaysTrySSLKey, "1"}});
        s.setObject("1", kTutorialPromptKey);
        // Bookmarks and the restore state belong to the process, not to a screen, so they would
        // otherwise carry over from the previous test.
        Bookmarker::sharedBookmarks().resetForTesting();
        ConnectV3::resetRestoreForTesting();
    }
    void TearDown() override {
        platform::UIAlertView::dismissAllForTesting();
        // SFTP work ends while its delegates still exist: the doubles stay in sftpBrowsers until
        // the fixture itself is destroyed.
        SFTPWrapper::endOperations();
        window.reset();
        reveal.reset();
        connect.reset();
        // Pumped after the screens are released, so that main-loop work they leave behind runs
        // before the shared state is reset.
        pumpMain();
        // Keychain writes must finish before the base class takes the sandbox down, or a late one
        // could reach into the next test.
        Keychained::waitForPendingWrites();
        Bookmarker::sharedBookmarks().resetForTesting();
        platform::UIApplication::resetForTesting();
        platform::UIPopoverController::dismissAllForTesting();
        SandboxTest::TearDown();
    }
    // Builds the screen now (after the test prepared settings and keychain).
    void makeScreen() {
        connect = std::make_shared<ConnectV3>();
        // Both factories are set before the window appears, so a browser opened at any time from
        // then on is a double.
        connect->makeFtpBrowser = [this](FTPConnection& engine, const BrowserStart& start) {
            auto b = std::make_shared<BrowserDouble>(start);
            b->ftp = &engine;
            // The list shares ownership, so a test can still inspect a browser after it leaves the
            // stack. Its order is the order of opening.
            ftpBrowsers.push_back(b);
            return b;
        };
        connect->makeSftpBrowser = [this](SFTPWrapper& adapter, const BrowserStart& start) {
            auto b = std::make_shared<BrowserDouble>(start);
            b->sftp = &adapter;
            // The adapter gets a raw pointer; the entry in sftpBrowsers keeps it valid. The FTP
            // factory registers nothing with its engine.
            adapter.setDelegate(b.get());
            sftpBrowsers.push_back(b);
            return b;
        };
        auto nav = std::make_shared<platform::UINavigationController>(connect);
        reveal = std::make_shared<MyRevealViewController>(nav);
        // Set before the window is shown, so the services already lead to this tab when the screen
        // first appears.
        services.ftpTab = reveal.get();
        window = std::make_shared<platform::UIWindow>();
        window->setRootViewController(reveal);
        window->makeKeyAndVisible();
        pumpMain();
        driver = std::make_unique<platform::Driver>(window.get());
    }
    // Null until makeScreen has run, and again once TearDown has released the tab.
    platform::UIViewController* top() { return reveal ? reveal->topViewController() : nullptr; }
    // Gives an empty string when no alert is up, so comparing with "" checks for none.
    std::string frontAlertTitle() {
        auto a = platform::UIAlertView::frontAlert();
        return a ? a->title() : "";
    }
    static platform::UserDefaults& settings() { return platform::UserDefaults::standard(); }

    RecordingAppServices services;
    RecordingFileViewerServices viewers;
    std::shared_ptr<ConnectV3> connect;
    std::shared_ptr<MyRevealViewController> reveal;
    std::shared_ptr<platform::UIWindow> window;
    // Created last in makeScreen because it needs the window; null before that.
    std::unique_ptr<platform::Driver> driver;
    std::vector<std::shared_ptr<BrowserDouble>> ftpBrowsers, sftpBrowsers;
};

}  // namespace tw::test
