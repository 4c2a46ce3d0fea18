/*
 * Builds the stage for tests of the Saved Files screens: a scratch home, a simulated device and
 * clock, a window, and doubles that journal calls to the app shell and the file viewers. A test
 * writes files under files() or documents(), then calls showFolder(), which puts a folder screen
 * into the stack and the window; helpers such as rows(), tap() and button() then act on that
 * screen or read it. Device, clock, alerts and hooks are shared by the whole process, so SetUp and
 * TearDown reset state around a test. A test wanting another device calls useDevice() before
 * showFolder(), so that the screen is built for it.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "localfiles/LocalFolderViewController.h"
#include "localfiles/LocalStoreHooks.h"
#include "localfiles/SavedFilesServices.h"
#include "platform/Clock.h"
#include "platform/DateFormatter.h"
#include "platform/Device.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UIWindow.h"
#include "remote/DirTableCell.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

namespace tw::test {

// The mail composer presented over the first of these screens that has one.
inline std::shared_ptr<platform::MFMailComposeViewController> presentedMailComposer(
    std::initializer_list<platform::UIViewController*> screens) {
    // The pointers are dereferenced as they come, so none may be null. A screen presenting
    // nothing, or presenting something other than a composer, fails the cast and the search goes
    // on to the next one.
    for (platform::UIViewController* at : screens)
        if (auto c = std::dynamic_pointer_cast<platform::MFMailComposeViewController>(at->presentedViewController()))
            return c;
    return nullptr;
}

// While it lives, the rows' detail line prints a date as "2024-03-01 10:00" in UTC, whatever the
// machine's zone and language.
class FixedRowDates {
public:
    // Swaps the global formatter and keeps the previous one in the same step. Two of these alive
    // at once must end in reverse order, or the wrong formatter stays behind.
    FixedRowDates()
        : saved_(std::exchange(dateOutputFormat,
                               platform::DateFormatter::withPattern("yyyy-MM-dd HH:mm", platform::DateFormatter::Locale::Posix,
                                                                    platform::DateFormatter::Zone::GMT))) {}
    ~FixedRowDates() { dateOutputFormat = std::move(saved_); }
    FixedRowDates(const FixedRowDates&) = delete;
    FixedRowDates& operator=(const FixedRowDates&) = delete;

    // Gives the file or folder the time that prints as "2024-03-01 10:00".
    static void stamp(const std::filesystem::path& path) {
        // 1709287200 is 2024-03-01 00:00 UTC (1709251200) plus 36000 seconds, which is ten hours.
        const std::chrono::sys_seconds at{std::chrono::seconds{1709287200}};
        // File times may count from another epoch than the system clock, so the value is
        // converted, not cast.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::from_sys(at));
    }

private:
    std::unique_ptr<platform::DateFormatter> saved_;
};

// Saved Files on a scratch home: a Files stack in a window, recording shell and viewer
// doubles, the manual clock, and a phone unless a test picks another device.
class SavedFilesTest : public SandboxTest {
protected:
    void SetUp() override {
        // The base runs first here and last in TearDown, so the scratch home outlasts the screens
        // that use it.
        SandboxTest::SetUp();
        useDevice(platform::DeviceInfo::phoneDevice());
        platform::Clock::useManual();
        platform::UIApplication::resetForTesting();
        platform::UIPopoverController::dismissAllForTesting();
        platform::UIActionSheet::dismissAllForTesting();
        localStoreHooks() = {};
        window = std::make_shared<platform::UIWindow>();
    }
    void TearDown() override {
        // The screens go before the window and before the hooks and globals are cleared, so a
        // closing screen still finds the state it ran with.
        stack.reset();
        window.reset();
        localStoreHooks() = {};
        currentLocalFolder.reset();
        platform::UIActionSheet::dismissAllForTesting();
        platform::UIApplication::resetForTesting();
        SandboxTest::TearDown();
    }
    void useDevice(platform::DeviceInfo device) {
        platform::Device::setCurrent(device);
        // Cached answers about the previous device must go once the new one is set, and iPAD is a
        // separate global that has to agree with it.
        resetHardwareCaches();
        iPAD = device.isTablet;
    }
    // Starts from the ordinary phone and overrides what makes it old, so fields not set here keep
    // the phone's values.
    static platform::DeviceInfo slowOldPhone() {
        platform::DeviceInfo d = platform::DeviceInfo::phoneDevice();
        d.machine = "iPhone1,2";
        d.systemVersion = "3.1.3";
        d.screenScale = 1.0;
        d.screenHeight = 480;
        return d;
    }
    std::filesystem::path documents() const { return platform::Sandbox::documents(); }
    std::filesystem::path files() const { return platform::Sandbox::savedFiles(); }

    // Shows a Saved Files stack whose root is the given folder screen.
    std::shared_ptr<LocalFolderViewController> showFolder(const std::string& folder = "") {
        auto screen = std::make_shared<LocalFolderViewController>(folder);
        // Set before the screen enters the stack and its view is shown, so the first listing
        // already knows which kind of folder it is.
        if (folder == "./iTunes") screen->setSharedWithiTunes(true);
        stack = std::make_shared<platform::UINavigationController>(screen);
        window->setRootViewController(stack);
        window->makeKeyAndVisible();
        pumpMain();
        return screen;
    }
    LocalFolderViewController* top() const {
        // Gives null when the top screen is something else, such as a pushed viewer. The stack
        // owns the result, so it is valid while that screen stays in the stack.
        return dynamic_cast<LocalFolderViewController*>(stack->topViewController());
    }
    // The names of the shown rows, in order.
    static std::vector<std::string> rows(const LocalFolderViewController& screen) {
        std::vector<std::string> names;
        for (const auto& item : screen.folderItems()) names.push_back(item->name().value_or(""));
        return names;
    }
    static int rowOf(const LocalFolderViewController& screen, const std::string& name) {
        const auto names = rows(screen);
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<int>(i);
        // A missing name fails the test but does not stop it: the caller goes on with row -1.
        ADD_FAILURE() << "no row " << name;
        return -1;
    }
    static bool tap(LocalFolderViewController& screen, const std::string& name) {
        return screen.tableView()->tapRow({0, rowOf(screen, name)});
    }
    // The navigation bar's button title, "" for none.
    static std::string button(LocalFolderViewController& screen) {
        auto item = screen.navigationItem().rightBarButtonItem();
        return item ? item->label() : "";
    }
    static bool checked(LocalFolderViewController& screen, const std::string& name) {
        auto* cell = screen.tableView()->cellForRowAtIndexPath({0, rowOf(screen, name)});
        // The row view draws the check.
        auto* row = dirTableCellOf(cell);
        // False also covers a row that has no such row view, so an EXPECT_FALSE on this does not
        // prove that the row exists.
        return row && row->selected();
    }
    void advance(double seconds) {
        // Moving the clock comes first, so that work falling due by then is there when the main
        // queue is pumped.
        platform::Clock::advance(seconds);
        pumpMain();
    }
    // One "Link Leads Outside" alert is shown, naming exactly these entries (two or more); it is
    // then dismissed.
    static void expectLedOutNamed(const std::vector<std::string>& names) {
        const auto alerts = platform::UIAlertView::shownAlerts();
        std::string all;
        for (const auto& alert : alerts) all += alert->title() + " / " + alert->message() + "\n";
        // This leaves the helper, not the calling test, when the count is wrong; it also protects
        // the back() below from an empty list.
        ASSERT_EQ(alerts.size(), 1u) << all;
        const std::string shown = alerts.back()->title() + " / " + alerts.back()->message();
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a "starts with" check.
        EXPECT_EQ(shown.rfind("Link Leads Outside / These go through links that lead outside the application's files. "
                              "Nothing is read, written or deleted through them:",
                              0),
                  0u)
            << shown;
        for (const auto& name : names) EXPECT_NE(shown.find("\n" + name), std::string::npos) << name << "\n" << shown;
        // Each name stands after its own line break, so the count catches an extra entry that the
        // loop above cannot see: three breaks for two names fail.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), static_cast<long>(names.size())) << shown;
        platform::UIAlertView::dismissAllForTesting();
    }
    // A file of that size without writing its bytes.
    static void sparse(const std::filesystem::path& path, uint64_t size) {
        std::filesystem::create_directories(path.parent_path());
        // The file has to exist before it can be resized; growing it then sets the length, and the
        // added range reads as zeros.
        writeFile(path, "");
        std::filesystem::resize_file(path, size);
    }

    RecordingAppServices app;
    RecordingFileViewerServices viewers;
    std::shared_ptr<platform::UIWindow> window;
    std::shared_ptr<platform::UINavigationController> stack;
};

}  // namespace tw::test
