/*
 * Models one entry of a directory listing: its kind and icon, the size text shown for it, and the
 * orders and filters applied to whole lists. Setting a name derives the kind from the rule tables,
 * and the icon and image choices read that kind. Comparisons put folders before files in either
 * direction and then look at name, size or date, with names going through a collator kept per
 * thread. The icon provider is the one piece of shared state that can be replaced, and a mutex
 * guards it.
 */
#include "protocols/DirItemInfo.h"

#include <algorithm>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWren.h"
#include "platform/Device.h"
#include "platform/Localize.h"
#include "platform/graphics/GraphicsContext.h"

namespace tw {

namespace {

// A list has a dot before and after each type, so searching for ".type." matches whole types:
// ".xls." is not found in ".xlsx.". The numbers are those the icon and image switches below branch
// on.
struct TypeRule {
    const char* list;
    int32_t type;
    int32_t subType;
};

// First match decides; the TAR rule also looks at the whole name (archive.tar.gz).
const TypeRule kTypeRules[] = {
    {".gif.png.jpg.jpeg.tif.tiff.svg.", 1, 0},
    {".txt.htm.html.shtm.shtml.thtm.thtml.xml.pl.asp.aspx.css.js.php.csv.", 3, 5},
    {".mp3.m4a.wav.aac.aif.", 2, 0},
    {".mpg.mpeg.avi.qt.mp4.m4v.mov.3gp.flc.", 5, 0},
    {".iso.", 4, 0},
    {".zip.", 9, 0},
    {".tar.tgz.tbz.tb2.taz.", 10, 0},
    {".exe.msi.rar.dmg.gz.ipa.", 6, 0},
    {".swf.ai.psd.fla.mdb.db.ttf.", 6, 0},
    {".pdf.webarchive.doc.xls.ppt.docx.xlsx.pptx.key.pages.numbers.rtf.", 8, 0},
};

// Refines type 8 only. Each type in that rule's list is also listed here; one added there alone
// would keep subtype 0 and get the blank document image.
const TypeRule kDocumentRules[] = {
    {".pdf.webarchive.", 8, 3},
    {".doc.docx.pages.rtf.", 8, 2},
    {".xls.xlsx.numbers.", 8, 1},
    {".ppt.pptx.key.", 8, 4},
};

std::mutex iconMutex;  // guards iconProvider
DirItemInfo::IconProvider iconProvider;

// The provider is copied under the lock and called after it is released, so a slow provider holds
// up no other thread and may itself call setIconProvider without a deadlock.
platform::UIImagePtr iconGlobal(const std::string& name) {
    DirItemInfo::IconProvider provider;
    {
        std::lock_guard lock(iconMutex);
        provider = iconProvider;
    }
    return provider ? provider(name) : nullptr;
}

// The platform's integer value of a text: leading white space, an optional sign, digits.
int64_t leadingInteger(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t value = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        int digit = s[i] - '0';
        // Tested before multiplying, because signed overflow is undefined. Too many digits give
        // the largest or smallest value, while text without leading digits gives 0.
        if (value > (INT64_MAX - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Runs of digits compare by their value (9 before 10), everything else character by character.
int compareNumeric(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            std::string_view ra = a.substr(i, ei - i), rb = b.substr(j, ej - j);
            while (ra.size() > 1 && ra[0] == '0') ra.remove_prefix(1);
            while (rb.size() > 1 && rb[0] == '0') rb.remove_prefix(1);
            // With leading zeros gone, the longer run is the larger number, and runs of equal
            // length compare digit by digit: "1024" beats "999" by four digits to three. Nothing
            // is converted, so no length overflows, and "007" equals "7".
            if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
            if (int c = ra.compare(rb)) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
            ++i;
            ++j;
        }
    }
    // One text has run out with no difference found, so the one with something left is the larger.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// Each thread builds its collator on first use and keeps it, so the default locale is read once
// per thread. The pointer belongs to that thread and is null when ICU cannot make a collator;
// callers must handle that.
const icu::Collator* nameCollator() {
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        // The POSIX locale's rules order by code point, upper case first: use the root rules.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string(locale.getName()) == "en_US_POSIX" || std::string(locale.getName()).empty())
            locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
        if (c && U_SUCCESS(status)) c->setStrength(icu::Collator::SECONDARY);  // ignores case, not accents
        else c.reset();
        return c;
    }();
    return collator.get();
}

int compareNamesLocalized(const std::string& a, const std::string& b) {
    const icu::Collator* collator = nameCollator();
    icu::UnicodeString ua = icu::UnicodeString::fromUTF8(a), ub = icu::UnicodeString::fromUTF8(b);
    ua.foldCase();
    ub.foldCase();
    // Without a collator the folded names compare by code units. nameSortKey falls back the same
    // way, so both give one order.
    if (!collator) {
        int8_t r = ua.compare(ub);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    UErrorCode status = U_ZERO_ERROR;
    auto r = collator->compare(ua, ub, status);
    return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

// Folders before files in either direction; 2 when the keys must decide.
int folderOrder(const DirItemInfo& a, const DirItemInfo& b) {
    if (a.isDirectory && !b.isDirectory) return -1;
    if (!a.isDirectory && b.isDirectory) return 1;
    return 2;
}

int compareDates(const std::optional<DirItemInfo::Date>& a, const std::optional<DirItemInfo::Date>& b) {
    // A missing date counts as earlier than any date, and two missing ones are equal, so entries
    // without a date come first in ascending order and last in descending.
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    return *a < *b ? -1 : (*a == *b ? 0 : 1);
}

const std::string& nameOrEmpty(const DirItemInfo& item) {
    // The empty string is static so that the returned reference stays valid when the item has no
    // name. Otherwise it refers to the item's own string and lasts no longer than that.
    static const std::string empty;
    return item.name() ? *item.name() : empty;
}

std::string fileTypeKey(const DirItemInfo& item) { return "." + myFileType(nameOrEmpty(item)) + "."; }

}  // namespace

DirItemInfo::DirItemInfo(const CloudMetadataItem& item) {
    setName(item.name);
    date = item.contentChangeDate;
    if (item.size) size = std::to_string(*item.size);
    iCloudURL = item.url;
    isDownloading = !item.isDownloaded;
    downloadPct = static_cast<int32_t>(item.percentDownloaded);
    // Must come last: the text is built from the size, download state and percentage set above.
    setupSizeDisplay();
}

namespace {

// The defaults stand for a name no rule knows: no rule uses type 7, so it ends in the default
// branches of the switches.
struct FileKind {
    int32_t type = 7;
    int32_t subType = 0;
};

// ".type.", as the rule lists write types.
std::string dotted(std::string_view type) {
    std::string key;
    key.reserve(type.size() + 2);
    key += '.';
    key += type;
    key += '.';
    return key;
}

FileKind fileKindByRules(const std::string& name) {
    const std::string key = dotted(myFileType(name));
    for (const auto& rule : kTypeRules) {
        // The TAR rule stands before the one that lists gz, so "a.tar.gz" gives 10 here, while a
        // plain "a.gz" goes on to 6.
        bool tar = rule.type == 10 &&
                   (myEndsWith(name, ".tar.gz") || myEndsWith(name, ".tar.bz2") || myEndsWith(name, ".tar.z"));
        if (tar || myContains(rule.list, key)) {
            FileKind kind{rule.type, rule.subType};
            // For "x.pdf" the type 8 rule matches with subtype 0, then the first document rule
            // makes it 3.
            if (rule.type == 8)
                for (const auto& doc : kDocumentRules)
                    if (myContains(doc.list, key)) {
                        kind.subType = doc.subType;
                        break;
                    }
            return kind;
        }
    }
    return {};
}

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The ending must be given in lower case, as only the text is folded.
bool endsWithAsciiNoCase(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    text = text.substr(text.size() - end.size());
    for (size_t i = 0; i < end.size(); ++i)
        if (asciiLower(text[i]) != end[i]) return false;
    return true;
}

// Listings name thousands of entries: an ASCII name (nearly every one) finds its kind in a table
// made once from the rules, in the rules' order, which is what the rules give for it.
FileKind fileKindOf(const std::string& name) {
    // The table path folds just A to Z. A name with other characters walks the rules instead, so
    // matching its case stays with the string helpers.
    if (!isAscii(name)) return fileKindByRules(name);
    // A function-local static is built once, even when several threads list folders at the same
    // time, and is only read afterwards.
    static const std::unordered_map<std::string, FileKind> byType = [] {
        std::unordered_map<std::string, FileKind> table;
        for (const auto& rule : kTypeRules) {
            std::string_view list(rule.list);
            // Starts after the first dot and takes the text up to the next: in ".zip." it takes 1
            // to 3, then at becomes 5 and the loop ends. A list must end with a dot; without it
            // find returns npos, at wraps round to 0 and the loop never finishes.
            for (size_t at = 1; at < list.size();) {
                size_t end = list.find('.', at);
                std::string type(list.substr(at, end - at));
                FileKind kind{rule.type, rule.subType};
                if (rule.type == 8)
                    for (const auto& doc : kDocumentRules)
                        if (std::string_view(doc.list).find(dotted(type)) != std::string_view::npos) {
                            kind.subType = doc.subType;
                            break;
                        }
                table.emplace(type, kind);  // an earlier rule keeps its type
                at = end + 1;
            }
        }
        return table;
    }();
    // Only the TAR rule looks at the whole name, and no earlier rule lists gz, bz2 or z.
    if (endsWithAsciiNoCase(name, ".tar.gz") || endsWithAsciiNoCase(name, ".tar.bz2") ||
        endsWithAsciiNoCase(name, ".tar.z"))
        return {10, 0};
    // The tar endings are dealt with by now; looked up by type alone, gz would give 6. The table's
    // keys are lower case, so the type is folded before the lookup.
    std::string type = myFileType(name);
    for (char& c : type) c = asciiLower(c);
    auto it = byType.find(type);
    return it == byType.end() ? FileKind{} : it->second;
}

}  // namespace

// Name and kind are set together, so the kind always fits the name. The size text is not touched,
// and setupSizeDisplay has to be called for that.
void DirItemInfo::setName(const std::string& name) {
    name_ = name;
    FileKind kind = fileKindOf(name);
    fileType_ = kind.type;
    fileSubType_ = kind.subType;
}

std::string DirItemInfo::imageNameForName(const std::string& name) {
    // A temporary item carries just the two kind fields, which are all that imageNameForType
    // reads; no name is stored.
    DirItemInfo item;
    FileKind kind = fileKindOf(name);
    item.fileType_ = kind.type;
    item.fileSubType_ = kind.subType;
    return item.imageNameForType();
}

// The name is optional, so its presence is tested before it is read. The entries for the folder
// itself and its parent are turned down.
bool DirItemInfo::validDirectoryItem() const { return name_ && !name_->empty() && *name_ != "." && *name_ != ".."; }

// The text is a snapshot: call this again after changing the folder flag, file count, download
// state, percentage or size. The folder flag wins over the download state. The buffer has room for
// any int with a "%" after it.
void DirItemInfo::setupSizeDisplay() {
    char text[32];
    if (isDirectory) {
        if (fileCount < 1) sizeDisplay.clear();
        else std::snprintf(text, sizeof text, "%i", fileCount), sizeDisplay = text;
    } else if (isDownloading) {
        std::snprintf(text, sizeof text, "%i%%", downloadPct);
        sizeDisplay = text;
    } else {
        // The size is kept as text. Empty text or text without a number reads as 0 and is shown as
        // a size of zero.
        double bytes = std::strtod(size.c_str(), nullptr);
        sizeDisplay = myFileSize(bytes);
    }
}

std::string DirItemInfo::iconGlobalName() const {
    if (isDirectory) {
        const std::string& n = nameOrEmpty(*this);
        // Special folders are known by their translated names, so the match depends on the current
        // language. The result is a name for the icon provider, not an image file.
        if (n == L("Cloud Files")) return "imageFolderCloud";
        if (n == L("Photo Library")) return "imageFolderPhotos";
        if (n == L("Shared with iTunes")) return "imageFolderiTunes";
        return "imageFolder";
    }
    switch (fileType_) {
        case 1: return "imageImage";
        case 2: return "imageSound";
        case 3: {
            // Subtype 5 covers every text type, so the finer choice is made from the name again.
            // Types without an icon of their own, such as csv, get the general one.
            std::string key = fileTypeKey(*this);
            if (myContains(".asp.aspx.", key)) return "imageTextAsp";
            if (myContains(".htm.html.shtm.shtml.thtm.thtml.xml.", key)) return "imageTextHtml";
            if (myContains(".css.", key)) return "imageTextCss";
            if (myContains(".js.", key)) return "imageTextJs";
            if (myContains(".php.", key)) return "imageTextPhp";
            return "imageText";
        }
        case 4: return "imageISO";
        case 5: return "imageVideo";
        case 6: return "imageWindows";
        // Subtypes 2 and 3 share the plain document icon here.
        case 8: return fileSubType_ == 4 ? "imageDocumentPpt" : fileSubType_ == 1 ? "imageDocumentXls" : "imageDocument";
        case 9:
        case 10: return "imageZip";
        default: return "imageOther";
    }
}

platform::UIImagePtr DirItemInfo::imageForFileType() const {
    std::string global = iconGlobalName();
    auto image = iconGlobal(global);
    // Only the plain folder has a bundled image to fall back on; for other names the result is
    // null when the provider has none.
    if (!image && global == "imageFolder") image = platform::UIImage::imageNamed("folder-outline-4.png");
    return image;
}

platform::UIImagePtr DirItemInfo::imageForFileTypeForMove() const {
    if (isDirectory && osVersionIsAtLeast(7.0f)) {
        std::string global = iconGlobalName();
        // Special folders get their picture drawn onto the folder used for moving. A plain folder
        // has nothing to add and takes the usual path below.
        if (global != "imageFolder") return makeMergedFolder(iconGlobal(global));
    }
    return imageForFileType();
}

platform::UIImagePtr DirItemInfo::makeMergedFolder(const platform::UIImagePtr& picture) {
    auto folder = iconGlobal("imageFolderForMoveFiles");
    // Each missing piece has a fallback: without the folder image the picture is returned alone,
    // which may be null, and without a drawing context the bare folder is returned.
    if (!folder) return picture;
    double W = folder->width(), H = folder->height();
    auto context = platform::GraphicsContext::bitmap({W, H}, platform::Device::current().screenScale);
    if (!context) return folder;
    // The folder is drawn first so that the picture lies on top of it, centred: a picture 20 wide
    // on a folder 60 wide starts at (60 - 20) / 2 = 20.
    context->drawImage(*folder, platform::Point{0, 0});
    if (picture)
        context->drawImage(*picture, platform::Point{(W - picture->width()) / 2, (H - picture->height()) / 2});
    return context->makeImage();
}

std::string DirItemInfo::imageNameForType() const {
    switch (fileType_) {
        case 1: return "3-doc-image.png";
        case 2: return "3-doc-audio.png";
        case 3: return "3-doc-txt.png";
        case 4:
        case 6: return "3-doc-binary.png";
        case 5: return "3-doc-video.png";
        case 9:
        case 10: return "3-doc-zip.png";
        default:
            // Reached by types 7 and 8. Type 7 has subtype 0 and so gets the blank image. Text
            // files carry subtype 5 but have returned above.
            switch (fileSubType_) {
                case 2:
                case 3: return "3-doc-doc.png";
                case 4: return "3-doc-ppt.png";
                case 1: return "3-doc-xls.png";
                default: return "3-doc-blank.png";
            }
    }
}

// Turns a name into bytes whose plain order is the name order, so that a sort runs the collator
// once per name. Keys are comparable only when made by the same collator, so those of one sort
// should come from one thread.
std::string nameSortKey(const std::string& name) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(name);
    u.foldCase();
    std::string key;
    if (const icu::Collator* collator = nameCollator()) {
        // A sort key compares as the collator compares (ICU's guarantee), without converting the
        // names again for every comparison.
        key.resize(64);
        int32_t n = collator->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        // getSortKey returns the length it needs even when the buffer is too small. Most of the
        // work is done at the first try of 64 bytes; a longer key gets a buffer of the exact size
        // and a second call.
        if (n > static_cast<int32_t>(key.size())) {
            key.resize(static_cast<size_t>(n));
            n = collator->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), n);
        }
        // Cuts the unused end of the buffer, whose zero bytes would otherwise count in the
        // comparison.
        key.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return key;
    }
    // Code-unit order, as the comparison without a collator.
    for (int32_t i = 0; i < u.length(); ++i) {
        char16_t c = u.charAt(i);
        // The high byte goes first so that byte order equals code-unit order: 0x0100 gives 01 00
        // and sorts after 0x00FF, which gives 00 FF.
        key.push_back(static_cast<char>(c >> 8));
        key.push_back(static_cast<char>(c & 0xFF));
    }
    return key;
}

void sortByName(DirItemList& list, bool descending) {
    struct Keyed {
        std::string key;
        DirItemPtr item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(list.size());
    // Values in braces are evaluated from left to right, so the key is made before the item is
    // moved out. Every entry must be non-null, since its name is read here.
    for (auto& item : list) keyed.push_back({nameSortKey(nameOrEmpty(*item)), std::move(item)});
    // The sort is stable, so equal names keep their order. Descending swaps the operands and does
    // not negate the result, as equal keys must compare as not less in both directions.
    std::stable_sort(keyed.begin(), keyed.end(), [descending](const Keyed& a, const Keyed& b) {
        if (a.item->isDirectory != b.item->isDirectory) return a.item->isDirectory;  // folders first either way
        return descending ? b.key < a.key : a.key < b.key;
    });
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].item);
}

// Gives the order of sortByName for a single pair, but runs the collator on each call; for whole
// lists the sort keys are cheaper.
int DirItemInfo::compareByName(const DirItemInfo& other) const {
    int f = folderOrder(*this, other);
    return f != 2 ? f : compareNamesLocalized(nameOrEmpty(*this), nameOrEmpty(other));
}

int DirItemInfo::compareBySize(const DirItemInfo& other) const {
    int f = folderOrder(*this, other);
    // Sizes are texts, so they compare by the value of their digits: "9" comes before "10", and an
    // empty size before both.
    return f != 2 ? f : compareNumeric(size, other.size);
}

int DirItemInfo::compareByDate(const DirItemInfo& other) const {
    int f = folderOrder(*this, other);
    return f != 2 ? f : compareDates(date, other.date);
}

// This and the two other descending versions swap the operands for the key only. folderOrder still
// gets them in the usual order, which keeps folders on top.
int DirItemInfo::compareByNameDescending(const DirItemInfo& other) const {
    int f = folderOrder(*this, other);
    return f != 2 ? f : compareNamesLocalized(nameOrEmpty(other), nameOrEmpty(*this));
}

int DirItemInfo::compareBySizeDescending(const DirItemInfo& other) const {
    int f = folderOrder(*this, other);
    return f != 2 ? f : compareNumeric(other.size, size);
}

int DirItemInfo::compareByDateDescending(const DirItemInfo& other) const {
    int f = folderOrder(*this, other);
    return f != 2 ? f : compareDates(other.date, date);
}

// Takes effect for icons asked for from now on; a call that has already copied the old provider
// finishes with it. An empty provider makes the lookups return null.
void DirItemInfo::setIconProvider(IconProvider provider) {
    std::lock_guard lock(iconMutex);
    iconProvider = std::move(provider);
}

DirItemList subarrayWithCompareString(const DirItemList& list, const std::string& search) {
    // An empty search returns the list as it is, null entries included. Past this line there is at
    // least one character, which search[0] and search.back() rely on.
    if (search.empty()) return list;
    std::string t = myTrimWS(search);
    DirItemList out;
    for (const auto& item : list) {
        if (!item) continue;
        const std::string& name = nameOrEmpty(*item);
        bool keep;
        // The first character picks the test, and the limits count as matches: ">100" keeps a size
        // of 100 and up. Sizes are read by their leading digits, so an empty size counts as 0.
        if (search[0] == '>') {
            int64_t n = search.size() == 1 ? 0 : leadingInteger(std::string_view(search).substr(1));
            keep = leadingInteger(item->size) >= n;
        } else if (search[0] == '<') {
            int64_t n = search.size() == 1 ? 999999999 : leadingInteger(std::string_view(search).substr(1));
            keep = leadingInteger(item->size) <= n;
        } else if (search[0] == ' ') {
            // A blank in front means "ends with", so " .txt" finds names ending in .txt. It is
            // tested before the blank at the end, so it wins when both are there. A search of
            // nothing but blanks matches nothing.
            keep = !t.empty() && myEndsWith(name, t);
        } else if (search.back() == ' ') {
            // A blank at the end means "starts with": "rep " finds names that begin with rep.
            keep = !t.empty() && myStartsWith(name, t);
        } else {
            keep = myContains(name, search);
        }
        if (keep) out.push_back(item);
    }
    return out;
}

int64_t numberOfSelectedRows(const DirItemList& list) {
    int64_t n = 0;
    // Adds 1 for each selected entry, and the null test comes first, so empty slots count as not
    // selected.
    for (const auto& item : list) n += item && item->selected;
    return n;
}

bool anySelectedRows(const DirItemList& list) { return numberOfSelectedRows(list) > 0; }

// Goes by list order, so sorting the list can change which entry is returned. The result is null
// when nothing is selected.
DirItemPtr firstSelectedRow(const DirItemList& list) {
    for (const auto& item : list)
        if (item && item->selected) return item;
    return nullptr;
}

}  // namespace tw
