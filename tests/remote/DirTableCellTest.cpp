/*
 * Checks how one row of a directory listing is laid out and drawn. Most tests build an item with
 * entry(), pass it to layoutDirRow() and compare the returned fonts, rectangles, colours and
 * texts, with no drawing involved. The last test sends a DirTableCell through a bitmap context and
 * reads pixels back, which shows that the colour chosen in the layout reaches the screen.
 */
#include <gtest/gtest.h>

#include "_SharedCode/Globals.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"
#include "remote/DirTableCell.h"

namespace tw::test {
namespace {

using platform::UIColor;

// A name of about the width in 14-point text, made of one repeated letter.
std::string nameOfWidth(double points) {
    // Grows the name one letter at a time, measuring it with the suffix on, and stops before the
    // limit would be passed. The result is thus at most the given width and less than one more "m"
    // short of it.
    std::string name;
    while (platform::TextDrawing::widthOf(name + "m.txt", platform::UIFont::systemFontOfSize(14)) <= points) name += "m";
    return name + ".txt";
}

DirItemPtr entry(const std::string& name) {
    auto item = std::make_shared<DirItemInfo>();
    item->setName(name);
    item->size = "1234";
    item->attrib = "-rw-r-----";
    // Called after the size is set, since the display text is prepared from the item's fields.
    item->setupSizeDisplay();
    return item;
}

// Channels are compared with a tolerance of 0.01, since colour components are fractions that need
// not match bit for bit.
bool sameColor(const UIColor& a, const UIColor& b) {
    return std::abs(a.red() - b.red()) < 0.01 && std::abs(a.green() - b.green()) < 0.01 &&
           std::abs(a.blue() - b.blue()) < 0.01 && std::abs(a.alpha() - b.alpha()) < 0.01;
}

TEST(DirTableCell, LongNamesWrapIn14PointTextShortOnesUse18) {
    // The name column is 200 points wide. A name of 250 points cannot fit on one line even in the
    // small font, while 150 points at size 14 comes to roughly 193 at size 18 and still fits.
    const DirRowLayout wide = layoutDirRow(*entry(nameOfWidth(250)), false, 1);
    EXPECT_TRUE(wide.nameWraps);
    EXPECT_EQ(wide.nameFontSize, 14);
    EXPECT_EQ(wide.nameRect, (platform::Rect{34, 1, 200, 39}));

    const DirRowLayout narrow = layoutDirRow(*entry(nameOfWidth(150)), false, 1);
    EXPECT_FALSE(narrow.nameWraps);
    EXPECT_EQ(narrow.nameFontSize, 18);
    // Only the origin is fixed here; a one-line name starts lower than a wrapped one, at 9 instead
    // of 1.
    EXPECT_EQ(narrow.nameRect.origin, (platform::Point{34, 9}));
}

TEST(DirTableCell, HiddenBackupAndDownloadingEntriesAreToned) {
    struct Case {
        const char* name;
        bool downloading;
        UIColor color;
    };
    // The ".old" part dims a name at its end and also in the middle, and a leading dot dims it as
    // well. The last case repeats the first name with a download running, so the flag alone
    // accounts for the lighter grey and the fainter picture.
    const Case cases[] = {
        {"index.html", false, UIColor::blackColor()},
        {"index.html.old", false, UIColor::darkGrayColor()},
        {"index.old.html", false, UIColor::darkGrayColor()},
        {".htaccess", false, UIColor::darkGrayColor()},
        {"index.html", true, UIColor::grayColor()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = entry(c.name);
        item->isDownloading = c.downloading;
        const DirRowLayout l = layoutDirRow(*item, false, 1);
        EXPECT_TRUE(sameColor(l.nameColor, c.color));
        EXPECT_EQ(l.pictureAlpha, c.downloading ? 0.66 : 1.0);
    }
}

TEST(DirTableCell, ThumbnailMovesTheNameTo52) {
    auto item = entry("beach.jpg");
    // A 4 by 4 image needs exactly 16 pixels. The picture area below is 44 by 44 whatever the size
    // of the image.
    item->thumbnail = platform::UIImage::make(4, 4, std::vector<uint32_t>(16, 0xff00ff00));
    const DirRowLayout l = layoutDirRow(*item, false, 0);
    // The name starts 4 points after the image space: 48 + 4 = 52.
    EXPECT_EQ(l.imageSpace, 48);
    EXPECT_EQ(l.nameRect.origin.x, 52);
    EXPECT_EQ(l.pictureRect, (platform::Rect{1, 0, 44, 44}));
}

TEST(DirTableCell, DetailLineFollowsTheSetting) {
    auto folder = entry("www");
    folder->isDirectory = true;
    folder->attrib = "drwxr-x---";
    EXPECT_EQ(layoutDirRow(*folder, false, 2).detailText, "drwxr-x---");
    EXPECT_EQ(layoutDirRow(*folder, false, 0).detailText, "");
    // With setting 0 the permissions are left out, but an extra text is shown all the same.
    folder->extraText = "3 items";
    EXPECT_EQ(layoutDirRow(*folder, false, 0).detailText, "3 items");
}

TEST(DirTableCell, DrawsTheDimmedNameInDarkGrey) {
    // The row drawn through the graphics stand-in: the darkest pixel of the name's area is the
    // name's colour.
    auto darkest = [](const std::string& name) {
        // Taking the minimum skips the background and the smoothed edges of the letters, which are
        // lighter than the text colour itself. One 8-bit channel is enough because black and the
        // greys have equal channels.
        DirTableCell cell({0, 0, 320, 44});
        cell.setDirItem(entry(name));
        auto ctx = platform::GraphicsContext::bitmapPixels(320, 44);
        cell.drawRect(*ctx);
        int best = 255;
        for (int y = 9; y < 30; ++y)
            for (int x = 34; x < 120; ++x) best = std::min<int>(best, ctx->pixelAt(x, y) & 0xff);
        return best;
    };
    EXPECT_LT(darkest("report.txt"), 0x10);
    const int dimmed = darkest("report.txt.old");
    // Dark grey is one third white, about 85 or 0x55, so the bounds leave some room on both sides.
    // Black text stays below 0x10.
    EXPECT_GT(dimmed, 0x45);
    EXPECT_LT(dimmed, 0x60);
    DirTableCell cell({0, 0, 320, 44});
    cell.setDirItem(entry("report.txt"));
    EXPECT_EQ(cell.accessibilityLabel(), "report.txt");
}

}  // namespace
}  // namespace tw::test
