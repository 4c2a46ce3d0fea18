/*
 * Tests how photo-library assets get their file names and how their bytes are exported into
 * temporary files. The name test is a plain table, the export tests hand getAssetPathByAsset a
 * fake form or a real library file and check path, bytes, progress and clean-up list, and the last
 * test goes through getSelectedAsset, whose reply arrives on the main thread. globalTempPath and
 * tempFilesToCleanup are shared globals, so the fixture resets them around each test. Where an
 * export was started with true as its third argument, the main loop is pumped before the list is
 * read.
 */
#include "localfiles/PhotoGalleryAssets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include "_SharedCode/Globals.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/graphics/ImageCodec.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// A form held in memory, or a made-up one of any size that is zeros except its last bytes;
// counts its reads and can fail one.
class FakeRepresentation : public platform::AssetRepresentation {
public:
    explicit FakeRepresentation(std::string bytes) : bytes_(std::move(bytes)), size_(static_cast<int64_t>(bytes_.size())) {}
    // The tail must not be empty when size is above zero: getBytes takes an empty tail to mean
    // that the content is in bytes_.
    FakeRepresentation(int64_t size, std::string tail) : tail_(std::move(tail)), size_(size) {}
    std::string UTI() const override { return "public.jpeg"; }
    std::string url() const override { return "assets-library://asset/asset.JPG?id=1&ext=JPG"; }
    int64_t size() const override { return size_; }
    // Serves one slice, clipped to the end of the form. The two failure switches are looked at
    // first and leave the buffer untouched, so a caller learns of the failure from the returned
    // count alone.
    int64_t getBytes(char* buffer, int64_t offset, int64_t length) const override {
        ++reads;
        if (shortReadAt >= 0 && offset >= shortReadAt) return length / 2;
        if (zeroReadAt >= 0 && offset >= zeroReadAt) return 0;
        const int64_t n = std::max<int64_t>(0, std::min(length, size_ - offset));
        if (!tail_.empty()) {
            std::memset(buffer, 0, static_cast<size_t>(n));
            // Only the part of the tail that falls into this slice is written. With a size of
            // 4,294,967,297 and a tail of 7, tailStart is 4,294,967,290; a slice from
            // 4,294,656,000 gets the tail from its index 311,290 on, and earlier slices stay all
            // zeros.
            const int64_t tailStart = size_ - static_cast<int64_t>(tail_.size());
            for (int64_t i = std::max(offset, tailStart); i < offset + n; ++i) buffer[i - offset] = tail_[i - tailStart];
        } else {
            std::memcpy(buffer, bytes_.data() + offset, static_cast<size_t>(n));
        }
        return n;
    }
    // Mutable because getBytes is const, and atomic so that reads on an exporting thread are
    // counted correctly.
    mutable std::atomic<int> reads{0};
    // Offsets from which reads fail; -1 switches the failure off. A read that starts below the
    // offset still succeeds in full.
    int64_t shortReadAt = -1, zeroReadAt = -1;

private:
    // Declared before size_ because members are initialised in this order: the first constructor
    // takes the size from bytes_ after the move has filled it.
    std::string bytes_, tail_;
    int64_t size_;
};

// Steps through the alphabet by 7 (a, h, o, v, c, ...) and repeats every 26 characters. As 512,000
// leaves a remainder of 8 by 26, the second slice starts with 'e' instead of 'a', so a slice
// written twice or in the wrong place changes the content.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
    return s;
}

// Keeps the two export globals and the library's switches from leaking between tests: SetUp saves
// the old temporary path and starts with an empty clean-up list, and TearDown puts the path back
// before the sandbox itself is taken down.
class PhotoGalleryAssetsTest : public test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        savedTempPath_ = globalTempPath;
        globalTempPath = platform::Sandbox::tmp().string();
        tempFilesToCleanup.clear();
        platform::PhotoLibrary::setRoot(std::nullopt);
        platform::PhotoLibrary::setAccessDenied(false);
    }
    void TearDown() override {
        platform::PhotoLibrary::setAccessDenied(false);
        globalTempPath = savedTempPath_;
        tempFilesToCleanup.clear();
        SandboxTest::TearDown();
    }

private:
    std::string savedTempPath_;
};

// The name is built from the query's id and ext alone, in lower case. Picture extensions get the
// prefix "img_" and mov gets "mov_", while mp4 and a missing ext get none; a missing part becomes
// "unknown", the last of two equal keys wins, and a slash turns into "_" so that the result is a
// single path component.
TEST(PhotoGalleryNames, FromTheAddressQuery) {
    struct Case {
        const char* url;
        const char* name;
    };
    // In the first row "1000000001" loses one run of "00000" and becomes "10001". In the second
    // the id is long enough to shorten: without dashes it starts "6e5438ed9", of which the first
    // four characters and the four from index 5 are kept, giving "6e54-8ed9"; the "3" at index 4
    // is dropped.
    const Case cases[] = {
        {"assets-library://asset/asset.JPG?id=1000000001&ext=JPG", "img_10001.jpg"},
        {"assets-library://asset/asset.JPG?id=6E5438ED-9A8C-4ED0-9DEA-AB2D8F8A9360&ext=JPG", "img_6e54-8ed9.jpg"},
        // 31 characters after "00000" goes: kept with its dashes; 32: shortened to nine.
        {"assets-library://a?id=ABCD-EFGH-IJKL-MNOP-QRST-UVWX-Y&ext=PNG", "img_abcd-efgh-ijkl-mnop-qrst-uvwx-y.png"},
        {"assets-library://a?id=ABCD-EFGH-IJKL-MNOP-QRST-UVWX-Y00000&ext=PNG", "img_abcd-efgh-ijkl-mnop-qrst-uvwx-y.png"},
        {"assets-library://a?id=ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ&ext=PNG", "img_abcd-fghi.png"},
        // Too few characters without dashes to shorten: left as it is.
        {"assets-library://a?id=A------------------------------B&ext=JPG", "img_a------------------------------b.jpg"},
        {"assets-library://asset/asset.JPG?ext=JPG", "img_unknown.jpg"},
        {"assets-library://asset/asset.JPG?id=42", "42.unknown"},
        {"assets-library://asset/asset.JPG", "unknown.unknown"},
        {"assets-library://a?id=1&ext=PN", "img_1.pn"},
        {"assets-library://a?id=1&ext=mp4", "1.mp4"},
        {"assets-library://a?id=1&ext=MOV", "mov_1.mov"},
        {"assets-library://a?id=1&ext=GIF&id=2&ext=png", "img_2.png"},
        {"assets-library://a?id=../../x&ext=jpg", "img_.._.._x.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(assetFileName(c.url), c.name);
    }
}

TEST_F(PhotoGalleryAssetsTest, ExportCopiesEveryByteInSlices) {
    struct Case {
        size_t size;
        int reads;
    };
    // The sizes sit on both sides of the slice of 512,000 bytes: exactly one slice takes one read,
    // one byte more takes two, and 1,536,001 is three full slices and a single byte, so four. An
    // empty form is never read but still yields an empty file.
    const Case cases[] = {{0, 0}, {1, 1}, {512'000, 1}, {512'001, 2}, {1'536'001, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string bytes = pattern(c.size);
        FakeRepresentation form(bytes);
        std::vector<float> progress;
        AssetExport exported = getAssetPathByAsset(form, "img_1.jpg", false, [&](float p) { progress.push_back(p); });
        ASSERT_TRUE(exported.ok()) << exported.error;
        EXPECT_EQ(fs::path(exported.path).filename(), "img_1.jpg");
        EXPECT_EQ(readFile(exported.path), bytes);
        EXPECT_EQ(form.reads, c.reads);
        // Guards the call to back() below, which is undefined on an empty vector.
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 1.0f);
        // One call for each read and one more besides, so even the empty form reports 1.0 once.
        EXPECT_EQ(progress.size(), static_cast<size_t>(c.reads) + 1);
    }
}

// A 4 GiB + 1 byte form: sizes are 64-bit all the way; its zeros become holes.
TEST_F(PhotoGalleryAssetsTest, ExportOfMoreThanFourGigabytes) {
    // The shift is done on a 64-bit value because 4 << 30 does not fit a 32-bit int. The result is
    // 4,294,967,297, which would shrink to 1 if a step on the way cut it to 32 bits.
    const int64_t size = (int64_t{4} << 30) + 1;
    FakeRepresentation form(size, "THE END");
    AssetExport exported = getAssetPathByAsset(form, "movie.mov", false);
    ASSERT_TRUE(exported.ok()) << exported.error;
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(exported.path)), size);
    std::ifstream in(exported.path, std::ios::binary);
    in.seekg(size - 10);
    std::string last(10, '?');
    in.read(last.data(), 10);
    // The length is passed because the text starts with zero bytes; read as a C string it would be
    // empty. Three zeros and the seven characters of the tail make ten.
    EXPECT_EQ(last, std::string("\0\0\0THE END", 10));
    struct stat st {};
    ASSERT_EQ(::stat(exported.path.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes whatever the file system's own block size is. Less than
    // 1 GiB allocated for a file of over 4 GiB shows that the zeros were not stored.
    EXPECT_LT(static_cast<int64_t>(st.st_blocks) * 512, int64_t{1} << 30);
    fs::remove(exported.path);
}

// A read that delivers less than asked or nothing ends the export with an error, and no partial
// file is left behind to be sent as if complete.
TEST_F(PhotoGalleryAssetsTest, ShortReadsFailAndLeaveNoFile) {
    for (bool zero : {false, true}) {
        SCOPED_TRACE(zero);
        // This size takes three slices. The first succeeds and the failure starts at the second,
        // so the export has already taken in data by the time it must give up.
        FakeRepresentation form(pattern(1'200'000));
        (zero ? form.zeroReadAt : form.shortReadAt) = 512'000;
        AssetExport exported = getAssetPathByAsset(form, "img_1.jpg", true);
        EXPECT_FALSE(exported.ok());
        EXPECT_FALSE(exported.error.empty());
        test::pumpMain();
        // A failed export still lists its file and its folder. The file is already gone and the
        // empty folder stays behind, listed for the clean-up.
        ASSERT_EQ(tempFilesToCleanup.size(), 2u);
        EXPECT_FALSE(fs::exists(tempFilesToCleanup[0]));
        EXPECT_TRUE(fs::is_empty(tempFilesToCleanup[1]));
        // Emptied so that the second round finds two entries again and not four.
        tempFilesToCleanup.clear();
    }
}

// A library file that shrank after it was listed gives the error too (the copy in the kernel
// meets the end early), and one that grew is copied to its listed size.
TEST_F(PhotoGalleryAssetsTest, ALibraryFileThatChangedSizeSinceItWasListed) {
    const fs::path file = home() / "PhotoLibrary" / "Clips" / "clip.mov";
    writeFile(file, pattern(1'500'000));
    platform::PhotoAssetPtr clip;
    platform::PhotoLibrary::enumerateAssets({"Clips", file.parent_path(), 1, false}, [&](const platform::PhotoAssetPtr& a) {
        clip = a;
        return true;
    });
    ASSERT_TRUE(clip);
    // The asset keeps the 1,500,000 bytes it was listed with, so the export now expects 800,000
    // more than the file holds.
    fs::resize_file(file, 700'000);
    AssetExport shrunk = getAssetPathByAsset(*clip->defaultRepresentation(), "clip.mov", true);
    EXPECT_FALSE(shrunk.ok());
    test::pumpMain();
    ASSERT_EQ(tempFilesToCleanup.size(), 2u);
    EXPECT_FALSE(fs::exists(tempFilesToCleanup[0]));

    writeFile(file, pattern(1'600'000));
    AssetExport grown = getAssetPathByAsset(*clip->defaultRepresentation(), "clip.mov", false);
    ASSERT_TRUE(grown.ok()) << grown.error;
    // The same asset is exported again, so its listed size still sets the end and the last 100,000
    // bytes are left out. pattern() gives the same start for any length, so it is the length that
    // this comparison really tests.
    EXPECT_EQ(readFile(grown.path), pattern(1'600'000).substr(0, 1'500'000));
}

// Each export has a folder of its own: two rows of one name never share a file, and a hostile
// name stays inside. The clean-up list gets the file before its folder, from any thread.
TEST_F(PhotoGalleryAssetsTest, EachExportWritesIntoAFreshFolder) {
    FakeRepresentation first("first"), second("second");
    AssetExport a = getAssetPathByAsset(first, "img_1.jpg", true);
    AssetExport b;
    // Joined at once, so b is complete before it is read, and the second export starts after the
    // first has ended; the order expected of the clean-up list rests on this.
    std::thread([&] { b = getAssetPathByAsset(second, "../../img_1.jpg", true); }).join();
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_NE(a.path, b.path);
    EXPECT_EQ(readFile(a.path), "first");
    EXPECT_EQ(readFile(b.path), "second");
    // Two steps up from the file must be the temporary folder itself: one for the export's own
    // folder, one for the file name. A "../" that survived in the name would break this.
    EXPECT_EQ(fs::path(b.path).parent_path().parent_path(), platform::Sandbox::tmp());
    test::pumpMain();
    const std::vector<std::string> expected{a.path, fs::path(a.path).parent_path().string(), b.path,
                                            fs::path(b.path).parent_path().string()};
    EXPECT_EQ(tempFilesToCleanup, expected);
    AssetExport c = getAssetPathByAsset(first, "img_1.jpg", false);
    // Read without pumping: with false as the third argument the entries are in the list when the
    // call returns, the folder last.
    EXPECT_EQ(tempFilesToCleanup.back(), fs::path(c.path).parent_path().string());
}

// Adds a blocking form of getSelectedAsset to the export fixture, so that a test can treat the
// asynchronous reply as a return value.
class PhotoGalleryQueueExportTest : public PhotoGalleryAssetsTest {
protected:
    // Waits until the callback has delivered the reply. If none comes the wait records a failure
    // and an empty map is returned, so the caller's checks fail in turn without reading an empty
    // optional.
    std::map<std::string, std::string> exportFor(const std::string& url, const std::string& uti = "") {
        std::optional<std::map<std::string, std::string>> reply;
        getSelectedAsset(url, uti, "named.jpg", [&](const std::map<std::string, std::string>& r) {
            EXPECT_TRUE(platform::RunLoop::isMainThread());
            reply = r;
        });
        EXPECT_TRUE(test::waitUntil([&] { return reply.has_value(); }));
        return reply.value_or(std::map<std::string, std::string>{});
    }
};

TEST_F(PhotoGalleryQueueExportTest, TheAddressFormIsSent) {
    const fs::path album = home() / "PhotoLibrary" / "Trip";
    fs::create_directories(album);
    const std::string jpeg = *platform::ImageCodec::encodeJPEG(8, 8, std::vector<uint32_t>(64, 0xFF112233u), 0.9);
    const std::string png = *platform::ImageCodec::encodePNG(8, 8, std::vector<uint32_t>(64, 0xFF112233u));
    writeFile(album / "pic.jpg", jpeg);
    writeFile(album / "pic.png", png);
    // The identifier is made from album and stem, without the extension, so pic.jpg and pic.png
    // are two forms of one asset and share this id.
    const std::string id = platform::PhotoLibrary::assetIdentifier("Trip", "pic");
    struct Case {
        std::string url, uti, bytes;
    };
    // The extension in the address picks the form, an extension the asset lacks falls back to the
    // default form (here the JPEG), and a type given beside the address wins over it, as in the
    // last row, where ext=JPG yields the PNG.
    const Case cases[] = {
        {"assets-library://asset/asset.PNG?id=" + id + "&ext=PNG", "", png},
        {"assets-library://asset/asset.JPG?id=" + id + "&ext=JPG", "", jpeg},
        {"assets-library://asset/asset.GIF?id=" + id + "&ext=GIF", "", jpeg},  // no such form: the default
        {"assets-library://asset/asset.JPG?id=" + id + "&ext=JPG", "public.png", png},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.uti);
        auto reply = exportFor(c.url, c.uti);
        EXPECT_EQ(reply["url"], c.url);
        // Asked with count() because reply["path"] would insert an empty entry and so hide that
        // the key was missing.
        ASSERT_EQ(reply.count("path"), 1u) << reply["error"];
        EXPECT_EQ(fs::path(reply["path"]).filename(), "named.jpg");
        EXPECT_EQ(readFile(reply["path"]), c.bytes);
    }

    // An address of no asset, and a library that refuses access, get the error reply.
    const std::string gone = "assets-library://asset/asset.JPG?id=00000000-0000-5000-8000-000000000000&ext=JPG";
    auto reply = exportFor(gone);
    EXPECT_EQ(reply["url"], gone);
    EXPECT_EQ(reply.count("path"), 0u);
    EXPECT_FALSE(reply["error"].empty());
    // The address used next succeeded in the loop above, so the refusal alone makes it fail.
    // TearDown lifts it again.
    platform::PhotoLibrary::setAccessDenied(true);
    reply = exportFor(cases[0].url);
    EXPECT_EQ(reply.count("path"), 0u);
    EXPECT_NE(reply["error"].find("-3312"), std::string::npos);
}

}  // namespace
}  // namespace tw
