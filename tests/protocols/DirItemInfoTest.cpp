/*
 * Checks how a directory entry gets its type from its name, its size text, its icons and its place
 * in a sorted or filtered list. Setting a name classifies the entry at once, while the size text
 * is worked out by a separate call made after the fields it reads are set. The list tests build
 * shared entries through small helpers and compare the resulting order of names. Tests that cover
 * many inputs loop over case tables and trace the current input, so a failure names its case. The
 * icon test changes the icon provider, current device and bundle identifier, which are shared by
 * the whole process, and puts them back at the end.
 */
#include "protocols/DirItemInfo.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "_SharedCode/Hardware.h"
#include "platform/Device.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIColor.h"

using tw::DirItemInfo;
using tw::DirItemList;
using tw::DirItemPtr;

namespace {

// The name goes through setName, so the entry already has its type and subtype on return. The size
// stays text, and an empty string stands for an entry whose size is not given.
DirItemPtr entry(const std::string& name, const std::string& size = "", bool folder = false) {
    auto e = std::make_shared<DirItemInfo>();
    e->setName(name);
    e->size = size;
    e->isDirectory = folder;
    return e;
}

// Dereferences the optional name without a check, so each entry passed in must have had its name
// set, as those from entry() have.
std::vector<std::string> names(const DirItemList& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(*e->name());
    return out;
}

}  // namespace

// The last extension decides, without regard to ASCII case, and a name with no dot is matched
// whole, so "zip" is 9. A trailing ".old" gives way to the extension before it: "notes.txt.old" is
// 3/5 like "data.csv". That fallback sees a single extension, so "x.tar.gz.old" is 6 as for
// "x.gz", not 10 as for "x.tar.gz". Extensions must match in full ("x.docs" is 7), and full-width
// letters do not count as their ASCII forms.
TEST(DirItemInfo, NameDecidesTypeAndSubType) {
    struct Case {
        const char* name;
        int type;
        int subType;
    };
    const Case cases[] = {
        {"archive.TAR.GZ", 10, 0}, {"x.gz", 6, 0},         {"x.tgz", 10, 0},          {"x.tar.bz2", 10, 0},
        {"x.tar.Z", 10, 0},        {"old.tar", 10, 0},     {"report.PDF", 8, 3},      {"page.webarchive", 8, 3},
        {"letter.docx", 8, 2},     {"sheet.numbers", 8, 1}, {"slides.key", 8, 4},     {"notes.txt.old", 3, 5},
        {"data.csv", 3, 5},        {"index.SHTML", 3, 5},  {"photo.JPG", 1, 0},       {"song.aif", 2, 0},
        {"clip.3gp", 5, 0},        {"disc.iso", 4, 0},     {"setup.msi", 6, 0},       {"font.ttf", 6, 0},
        {"bundle.zip", 9, 0},      {"zip", 9, 0},          {"README", 7, 0},          {"name.", 7, 0},
        {"", 7, 0},                {"x.docs", 7, 0},       {"a.zip.old", 9, 0},       {"GIF", 1, 0},
        {"x.tar.gz.old", 6, 0},    {"X.TAR.BZ2", 10, 0},   {"a.tar.z.old", 7, 0},     {"b.Pages", 8, 2},
        {"über.DOCX", 8, 2},       {"résumé.tar.gz", 10, 0}, {"日本.txt", 3, 5},       {"emoji😀.mp3", 2, 0},
        {"ſ.svg", 1, 0},           {"x.ＪＰＧ", 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DirItemInfo e;
        e.setName(c.name);
        EXPECT_EQ(e.fileType(), c.type);
        EXPECT_EQ(e.fileSubType(), c.subType);
        EXPECT_EQ(*e.name(), c.name);
    }
    // An entry never named has type 0 and no name, which differs from one named with an empty
    // string: that one has a name and type 7.
    DirItemInfo fresh;
    EXPECT_EQ(fresh.fileType(), 0);
    EXPECT_FALSE(fresh.name().has_value());
    // The first name gives 3/5, so a subtype left over from it would show up as 5 after the
    // second.
    fresh.setName("notes.txt");
    fresh.setName("notes.bin");  // renaming starts over
    EXPECT_EQ(fresh.fileType(), 7);
    EXPECT_EQ(fresh.fileSubType(), 0);
}

// Units switch at 1000 but divide by 1024: "1000" is 0.98 KB, shown as "1.0 KB", and "1048575"
// still shows as "1024.0 KB" because MB starts at 1048576. There is no larger unit, so 5368709120
// shows as "5120.0 MB". Zero, empty and non-numeric sizes show nothing, while a leading space is
// accepted.
TEST(DirItemInfo, SizeColumn) {
    struct Case {
        const char* size;
        const char* shown;
    };
    const Case cases[] = {
        {"0", ""},           {"999", "999 B"},         {"1000", "1.0 KB"},        {"1048575", "1024.0 KB"},
        {"1048576", "1.0 MB"}, {"5368709120", "5120.0 MB"}, {"abc", ""},          {"", ""},
        {" 2048", "2.0 KB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto e = entry("f.bin", c.size);
        e->setupSizeDisplay();
        EXPECT_EQ(e->sizeDisplay, c.shown);
    }
    // A folder's own byte size is not shown, though its name still classifies it as a zip. Only a
    // file count fills the column, and it appears once setupSizeDisplay runs again.
    auto folder = entry("photos.zip", "4096", true);
    EXPECT_EQ(folder->fileType(), 9);
    folder->setupSizeDisplay();
    EXPECT_EQ(folder->sizeDisplay, "");
    folder->fileCount = 3;
    folder->setupSizeDisplay();
    EXPECT_EQ(folder->sizeDisplay, "3");
    // Download progress takes the place of the size, which would otherwise read "1.0 KB".
    auto cloud = entry("c.txt", "1000");
    cloud->isDownloading = true;
    cloud->downloadPct = 45;
    cloud->setupSizeDisplay();
    EXPECT_EQ(cloud->sizeDisplay, "45%");
}

// Only the exact names "." and ".." are refused, along with empty and unset ones. Names that
// merely begin with a dot, even "...", are valid.
TEST(DirItemInfo, ValidDirectoryItem) {
    DirItemInfo none;
    EXPECT_FALSE(none.validDirectoryItem());
    for (const char* bad : {"", ".", ".."}) {
        DirItemInfo e;
        e.setName(bad);
        EXPECT_FALSE(e.validDirectoryItem()) << bad;
    }
    for (const char* good : {"...", ".hidden", "a"}) {
        DirItemInfo e;
        e.setName(good);
        EXPECT_TRUE(e.validDirectoryItem()) << good;
    }
}

// Plain byte comparison of two keys must agree with compareByName, so that a sort can build each
// key once and compare only strings. Each name is paired with every other in both orders and with
// itself, covering case, accents, punctuation, digits, the empty name and non-Latin text.
TEST(DirItemInfo, NameSortKeysOrderAsTheNameComparison) {
    const char* names[] = {"a",     "A",      "b",        "B.txt",   "b.TXT",   "a b",    "a-b",  "a_b", "ab",
                           "10",    "9",      ".hidden",  "Éclair",  "eclair",  "Ärger",  "arg",  "z",   "Zeta",
                           "日本",  "emoji😀", "résumé",   "resume",  "",        "~tilde", "ſ",    "s",   "ß"};
    // Only the sign of a comparison has meaning; the two methods may return different magnitudes.
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    for (const char* a : names)
        for (const char* b : names) {
            SCOPED_TRACE(std::string(a) + " | " + b);
            const std::string ka = tw::nameSortKey(a), kb = tw::nameSortKey(b);
            EXPECT_EQ(sign(ka.compare(kb)), sign(entry(a)->compareByName(*entry(b))));
        }
}

TEST(DirItemInfo, ComparatorsPutFoldersFirstBothWays) {
    // Takes the list by value, so each call starts from the same order. The stable sort keeps
    // entries that compare as equal in their original order.
    auto sorted = [](DirItemList list, int (DirItemInfo::*cmp)(const DirItemInfo&) const) {
        std::stable_sort(list.begin(), list.end(),
                         [cmp](const DirItemPtr& a, const DirItemPtr& b) { return ((*a).*cmp)(*b) < 0; });
        return names(list);
    };
    // The folder is named "z" so that it would come last by name alone; it leads in both
    // directions, so descending order is not just ascending order reversed.
    DirItemList list = {entry("b"), entry("z", "", true), entry("A")};
    using V = std::vector<std::string>;
    EXPECT_EQ(sorted(list, &DirItemInfo::compareByName), (V{"z", "A", "b"}));
    EXPECT_EQ(sorted(list, &DirItemInfo::compareByNameDescending), (V{"z", "b", "A"}));

    // Sizes compare as numbers: as text, "10" would come before "9". The last size does not fit in
    // 32 bits, and the folder's 4096 would put it between "ten" and "big" if folders were not
    // placed first.
    DirItemList sizes = {entry("ten", "10"), entry("dir", "4096", true), entry("nine", "9"),
                         entry("big", "5368709120")};
    EXPECT_EQ(sorted(sizes, &DirItemInfo::compareBySize), (V{"dir", "nine", "ten", "big"}));
    EXPECT_EQ(sorted(sizes, &DirItemInfo::compareBySizeDescending), (V{"dir", "big", "ten", "nine"}));

    auto at = [](int64_t s) { return DirItemInfo::Date(std::chrono::seconds(s)); };
    // The folder gets no date, and still comes first both ways.
    DirItemList dates = {entry("new"), entry("old"), entry("d", "", true)};
    dates[0]->date = at(2000);
    dates[1]->date = at(1000);
    EXPECT_EQ(sorted(dates, &DirItemInfo::compareByDate), (V{"d", "old", "new"}));
    EXPECT_EQ(sorted(dates, &DirItemInfo::compareByDateDescending), (V{"d", "new", "old"}));

    // Names differing only in case compare as equal, and equal sizes do not fall back to the name.
    // The order of such ties is left to the sort.
    EXPECT_EQ(entry("Same")->compareByName(*entry("same")), 0);
    EXPECT_EQ(entry("a", "7")->compareBySize(*entry("b", "7")), 0);
}

// The keyed sort the browser uses must order exactly as the comparators do, ties kept in place.
TEST(DirItemInfo, SortByNameOrdersAsTheComparatorsWithFoldersFirst) {
    // Builds a new list for each case, since sortByName reorders the list it is given.
    auto list = [] {
        return DirItemList{entry("b"),    entry("Zeta", "", true), entry("same"),   entry("A"),  entry("Same"),
                           entry("éclair"), entry("eclair"),       entry("a", "", true), entry("10"), entry("9")};
    };
    using V = std::vector<std::string>;
    struct Case {
        bool descending;
        V expected;
    };
    // "same" precedes "Same" in both directions because ties keep their input order; reversing the
    // ascending result would swap them. "eclair" and "éclair" are no tie, as they change places
    // with the direction. Digits compare character by character, so "10" comes before "9".
    const Case cases[] = {
        {false, {"a", "Zeta", "10", "9", "A", "b", "eclair", "éclair", "same", "Same"}},
        {true, {"Zeta", "a", "same", "Same", "éclair", "eclair", "b", "A", "9", "10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descending ? "descending" : "ascending");
        DirItemList entries = list();
        tw::sortByName(entries, c.descending);
        EXPECT_EQ(names(entries), c.expected);
    }
    DirItemList none;
    tw::sortByName(none, false);
    EXPECT_TRUE(none.empty());
}

// Size limits are inclusive: both ">100" and "<100" keep the entry of exactly 100. An entry
// without a size passes "<100" but not ">100". A bare ">" keeps everything, while a bare "<" still
// drops the 5000000000 entry. In text searches, which ignore case, "abc " keeps the names that
// start with it and " abc" keeps just "xabc". The limit 4294967296 is 2 to the 32nd, which would
// become 0 in 32 bits and let every sized entry through.
TEST(DirItemInfo, SearchFilter) {
    DirItemList list = {entry("abc.txt", "0"), entry("xabc", "100"), entry("ABCD", "5000000000"),
                        entry("other", "999999999"), entry("nosize")};
    using V = std::vector<std::string>;
    struct Case {
        const char* search;
        V expected;
    };
    const Case cases[] = {
        {"", {"abc.txt", "xabc", "ABCD", "other", "nosize"}},
        {">", {"abc.txt", "xabc", "ABCD", "other", "nosize"}},
        {">100", {"xabc", "ABCD", "other"}},
        {">4294967296", {"ABCD"}},  // read as 64-bit, not cut to 32
        {"<", {"abc.txt", "xabc", "other", "nosize"}},
        {"<100", {"abc.txt", "xabc", "nosize"}},
        {" abc", {"xabc"}},
        {"abc ", {"abc.txt", "ABCD"}},
        {"ABC", {"abc.txt", "xabc", "ABCD"}},
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.search + "\"");
        auto found = tw::subarrayWithCompareString(list, c.search);
        EXPECT_EQ(names(found), c.expected);
    }
    // Entries carry changeable state such as the selected flag, so a mark made through the
    // filtered list must be seen in the full one.
    auto all = tw::subarrayWithCompareString(list, "ABC");
    EXPECT_EQ(all[0].get(), list[0].get());  // the same entries, not copies
}

// With nothing selected the first row is a null pointer, so callers need to test it. With several
// selected, list order decides which is first.
TEST(DirItemInfo, SelectionQueries) {
    DirItemList list = {entry("a"), entry("b"), entry("c")};
    EXPECT_EQ(tw::numberOfSelectedRows(list), 0);
    EXPECT_FALSE(tw::anySelectedRows(list));
    EXPECT_EQ(tw::firstSelectedRow(list), nullptr);
    list[1]->selected = list[2]->selected = true;
    EXPECT_EQ(tw::numberOfSelectedRows(list), 2);
    EXPECT_TRUE(tw::anySelectedRows(list));
    EXPECT_EQ(tw::firstSelectedRow(list), list[1]);
}

// The two icon names follow different rules. The first looks at the folder flag and at special
// folder names, the second at the type taken from the name, so the folder "photos.zip" gets a
// plain folder icon but the zip web icon.
TEST(DirItemInfo, IconNames) {
    struct Case {
        const char* name;
        bool folder;
        const char* icon;
        const char* webIcon;
    };
    const Case cases[] = {
        {"Cloud Files", true, "imageFolderCloud", "3-doc-blank.png"},
        {"Photo Library", true, "imageFolderPhotos", "3-doc-blank.png"},
        {"Shared with iTunes", true, "imageFolderiTunes", "3-doc-blank.png"},
        {"photos.zip", true, "imageFolder", "3-doc-zip.png"},
        {"a.png", false, "imageImage", "3-doc-image.png"},
        {"a.wav", false, "imageSound", "3-doc-audio.png"},
        {"a.aspx", false, "imageTextAsp", "3-doc-txt.png"},
        {"a.xml", false, "imageTextHtml", "3-doc-txt.png"},
        {"a.css", false, "imageTextCss", "3-doc-txt.png"},
        {"a.js", false, "imageTextJs", "3-doc-txt.png"},
        {"a.php", false, "imageTextPhp", "3-doc-txt.png"},
        {"a.pl", false, "imageText", "3-doc-txt.png"},
        {"a.iso", false, "imageISO", "3-doc-binary.png"},
        {"a.mov", false, "imageVideo", "3-doc-video.png"},
        {"a.dmg", false, "imageWindows", "3-doc-binary.png"},
        {"a.pptx", false, "imageDocumentPpt", "3-doc-ppt.png"},
        {"a.xls", false, "imageDocumentXls", "3-doc-xls.png"},
        {"a.rtf", false, "imageDocument", "3-doc-doc.png"},
        {"a.pdf", false, "imageDocument", "3-doc-doc.png"},
        {"a.tgz", false, "imageZip", "3-doc-zip.png"},
        {"a.bin", false, "imageOther", "3-doc-blank.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = entry(c.name, "", c.folder);
        EXPECT_EQ(e->iconGlobalName(), c.icon);
        EXPECT_EQ(e->imageNameForType(), c.webIcon);
    }
}

TEST(DirItemInfo, IconsComeFromTheAppGlobals) {
    using tw::platform::UIImage;
    // Makes a single-colour image from w * h ARGB pixels, so that one pixel is enough to tell
    // which image was drawn there.
    auto solid = [](int w, int h, uint32_t argb) { return UIImage::make(w, h, std::vector<uint32_t>(w * h, argb)); };
    auto folderForMove = solid(20, 16, 0xff0000ff);
    auto cloud = solid(10, 8, 0xffff0000);
    auto zipIcon = solid(4, 4, 0xff00ff00);
    // The provider captures the local images by reference, so it must not stay installed once this
    // test returns.
    DirItemInfo::setIconProvider([&](const std::string& name) -> tw::platform::UIImagePtr {
        if (name == "imageFolderForMoveFiles") return folderForMove;
        if (name == "imageFolderCloud") return cloud;
        if (name == "imageZip") return zipIcon;
        return nullptr;
    });
    EXPECT_EQ(entry("x.zip")->imageForFileType(), zipIcon);
    EXPECT_EQ(entry("Cloud Files", "", true)->imageForFileType(), cloud);

    auto merged = DirItemInfo::makeMergedFolder(cloud);
    ASSERT_TRUE(merged);
    // Image sizes are in points but pixelAt takes device pixels. At scale 2 the point (10, 8) is
    // read at pixel (20, 16). The corner shows the blue folder and the middle the red cloud drawn
    // over it.
    double scale = tw::platform::Device::current().screenScale;
    EXPECT_DOUBLE_EQ(merged->width(), 20);
    EXPECT_DOUBLE_EQ(merged->height(), 16);
    EXPECT_EQ(merged->pixelAt(static_cast<int>(1 * scale), static_cast<int>(1 * scale)), 0xff0000ffu);
    EXPECT_EQ(merged->pixelAt(static_cast<int>(10 * scale), static_cast<int>(8 * scale)), 0xffff0000u);

    // The move picker merges pseudo-folders from system 7 on; before that it shows the row icon.
    // (Our own bundle identifiers answer "before 7" whatever the system.)
    auto bundle = tw::platform::Bundle::identifier();
    tw::platform::Bundle::setIdentifier("com.example.other");
    // Keeps a copy of the real device for restoring; the two test systems are altered copies of
    // it.
    auto device = tw::platform::Device::current();
    auto system7 = device;
    system7.systemVersion = "7.0";
    tw::platform::Device::setCurrent(system7);
    // Width 20 proves the merge, since the cloud icon alone is 10 wide. An ordinary file keeps its
    // row icon even on system 7.
    auto movePicture = entry("Cloud Files", "", true)->imageForFileTypeForMove();
    ASSERT_TRUE(movePicture);
    EXPECT_DOUBLE_EQ(movePicture->width(), 20);
    EXPECT_EQ(entry("x.zip")->imageForFileTypeForMove(), zipIcon);
    auto system6 = device;
    system6.systemVersion = "6.1";
    tw::platform::Device::setCurrent(system6);
    EXPECT_EQ(entry("Cloud Files", "", true)->imageForFileTypeForMove(), cloud);
    tw::platform::Device::setCurrent(device);
    tw::platform::Bundle::setIdentifier(bundle);
    DirItemInfo::setIconProvider(nullptr);
}

// The constructor does the whole setup: it classifies the name, turns the numeric size into text
// and fills the size column without a further call. An item not yet downloaded counts as
// downloading, so the column shows progress instead of "2.0 KB". The percentage is cut, not
// rounded: 45.7 gives 45.
TEST(DirItemInfo, CloudItemEntry) {
    tw::CloudMetadataItem item;
    item.name = "Budget.xlsx";
    item.contentChangeDate = DirItemInfo::Date(std::chrono::seconds(1700000000));
    item.size = 2048;
    item.url = "file:///cloud/Budget.xlsx";
    item.isDownloaded = false;
    item.percentDownloaded = 45.7;
    DirItemInfo e(item);
    EXPECT_EQ(e.fileType(), 8);
    EXPECT_EQ(e.fileSubType(), 1);
    EXPECT_EQ(e.size, "2048");
    EXPECT_EQ(e.iCloudURL, item.url);
    EXPECT_TRUE(e.isDownloading);
    EXPECT_EQ(e.downloadPct, 45);
    EXPECT_EQ(e.sizeDisplay, "45%");
    EXPECT_EQ(e.date, item.contentChangeDate);
    EXPECT_TRUE(e.attrib.empty() && e.owner.empty() && e.linksTo.empty() && e.extraText.empty());
}
