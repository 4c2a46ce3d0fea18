/*
 * Puts a cloud folder screen on a window over a throwaway container, and gives tests helpers that
 * find rows by file name. SetUp points the process-wide seams at this container, and TearDown puts
 * them back so nothing leaks into the next test. showCloud builds the screen, stack and driver, so
 * it has to run before a helper that reads rows, taps or opens a menu. Files written under store()
 * turn into rows only after the metadata query has run, which is why the row checks wait through
 * settle.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "localfiles/CloudFilesStore.h"
#include "localfiles/SavedFilesFixture.h"
#include "localfiles/iCloudFolderView.h"
#include "platform/CloudContainer.h"
#include "platform/CloudKeyValueStore.h"
#include "platform/FileCoordinator.h"
#include "platform/MetadataQuery.h"
#include "platform/ui/Driver.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIDocumentInteractionController.h"

namespace tw::test {

// Cloud Files on a scratch home with its own container folder, shown from a Saved Files stack.
class CloudFilesTest : public SavedFilesTest {
protected:
    // The container folder is made before the key-value store is pointed at it, since a configured
    // folder that does not exist counts as having no Cloud Files. Its Documents folder is left out
    // on purpose for tests that watch it being created.
    void SetUp() override {
        SavedFilesTest::SetUp();
        std::filesystem::create_directories(container());
        platform::CloudKeyValueStore::configure(container());
        CloudFilesStore::resetForTesting();
        // The same length as one step of settle, so each poll moves the clock by a whole debounce
        // interval.
        platform::MetadataQuery::timings().coalesceSeconds = 0.05;
        platform::MFMailComposeViewController::setCanSendMailForTesting(true);
        platform::UIDocumentInteractionController::setDeliveryFolder(home() / "delivered");
        // The About document has its own test; the others start with it stored.
        platform::CloudKeyValueStore::defaultStore().setObject(platform::PropertyValue::boolean(true), "StoredAbout");
    }
    // The screen and driver are dropped before the store is reset. The settings below them are
    // static, so a value a test leaves behind would otherwise carry over into the next one.
    void TearDown() override {
        screen.reset();
        driver.reset();
        CloudFilesStore::resetForTesting();
        platform::CloudContainer::setStateProviderForTesting(nullptr);
        platform::CloudContainer::setFetchHookForTesting(nullptr);
        platform::MetadataQuery::timings() = {};
        platform::MFMailComposeViewController::setCanSendMailForTesting(std::nullopt);
        platform::UIDocumentInteractionController::resetForTesting();
        platform::UIAlertView::dismissAllForTesting();
        SavedFilesTest::TearDown();
    }
    std::filesystem::path container() const { return scratch_.path() / "cloud"; }
    std::filesystem::path store() const { return container() / "Documents"; }

    // May be called again within a test: each call replaces the screen, stack and driver, which is
    // how looped cases pick up a changed device or setting. Pointers to the earlier screen's items
    // or cells should not be kept across calls.
    std::shared_ptr<iCloudFolderView> showCloud() {
        EXPECT_TRUE(CloudFilesStore::isiCloudAvailable());
        screen = std::make_shared<iCloudFolderView>("");
        stack = std::make_shared<platform::UINavigationController>(screen);
        window->setRootViewController(stack);
        window->makeKeyAndVisible();
        driver = std::make_unique<platform::Driver>(window.get());
        pumpMain();
        return screen;
    }
    // Waits, moving the manual clock along, until the condition holds.
    bool settle(const std::function<bool()>& condition, double timeout = 10) {
        return waitUntil(
            [&] {
                platform::Clock::advance(0.05);
                return condition();
            },
            timeout);
    }
    std::vector<std::string> cloudRows() const {
        std::vector<std::string> names;
        for (const auto& item : screen->folderItems()) names.push_back(item->name().value_or(""));
        return names;
    }
    bool waitForRows(const std::vector<std::string>& names) {
        // The whole list has to match, order and count included, so a stray extra file in the
        // store fails the wait too.
        const bool ok = settle([&] { return cloudRows() == names; });
        if (!ok) ADD_FAILURE() << "rows: " << ::testing::PrintToString(cloudRows());
        return ok;
    }
    int cloudRow(const std::string& name) const {
        const auto names = cloudRows();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<int>(i);
        ADD_FAILURE() << "no row " << name;
        return -1;
    }
    // A name that is not listed gives row -1, with the failure already recorded by cloudRow.
    bool tapCloud(const std::string& name) { return screen->tableView()->tapRow({0, cloudRow(name)}); }
    std::string cloudButton() {
        auto item = screen->navigationItem().rightBarButtonItem();
        return item ? item->label() : "";
    }
    bool cloudRowMenu(const std::string& name, const std::string& entry) {
        // Driver labels count rows from one while cloudRow counts from zero: with a.txt and b.txt
        // listed, b.txt is index 1 and its button is "row 2 button".
        if (!driver->tap("row " + std::to_string(cloudRow(name) + 1) + " button")) {
            ADD_FAILURE() << driver->lastError() << "\n" << driver->render();
            return false;
        }
        const bool tapped = driver->tap(entry);
        advance(1);
        return tapped;
    }
    bool cloudFolderCommand(const std::string& entry) {
        screen->clickMenuBtn();
        pumpMain();
        const bool tapped = driver->tap(entry);
        advance(1);
        return tapped;
    }
    std::string frontAlert() {
        auto alerts = platform::UIAlertView::shownAlerts();
        return alerts.empty() ? "" : alerts.back()->title() + " / " + alerts.back()->message();
    }
    void answer(const std::string& button) { ASSERT_TRUE(driver->answer(button)) << driver->lastError(); }
    std::shared_ptr<platform::MFMailComposeViewController> presentedComposer() {
        return presentedMailComposer({screen.get(), stack.get()});
    }

    ScratchDir scratch_{"cloudfiles"};
    std::shared_ptr<iCloudFolderView> screen;
    std::unique_ptr<platform::Driver> driver;
};

}  // namespace tw::test
