/*
 * Uses an ordinary scratch folder as the cloud container and checks path containment, moves into
 * it, live file queries and published links. CloudKeyValueStore::configure sets the folder that
 * CloudContainer then works with. The clock, the query timings, the state provider and the
 * publisher's settings are static, so the fixtures put them back after each test. A query reports
 * once when it has gathered its files and again after changes, and the tests turn those reports
 * into short strings to compare.
 */
#include "platform/CloudContainer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/CloudKeyValueStore.h"
#include "platform/LinkPublisher.h"
#include "platform/MetadataQuery.h"
#include "support/PythonHttpServer.h"
#include "support/TestSupport.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// Derived fixtures call this SetUp before their own steps and this TearDown after them, so the
// container exists for as long as their objects do.
class CloudContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Made before configure, because a missing folder does not count as a container.
        fs::create_directories(container() / "Documents");
        CloudKeyValueStore::configure(container());
    }
    void TearDown() override {
        // A provider set by a test refers to that test's locals, so it must not stay for the next
        // one.
        CloudContainer::setStateProviderForTesting(nullptr);
        MetadataQuery::timings() = {};
        Clock::useReal();
    }
    fs::path container() const { return scratch_.path() / "cloud"; }
    fs::path documents() const { return container() / "Documents"; }
    // Runs in a separate process, so the query can learn of the change only from the file system.
    // The output is dropped, and a failed command shows only through the checks that follow.
    void shell(const std::string& command) { test::commandOutput("cd '" + documents().string() + "' && " + command); }

    test::ScratchDir scratch_{"cloud"};
};

TEST_F(CloudContainerTest, OnlyAnExistingWritableFolderIsAContainer) {
    test::writeFile(scratch_.path() / "plain-file", "x");
    fs::create_directories(scratch_.path() / "dir-link-target");
    fs::create_symlink(scratch_.path() / "dir-link-target", scratch_.path() / "dir-link");
    // A link to a folder is accepted like the folder itself, while a plain file is not.
    const struct {
        const char* folder;
        bool available;
    } cases[] = {
        {"cloud", true},
        {"dir-link", true},
        {"missing", false},
        {"plain-file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        CloudKeyValueStore::configure(scratch_.path() / c.folder);
        EXPECT_EQ(CloudContainer::containerURL().has_value(), c.available);
    }
}

TEST_F(CloudContainerTest, ContainmentComparesCanonicalPathsByComponent) {
    // "cloud2" begins with the text "cloud", so a comparison of plain strings would take it for
    // part of the container.
    fs::create_directories(scratch_.path() / "cloud2");
    fs::create_directories(scratch_.path() / "outside");
    fs::create_symlink(scratch_.path() / "outside", documents() / "escape");
    fs::create_symlink(documents(), scratch_.path() / "alias");
    // None of the a.txt files exists, so the answer has to come from the folders above them. The
    // alias link leads into the container and counts as inside; the escape link lies in it but
    // leads out and does not.
    const struct {
        fs::path path;
        bool inside;
    } cases[] = {
        {documents() / "a.txt", true},
        {documents() / ".." / "Documents" / "a.txt", true},
        {scratch_.path() / "alias" / "a.txt", true},
        {documents() / "escape" / "a.txt", false},
        {scratch_.path() / "cloud2" / "a.txt", false},
        {documents() / ".." / ".." / "outside" / "a.txt", false},
        {"/tmp/a.txt", false},
        {"/var/mobile/a.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(CloudContainer::contains(c.path), c.inside);
    }
}

TEST_F(CloudContainerTest, MovingInNeverReplacesAnItemAndStaysInsideTheContainer) {
    test::writeFile(documents() / "taken.txt", "in the store");
    test::writeFile(scratch_.path() / "taken.txt", "local");
    // The result tests true when the move is refused and false when it succeeds. A refusal leaves
    // both files as they were, which is why the same local file can be used for all three moves.
    EXPECT_TRUE(CloudContainer::setUbiquitous(scratch_.path() / "taken.txt", documents() / "taken.txt"));
    EXPECT_EQ(test::readFile(documents() / "taken.txt"), "in the store");
    EXPECT_EQ(test::readFile(scratch_.path() / "taken.txt"), "local");

    // Refused because the destination lies outside the container, although nothing is there yet.
    EXPECT_TRUE(CloudContainer::setUbiquitous(scratch_.path() / "taken.txt", scratch_.path() / "elsewhere.txt"));
    EXPECT_FALSE(CloudContainer::setUbiquitous(scratch_.path() / "taken.txt", documents() / "new.txt"));
    EXPECT_EQ(test::readFile(documents() / "new.txt"), "local");
    EXPECT_FALSE(fs::exists(scratch_.path() / "taken.txt"));
}

// Records each report as one string: G for the first gathering or U for an update, then name=size
// and a space for each file. One file of two bytes gives "G b.txt=2 ", and an empty folder gives
// "G ".
class MetadataQueryTest : public CloudContainerTest {
protected:
    void SetUp() override {
        CloudContainerTest::SetUp();
        // Set before the query is made, and short so that a change is reported soon after it
        // happens.
        MetadataQuery::timings().coalesceSeconds = 0.05;
        query_ = std::make_unique<MetadataQuery>(documents());
        query_->setObserver([this](MetadataQuery& q, MetadataQuery::Notification what) {
            std::string names;
            for (const auto& item : q.results()) names += item.name + "=" + std::to_string(item.size) + " ";
            notes_.push_back(std::string(what == MetadataQuery::Notification::DidFinishGathering ? "G " : "U ") +
                             names);
        });
    }
    void TearDown() override {
        // Members are destroyed in reverse order, so notes_ would go before query_. Dropping the
        // query first keeps its observer from writing to a dead vector.
        query_.reset();
        CloudContainerTest::TearDown();
    }
    // Looks only at the newest note, so reports on the way to the expected state do no harm. Gives
    // false after five seconds.
    bool waitForNote(const std::string& note) {
        return test::waitUntil([&] { return !notes_.empty() && notes_.back() == note; }, 5);
    }

    std::unique_ptr<MetadataQuery> query_;
    std::vector<std::string> notes_;
};

TEST_F(MetadataQueryTest, ListsFilesOnlyAndFollowsShellChangesLive) {
    test::writeFile(documents() / "b.txt", "bb");
    // Neither this file nor the folder below shows up in the first report.
    test::writeFile(documents() / ".hidden", "h");
    fs::create_directories(documents() / "sub");
    ASSERT_TRUE(query_->start());
    ASSERT_TRUE(waitForNote("G b.txt=2 "));
    // The steps build on each other. "echo more" adds five bytes with its newline, so b.txt goes
    // from 2 to 7. After the rename c.txt comes behind b.txt, as the results are in name order,
    // and the copy inside sub is not listed.
    const struct {
        const char* command;
        const char* note;
    } steps[] = {
        {"printf abc > a.txt", "U a.txt=3 b.txt=2 "},
        {"echo more >> b.txt", "U a.txt=3 b.txt=7 "},
        {"mv a.txt c.txt", "U b.txt=7 c.txt=3 "},
        {"rm b.txt", "U c.txt=3 "},
        {"cp c.txt sub/inner.txt", "U c.txt=3 "},
        {"rm c.txt", "U "},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.command);
        shell(s.command);
        EXPECT_TRUE(waitForNote(s.note)) << (notes_.empty() ? "" : notes_.back());
    }
}

TEST_F(MetadataQueryTest, HeldUpdatesArriveOnEnableAndNothingAfterStop) {
    ASSERT_TRUE(query_->start());
    ASSERT_TRUE(waitForNote("G "));
    query_->disableUpdates();
    shell("printf 1 > one.txt");
    // The condition is never true, so this just lets events run for 0.3 seconds, six times the
    // coalescing delay.
    test::waitUntil([] { return false; }, 0.3);  // the change is in; the report must wait
    EXPECT_EQ(notes_.back(), "G ");
    // The held change is reported now, without another change on disk.
    query_->enableUpdates();
    EXPECT_TRUE(waitForNote("U one.txt=1 "));

    query_->stop();
    // Compares the count, because a repeated report with the same text would not show in the last
    // note.
    std::size_t before = notes_.size();
    shell("printf 2 > two.txt");
    test::waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(notes_.size(), before);
}

TEST_F(MetadataQueryTest, RescanReportsScriptedDownloadProgress) {
    // With the manual clock a rescan comes only when the test moves the time on.
    Clock::useManual();
    test::writeFile(documents() / "far.bin", "0123456789");
    // Both lambdas outlive single steps, and the provider reads this by reference, so assigning a
    // new value is all it takes to script progress.
    double percent = 10;
    // At 10 percent the state is not downloaded but downloading, noted as "01 10"; at 100 the two
    // flags swap and the note is "10 100". Other files get no scripted state.
    CloudContainer::setStateProviderForTesting([&](const fs::path& item) -> std::optional<CloudItemState> {
        if (item.filename() != "far.bin") return std::nullopt;
        return CloudItemState{percent >= 100, percent < 100, percent};
    });
    query_->setObserver([&](MetadataQuery& q, MetadataQuery::Notification) {
        // Needs at least one result, which holds because far.bin is there before the start and is
        // never removed.
        const auto& item = q.resultAtIndex(0);
        notes_.push_back(std::to_string(item.state.downloaded) + std::to_string(item.state.downloading) + " " +
                         std::to_string(static_cast<int>(item.state.percentDownloaded)));
    });
    ASSERT_TRUE(query_->start());
    ASSERT_TRUE(waitForNote("01 10"));
    percent = 60;
    // The file on disk does not change, so only the rescan can notice the new percentage.
    Clock::advance(MetadataQuery::timings().rescanSeconds);
    EXPECT_TRUE(waitForNote("01 60"));
    std::size_t count = notes_.size();
    Clock::advance(MetadataQuery::timings().rescanSeconds);  // nothing changed: no update
    // Gives a wrongly sent report the chance to arrive before the count is compared.
    test::pumpMain();
    EXPECT_EQ(notes_.size(), count);
    percent = 100;
    Clock::advance(MetadataQuery::timings().rescanSeconds);
    EXPECT_TRUE(waitForNote("10 100"));
}

class LinkPublisherTest : public CloudContainerTest {
protected:
    void SetUp() override {
        CloudContainerTest::SetUp();
        fs::create_directories(publish());
        // Set outright, so the mode does not depend on the umask.
        fs::permissions(publish(), fs::perms(0755));
    }
    void TearDown() override {
        // Empty settings switch publishing off again, which the test without configuration relies
        // on.
        LinkPublisher::configure({});
        CloudContainerTest::TearDown();
    }
    fs::path publish() const { return scratch_.path() / "publish"; }
    // The lifetime is in seconds. The state path lies beside the published folder and not in it,
    // so a server on that folder does not hand it out.
    void configure(const std::string& base, double lifetime) {
        LinkPublisher::configure({publish(), base, lifetime, scratch_.path() / "state" / "links"});
    }
};

// Two separate reasons give no link: no settings for a file that exists, then valid settings for a
// file that does not.
TEST_F(LinkPublisherTest, UnconfiguredPublishesNothing) {
    test::writeFile(documents() / "a.txt", "a");
    EXPECT_FALSE(LinkPublisher::publish(documents() / "a.txt"));
    configure("http://example.test/l", 60);
    EXPECT_FALSE(LinkPublisher::publish(documents() / "missing.txt"));
}

TEST_F(LinkPublisherTest, EachPublishGetsItsOwnLongTokenAndAnEscapedName) {
    // This base ends in a slash and the one in the serving test does not; both have to give a
    // working link, here without a doubled slash.
    configure("http://example.test/l/", 60);
    test::writeFile(documents() / "R&D <plan> #1.txt", "plan");
    auto first = LinkPublisher::publish(documents() / "R&D <plan> #1.txt");
    auto second = LinkPublisher::publish(documents() / "R&D <plan> #1.txt");
    ASSERT_TRUE(first && second);
    const std::string prefix = "http://example.test/l/";
    // An unescaped # would end the path and start a fragment, so the server would never see the
    // rest of the name.
    const std::string suffix = "/R%26D%20%3Cplan%3E%20%231.txt";
    for (const auto* link : {&*first, &*second}) {
        ASSERT_EQ(link->url.rfind(prefix, 0), 0u) << link->url;
        // 22 characters of prefix, 32 of token and 30 of name make 84. Asserted before the substr
        // calls below, which rely on that length.
        ASSERT_EQ(link->url.size(), prefix.size() + 32 + suffix.size()) << link->url;
        EXPECT_EQ(link->url.substr(link->url.size() - suffix.size()), suffix);
        EXPECT_EQ(link->url.substr(prefix.size(), 32).find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    EXPECT_NE(first->url, second->url);
    auto lifetime = std::chrono::duration_cast<std::chrono::seconds>(first->expires - std::chrono::system_clock::now());
    // The cast drops the fraction, so even a fast run gives 59 rather than 60; the tolerance
    // covers this and a slow run.
    EXPECT_NEAR(static_cast<double>(lifetime.count()), 60, 2);
}

TEST_F(LinkPublisherTest, PublishedFileIsServedUntilItExpires) {
    test::PythonHttpServer server(publish());
    ASSERT_TRUE(server.started());
    Clock::useManual();
    // The server is started first because the links need its port.
    configure("http://127.0.0.1:" + std::to_string(server.port()), 3600);
    test::writeFile(documents() / "report 1.txt", "the report");
    auto link = LinkPublisher::publish(documents() / "report 1.txt");
    ASSERT_TRUE(link);
    // Prints only the status code and throws the body away.
    const std::string curl = "curl -s -o /dev/null -w '%{http_code}' '" + link->url + "'";
    EXPECT_EQ(test::commandOutput("curl -s '" + link->url + "'"), "the report");
    // One second before the end of the lifetime the file is still served; the two seconds added
    // below bring the time to 3601, just past it.
    Clock::advance(3599);
    test::pumpMain();
    EXPECT_EQ(test::commandOutput(curl), "200");
    Clock::advance(2);
    // The server knows nothing of the manual clock, so a 404 means that the published entry itself
    // is gone. The source in Documents must survive that.
    EXPECT_TRUE(test::waitUntil([&] { return test::commandOutput(curl) == "404"; }, 5));
    EXPECT_EQ(test::readFile(documents() / "report 1.txt"), "the report");
}

}  // namespace
}  // namespace tw::platform
