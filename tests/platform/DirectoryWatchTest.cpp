/*
 * Exercises DirectoryWatch on a scratch Documents folder with real shell commands and a manual
 * clock. A command queues file events, pumping the main loop hands them to the watch, and
 * advancing the clock by 0.1 s lets the single delayed report fire. The tests cover which changes
 * count, how a burst collapses into one report, and what happens when the watch or the folder goes
 * away. Time has to be advanced explicitly, since nothing is reported before the delay has run.
 */
#include "platform/DirectoryWatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "support/TestSupport.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

class DirectoryWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useManual();
        fs::create_directories(folder());
        test::writeFile(folder() / "existing.txt", "x");
    }
    // The clock mode is static state shared by the process, so the real clock is restored for
    // other tests.
    void TearDown() override { Clock::useReal(); }
    fs::path folder() const { return scratch_.path() / "Documents"; }
    // Another process changes the folder; its events are queued before it exits.
    void run(const std::string& command) {
        test::commandOutput("cd '" + folder().string() + "' && " + command);
        test::pumpMain();
        test::pumpMain();
    }
    // Pumps after moving the clock, so that a timer that has just come due runs before the caller
    // checks its counter.
    void advance(double seconds) {
        Clock::advance(seconds);
        test::pumpMain();
    }

    test::ScratchDir scratch_{"watch"};
};

TEST_F(DirectoryWatchTest, EntryChangesReportAndContentChangesDoNot) {
    const struct {
        const char* command;
        int reports;
    } cases[] = {
        {"touch new.txt", 1},
        {"mv existing.txt moved.txt", 1},
        {"rm existing.txt", 1},
        {"mkdir sub", 1},
        {"mv existing.txt ../outside.txt", 1},
        {"echo x >> existing.txt", 0},
        {"touch existing.txt", 0},
        {"chmod 600 existing.txt", 0},
        {"mkdir -p ../other && touch ../other/elsewhere.txt", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Several commands move or delete existing.txt, so every case starts again from a folder
        // holding just that file. The copy moved to outside.txt lies beside the folder and is
        // removed separately.
        fs::remove_all(folder());
        fs::remove_all(folder().parent_path() / "outside.txt");
        fs::create_directories(folder());
        test::writeFile(folder() / "existing.txt", "x");
        int reports = 0;
        // Created after the folder is refilled, so the setup's own new entry is not counted as a
        // report.
        DirectoryWatch watch(folder(), [&] { ++reports; });
        ASSERT_TRUE(watch.isWatching());
        run(c.command);
        EXPECT_EQ(reports, 0);  // not before the timer
        advance(0.1);
        EXPECT_EQ(reports, c.reports);
    }
}

TEST_F(DirectoryWatchTest, ABurstOfEventsIsOneReport) {
    int reports = 0;
    DirectoryWatch watch(folder(), [&] { ++reports; });
    run("for i in $(seq 200); do cp existing.txt copy-$i.txt; done");
    // The delay is met exactly: 0.099 s gives nothing, and 0.001 s more reaches 0.1 s and gives
    // one report for all 200 copies. Five further seconds add none, so the timer does not repeat
    // by itself.
    advance(0.099);
    EXPECT_EQ(reports, 0);
    advance(0.001);
    EXPECT_EQ(reports, 1);
    advance(5);
    EXPECT_EQ(reports, 1);
    // The next burst arms the timer again.
    run("rm copy-1.txt copy-2.txt");
    advance(0.1);
    EXPECT_EQ(reports, 2);
}

TEST_F(DirectoryWatchTest, ReleasingTheWatchWithEventsPendingReportsNothing) {
    // Once queued in the kernel only, once with the timer armed.
    for (bool armed : {false, true}) {
        SCOPED_TRACE(armed);
        auto owner = std::make_unique<int>(0);
        // The callback holds a plain pointer into owner and does not keep it alive, so the watch
        // has to be released before owner is.
        auto watch = std::make_unique<DirectoryWatch>(folder(), [o = owner.get()] { ++*o; });
        test::commandOutput("touch '" + (folder() / ("pending-" + std::to_string(armed))).string() + "'");
        // Without this pump the event has not yet reached the watch; with it the event is taken in
        // and the timer started, but the clock stands still, so no report is due.
        if (armed) test::pumpMain();
        watch.reset();
        owner.reset();  // a report now would touch freed memory
        test::pumpMain();
        advance(1);
    }
}

TEST_F(DirectoryWatchTest, TheFolderGoingAwayEndsTheWatch) {
    for (const char* command : {"cd .. && rm -r Documents", "cd .. && mv Documents Gone"}) {
        SCOPED_TRACE(command);
        fs::remove_all(folder().parent_path() / "Gone");
        // The previous command removed or renamed the folder, so each pass needs a new one before
        // it can watch.
        fs::create_directories(folder());
        DirectoryWatch watch(folder(), [] {});
        ASSERT_TRUE(watch.isWatching());
        run(command);
        EXPECT_TRUE(test::waitUntil([&] { return !watch.isWatching(); }, 5));
    }
}

TEST_F(DirectoryWatchTest, AFolderThatCannotBeWatchedNeverReports) {
    int reports = 0;
    test::writeFile(scratch_.path() / "plain-file", "x");
    // One path does not exist and the other is a regular file; both must leave the watch inactive,
    // and advancing the clock must not produce a report either.
    for (const fs::path& p : {scratch_.path() / "missing", scratch_.path() / "plain-file"}) {
        SCOPED_TRACE(p.string());
        DirectoryWatch watch(p, [&] { ++reports; });
        EXPECT_FALSE(watch.isWatching());
        advance(1);
    }
    EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace tw::platform
