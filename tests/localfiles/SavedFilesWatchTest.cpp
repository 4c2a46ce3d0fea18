/*
 * Changes folders from outside the screen, by shell commands or an FTP upload, and checks that the
 * open screen lists them again. A command's events are queued, inDocuments pumps them in, which
 * arms a short timer, and advance lets that timer fire and re-list. Rows are therefore read only
 * after both steps. app.batchViewAsked goes up by one with a re-listing, so the tests use it to
 * count listings that leave the rows unchanged.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "localfiles/SavedFilesFixture.h"
#include "protocols/TCPServer.h"
#include "protocols/sharing/FTPServer.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

class SavedFilesWatchTest : public SavedFilesTest {
protected:
    // Gets to the view by tapping the row in the root, so the root stays below it on the stack.
    // The returned pointer shares ownership: the view lives until the caller lets go and the stack
    // drops it.
    std::shared_ptr<LocalFolderViewController> showDocumentsView() {
        auto root = showFolder();
        EXPECT_TRUE(tap(*root, "Shared with iTunes"));
        pumpMain();
        EXPECT_TRUE(top()->isWatchingDocuments());
        return std::dynamic_pointer_cast<LocalFolderViewController>(top()->sharedSelf());
    }
    // Another process changes Documents; its events are queued before it exits.
    void inDocuments(const std::string& command) {
        commandOutput("cd '" + documents().string() + "' && " + command);
        // Two rounds, so that work queued during the first gets its turn in the second.
        pumpMain();
        pumpMain();
    }
};

TEST_F(SavedFilesWatchTest, AnotherProcessesChangesReachTheDocumentsView) {
    writeFile(documents() / "existing.txt", "x");
    auto view = showDocumentsView();
    // The commands build on each other: each starts from the files the one before it left.
    const struct {
        const char* command;
        std::vector<std::string> rows;
    } cases[] = {
        {"touch new.txt", {"existing.txt", "new.txt"}},
        {"mv new.txt renamed.txt", {"existing.txt", "renamed.txt"}},
        {"rm existing.txt", {"renamed.txt"}},
        {"mkdir folder", {"folder", "renamed.txt"}},
        {"touch Files/inside-files.txt", {"folder", "renamed.txt"}},  // below Documents: not its entries
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        inDocuments(c.command);
        advance(0.1);
        EXPECT_EQ(rows(*view), c.rows);
    }
    // Content changes re-list nothing.
    const int asked = app.batchViewAsked;
    inDocuments("echo x >> renamed.txt");
    advance(0.1);
    EXPECT_EQ(app.batchViewAsked, asked);
}

TEST_F(SavedFilesWatchTest, ABurstOfChangesIsOneReListing) {
    writeFile(documents() / "existing.txt", "x");
    auto view = showDocumentsView();
    const int asked = app.batchViewAsked;
    // 200 copies and the original make the 201 rows expected below.
    inDocuments("for i in $(seq 200); do cp existing.txt copy-$i.txt; done");
    advance(0.1);
    EXPECT_EQ(app.batchViewAsked, asked + 1);
    EXPECT_EQ(rows(*view).size(), 201u);
    // A further second shows that no late timer is left over from the burst.
    advance(1);
    EXPECT_EQ(app.batchViewAsked, asked + 1);
}

TEST_F(SavedFilesWatchTest, AReleasedDocumentsViewIsNeverCalled) {
    auto view = showDocumentsView();
    inDocuments("touch pending.txt");  // the timer is armed
    std::weak_ptr<LocalFolderViewController> weak = view;
    view.reset();
    // The stack holds the other reference. Once it goes too, the view must be freed, which proves
    // that the armed timer does not keep it alive.
    stack->popToRootViewControllerAnimated(false);
    pumpMain();
    EXPECT_TRUE(weak.expired());
    // Counted after the pop, so that anything the returning root asks for is left out.
    const int asked = app.batchViewAsked;
    advance(1);  // a call now would reach freed memory
    EXPECT_EQ(app.batchViewAsked, asked);
    // Only the Documents view watches.
    EXPECT_FALSE(top()->isWatchingDocuments());
}

TEST_F(SavedFilesWatchTest, AFileSentThroughTheFTPSharingServerAppearsInTheFolderOnTop) {
    if (commandOutput("command -v curl").empty()) GTEST_SKIP() << "curl is not installed";
    SavedFilesServices services([this] { return stack.get(); });
    // The registered pointer refers to a local object, so it is cleared at the end, before
    // services goes out of scope.
    setLocalFileServices(&services);
    auto& settings = platform::UserDefaults::standard();
    settings.setObject("tw", kFileShareUserKey);
    // The password setting holds the encrypted form, unlike the user name.
    settings.setObject(myEncryptString1("pw"), kFileSharePassKey);
    // Declared before the listener, so it is destroyed after it and the delegate stays valid for
    // the listener's whole life.
    FTPServerHost host;
    TCPServer listener;
    listener.setDelegate(&host);
    listener.setBindAddress(asio::ip::make_address_v4("127.0.0.1"));
    ASSERT_TRUE(listener.start());

    fs::create_directories(files() / "inbox");
    auto root = showFolder();
    ASSERT_TRUE(tap(*root, "inbox"));
    pumpMain();
    auto* inbox = top();
    ASSERT_EQ(inbox->currentFolder(), "Files/inbox");
    // The services find the folder from the screen on top of the stack, and give it as a full
    // path.
    EXPECT_EQ(services.currentFolderOfTopSavedFiles().value_or(""), (files() / "inbox").string());
    EXPECT_TRUE(rows(*inbox).empty());

    ScratchDir local("upload");
    writeFile(local / "sent.txt", "sent over FTP");
    // The URL path starts at files(), so /inbox/sent.txt lands in the folder on show. The echo
    // adds curl's exit status to the output, which is all that commandOutput hands back.
    const std::string command = "curl -sS --max-time 30 -T '" + (local / "sent.txt").string() + "' 'ftp://tw:pw@127.0.0.1:" +
                                std::to_string(listener.port()) + "/inbox/sent.txt' 2>&1; echo EXIT=$?";
    // The call blocks until curl ends, so it gets its own thread while waitUntil on this one lets
    // the server answer.
    auto client = std::async(std::launch::async, [command] { return commandOutput(command); });
    EXPECT_TRUE(waitUntil([&] { return rows(*inbox) == std::vector<std::string>{"sent.txt"}; }, 30));
    // The row can appear before curl has finished. Waiting for the future first keeps get() from
    // blocking this thread.
    ASSERT_TRUE(waitUntil([&] { return client.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30));
    EXPECT_NE(client.get().find("EXIT=0"), std::string::npos);
    EXPECT_EQ(readFile(files() / "inbox" / "sent.txt"), "sent over FTP");

    // Connections are closed first, then the listener, and the pump lets their remaining work run
    // while host and services still exist.
    host.disconnectAll();
    listener.stop();
    pumpMain();
    setLocalFileServices(nullptr);
}

}  // namespace
}  // namespace tw::test
