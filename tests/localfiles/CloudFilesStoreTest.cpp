/*
 * Checks the store behind the screen: which paths count as cloud paths, moving files in, live
 * updates from outside, fetching items not yet on the device, locked removal, and the mail texts.
 * Changes come from the test itself, from shell commands acting as another device, or from the
 * state and fetch hooks. Moves, fetches and removals run on the store's work queue, so a test
 * calls wait() on it before looking at the disk or at counters. Screen contents follow later
 * still, and are awaited through settle or waitForRows.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "_SharedCode/SettingsKeys.h"
#include "localfiles/CloudFilesFixture.h"
#include "localfiles/CloudFilesText.h"
#include "platform/PropertyList.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

using CloudFilesStoreTest = CloudFilesTest;

// The answer depends on where a path really leads, not on how it begins. "out" is a link inside
// the store to a folder outside the container, and the ".." path climbs from Documents to the
// scratch folder and down into "elsewhere", so both are refused. new.txt does not exist, yet it
// counts, because a path has to be judged before its file is written.
TEST_F(CloudFilesStoreTest, ACloudPathLiesInsideTheContainerWhateverItsText) {
    fs::create_directories(store());
    writeFile(store() / "a.txt", "a");
    fs::create_directories(scratch_.path() / "elsewhere");
    fs::create_symlink(scratch_.path() / "elsewhere", store() / "out");
    const struct {
        std::string path;
        bool cloud;
    } cases[] = {
        {(store() / "a.txt").string(), true},
        {(store() / "new.txt").string(), true},
        {(files() / "a.txt").string(), false},
        {(store() / "out" / "x.txt").string(), false},
        {(store() / ".." / ".." / "elsewhere" / "x.txt").string(), false},
        {"/tmp/a.txt", false},
        {"/var/mobile/Documents/a.txt", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CloudFilesStore::isCloudPath(c.path), c.cloud);
    }
}

TEST_F(CloudFilesStoreTest, NoContainerMeansNoCloudFiles) {
    // Replaces the container configured by SetUp with a folder that was never created.
    platform::CloudKeyValueStore::configure(scratch_.path() / "absent");
    EXPECT_FALSE(CloudFilesStore::isiCloudAvailable());
    EXPECT_FALSE(CloudFilesStore::remoteCloudDir());
    writeFile(files() / "a.txt", "a");
    // Without a container the copy is refused and the local file stays where it was.
    EXPECT_FALSE(CloudFilesStore::copyToCloud((files() / "a.txt").string()));
    EXPECT_TRUE(fs::exists(files() / "a.txt"));
}

TEST_F(CloudFilesStoreTest, EmptyStoreListsNothingAndTheFirstAccessMakesDocuments) {
    ASSERT_FALSE(fs::exists(store()));
    showCloud();
    EXPECT_TRUE(fs::is_directory(store()));
    // Waits for a first rebuild, because an empty list would also be seen before the query had
    // delivered anything.
    EXPECT_TRUE(settle([&] { return screen->rebuildCount() >= 1; }));
    EXPECT_EQ(cloudRows(), std::vector<std::string>{});
}

// Despite the name, a successful copyToCloud is a move: the local file is gone afterwards. A taken
// name is refused through the return value, and both files keep their own contents.
TEST_F(CloudFilesStoreTest, CopyToCloudMovesInAndNeverOverAnExistingName) {
    fs::create_directories(store());
    writeFile(store() / "taken.txt", "cloud copy");
    writeFile(files() / "taken.txt", "local copy");
    writeFile(files() / "free.txt", "moving in");
    ASSERT_TRUE(CloudFilesStore::isiCloudAvailable());
    EXPECT_FALSE(CloudFilesStore::copyToCloud((files() / "taken.txt").string()));
    EXPECT_TRUE(CloudFilesStore::copyToCloud((files() / "free.txt").string()));
    // The move is done on the work queue, so the files can be compared only after it has drained.
    CloudFilesStore::workQueue()->wait();
    // Hashing is done by outside commands, so the bytes are checked through another process. Both
    // sides read standard input, so the name printed beside the hash is the same and the whole
    // output can be compared.
    EXPECT_EQ(commandOutput("sha1sum < '" + (store() / "taken.txt").string() + "'"),
              commandOutput("printf 'cloud copy' | sha1sum"));
    EXPECT_EQ(commandOutput("sha1sum < '" + (files() / "taken.txt").string() + "'"),
              commandOutput("printf 'local copy' | sha1sum"));
    EXPECT_EQ(readFile(store() / "free.txt"), "moving in");
    EXPECT_FALSE(fs::exists(files() / "free.txt"));
}

TEST_F(CloudFilesStoreTest, AnotherDevicesChangesShowUpLive) {
    fs::create_directories(store());
    writeFile(store() / "b.txt", "b");
    showCloud();
    ASSERT_TRUE(waitForRows({"b.txt"}));
    // The edits below are made by a shell in its own process, so the screen can learn of them only
    // by watching the folder.
    const std::string in = "cd '" + store().string() + "' && ";
    commandOutput(in + "printf aaaa > a.txt");
    ASSERT_TRUE(waitForRows({"a.txt", "b.txt"}));
    commandOutput(in + "mv b.txt c.txt");
    ASSERT_TRUE(waitForRows({"a.txt", "c.txt"}));
    commandOutput(in + "printf 123456 >> a.txt");
    // Appending leaves the row names as they were, so the wait is on the size: 4 bytes plus 6
    // makes 10.
    EXPECT_TRUE(settle([&] { return screen->folderItems()[0]->size == "10"; }));
    commandOutput(in + "rm a.txt");
    EXPECT_TRUE(waitForRows({"c.txt"}));
}

// A second home sharing the container is the user's other device.
TEST_F(CloudFilesStoreTest, AboutDocumentIsStoredOncePerAccount) {
    // SetUp marks the document as already stored; without removing that mark it would not be put
    // into the store here.
    platform::CloudKeyValueStore::defaultStore().removeObjectForKey(kStoredAboutKey);
    showCloud();
    ASSERT_TRUE(waitForRows({"About-Cloud-Files.rtf"}));
    auto stored = platform::CloudKeyValueStore::defaultStore().objectForKey(kStoredAboutKey);
    ASSERT_TRUE(stored && stored->asBoolean());
    EXPECT_TRUE(*stored->asBoolean());
    EXPECT_EQ(readFile(store() / "About-Cloud-Files.rtf"),
              readFile(platform::Sandbox::resources() / "About-Cloud-Files.rtf"));

    // Deleting the document must not bring it back. The mark lives with the account's container
    // and not in the home, so the second device finds it set and leaves the store empty.
    fs::remove(store() / "About-Cloud-Files.rtf");
    ASSERT_TRUE(waitForRows({}));
    reinstall();  // another device: a new home, the same account
    platform::Sandbox::prepare();
    showCloud();
    EXPECT_TRUE(settle([&] { return screen->rebuildCount() >= 1; }));
    // The absence check below means something only once queued work is done; a copy still waiting
    // in the queue could otherwise land after it.
    CloudFilesStore::workQueue()->wait();
    pumpMain();
    EXPECT_FALSE(fs::exists(store() / "About-Cloud-Files.rtf"));
    EXPECT_EQ(cloudRows(), std::vector<std::string>{});
}

TEST_F(CloudFilesStoreTest, NotDownloadedItemsShowTheirPercentAndAreFetchedOnce) {
    fs::create_directories(store());
    writeFile(store() / "far.txt", "0123456789");
    // Atomic so that the hooks can read and count from another thread while the test changes the
    // percentage.
    std::atomic<int> percent{30};
    platform::CloudContainer::setStateProviderForTesting([&](const fs::path& item) -> std::optional<platform::CloudItemState> {
        if (item.filename() != "far.txt") return std::nullopt;
        const int p = percent;
        // The first field turns true at 100, and the row then stops counting as downloading.
        return platform::CloudItemState{p >= 100, false, static_cast<double>(p)};
    });
    std::atomic<int> fetches{0};
    platform::CloudContainer::setFetchHookForTesting([&](const fs::path& item) {
        if (item.filename() == "far.txt") ++fetches;
    });
    showCloud();
    ASSERT_TRUE(waitForRows({"far.txt"}));
    const DirItemPtr entry = screen->folderItems()[0];
    EXPECT_TRUE(entry->isDownloading);
    EXPECT_EQ(entry->sizeDisplay, "30%");
    auto* cell = screen->tableView()->cellForRowAtIndexPath({0, 0});
    auto* button = dynamic_cast<platform::UIButton*>(cell->contentView().viewWithTag(2));
    ASSERT_TRUE(button);
    // While the item is still on its way its row button is disabled and has no image, and the name
    // is drawn in gray.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(button->imageForState(platform::UIControlStateNormal));
    EXPECT_TRUE(layoutDirRow(*dirTableCellOf(cell)->dirItem(), false, 0).nameColor == platform::UIColor::grayColor());

    // It can be marked; its buttons follow its type and size.
    ASSERT_TRUE(tapCloud("far.txt"));
    EXPECT_EQ(cloudButton(), "Edit");

    // A new percentage changes nothing on disk, so the clock is moved by a full rescan interval to
    // make the query look again. The rebuild count is taken before that, which ties the wait to a
    // rebuild that saw the new value.
    for (int step : {45, 60, 80}) {
        percent = step;
        const int before = screen->rebuildCount();
        platform::Clock::advance(platform::MetadataQuery::timings().rescanSeconds);
        ASSERT_TRUE(settle([&] { return screen->rebuildCount() > before; }));
        EXPECT_EQ(screen->folderItems()[0]->sizeDisplay, std::to_string(step) + "%");
    }
    // Drains the queue so that a second fetch, if one had been started, would be counted. The item
    // was listed at 30, 45, 60 and 80 percent, and still one fetch is expected by both the hook
    // and the store's own counter.
    CloudFilesStore::workQueue()->wait();
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(CloudFilesStore::fetchesStartedForTesting(), 1);
    EXPECT_EQ(cloudButton(), "Edit");  // the marked file stays marked across rebuilds
    percent = 100;
    platform::Clock::advance(platform::MetadataQuery::timings().rescanSeconds);
    EXPECT_TRUE(settle([&] { return !screen->folderItems()[0]->isDownloading; }));
}

TEST_F(CloudFilesStoreTest, CoordinatedRemovalDeletesWhileTheWriteIsHeld) {
    fs::create_directories(store());
    writeFile(store() / "gone.txt", "x");
    showCloud();
    ASSERT_TRUE(waitForRows({"gone.txt"}));
    // An outside reader holding the item keeps the removal waiting; once it lets go the
    // removal is done by the time the coordinated write ends.
    const fs::path lock = container() / ".locks" / "gone.txt.lock";
    fs::create_directories(lock.parent_path());
    const fs::path marks = scratch_.path() / "marks";
    // The background shell takes a shared lock, writes "held", sleeps a second and writes
    // "present" only if the file still exists, all before letting go. The trailing ampersand makes
    // system return at once, so its result says nothing about the lock.
    ASSERT_EQ(std::system(("flock -s '" + lock.string() + "' sh -c 'echo held > " + marks.string() +
                           "; sleep 1; test -e " + (store() / "gone.txt").string() + " && echo present >> " +
                           marks.string() + "' &")
                              .c_str()),
              0);
    // The marks file is first written under the lock, so once it exists the reader is known to
    // hold the item. Removing earlier could win the race and prove nothing.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(marks); }));
    CloudFilesStore::coordinatedRemoval(screen->folderItems()[0]);
    CloudFilesStore::workQueue()->wait();
    // Both lines together show that the removal waited: had it gone ahead during the sleep,
    // "present" would be missing.
    EXPECT_EQ(readFile(marks), "held\npresent\n");
    EXPECT_FALSE(fs::exists(store() / "gone.txt"));
    EXPECT_TRUE(waitForRows({}));
}

TEST_F(CloudFilesStoreTest, SavedFilesOffersCloudFilesWithAContainerAndMovesFilesIn) {
    // Saved Files reaches Cloud Files through hooks, so they are registered before the root folder
    // is shown.
    registerCloudFilesHooks();
    writeFile(files() / "a.txt", "into the cloud");
    writeFile(store() / "taken.txt", "cloud");
    writeFile(files() / "taken.txt", "local");
    auto root = showFolder();
    EXPECT_EQ(rows(*root), (std::vector<std::string>{"Cloud Files", "Shared with iTunes", "a.txt", "taken.txt"}));
    // The hook keeps the rule of copyToCloud: a.txt moves in, while taken.txt stays in both places
    // with its own contents.
    for (const char* name : {"a.txt", "taken.txt"}) localStoreHooks().copyToCloud((files() / name).string());
    CloudFilesStore::workQueue()->wait();
    EXPECT_EQ(readFile(store() / "a.txt"), "into the cloud");
    EXPECT_FALSE(fs::exists(files() / "a.txt"));
    EXPECT_EQ(readFile(store() / "taken.txt"), "cloud");
    EXPECT_EQ(readFile(files() / "taken.txt"), "local");
    ASSERT_TRUE(tap(*root, "Cloud Files"));
    EXPECT_TRUE(dynamic_cast<iCloudFolderView*>(stack->topViewController()));

    fs::remove_all(container());  // iCloud off: no row
    root->loadFolderData();
    EXPECT_EQ(rows(*root), (std::vector<std::string>{"Shared with iTunes", "taken.txt"}));
}

// The file name's ampersand and angle brackets come out as entities, and so does the ampersand in
// the address of the product link. The download link is already percent-encoded and passes through
// unchanged. With links off, the file mail has no body at all, while the link mail keeps its
// download link and expiry date and loses just the product mention.
TEST_F(CloudFilesStoreTest, MailBodiesEscapeNamesAndLinks) {
    const struct {
        bool links;
        const char* file;
        const char* link;
    } cases[] = {
        {true, "<b>a&amp;&lt;b&gt;.txt</b> sent using <a href='https://t.example/?a=1&amp;b'>Tidewater PRO</a>",
         "<a href='https://l.example/t/a%26%3Cb%3E.txt'>File to Download: <b>a&amp;&lt;b&gt;.txt</b></a><br /><br />Note "
         "that this download link sent using <a href='https://t.example/?a=1&amp;b'>Tidewater PRO</a> will expire on "
         "Jan 2, 2027."},
        {false, "",
         "<a href='https://l.example/t/a%26%3Cb%3E.txt'>File to Download: <b>a&amp;&lt;b&gt;.txt</b></a><br /><br />Note "
         "that this download link will expire Jan 2, 2027."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.links);
        EXPECT_EQ(cloudFileMailBody("a&<b>.txt", "https://t.example/?a=1&b", "Tidewater PRO", c.links), c.file);
        EXPECT_EQ(cloudLinkMailBody("https://l.example/t/a%26%3Cb%3E.txt", "a&<b>.txt", "https://t.example/?a=1&b",
                                    "Tidewater PRO", "Jan 2, 2027", c.links),
                  c.link);
    }
}

}  // namespace
}  // namespace tw::test
