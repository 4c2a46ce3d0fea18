#pragma once

// What the remote browser's tests share: a phone window whose FTP tab is a slide-out container
// over a root screen (where the connect screen stands), a sandbox with its settings and
// temporary folder, a recording queue, and a driver.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "_SharedCode/Globals.h"
#include "_SharedCode/MyRevealViewController.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UINavigationController.h"
#include "remote/DirViewer.h"
#include "support/Peers.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"
#include "support/UiTest.h"

namespace tw::test {

// The queue as the browser reaches it: every job it adds, with the connection's kind.
class BrowserQueue : public RecordingTransferQueue {
public:
    using RecordingTransferQueue::addBatchItemAction;
    int addBatchItemAction(TransferAction action, const std::string& name, const std::string& path, int64_t size,
                           FTPConnection*, const std::string& local, bool clean, bool kick) override {
        return note("ftp", action, name, path, size, local, clean, kick);
    }
    int addBatchItemAction(TransferAction action, const std::string& name, const std::string& path, int64_t size,
                           SFTPWrapper*, const std::string& local, bool clean, bool kick) override {
        return note("sftp", action, name, path, size, local, clean, kick);
    }
    void startAlwaysIfNoneInProgress() override { record("start"); }
    // The local files of the uploads queued, in order.
    std::vector<std::string> uploads;

private:
    int note(const char* kind, TransferAction action, const std::string& name, const std::string& path, int64_t size,
             const std::string& local, bool clean, bool kick) {
        if (action == TransferAction::Upload) uploads.push_back(local);
        record(std::string("job ") + kind + " " + std::to_string(static_cast<int>(action)) + " " + name + " " + path +
               " " + std::to_string(size) + (local.empty() ? "" : " local") + (clean ? " clean" : "") +
               (kick ? " kick" : ""));
        return nextKey++;
    }
};

class BrowserTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        platform::Sandbox::configure(scratch.path() / "home");
        platform::Sandbox::prepare();
        platform::UserDefaults::reloadStandard();
        globalUserDefaults = &platform::UserDefaults::standard();
        globalTempPath = platform::Sandbox::tmp().string();
        std::filesystem::create_directories(globalTempPath);
        platform::UIImagePickerController::setSourcesAvailable(true, true);
        DirViewer::rawPrefix.clear();
        DirViewer::rawLast.clear();
        root = std::make_shared<JournalScreen>("Connect", &journal);
        stack = std::make_shared<platform::UINavigationController>(root);
        ftpTab = std::make_shared<MyRevealViewController>(stack);
        services.ftpTab = ftpTab.get();
        show(ftpTab);
    }
    void TearDown() override {
        platform::UIAlertView::dismissAllForTesting();
        platform::UIActionSheet::dismissAllForTesting();
        ftpTab->popToRootViewControllerAnimated(false);
        driver.settle();
        SFTPWrapper::endOperations();  // the browsers' SFTP operations end with the test
        UiTest::TearDown();
        globalUserDefaults = nullptr;
        globalTempPath.clear();
    }
    // Pushes the browser as the connect action would.
    void open(const std::shared_ptr<DirViewer>& browser, const std::string& title = ".") {
        browser->currentTitle = title;
        browser->rootFolder = true;
        ftpTab->pushViewController(browser, false);
        driver.settle();
    }
    // Waits, acting on what became ready meanwhile, until the condition holds.
    bool waitFor(const std::function<bool()>& condition, double seconds = 20) {
        return waitUntil([&] {
            driver.settle();
            return condition();
        }, seconds);
    }
    // A choice in a menu sheet, then the time the sheet takes to slide away.
    bool pick(const std::string& entry) {
        const bool ok = driver.tap(entry);
        driver.advance(0.5);
        return ok;
    }
    DirViewer* top() const { return dynamic_cast<DirViewer*>(ftpTab->topViewController()); }
    std::string frontAlert() const {
        auto a = platform::UIAlertView::frontAlert();
        return a ? a->title() + ": " + a->message() : std::string();
    }
    std::string rightItem() {
        auto* screen = ftpTab->topViewController();
        auto item = screen ? screen->navigationItem().rightBarButtonItem() : nullptr;
        return item ? item->label() : "";
    }
    std::vector<std::string> shownNames(const DirViewer& browser) const {
        std::vector<std::string> names;
        for (const auto& item : browser.currentDirectory()) names.push_back(item->name().value_or(""));
        return names;
    }
    static DirItemPtr entry(const std::string& name, int64_t size = 100, bool folder = false, int64_t secondsAgo = 0,
                            const std::string& attrib = "-rw-r--r--") {
        auto item = std::make_shared<DirItemInfo>();
        item->setName(name);
        item->size = std::to_string(size);
        item->isDirectory = folder;
        item->attrib = folder ? "d" + attrib.substr(1) : attrib;
        item->date = std::chrono::system_clock::now() - std::chrono::seconds(secondsAgo);
        return item;
    }

    // A server folder for commands on links: real/ with x.txt and y.txt, and the links
    // lnk -> real, flink.txt -> real/x.txt and gone -> missing.
    static void makeLinkTree(const std::filesystem::path& at) {
        writeFile(at / "real/x.txt", "x of real");
        writeFile(at / "real/y.txt", "y of real");
        for (const auto& [name, target] : {std::pair<const char*, const char*>{"lnk", "real"},
                                           {"flink.txt", "real/x.txt"}, {"gone", "missing"}})
            std::filesystem::create_symlink(target, at / name);
        commandOutput("chown -hR " + requirePeerSetting("PEER_USER") + ": '" + at.string() + "'");
    }
    // The links left in it, "name>target" a line, sorted.
    static std::string linksIn(const std::filesystem::path& at) {
        return commandOutput("cd '" + at.string() + "' && find . -maxdepth 1 -type l -printf '%f>%l\\n' | sort");
    }
    // What real/ holds, with each entry's mode and size.
    static std::string realIn(const std::filesystem::path& at) {
        return commandOutput("cd '" + at.string() + "' && find real -printf '%p %m %s\\n' | sort");
    }

    ScratchDir scratch{"browser"};
    RecordingAppServices services;
    BrowserQueue queue;
    std::shared_ptr<JournalScreen> root;
    std::shared_ptr<platform::UINavigationController> stack;
    std::shared_ptr<MyRevealViewController> ftpTab;
    platform::Driver driver;
};

}  // namespace tw::test
