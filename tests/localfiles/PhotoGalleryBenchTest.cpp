/*
 * Times two slow paths of the photo browser, filling an album with thumbnails and exporting a
 * video, and prints one BENCH line for each. The folders come from environment variables, and a
 * test whose variables are not set skips itself. Both run on the ordinary photo fixture with only
 * the library root or the temporary path pointed elsewhere.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "localfiles/PhotoGalleryFixture.h"

namespace tw::test {
namespace {

// Figures for bench/photos.sh; skipped in the test run.
class PhotoGalleryBench : public PhotoGalleryTest {};

// Opens the album the script made until every row has its thumbnail.
TEST_F(PhotoGalleryBench, AlbumThumbnails) {
    const char* folder = std::getenv("TW_PHOTO_BENCH_LIBRARY");
    if (!folder) GTEST_SKIP() << "run by bench/photos.sh";
    platform::PhotoLibrary::setRoot(std::filesystem::path(folder));
    // The album list is read before the clock starts, so the figure covers only the opening of the
    // album.
    auto albums = showAlbums();
    auto* list = gallery();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(list->tableView()->tapRow({0, rowIn(*list, "Bench")}));
    auto* album = gallery();
    advance(0.02);
    ASSERT_TRUE(waitUntil([&] { return album->loaded(); }, 600));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int thumbnails = 0;
    // Adds one for each row that has a picture, so a total below the entry count shows rows
    // without one.
    for (const auto& item : album->folderItems()) thumbnails += item->thumbnail != nullptr;
    std::printf("BENCH album_seconds=%.4f entries=%zu thumbnails=%d\n", seconds, album->folderItems().size(), thumbnails);
    // A contact sheet of the rows' thumbnails in row order, 8 to a line of 96-pixel cells.
    if (const char* sheet = std::getenv("TW_PHOTO_CONTACT_SHEET")) {
        // Rounds the number of lines up: 17 entries give (17 + 7) / 8 = 3 lines, the last with a
        // single picture.
        const int cell = 96, across = 8, rows = (static_cast<int>(album->folderItems().size()) + across - 1) / across;
        std::vector<uint32_t> px(static_cast<size_t>(cell * across) * cell * rows, 0xFFFFFFFFu);
        for (std::size_t i = 0; i < album->folderItems().size(); ++i) {
            const auto& thumb = album->folderItems()[i]->thumbnail;
            if (!thumb) continue;
            const int x0 = static_cast<int>(i % across) * cell + 4, y0 = static_cast<int>(i / across) * cell + 4;
            // Stops at 88 pixels, the cell less both margins: a larger thumbnail is cropped, not
            // scaled, and cannot run into its neighbour.
            for (int y = 0; y < thumb->pixelHeight() && y < cell - 8; ++y)
                for (int x = 0; x < thumb->pixelWidth() && x < cell - 8; ++x)
                    px[static_cast<size_t>(y0 + y) * cell * across + x0 + x] =
                        thumb->pixels()[static_cast<size_t>(y) * thumb->pixelWidth() + x];
        }
        writeFile(sheet, *platform::ImageCodec::encodePNG(cell * across, cell * rows, px));
    }
    platform::PhotoLibrary::setRoot(std::nullopt);
}

// Exports the album's one video into the temporary folder.
TEST_F(PhotoGalleryBench, VideoExport) {
    const char* folder = std::getenv("TW_PHOTO_BENCH_VIDEO_LIBRARY");
    const char* out = std::getenv("TW_PHOTO_BENCH_OUT");
    if (!folder || !out) GTEST_SKIP() << "run by bench/photos.sh";
    platform::PhotoAlbum album{"Video", std::filesystem::path(folder) / "Video", 1, false};
    platform::PhotoAssetPtr video;
    // Returning false ends the listing after the first asset.
    platform::PhotoLibrary::enumerateAssets(album, [&](const platform::PhotoAssetPtr& asset) {
        video = asset;
        return false;
    });
    ASSERT_TRUE(video);
    // The fixture's TearDown restores the old path. The exported file is not removed here, and its
    // path goes into the printed line.
    globalTempPath = out;
    const auto start = std::chrono::steady_clock::now();
    AssetExport exported = getAssetPathByAsset(*video->defaultRepresentation(), "video.mov", false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(exported.ok()) << exported.error;
    std::printf("BENCH export_seconds=%.4f path=%s\n", seconds, exported.path.c_str());
}

}  // namespace
}  // namespace tw::test
