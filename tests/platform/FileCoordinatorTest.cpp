/*
 * Tests coordinated access to files in a cloud container: reads share, writes exclude, and both
 * respect a lock file that other programs can take with flock. Accesses run on a work queue
 * because the main thread is refused, while the test body stays on the main thread and waits for
 * them. Presenters registered for an item are asked to save before someone else's access and told
 * about changes made by others. The coordinator's state is static, so the fixture resets it before
 * and after each test.
 */
#include "platform/FileCoordinator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/CloudContainer.h"
#include "platform/CloudKeyValueStore.h"
#include "platform/WorkQueue.h"
#include "support/TestSupport.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

class FileCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileCoordinator::resetForTesting();
        fs::create_directories(documents());
        CloudKeyValueStore::configure(container());
        test::writeFile(item(), "v1");
    }
    void TearDown() override {
        // Queued jobs refer to locals and members of the test, so they have to finish before the
        // coordinator is reset and the fixture destroyed.
        queue_.wait();
        FileCoordinator::resetForTesting();
    }
    fs::path container() const { return scratch_.path() / "cloud"; }
    fs::path documents() const { return container() / "Documents"; }
    fs::path item() const { return documents() / "note.txt"; }
    // The lock lies beside Documents, not in it, and carries the item's name plus ".lock"; the
    // shell commands below must lock this same path to contend with the coordinator.
    fs::path lockFile() const { return container() / ".locks" / "note.txt.lock"; }
    void record(const std::string& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    test::ScratchDir scratch_{"coord"};
    WorkQueue queue_{4};
    std::mutex mutex_;  // guards events_
    std::vector<std::string> events_;
};

TEST_F(FileCoordinatorTest, MainThreadIsRefusedAndItemsOutsideTheContainerToo) {
    bool ran = false;
    std::string error;
    // The test body is the main thread, so the call must fail with a message, without running the
    // accessor.
    EXPECT_FALSE(FileCoordinator().coordinateRead(item(), [&](const fs::path&) { ran = true; }, &error));
    EXPECT_FALSE(ran);
    EXPECT_NE(error.find("main thread"), std::string::npos);

    test::writeFile(scratch_.path() / "outside.txt", "x");
    // Starts at -1 so that a job that never ran is not mistaken for a refusal, which stores 0.
    std::atomic<int> outcome{-1};
    queue_.async([&] {
        outcome = FileCoordinator().coordinateWrite(scratch_.path() / "outside.txt", [&](const fs::path&) { ran = true; });
    });
    queue_.wait();
    EXPECT_EQ(outcome, 0);
    EXPECT_FALSE(ran);
}

// A shell holds the item's lock with flock(1); our read starts only after the shell's flock ended.
TEST_F(FileCoordinatorTest, ReadWaitsForAnOutsideExclusiveFlock) {
    fs::path marks = scratch_.path() / "marks";
    // flock creates a missing lock file but not its folder.
    fs::create_directories(lockFile().parent_path());
    const std::string command = "flock -x '" + lockFile().string() + "' sh -c 'echo shell-locked >> " + marks.string() +
                                "; sleep 2; echo shell-unlocking >> " + marks.string() + "' &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The mark is written by the command that flock starts once it has the lock, so seeing the
    // file proves the shell holds it before the read is queued.
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(marks); }, 5));
    std::atomic<bool> done{false};
    queue_.async([&] {
        FileCoordinator().coordinateRead(item(), [&](const fs::path& url) {
            std::ofstream(marks, std::ios::app) << "read " << test::readFile(url) << "\n";
        });
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 10));
    // All parties append to one file, so the order of its lines is the order of events: the read
    // must come after the shell's last line.
    EXPECT_EQ(test::readFile(marks), "shell-locked\nshell-unlocking\nread v1\n");
}

TEST_F(FileCoordinatorTest, WritesExcludeReadersAndReadersShare) {
    std::atomic<int> inside{0}, maxReaders{0};
    std::atomic<bool> overlapWithWriter{false};
    std::atomic<bool> writing{false};
    for (int i = 0; i < 6; ++i) {
        // Jobs 0 and 3 write and the other four read.
        bool write = i % 3 == 0;
        queue_.async([&, write] {
            FileCoordinator c;
            auto body = [&](const fs::path&) {
                if (write) {
                    writing = true;
                    // A writer that finds anyone inside, or a reader that finds a writer active,
                    // records an overlap. The 100 ms sleep keeps each access open long enough for
                    // a broken exclusion to show.
                    if (inside.load() > 0) overlapWithWriter = true;
                } else if (writing) {
                    overlapWithWriter = true;
                }
                int now = ++inside;
                maxReaders = std::max(maxReaders.load(), now);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                --inside;
                if (write) writing = false;
            };
            write ? c.coordinateWrite(item(), body) : c.coordinateRead(item(), body);
        });
    }
    queue_.wait();
    EXPECT_FALSE(overlapWithWriter);
    // Writers raise the same counter, but one alone reaches just 1, so a maximum of 2 without an
    // overlap means that readers were inside together.
    EXPECT_GE(maxReaders.load(), 2);
}

// Logs each callback under the presenter's name, so a test can compare the exact sequence with one
// vector.
class RecordingPresenter : public FilePresenter {
public:
    RecordingPresenter(fs::path url, std::string name) : url_(std::move(url)), name_(std::move(name)) {}
    fs::path presentedItemURL() const override { return url_; }
    void savePresentedItemChanges() override { events.push_back(name_ + " save"); }
    void presentedItemDidChange() override { events.push_back(name_ + " changed"); }
    void accommodatePresentedItemDeletion() override { events.push_back(name_ + " deleted"); }
    std::vector<std::string> events;  // main thread

private:
    fs::path url_;
    std::string name_;
};

TEST_F(FileCoordinatorTest, PresenterSavesBeforeOthersAndHearsWritesButNotItsOwn) {
    RecordingPresenter editor(item(), "editor");
    FileCoordinator::addFilePresenter(&editor);
    std::atomic<bool> done{false};
    queue_.async([&] {
        FileCoordinator().coordinateWrite(item(), [&](const fs::path& url) { test::writeFile(url, "v2"); });
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done && editor.events.size() >= 2; }, 5));
    test::waitUntil([] { return false; }, 0.3);  // the outside watch must not report our write again
    // Exactly one save before the write and one change after it; a second "changed" would mean the
    // watch for outside changes had reported the coordinated write too.
    EXPECT_EQ(editor.events, (std::vector<std::string>{"editor save", "editor changed"}));

    editor.events.clear();
    done = false;
    queue_.async([&] {
        // Passing the presenter to the coordinator marks the write as its own, so neither the save
        // request nor the change notice comes back to it.
        FileCoordinator(&editor).coordinateWrite(item(), [&](const fs::path& url) { test::writeFile(url, "v3"); });
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 5));
    test::waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(editor.events, std::vector<std::string>{});
    // The presenter was registered by address and is a local variable, so it is removed before it
    // goes out of scope.
    FileCoordinator::removeFilePresenter(&editor);
}

TEST_F(FileCoordinatorTest, OutsideWritesAndDeletionReachThePresenter) {
    RecordingPresenter editor(item(), "editor");
    FileCoordinator::addFilePresenter(&editor);
    // The shell writes without the coordinator or its lock, so the presenter can learn of it just
    // from the file system.
    test::commandOutput("printf v9 > '" + item().string() + "'");
    EXPECT_TRUE(test::waitUntil([&] { return editor.events == std::vector<std::string>{"editor changed"}; }, 5));
    test::commandOutput("rm '" + item().string() + "'");
    EXPECT_TRUE(test::waitUntil(
        [&] { return editor.events == std::vector<std::string>{"editor changed", "editor deleted"}; }, 5));
    FileCoordinator::removeFilePresenter(&editor);
    // After removal neither the recreated file nor its content may reach the presenter, so the
    // count stays at 2.
    test::commandOutput("printf again > '" + item().string() + "'");
    test::waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(editor.events.size(), 2u);
}

// Termination: an access waiting for an outside lock, or for the main loop, gives up at once.
TEST_F(FileCoordinatorTest, ShutDownReleasesWaitingAccesses) {
    fs::create_directories(lockFile().parent_path());
    // With -o the lock stays with flock itself and is not passed to sleep, so killing the printed
    // pid releases it. The output is redirected so that the background job does not hold the pipe
    // from which the pid is read.
    const std::string command = "flock -o -x '" + lockFile().string() + "' sleep 10 >/dev/null 2>&1 & echo $!";
    std::string pid = test::commandOutput(command);
    // Probes with a shared lock that does not wait: it prints "free" until the background flock
    // has the exclusive lock.
    ASSERT_TRUE(test::waitUntil([&] { return test::commandOutput("flock -n -s '" + lockFile().string() +
                                                                 "' true && echo free") != "free\n"; }, 5));
    std::atomic<int> locked{-1}, onMain{-1};
    queue_.async([&] { locked = FileCoordinator().coordinateRead(item(), [](const fs::path&) {}); });
    queue_.async([&] { onMain = FileCoordinator::performOnMain([] {}); });  // the main loop is not pumped
    // Gives both jobs time to begin waiting, one on the shell's lock and one on the main loop,
    // before the shutdown.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    FileCoordinator::shutDown();
    queue_.wait();
    // 0 is a returned false: each access gave up and reported failure, whereas -1 would mean that
    // its job never finished.
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(onMain, 0);
    test::commandOutput("kill " + pid);
}

}  // namespace
}  // namespace tw::platform
