#include "platform/PhotoLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/graphics/ImageCodec.h"
#include "support/TestSupport.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

std::string jpegBytes(int w, int h) {
    // One flat colour is enough, since the tests look at format, size and date and not at the
    // picture. The cast comes before the multiplication so that the product is computed as size_t
    // and not as int.
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0xFF3366CCu);
    return *ImageCodec::encodeJPEG(w, h, px, 0.9);
}
std::string pngBytes(int w, int h) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0xFF00FF00u);
    return *ImageCodec::encodePNG(w, h, px);
}

class PhotoLibraryTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // Only the path is set here; the folder is created by the tests, so that a missing library
        // can be tested as well.
        lib = home() / "PhotoLibrary";
        // Root and denial are static, so they would carry over from one test to the next. They are
        // reset both here and in TearDown; with no root set, the library is looked for under the
        // sandbox home.
        PhotoLibrary::setRoot(std::nullopt);
        PhotoLibrary::setAccessDenied(false);
    }
    void TearDown() override {
        PhotoLibrary::setAccessDenied(false);
        PhotoLibrary::setRoot(std::nullopt);
        SandboxTest::TearDown();
    }
    // Holiday: a (JPEG and PNG forms), b (a movie), a text file that is no asset; an empty
    // saved-photos album.
    void makeLibrary() {
        fs::create_directories(lib / "Holiday");
        fs::create_directories(lib / "Saved Photos");
        // In byte order "a.PNG" comes before "a.jpeg", so a listing that simply followed the file
        // names would put the PNG form first.
        writeFile(lib / "Holiday" / "a.PNG", pngBytes(300, 200));
        writeFile(lib / "Holiday" / "a.jpeg", jpegBytes(300, 200));
        // The content is no real movie; the name's extension makes it one here. The length of 1000
        // is what the reads near its end rely on.
        writeFile(lib / "Holiday" / "b.mov", std::string(1000, 'v'));
        writeFile(lib / "Holiday" / "notes.txt", "not a photo");
    }
    std::vector<PhotoAssetPtr> assetsOf(const std::string& album) {
        // Built by hand with a count of 0, which the enumeration does not rely on: for Holiday it
        // still delivers two assets. The callback returns true for each asset, and the return
        // value 0 means no error.
        PhotoAlbum a{album, lib / album, 0, false};
        std::vector<PhotoAssetPtr> out;
        EXPECT_EQ(PhotoLibrary::enumerateAssets(a, [&](const PhotoAssetPtr& asset) {
            out.push_back(asset);
            return true;
        }), 0);
        return out;
    }
    fs::path lib;
};

TEST_F(PhotoLibraryTest, AlbumsAreTheFoldersEndingWithANoGroupCall) {
    // The sandbox home has no library folder yet, so the answer is false until makeLibrary creates
    // one.
    EXPECT_FALSE(PhotoLibrary::available());
    makeLibrary();
    EXPECT_TRUE(PhotoLibrary::available());
    // The callback runs on another thread while this one polls, so calls and ended are touched
    // only under the lock.
    std::mutex mutex;
    std::vector<std::string> calls;
    bool ended = false;
    PhotoLibrary library;
    library.enumerateGroups(
        [&](const PhotoAlbumPtr& album) {
            std::lock_guard lock(mutex);
            EXPECT_FALSE(RunLoop::isMainThread());
            // A null album is not an album but the sign that the enumeration is over, so it must
            // be handled before album is dereferenced.
            if (!album) {
                ended = true;
                return;
            }
            // Holiday gives "Holiday:2": its four files are a in two forms, b, and a text file
            // that does not count. The star marks the saved-photos album.
            calls.push_back(album->name + ":" + std::to_string(album->numberOfAssets) + (album->isSavedPhotos ? "*" : ""));
        },
        [&](int) { ADD_FAILURE() << "no failure expected"; });
    // The ending call is the last one, so once ended is seen nothing writes to calls any more and
    // it can be compared without the lock.
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return ended;
    }));
    EXPECT_EQ(calls, (std::vector<std::string>{"Holiday:2", "Saved Photos:0*"}));
}

TEST_F(PhotoLibraryTest, FailuresGiveTheirCodes) {
    struct Case {
        bool makeFolder, denied;
        int code;
    };
    // The order matters: the first row needs the library folder to be absent, and the second
    // creates it, so that denial is the only thing wrong.
    const Case cases[] = {{false, false, PhotoLibrary::kDataUnavailableError}, {true, true, PhotoLibrary::kAccessDeniedError}};
    for (const auto& c : cases) {
        if (c.makeFolder) makeLibrary();
        PhotoLibrary::setAccessDenied(c.denied);
        // Atomic because the callback may run on another thread. 0 stands for not called yet,
        // which works because neither expected code is 0.
        std::atomic<int> code{0};
        PhotoLibrary library;
        library.enumerateGroups([&](const PhotoAlbumPtr&) { ADD_FAILURE() << "no album expected"; },
                                [&](int error) { code = error; });
        ASSERT_TRUE(test::waitUntil([&] { return code != 0; }));
        EXPECT_EQ(code, c.code);
    }
    int error = 0;
    // The denial set by the last row is still in force, so a lookup by URL must report it through
    // error and not as an unknown asset.
    EXPECT_FALSE(PhotoLibrary::assetForURL("assets-library://asset/asset.JPG?id=1908F06D-45EC-5212-9597-CD7EA965E550&ext=JPG", error));
    EXPECT_EQ(error, PhotoLibrary::kAccessDeniedError);
}

// An asset is one stem; its forms are listed in the fixed order (JPEG first) whatever the file
// names' order, and its id is the name-based UUID of album and stem.
TEST_F(PhotoLibraryTest, AssetsGroupTheirFormsUnderAStableId) {
    makeLibrary();
    auto assets = assetsOf("Holiday");
    ASSERT_EQ(assets.size(), 2u);
    const PhotoAsset& a = *assets[0];
    // A fixed text, so a change in how the id is derived fails here; such a change would alter the
    // URL of every asset.
    EXPECT_EQ(a.identifier, "1908F06D-45EC-5212-9597-CD7EA965E550");
    EXPECT_FALSE(a.isVideo);
    ASSERT_EQ(a.representations.size(), 2u);
    EXPECT_EQ(a.representations[0]->UTI(), "public.jpeg");
    EXPECT_EQ(a.representations[1]->UTI(), "public.png");
    // The extension in the URL is the file's own in upper case, so .jpeg becomes JPEG and not JPG.
    EXPECT_EQ(a.representations[0]->url(),
              "assets-library://asset/asset.JPEG?id=1908F06D-45EC-5212-9597-CD7EA965E550&ext=JPEG");
    EXPECT_EQ(a.representations[1]->size(), static_cast<int64_t>(fs::file_size(lib / "Holiday" / "a.PNG")));
    ASSERT_TRUE(a.thumbnail);
    // The longer side is scaled to 88 and the other follows: 200 * 88 / 300 = 58.67, rounded to
    // 59.
    EXPECT_EQ(a.thumbnail->pixelWidth(), 88);
    EXPECT_EQ(a.thumbnail->pixelHeight(), 59);

    const PhotoAsset& b = *assets[1];
    EXPECT_TRUE(b.isVideo);
    EXPECT_FALSE(b.thumbnail);
    EXPECT_EQ(b.defaultRepresentation()->UTI(), "com.apple.quicktime-movie");

    // Reads: within, across the end, past the end.
    char buffer[600];
    // The movie has 1000 bytes. From 0 all 600 fit; from 900 only 100 are left; from 1000 there
    // are none, which gives 0 and not an error.
    EXPECT_EQ(b.representations[0]->getBytes(buffer, 0, 600), 600);
    EXPECT_EQ(b.representations[0]->getBytes(buffer, 900, 600), 100);
    EXPECT_EQ(b.representations[0]->getBytes(buffer, 1000, 600), 0);

    // Starts at -1 so that the 0 below proves the call sets it on success too.
    int error = -1;
    // Asked with the URL of the PNG form, the lookup returns the whole asset, since both forms
    // carry the same id.
    auto found = PhotoLibrary::assetForURL(a.representations[1]->url(), error);
    ASSERT_TRUE(found);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(found->stem, "a");
    // The file is a.PNG, so the extension is matched without regard to case; a form the asset
    // lacks gives null.
    EXPECT_EQ(found->representationForExtension("png")->UTI(), "public.png");
    EXPECT_FALSE(found->representationForExtension("gif"));
    // An unknown id, no id at all, another scheme and an empty text: each gives no asset but error
    // 0, so that not found stays distinct from a failure of the library.
    for (const char* url : {"assets-library://asset/asset.JPG?id=00000000-0000-5000-8000-000000000000&ext=JPG",
                            "assets-library://asset/asset.JPG?ext=JPG", "file:///etc/passwd", ""}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(PhotoLibrary::assetForURL(url, error));
        EXPECT_EQ(error, 0);
    }
}

// The date is the EXIF DateTimeOriginal when the picture has one, else the file's time.
TEST_F(PhotoLibraryTest, DatesComeFromExifElseTheFileTime) {
    fs::create_directories(lib / "Dates");
    writeFile(lib / "Dates" / "exif.jpg", jpegBytes(20, 20));
    writeFile(lib / "Dates" / "plain.jpg", jpegBytes(20, 20));
    // The tag is written by exiftool, independent of the reader under test. Without
    // -overwrite_original it would leave a second file in the album.
    const std::string tag = "/usr/bin/exiftool -q -overwrite_original '-DateTimeOriginal=2001:02:03 04:05:06' '" +
                            (lib / "Dates" / "exif.jpg").string() + "'";
    ASSERT_EQ(std::system(tag.c_str()), 0);
    // 400 days back, far from the time the file was written, so a date taken from the wrong source
    // would show.
    const auto plainTime = std::chrono::file_clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(lib / "Dates" / "plain.jpg", plainTime);
    auto assets = assetsOf("Dates");
    ASSERT_EQ(assets.size(), 2u);
    // The year counts from 1900 and the month from 0, so 101 and 1 mean February 2001. With
    // tm_isdst at -1, mktime decides itself whether summer time applies.
    std::tm tm{};
    tm.tm_year = 101;
    tm.tm_mon = 1;
    tm.tm_mday = 3;
    tm.tm_hour = 4;
    tm.tm_min = 5;
    tm.tm_sec = 6;
    tm.tm_isdst = -1;
    EXPECT_EQ(assets[0]->date, std::chrono::system_clock::from_time_t(std::mktime(&tm)));
    // Both sides are cut to whole seconds, since the file system may keep the time less precisely
    // than the clock gave it.
    EXPECT_EQ(std::chrono::time_point_cast<std::chrono::seconds>(assets[1]->date),
              std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(plainTime)));
}

// DateTimeOriginal carries no zone: the camera wrote the wall-clock time where the picture was
// taken, so it is read as local time (summer time included); a zeroed tag is no date at all.
TEST_F(PhotoLibraryTest, ExifDatesAreLocalWallClockTimes) {
    struct Case {
        const char* zone;
        const char* tag;
        long long expected;  // seconds since 1970 UTC; 0: the file's own time
    };
    // In New York 15:30:45 in July is 19:30:45 UTC, so its value is 14400 more than the UTC row;
    // in Tokyo it is 06:30:45 UTC, 32400 less.
    const Case cases[] = {
        {"America/New_York", "2021:07:04 15:30:45", 1625427045},  // summer, UTC-4
        {"America/New_York", "2021:01:15 08:00:00", 1610715600},  // winter, UTC-5
        {"Asia/Tokyo", "2021:07:04 15:30:45", 1625380245},
        {"UTC", "2021:07:04 15:30:45", 1625412645},
        {"Asia/Tokyo", "0000:00:00 00:00:00", 0},
    };
    const char* oldZone = std::getenv("TZ");
    // Copied because a later setenv may invalidate the pointer from getenv. The pointer itself is
    // kept only to tell an unset TZ from an empty one.
    const std::string savedZone = oldZone ? oldZone : "";
    const auto fileTime = std::chrono::file_clock::now() - std::chrono::hours(24 * 30);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.tag);
        // A new album per row, so that each enumeration finds exactly one asset.
        const std::string album = "Zone" + std::to_string(++n);
        fs::create_directories(lib / album);
        const fs::path file = lib / album / "p.jpg";
        writeFile(file, jpegBytes(16, 16));
        // The # after the tag name makes exiftool take the value as it stands, without its usual
        // conversion, so that the all-zero date can be written.
        const std::string tag = "/usr/bin/exiftool -q -overwrite_original '-DateTimeOriginal#=" + std::string(c.tag) +
                                "' '" + file.string() + "'";
        ASSERT_EQ(std::system(tag.c_str()), 0);
        // Set after exiftool has run, since that rewrites the file and its time.
        fs::last_write_time(file, fileTime);
        // The zone belongs to the whole process, and tzset makes the C library take it up. It is
        // changed only around the enumeration and restored before the ASSERT, which would
        // otherwise leave the test with the foreign zone still set.
        setenv("TZ", c.zone, 1);
        tzset();
        auto assets = assetsOf(album);
        if (oldZone) setenv("TZ", savedZone.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        ASSERT_EQ(assets.size(), 1u);
        const auto got = std::chrono::time_point_cast<std::chrono::seconds>(assets[0]->date);
        if (c.expected)
            EXPECT_EQ(got.time_since_epoch().count(), c.expected);
        else
            EXPECT_EQ(got, std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(fileTime)));
    }
}

TEST_F(PhotoLibraryTest, WritesBecomeNewFilesOfTheSavedPhotosAlbum) {
    makeLibrary();
    writeFile(lib / "Saved Photos" / "IMG_0001.JPG", jpegBytes(10, 10));  // a name already taken
    struct Case {
        std::string bytes;
        std::string file;  // empty: refused
    };
    const std::string jpeg = jpegBytes(30, 30), png = pngBytes(30, 30);
    // Only bytes are passed, so the extension must follow from their format. Number 1 is taken by
    // a .JPG, and the PNG gets 3 although IMG_0002 is a .jpg: numbers are shared between
    // extensions. Bytes that are no picture are refused.
    const Case cases[] = {{jpeg, "IMG_0002.jpg"}, {png, "IMG_0003.png"}, {"plain text", ""}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::optional<std::pair<std::string, int>> result;
        // The callback comes on the main thread, so result needs no lock, unlike the album
        // enumeration above.
        PhotoLibrary::writeImageDataToSavedPhotosAlbum(c.bytes, [&](const std::string& url, int error) {
            EXPECT_TRUE(RunLoop::isMainThread());
            result = {url, error};
        });
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        if (c.file.empty()) {
            EXPECT_EQ(result->second, PhotoLibrary::kWriteFailedError);
            continue;
        }
        EXPECT_EQ(result->second, 0);
        // The bytes are stored as given and not encoded again.
        EXPECT_EQ(readFile(lib / "Saved Photos" / c.file), c.bytes);
        int error = 0;
        // The URL handed to the callback must lead back to the new asset at once.
        auto asset = PhotoLibrary::assetForURL(result->first, error);
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->album, "Saved Photos");
    }
    // The file already there and the two accepted pictures; the refused writes leave nothing
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(lib / "Saved Photos"), fs::directory_iterator()), 3);

    struct VideoCase {
        fs::path source;
        bool compatible;
        bool written;
    };
    // A Saved File that is a link to a movie outside the application's files is read through the
    // door, as every reader of a person's file is: refused, never followed.
    const fs::path ledOut = Sandbox::savedFiles() / "lv.mov";
    writeFile(home() / "outside" / "secret.mov", "outside movie");
    fs::create_directories(ledOut.parent_path());
    fs::create_symlink(home() / "outside" / "secret.mov", ledOut);
    // Compatibility is judged by the extension alone: the link passes because it ends in .mov, yet
    // writing it fails. So a positive answer does not promise that the write succeeds.
    const VideoCase videos[] = {{home() / "clip.mov", true, true},  {home() / "clip.MP4", true, true},
                                {home() / "clip.m4v", true, true},  {home() / "clip.avi", false, false},
                                {ledOut, true, false}};
    for (const auto& v : videos) {
        SCOPED_TRACE(v.source);
        // The link already has its content; writing to its path would disturb the very layout this
        // row tests.
        if (!fs::is_symlink(v.source)) writeFile(v.source, "video " + v.source.filename().string());
        EXPECT_EQ(PhotoLibrary::videoAtPathIsCompatibleWithSavedPhotosAlbum(v.source), v.compatible);
        // Optional, so that success, which is 0, can be told from a callback that has not come
        // yet.
        std::optional<int> error;
        PhotoLibrary::writeVideoAtPathToSavedPhotosAlbum(v.source, [&](const std::string&, int e) { error = e; });
        ASSERT_TRUE(test::waitUntil([&] { return error.has_value(); }));
        EXPECT_EQ(*error, v.written ? 0 : PhotoLibrary::kWriteFailedError);
        // The movie is copied and not moved, so the source remains in each case.
        EXPECT_TRUE(fs::exists(v.source));
    }
    EXPECT_EQ(readFile(lib / "Saved Photos" / "IMG_0004.mov"), "video clip.mov");
    // Numbering goes on from the pictures, and the extension MP4 is written in lower case.
    EXPECT_EQ(readFile(lib / "Saved Photos" / "IMG_0005.mp4"), "video clip.MP4");
    EXPECT_EQ(readFile(lib / "Saved Photos" / "IMG_0006.m4v"), "video clip.m4v");
    // Three files from before plus three movies; the .avi and the link added none.
    EXPECT_EQ(std::distance(fs::directory_iterator(lib / "Saved Photos"), fs::directory_iterator()), 6);
}

}  // namespace
}  // namespace tw::platform
