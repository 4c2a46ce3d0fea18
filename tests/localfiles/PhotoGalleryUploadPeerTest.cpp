#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "localfiles/PhotoGalleryAssets.h"
#include "localfiles/PhotoGalleryView.h"
#include "localfiles/SavedFilesServices.h"
#include "platform/PhotoLibrary.h"
#include "platform/graphics/ImageCodec.h"
#include "remote/QueuePeerFixture.h"
#include "support/Peers.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// An album uploaded by the real queue into the vsftpd folder the browser on the FTP tab shows.
class PhotoGalleryUploadPeer : public QueuePeerTest {
protected:
    void SetUp() override {
        QueuePeerTest::SetUp();
        services.queue = batch.get();
        platform::PhotoLibrary::setRoot(scratch.path() / "library");
        setLocalFileServices(&local);  // the queue's export of a photo address
    }
    void TearDown() override {
        photos.reset();
        QueuePeerTest::TearDown();
        setLocalFileServices(nullptr);
        platform::PhotoLibrary::setRoot(std::nullopt);
    }
    // Shows the album list in a stack of its own, opens the album and waits for its rows.
    PhotoGalleryView* openAlbum(const std::string& name, size_t rows) {
        auto albums = std::make_shared<PhotoGalleryView>();
        photos = std::make_shared<platform::UINavigationController>(albums);
        albums->view();
        if (!waitFor([&] { return albums->loaded(); })) return nullptr;
        const auto& items = albums->folderItems();
        auto at = std::find_if(items.begin(), items.end(), [&](const DirItemPtr& i) { return i->name() == name; });
        if (at == items.end() || !albums->tableView()->tapRow({0, static_cast<int>(at - items.begin())})) return nullptr;
        auto* album = dynamic_cast<PhotoGalleryView*>(photos->topViewController());
        if (!album || album == albums.get()) return nullptr;
        album->view();  // the stack is in no window, so nothing else loads it
        if (!waitFor([&] { return album->loaded() && album->folderItems().size() == rows; })) return nullptr;
        return album;
    }
    // What the server's folder holds: a name sent over an existing file leaves a ".old" beside it.
    std::set<std::string> serverFiles() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path)) names.insert(entry.path().filename().string());
        return names;
    }
    std::set<std::string> listed(const DirViewer& browser) const {
        const auto names = shownNames(browser);
        return {names.begin(), names.end()};
    }
    std::string curl(const std::string& arguments) const {
        return commandOutput("curl -s -S -u '" + requirePeerSetting("PEER_USER") + ":" + requirePeerSetting("PEER_PASSWORD") +
                             "' " + arguments + " && echo ok");
    }

    SavedFilesServices local{[] { return nullptr; }};
    std::shared_ptr<platform::UINavigationController> photos;
};

// "Upload New Files" weighs the album against the listing the browser shows (the folder the
// user was asked to open), not against the server's folder as it is now. Behind the
// application's back, after the listing, curl adds a file of an album name and deletes a listed
// one: the added file is replaced by the album's copy (and kept as ".old") and the deleted one
// is not sent. A refresh of the browser brings the comparison up to date: the next run sends
// only the deleted one. Names count case-sensitively throughout.
TEST_F(PhotoGalleryUploadPeer, UploadNewFilesWeighsTheListingShownUntilItIsRefreshed) {
    std::map<std::string, std::string> bytesOf;  // stem -> picture
    const std::pair<const char*, uint32_t> pictures[] = {
        {"a", 0xFF204060u}, {"b", 0xFF806040u}, {"c", 0xFF10A010u}, {"d", 0xFFA01010u}};
    for (const auto& [stem, colour] : pictures) {
        bytesOf[stem] = *platform::ImageCodec::encodeJPEG(32, 24, std::vector<uint32_t>(32 * 24, colour), 0.9);
        writeFile(scratch.path() / "library" / "Trip" / (std::string(stem) + ".jpg"), bytesOf[stem]);
    }
    PhotoGalleryView* album = openAlbum("Trip", 4);
    ASSERT_TRUE(album);
    std::map<std::string, std::string> nameOf;  // stem -> the name the album lists and uploads
    for (const auto& item : album->folderItems()) nameOf[photoSourceOf(*item)->asset->stem] = item->name().value_or("");
    std::string decoy = nameOf["c"];
    std::transform(decoy.begin(), decoy.end(), decoy.begin(), [](unsigned char ch) { return std::toupper(ch); });
    ASSERT_NE(decoy, nameOf["c"]);

    folder.put(nameOf["a"], "server a");
    folder.put(nameOf["b"], "server b");
    folder.put(decoy, "server C");
    auto browser = browseFolder();
    ASSERT_TRUE(browser);
    services.ftp = connection.get();
    ASSERT_EQ(listed(*browser), (std::set<std::string>{nameOf["a"], nameOf["b"], decoy}));

    const std::string url = "ftp://127.0.0.1:" + requirePeerSetting("VSFTPD_PLAIN_PORT") + "/" +
                            folder.path.filename().string() + "/";
    writeFile(scratch.path() / "server-d", "server d, newer than the listing");
    ASSERT_EQ(curl("-T '" + (scratch.path() / "server-d").string() + "' '" + url + nameOf["d"] + "'"), "ok\n");
    ASSERT_EQ(curl("-o /dev/null -Q 'DELE " + (folder.path / nameOf["b"]).string() + "' '" + url + "'"), "ok\n");
    ASSERT_EQ(listed(*browser), (std::set<std::string>{nameOf["a"], nameOf["b"], decoy}));  // as shown before

    album->clickMenuBtn();
    ASSERT_TRUE(pick("Upload New Files")) << driver.lastError();
    ASSERT_TRUE(waitFor([&] { return batch->batchItems().empty(); }, 60));
    const std::string keptD = fs::path(nameOf["d"]).stem().string() + ".old.jpg";
    EXPECT_EQ(serverFiles(), (std::set<std::string>{nameOf["a"], decoy, nameOf["c"], nameOf["d"], keptD}));
    EXPECT_EQ(readFile(folder.path / nameOf["a"]), "server a");
    EXPECT_EQ(readFile(folder.path / decoy), "server C");
    EXPECT_EQ(readFile(folder.path / nameOf["c"]), bytesOf["c"]);
    EXPECT_EQ(readFile(folder.path / nameOf["d"]), bytesOf["d"]);
    EXPECT_EQ(readFile(folder.path / keptD), "server d, newer than the listing");

    browser->clickRefresh();
    const std::set<std::string> now{nameOf["a"], nameOf["c"], nameOf["d"], keptD, decoy};
    ASSERT_TRUE(waitFor([&] { return listed(*browser) == now; })) << testing::PrintToString(listed(*browser));
    album->clickMenuBtn();
    ASSERT_TRUE(pick("Upload New Files")) << driver.lastError();
    ASSERT_TRUE(waitFor([&] { return batch->batchItems().empty(); }, 60));
    EXPECT_EQ(serverFiles(), (std::set<std::string>{nameOf["a"], nameOf["b"], decoy, nameOf["c"], nameOf["d"], keptD}));
    EXPECT_EQ(readFile(folder.path / nameOf["b"]), bytesOf["b"]);
    EXPECT_EQ(readFile(folder.path / nameOf["a"]), "server a");
}

}  // namespace
}  // namespace tw::test
