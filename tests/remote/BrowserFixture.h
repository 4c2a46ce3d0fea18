#pragma once

// What the remote browser's tests share: a phone window whose FTP tab is a slide-out container
// over a root screen (where the connect screen stands), a sandbox with its settings and
// temporary folder, a recording queue, and a driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

    // A browser over one protocol, on a server folder the rows below fill with makeLinkTree.
    struct LinkBrowser {
        std::filesystem::path folder;
        std::function<void()> connect;  // pushes a browser on the folder
        std::function<bool()> idle;     // the connection has nothing under way
        std::string linkedFolder;       // the folder the browser says it shows through lnk
        std::string noFolderTold;       // what opening a link to a file or to nothing shows
    };
    // Each command on a server-side link acts on that link alone, and nothing in the folder it
    // leads to changes unless the row says so: a link to a folder opens on that folder's entries
    // and a file in it opens with its bytes; delete takes away the link (alone or marked with
    // others) and rename renames it; permissions go where the server's chmod puts them, on the
    // folder it leads to; a link to a file or to nothing opens no folder and is told.
    void runLinkCommands(const LinkBrowser& on) {
        namespace fs = std::filesystem;
        RecordingFileViewerServices viewers;
        auto isLink = [&](const char* name) { return fs::is_symlink(on.folder / name); };
        auto waitListing = [&](std::vector<std::string> names) {
            return waitFor([&] {
                auto* browser = top();
                if (!browser || browser->currentToolbar() != 2 || !on.idle()) return false;
                auto shown = shownNames(*browser);
                std::sort(shown.begin(), shown.end());
                return shown == names;
            });
        };
        auto deleteRow = [&](const char* name) {
            ASSERT_TRUE(driver.tap(std::string(name) + " Menu"));
            ASSERT_TRUE(pick("Delete"));
            ASSERT_TRUE(driver.answer("Delete"));
            ASSERT_TRUE(waitFor([&] { return !isLink(name) || !frontAlert().empty(); }));
        };
        auto openRow = [&](const char* name) {
            ASSERT_TRUE(driver.tap(name));
            driver.settle();
        };
        const std::string all = "flink.txt>real/x.txt\ngone>missing\nlnk>real\n";
        struct Row {
            const char* name;
            std::function<void()> act;
            std::string links;  // the links left
            std::string told;   // what the window shows at the end; nothing: no alert, the folder toolbar back
        };
        const std::vector<Row> rows = {
            {"open a link to a folder",
             [&] {
                 openRow("lnk");
                 ASSERT_TRUE(waitListing({"x.txt", "y.txt"}));
                 EXPECT_EQ(top()->currentWorkingDirectory(), on.linkedFolder);
             },
             all, ""},
            {"view a file through a link to a folder",
             [&] {
                 openRow("lnk");
                 ASSERT_TRUE(waitListing({"x.txt", "y.txt"}));
                 ASSERT_TRUE(driver.tap("x.txt"));
                 ASSERT_TRUE(driver.tap(rightItem()));
                 ASSERT_TRUE(waitFor([&] { return viewers.count("edit ") == 1 && on.idle(); }));
                 for (const auto& call : viewers.calls())
                     if (call.rfind("edit ", 0) == 0) EXPECT_EQ(readFile(call.substr(5)), "x of real");
             },
             all, ""},
            {"open a link to a file", [&] { openRow("flink.txt"); }, all, on.noFolderTold},
            {"open a dangling link", [&] { openRow("gone"); }, all, on.noFolderTold},
            {"delete a link to a folder", [&] { deleteRow("lnk"); }, "flink.txt>real/x.txt\ngone>missing\n", ""},
            {"delete a link to a file", [&] { deleteRow("flink.txt"); }, "gone>missing\nlnk>real\n", ""},
            {"delete a dangling link", [&] { deleteRow("gone"); }, "flink.txt>real/x.txt\nlnk>real\n", ""},
            {"delete links marked together",
             [&] {
                 ASSERT_TRUE(driver.tap("Multi Select"));
                 ASSERT_TRUE(driver.tap("lnk"));
                 ASSERT_TRUE(driver.tap("gone"));
                 ASSERT_TRUE(driver.tap("Actions for Selected Files"));
                 ASSERT_TRUE(pick("Delete"));
                 ASSERT_TRUE(driver.answer("Delete"));
                 ASSERT_TRUE(waitFor([&] { return (!isLink("lnk") && !isLink("gone")) || !frontAlert().empty(); }));
             },
             "flink.txt>real/x.txt\n", ""},
            {"rename a link to a folder",
             [&] {
                 ASSERT_TRUE(driver.tap("lnk Menu"));
                 ASSERT_TRUE(pick("Rename"));
                 ASSERT_TRUE(driver.type("Rename Folder To:", "moved"));
                 ASSERT_TRUE(driver.tap("Done"));
                 ASSERT_TRUE(waitFor([&] { return isLink("moved") || !frontAlert().empty(); }));
             },
             "flink.txt>real/x.txt\ngone>missing\nmoved>real\n", ""},
            // The folder is made 700 first: the 755 chosen reaches it through the link.
            {"change a link's permissions",
             [&] {
                 fs::permissions(on.folder / "real", fs::perms(0700));
                 ASSERT_TRUE(driver.tap("lnk Menu"));
                 ASSERT_TRUE(pick("Permissions\n(CHMOD)"));
                 ASSERT_TRUE(driver.tap("755"));
                 ASSERT_TRUE(driver.tap("Save"));
                 ASSERT_TRUE(waitFor([&] {
                     std::error_code ec;
                     return fs::status(on.folder / "real", ec).permissions() == fs::perms(0755) ||
                            !frontAlert().empty();
                 }));
             },
             all, ""},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            ftpTab->popToRootViewControllerAnimated(false);
            driver.settle();
            waitUntil(on.idle, 10);
            for (const auto& e : fs::directory_iterator(on.folder)) fs::remove_all(e.path());
            makeLinkTree(on.folder);
            const std::string real = realIn(on.folder);
            viewers.clear();
            on.connect();
            ASSERT_TRUE(waitListing({"flink.txt", "gone", "lnk", "real"}));
            r.act();
            // Done: what is told is shown, else the browser on top has its folder toolbar back (an
            // editor has none) and no alert is up.
            ASSERT_TRUE(waitFor([&] {
                if (!r.told.empty()) return driver.render().find(r.told) != std::string::npos;
                return on.idle() && (!top() || top()->currentToolbar() == 2);
            })) << driver.render();
            if (r.told.empty()) EXPECT_EQ(frontAlert(), "");
            platform::UIAlertView::dismissAllForTesting();
            EXPECT_EQ(linksIn(on.folder), r.links);
            EXPECT_EQ(realIn(on.folder), real);
        }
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
