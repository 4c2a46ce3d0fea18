/*
 * Pins the document viewer's decisions as plain functions, without opening a viewer: the size a
 * picture is saved to the album at, the problem text for a file, which link hosts load in place,
 * which one-time note is due, how types are matched and when closing deletes. Most tests walk a
 * table of inputs and expected answers, with SCOPED_TRACE naming the failing row. The file problem
 * test is the exception in needing real pictures on disk and an injected allocation failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "_SharedCode/Globals.h"
#include "editors/DocumentViewerRules.h"
#include "platform/graphics/PictureFaults.h"
#include "platform/graphics/UIImage.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

TEST(DocumentViewerRules, AlbumSizeDividesByTheSmallerWholeQuotientAndKeepsShortPictures) {
    struct Case {
        std::int64_t width, height;
        bool fast;
        std::int64_t savedWidth, savedHeight;
        bool redrawn;
    };
    // A picture is reduced when a side exceeds 800 and the device is not fast. The divisor is the
    // smaller of width / 640 and height / 640 in whole numbers: 5000 / 640 = 7 and 3000 / 640 = 4,
    // so both sides are divided by 4, giving 1250 by 750. A divisor of 0 keeps the picture as it
    // is, while a divisor of 1 still redraws it.
    const Case cases[] = {
        {800, 800, false, 800, 800, false},       // neither side above 800
        {1920, 1280, false, 960, 640, true},      // min(3, 2) = 2
        {1920, 1280, true, 1920, 1280, false},    // a fast device writes it as it is
        {2000, 600, false, 2000, 600, false},     // 600 / 640 = 0: unchanged, not a division by zero
        {600, 2000, false, 600, 2000, false},
        {801, 700, false, 801, 700, true},        // divisor 1: redrawn at the same size
        {5000, 3000, false, 1250, 750, true},     // min(7, 4) = 4
        {3000000000LL, 2560, false, 750000000LL, 640, true},  // sides past 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.fast ? " fast" : " slow"));
        const AlbumSize s = albumSaveSize(c.width, c.height, c.fast);
        EXPECT_EQ(s.width, c.savedWidth);
        EXPECT_EQ(s.height, c.savedHeight);
        EXPECT_EQ(s.redrawn, c.redrawn);
    }
}

// A picture whose bytes or bitmap do not fit in the memory free is not shown as if it could be.
TEST(DocumentViewerRules, APictureTooLargeForTheMemoryFreeIsAProblemToShow) {
    using platform::PictureStep;
    test::ScratchDir dir("viewer-rules");
    // The pixel buffer has to match the sides: 40 * 30 = 1200 values.
    const auto picture = platform::UIImage::make(40, 30, std::vector<uint32_t>(1200, 0xff3366ccu));
    test::writeFile(dir / "a.png", *picture->pngData());
    test::writeFile(dir / "a.jpg", *picture->jpegData(0.9));
    const std::string memory = "The picture can not be shown: the picture is too large for the memory free";
    // The first row has no injected failure and expects no problem, which shows that the PNG is
    // readable and that its later refusal comes from the allocation alone.
    const struct {
        const char* name;
        std::optional<PictureStep> fail;
        std::string problem;
    } cases[] = {
        {"a.png", {}, ""},
        {"a.png", PictureStep::WholeFile, memory},
        {"a.jpg", PictureStep::WholeFile, memory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.fail ? " out of memory" : ""));
        if (c.fail) platform::failNextPictureAllocationForTesting(*c.fail);
        EXPECT_EQ(viewerFileProblem((dir / c.name).string()), c.problem);
        // The failure is armed outside the call under test, so the same step is set again with 0
        // before the next row runs.
        if (c.fail) platform::failNextPictureAllocationForTesting(*c.fail, 0);
    }
}

TEST(DocumentViewerRules, LinksLoadInPlaceOnlyOnTheProductHostsAndTheirSubDomains) {
    struct Case {
        const char* host;
        bool inPlace;
    };
    // A host matches when it equals a listed one or ends in a dot followed by it. That dot is what
    // separates docs.tidewater-help.example from xtidewater-help.example. The match is anchored at
    // the end, so a listed name at the front of a longer host does not count, and neither does an
    // empty host or a lone dot.
    const Case cases[] = {
        {"tidewater-help.example", true},
        {"docs.tidewater-help.example", true},
        {"DOCS.Tidewater-Help.Example.", true},  // case and the root's trailing dot
        {"www.tidewater-app.example", true},
        {"tidewater.example", true},
        {"xtidewater-help.example", false},  // a bare suffix is another host
        {"eviltidewater.example", false},
        {"tidewater-help.example.evil.example", false},
        {"help.example", false},
        {"", false},
        {".", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(hostLoadsInPlace(c.host, kInPlaceLinkHosts), c.inPlace);
    }
}

TEST(DocumentViewerRules, OnceOnlyNotesReadTheSizeAsSixtyFourBits) {
    struct Case {
        std::int64_t size;
        const char* path;
        bool hideSave, bigShown, saveShown;
        ViewerNote note;
    };
    // The limit is 4 * 1024 * 1024 = 4194304 bytes, and a file of exactly that size still counts
    // as small. Size is judged first. Below the limit, the tip needs a picture extension in either
    // case, hideSave unset and the tip not yet shown. The path "jpg" has no dot, hence no
    // extension.
    const Case cases[] = {
        {4194304, "a.jpg", false, false, false, ViewerNote::SaveTip},
        {4194305, "a.jpg", false, false, false, ViewerNote::BigFile},
        {4194305, "a.jpg", false, true, false, ViewerNote::None},  // a big file never gets the tip
        {4294967297LL, "a.jpg", false, false, false, ViewerNote::BigFile},  // 2^32 + 1 reads as 1 in 32 bits
        {10, "a.svg", false, false, false, ViewerNote::SaveTip},
        {10, "A.JPEG", false, false, false, ViewerNote::SaveTip},
        {10, "a.jpg", true, false, false, ViewerNote::None},
        {10, "a.jpg", false, false, true, ViewerNote::None},
        {10, "a.pdf", false, false, false, ViewerNote::None},
        {10, "jpg", false, false, false, ViewerNote::None},
    };
    for (const auto& c : cases) {
        // The path and size do not identify a row uniquely: several a.jpg rows differ in their
        // flags alone.
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.size));
        EXPECT_EQ(viewerNoteFor(c.size, c.path, c.hideSave, c.bigShown, c.saveShown), c.note);
    }
}

TEST(DocumentViewerRules, TypesAreFramedInDotsSoNoExtensionMatchesNothing) {
    // The extension is lowered and looked up with a dot on both sides, so PNG is sought as
    // ".png.". The closing dot is why "sv" below does not match inside "svg", and a file without
    // an extension would be sought as "..".
    EXPECT_TRUE(viewerTypeIn("/x/Photo.PNG", kViewerPictureTypes));
    EXPECT_FALSE(viewerTypeIn("/x/README", kViewerDisplayableTypes));  // ".." is the lists' group separator
    EXPECT_FALSE(viewerTypeIn("/x/a.sv", kViewerPictureTypes));
    // The lists differ on purpose of use: svg earns the save tip in the note test above, yet is
    // absent from the phone's save types.
    EXPECT_FALSE(viewerTypeIn("/x/a.svg", kViewerPhoneSaveTypes));
    EXPECT_FALSE(viewerUsesMyScroller("/x/a.pdf"));
    EXPECT_FALSE(viewerUsesMyScroller("/x/a.svg"));
    EXPECT_TRUE(viewerUsesMyScroller("/x/a.html"));
}

// Where the file lies is platform::pathIsInside, tested with the platform.
TEST(DocumentViewerRules, OnlyTheFlagsDecideWhetherLeavingDeletes) {
    // With the first flag unset the file is deleted. Once it is set, the second flag decides: true
    // deletes, false keeps.
    EXPECT_TRUE(viewerDeletesOnClose(false, false));
    EXPECT_TRUE(viewerDeletesOnClose(true, true));
    EXPECT_FALSE(viewerDeletesOnClose(true, false));
}

}  // namespace
}  // namespace tw
