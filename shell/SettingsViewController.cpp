/*
 * Runs the settings screen as a grouped table whose rows are worked out afresh from the settings
 * store. rowAt describes a row, cellForRowAtIndexPath draws it, and didSelectRowAtIndexPath opens
 * the editor or screen behind it. Changes return through changedSwitch or the save block of a
 * pushed editor, which write and synchronize the store. Work outside the screen, such as starting
 * servers or making other screens, goes through the callbacks in services_. Row numbers are
 * positional, so the row count, rowAt and the selection code must change together.
 */
#include "shell/SettingsViewController.h"

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/HelpViewController.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "platform/Device.h"
#include "platform/Localize.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "protocols/TCPServer.h"
#include "shell/LaunchSettings.h"

#include <cstdlib>

namespace tw {

using platform::NSIndexPath;
using platform::UIColor;
using platform::UIFont;
using platform::UILabel;
using platform::UserDefaults;

namespace {

constexpr const char* kCellIdentifier = "SettingsViewTable";
// Tags find the subviews again inside a recycled cell. They start at 1 because 0 is the tag a view
// has by default.
enum CellTag { kLabelTag = 1, kValueTag = 2, kSwitchTag = 3 };
// The order is both the table's section order and the index into kSections, so an insertion here
// needs an entry at the same place there.
enum Section { kFiles, kEditor, kSharing, kSecurity, kFTP, kSFTP, kMisc, kAbout, kEnd };

UserDefaults& store() { return UserDefaults::standard(); }
int stored(const char* key) { return store().integerForKey(key); }

// A stored index outside the list gives an empty text instead of reading beyond its end.
std::string entryOf(const std::vector<const char*>& entries, int index) {
    return index >= 0 && index < static_cast<int>(entries.size()) ? L(entries[static_cast<std::size_t>(index)]) : "";
}

// The position in each of these lists is the number kept in the store, and the longer lists in
// didSelectRowAtIndexPath must follow the same order. A stored 2 shows "FileType/" here and
// selects "File Type/" there. Reordering one list would change the meaning of settings already
// saved.
const std::vector<const char*> kFolderValues = {"Open Folder", "ServerName/", "FileType/",
                                                "Server/Type/", "Date/",      "Server/Path/"};
const std::vector<const char*> kReturnValues = {"Automatic", "CR+LF", "LF"};
const std::vector<const char*> kFontValues = {"Normal", "Fixed Width"};
const std::vector<const char*> kFontSizeValues = {"Small", "Normal", "Big", "Huge"};

struct SectionInfo {
    const char* title;
    const char* helpAnchor;  // "" for none
};
// Holds one entry more than there are titled sections, so kEnd is a valid index with no title and
// no help.
const SectionInfo kSections[kEnd + 1] = {
    {"Files and Folders", "ftp"},  {"Text Editor", "editor"},       {"Sharing \"Saved Files\"", "sharing"},
    {"Security", "security"},      {"Advanced FTP Settings", "protocol"}, {"Advanced SFTP Settings", "sftpprotocol"},
    {"Miscellaneous", "program"},  {"About", ""},                   {"", ""},
};

// Fills the first placeholder only. A translation without one comes back unchanged, and the value
// is simply not shown.
std::string fill(std::string text, const std::string& value) {
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

}  // namespace

SettingsViewController::SettingsViewController(SettingsScreenServices services)
    : platform::UIViewController("SettingsView"), services_(std::move(services)) {
    setTitle(L("Settings"));
}

SettingsViewController::~SettingsViewController() {
    // The table holds plain pointers to this object and may be kept alive by the view, so both are
    // cleared first.
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

// Encodings

const std::vector<SettingsViewController::Encoding>& SettingsViewController::encodingTable() {
    // The store keeps the code, while the list editor works with the position in this table. New
    // entries may go anywhere after the first: the automatic entry has to stay at position 0,
    // because both conversions below fall back to 0.
    static const std::vector<Encoding> table = {
        {"Auto-Detect From File Contents", 0, "Automatic"},
        {"ASCII", 7, "ASCII"},
        {"Unicode (UTF-8)", 4, "UTF-8"},
        {"Unicode (UTF-16)", 10, "UTF-16"},
        {"Latin 1 (ISO-8859-1)", 5, "ISO-8859-1"},
        {"Latin 2 (ISO-8859-2)", 9, "ISO-8859-2"},
        {"Japanese (Shift JIS)", 8, "ShiftJIS"},
        {"Cyrillic (Win-1251)", 11, "Win-1251"},
        {"Cyrillic (KOI8-R)", 2562, "KOI8-R"},
        {"WinLatin 1 (Win-1252)", 12, "Win-1252"},
        {"Greek (Win-1253)", 13, "Win-1253"},
        {"Turkish (Win-1254)", 14, "Win-1254"},
        {"Hebrew (Win-1255)", 1285, "Win-1255"},
        {"Arabic (Win-1256)", 1286, "Win-1256"},
        {"Korean (EUC-KR)", 2368, "EUC-KR"},
        {"Traditional Chinese (Big5)", 2563, "Big5"},
        {"Simplified Chinese (GB18030)", 1586, "Chinese-GB18030"},
        {"European (Win-1250)", 15, "Win-1250"},
    };
    return table;
}

std::vector<std::string> SettingsViewController::encodingDataItems() {
    std::vector<std::string> items;
    // The list is empty only for the first entry, so "Auto-Detect" is the one that is translated;
    // the encoding names stay as written.
    for (const auto& e : encodingTable()) items.push_back(items.empty() ? L(e.entry) : std::string(e.entry));
    return items;
}

int SettingsViewController::selectedToEncodingCode(int index) {
    const auto& table = encodingTable();
    // Position 3 gives code 10, the UTF-16 entry, and encodingToSelected(10) leads back to 3. A
    // position outside the table counts as automatic.
    return index >= 0 && index < static_cast<int>(table.size()) ? table[static_cast<std::size_t>(index)].code : 0;
}

int SettingsViewController::encodingToSelected(int code) {
    const auto& table = encodingTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].code == code) return static_cast<int>(i);
    // A code that is not in the table selects the automatic row, whereas selectedToDisplayEncoding
    // shows an empty text for it.
    return 0;
}

std::string SettingsViewController::selectedToDisplayEncoding(int code) {
    for (const auto& e : encodingTable())
        if (e.code == code) return e.code == 0 ? L(e.shortName) : std::string(e.shortName);
    return "";
}

std::vector<AttributedText::Run> SettingsViewController::colorCodingRuns(const std::string& label) {
    // The runs fit "Text Color Coding", which has 17 UTF-16 units: 0 to 4 take in "Text " with its
    // space, 5 to 9 "Color", and 11 to 16 "Coding". A translation of 16 units or fewer would end
    // before the last run does, so it gets no colours.
    if (utf16Length(label) <= 16) return {};
    return {{0, 5, veryDarkRedColor()}, {5, 5, veryDarkGreenColor()}, {11, 6, darkBlueColor()}};
}

std::string SettingsViewController::firstPreferredLanguage() {
    // The stored override comes first, then the first environment variable that is set and not
    // empty.
    std::string first = store().stringForKey(kAppleLanguagesKey);
    if (first.empty())
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            if (const char* value = std::getenv(name); value && *value) {
                first = value;
                break;
            }
    // Keeps what stands before the first separator: "de_DE.UTF-8" becomes "de" and "fr:en" becomes
    // "fr". An empty result, "C" and "POSIX" all count as English.
    first = first.substr(0, first.find_first_of(" ,:_.@"));
    return first.empty() || first == "C" || first == "POSIX" ? "en" : first;
}

// Rows

int SettingsViewController::numberOfRowsInSection(platform::UITableView*, int section) {
    switch (section) {
        case kFiles: return 2;
        case kEditor: return 7;
        // Each server that is switched on adds an address row, so the section has 5 rows with both
        // off and 7 with both on. rowAt places the extra rows by the same two tests.
        case kSharing: return 5 + (stored(kWebServerKey) == 1) + (stored(kFTPServerKey) == 1);
        case kSecurity: return 2;
        case kFTP: return 6;
        case kSFTP: return 2;
        case kMisc: return 1;
        // The fourth row holds the English switch. While the override is on, the preferred
        // language itself reads as "en", so without the first test the row would vanish and the
        // override could not be turned off here.
        case kAbout: return stored(kForceEnglishKey) != 0 || firstPreferredLanguage() != "en" ? 4 : 3;
        default: return 0;
    }
}

std::string SettingsViewController::plusBonjour(int port) const {
    const std::string name = services_.bonjourPhoneName ? services_.bonjourPhoneName() : "";
    // A name with a space or an apostrophe cannot serve as it stands as a host name before
    // ".local", so no such line is shown. The name "kite" with port 8080 gives "kite.local :
    // 8080".
    if (name.empty() || myContains(name, " ") || myContains(name, "'")) return "";
    return "\nBy Name:       \t" + name + ".local : " + std::to_string(port);
}

std::string SettingsViewController::plusBonjourText(int port) const {
    const std::string name = services_.bonjourPhoneName ? services_.bonjourPhoneName() : "";
    if (name.empty() || myContains(name, " ") || myContains(name, "'")) return "";
    // Differs from plusBonjour only in writing the word "port" where that one has a colon.
    return "\nBy Name:       \t" + name + ".local port " + std::to_string(port);
}

std::string SettingsViewController::addressRow(TCPServer* listener, bool text) const {
    // Switched on but not listening: stopped by idleness or bad logins, or the port was taken.
    if (!listener) return L("stopped until Tidewater is active again");
    return text ? listener->getListeningAddressText() + plusBonjourText(listener->port())
                : listener->getListeningAddress() + plusBonjour(listener->port());
}

// Nothing is cached: the stored values and the service callbacks are read on every call, so
// reloading the table is enough to show a change. A row with a switchKey gets a switch and one
// with disclosure can be selected. An unknown section gives an empty Row.
SettingsViewController::Row SettingsViewController::rowAt(int section, int row) const {
    Row r;
    auto sw = [&](const char* label, const char* key) {
        r.label = L(label);
        r.switchKey = key;
    };
    switch (section) {
        case kFiles:
            if (row == 0) {
                r = {L("Download Files\nInto Folder"), entryOf(kFolderValues, stored(kDefaultDownloadFolderKey)), "", true,
                     true};
            } else {
                sw("Show \"Hidden\" Files", kShowHiddenFilesKey);
            }
            break;
        case kEditor:
            switch (row) {
                case 0:
                    if (osVersionIsAtLeast(6.0f)) sw("Text Color Coding", kUseRichTextEditorKey);
                    else r = {L("Text Color Coding"), "(Needs iOS6+)"};
                    break;
                case 1: r = {L("Default Text Encoding"), selectedToDisplayEncoding(stored(kDefaultEncodingKey)), "", true}; break;
                case 2: r = {L("\"Return\" Characters"), entryOf(kReturnValues, stored(kCarriageControlKey)), "", true}; break;
                case 3: r = {L("Editor Font"), entryOf(kFontValues, stored(kDefaultFontKey)), "", true}; break;
                case 4: r = {L("Editor Font Size"), entryOf(kFontSizeValues, stored(kDefaultFontSizeKey)), "", true}; break;
                case 5: sw("Spell Check", kSpellCheckerKey); break;
                default: sw("Special \"Code\" Keyboard", kWebKeyboardKey); break;
            }
            break;
        case kSharing: {
            // These are 0 or 1 and shift the rows below. With the web server on, row 4 is its
            // address, row 5 the FTP switch and row 6 the FTP address; with it off, the FTP switch
            // is row 4 and its address row 5.
            const int w = stored(kWebServerKey) == 1;
            const int f = stored(kFTPServerKey) == 1;
            const std::string model = modelShort(platform::Device::current());
            if (row == 0) {
                r = {L("User Name"), store().stringForKey(kFileShareUserKey), "", true};
            } else if (row == 1) {
                // Always six asterisks, so the row shows that a password exists but not how long
                // it is.
                r = {L("Password"), store().stringForKey(kFileSharePassKey).empty() ? "" : "******", "", true};
            } else if (row == 2) {
                const std::string minutes = store().stringForKey(kActiveServerMinutesKey);
                r = {fill(L("Keep %@ Unlocked\nAfter Sharing Files"), model),
                     stored(kActiveServerMinutesKey) == 0 ? L("Forever") : fill(L("%@ Minutes"), minutes), "", true, true};
            } else if (row == 3) {
                sw("Enable Web Server", kWebServerKey);
            } else if (w && row == 4) {
                r.label = L("Web: ") + addressRow(services_.webServerListener ? services_.webServerListener() : nullptr, false);
                r.twoLines = r.address = true;
            } else if (row == 4 + w) {
                sw("Enable FTP Server", kFTPServerKey);
            } else if (f && row == 5 + w) {
                r.label = L("FTP: ") + addressRow(services_.ftpServerListener ? services_.ftpServerListener() : nullptr, true);
                r.twoLines = r.address = true;
            }
            break;
        }
        case kSecurity:
            if (row == 0) {
                sw("Store Login Passwords", kSavePasswordsKey);
            } else {
                // Without the callback the lock counts as off.
                const bool locked = services_.lockPasswordIsSet && services_.lockPasswordIsSet();
                r = {L("Lock App with a Password"), locked ? L("Locked🔒") : L("Off"), "", true, true};
            }
            break;
        case kFTP:
            switch (row) {
                case 0: sw("\"PASV\" Mode", kUsePASVKey); break;
                case 1: sw("\"Mode Z\" Compression", kModeZKey); break;
                case 2: sw("Always Use Unicode", kAlwaysUseUnicode); break;
                case 3: sw("Maximum Compatibility\n(No Advanced Features)", kNoAdvancedFTPFeaturesKey); r.twoLines = true; break;
                case 4: sw("\"Raw FTP Command\"\nOption in FTP Menus", kRawMenuOptionKey); r.twoLines = true; break;
                default:
                    r = {L("Folder Text Encoding"), selectedToDisplayEncoding(stored(kFolderTextEncodingKey)), "", true};
            }
            break;
        case kSFTP:
            if (row == 0) sw("Force SFTP Version 3", kSFTPForceV3Key);
            else r = {L("Folder Text Encoding"), selectedToDisplayEncoding(stored(kSFTPEncodingKey)), "", true};
            break;
        case kMisc: r = {L("More Settings"), "", "", true}; break;
        case kAbout:
            switch (row) {
                case 0: r = {L("Version"), fill(L("Version %@"), kVersionText)}; break;
                case 1: r = {L("All Our Apps"), "", "", true}; break;
                case 2: r = {L("Credits"), "", "", true}; break;
                default:
                    r.label = "Always Use English\n(Requires App Restart)";
                    r.switchKey = kForceEnglishKey;
            }
            break;
        default: break;
    }
    return r;
}

// The sharing switches show whether the server listens, not only what was asked for.
bool SettingsViewController::switchIsOn(const std::string& key) const {
    // A callback that was not supplied counts as a server that is not listening.
    auto listening = [](const std::function<TCPServer*()>& listener) { return listener && listener() != nullptr; };
    if (key == kWebServerKey) return listening(services_.webServerListener);
    if (key == kFTPServerKey) return listening(services_.ftpServerListener);
    return store().integerForKey(key) != 0;
}

platform::UISwitch* SettingsViewController::switchFor(const std::string& key) const {
    auto it = switches_.find(key);
    // The map fills as cells are drawn, so the result is null for a switch whose row has not been
    // shown yet.
    return it == switches_.end() ? nullptr : it->second.get();
}

// Lifecycle

void SettingsViewController::viewDidLoad() {
    tableView_ = std::make_shared<platform::UITableView>(view()->bounds(), platform::UITableViewStyle::Grouped);
    tableView_->setAutoresizingMask(platform::UIViewAutoresizingFlexibleWidth |
                                    platform::UIViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->setSectionHeaderHeight(46);
    tableView_->setSectionFooterHeight(6);
    view()->addSubview(tableView_);
    setContentSizeForViewInPopover({320, 480});
    navigationItem().setLeftBarButtonItem(platform::UIBarButtonItem::withTitle(
        L("Log"), platform::UIBarButtonItemStyle::Bordered, [this](platform::UIBarButtonItem*) { clickedLog(); }));
}

void SettingsViewController::viewWillAppear(bool) { reloadTableView(); }

// Only a phone before iOS 7 has its status bar shown and hidden by this screen. The appearance
// methods all ask here, so elsewhere they leave the bar and the navigation view alone.
bool SettingsViewController::showsStatusBar() const { return !iPAD && !osVersionIsAtLeast(7.0f); }

void SettingsViewController::viewDidAppear(bool) {
    if (!showsStatusBar()) return;
    // The block runs later and holds a plain this, so the weak pointer is tested first. isOnScreen
    // then covers a user who has already moved on, for whom the bar should stay hidden.
    platform::RunLoop::main().after(0.01, [self = std::weak_ptr<platform::UIViewController>(sharedSelf()), this] {
        if (self.lock() && isOnScreen()) showStatusBar();
    });
}

void SettingsViewController::showStatusBar() {
    platform::UIApplication::sharedApplication().setStatusBarHidden(false);
    // Moves the navigation view down by the 20 points the status bar takes; viewWillDisappear
    // moves it back to 0.
    moveNavigationView(20);
}

void SettingsViewController::moveNavigationView(double y) {
    auto* nav = navigationController();
    if (!nav) return;
    platform::UIView::beginAnimations("navMove");
    platform::UIView::setAnimationDuration(0.12);
    const auto frame = nav->view()->frame();
    // Only the vertical position changes. The size stays, so the bottom edge moves along with the
    // top.
    nav->view()->setFrame({frame.minX(), y, frame.width(), frame.height()});
    platform::UIView::commitAnimations();
}

void SettingsViewController::viewWillDisappear(bool) {
    if (!showsStatusBar()) return;
    platform::UIApplication::sharedApplication().setStatusBarHidden(true);
    moveNavigationView(0);
    // The tab bar controller is asked to lay itself out again now that the status bar's room is
    // free.
    if (auto* tabs = appServices().tabBarController()) tabs->view()->setNeedsLayout();
}

void SettingsViewController::viewDidDisappear(bool) {
    if (showsStatusBar()) platform::UIApplication::sharedApplication().setStatusBarHidden(true);
}

void SettingsViewController::reloadTableView() {
    if (tableView_) tableView_->reloadData();
}

bool SettingsViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return appServices().allowLandscapeView() || orientation == platform::UIInterfaceOrientationPortrait;
}

// Table

platform::UIViewPtr SettingsViewController::viewForHeaderInSection(platform::UITableView*, int section) {
    // kEnd itself is allowed, because kSections has an entry for it; anything beyond would read
    // outside the array.
    if (section < 0 || section > kEnd) return nullptr;
    auto header = std::make_shared<platform::UIView>(platform::Rect{0, 0, 308, 46});
    header->setBackgroundColor(UIColor::clearColor());
    auto label = std::make_shared<UILabel>(platform::Rect{12, 16, 208, 30});
    label->setFont(UIFont::boldSystemFontOfSize(16));
    label->setTextAlignment(platform::NSTextAlignment::Left);
    label->setTextColor(UIColor(0.3, 0.33, 0.4));
    label->setShadowColor(UIColor::whiteColor());
    label->setShadowOffset({0, 1});
    label->setBackgroundColor(UIColor::clearColor());
    label->setText(L(kSections[section].title));
    header->addSubview(label);
    const std::string anchor = kSections[section].helpAnchor;
    // About and the closing section have no anchor and therefore no help button.
    if (!anchor.empty()) {
        auto help = platform::UIButton::buttonWithType(platform::UIButtonType::RoundedRect);
        help->setFrame({260, 8, 48, 29});
        help->setTitle(L("Help"), platform::UIControlStateNormal);
        help->setShowsTouchWhenHighlighted(true);
        if (!osVersionIsAtLeast(7.0f))
            help->setBackgroundImage(platform::UIImage::imageNamed(iPAD ? "help300-ipad.png" : "help300.png"),
                                     platform::UIControlStateNormal);
        help->addTarget([this, anchor](platform::UIControl*) { showHelp(anchor); },
                        platform::UIControlEventTouchUpInside);
        header->addSubview(help);
    }
    return header;
}

platform::UITableViewCellPtr SettingsViewController::cellForRowAtIndexPath(platform::UITableView* table,
                                                                             NSIndexPath path) {
    const bool seven = osVersionIsAtLeast(7.0f);
    auto cell = table->dequeueReusableCellWithIdentifier(kCellIdentifier);
    // All rows share one identifier, so a recycled cell may come from any other row. Only what is
    // the same for every row is set in this block; whatever depends on the row has to be set again
    // below, or the old row would show through.
    if (!cell) {
        cell = std::make_shared<platform::UITableViewCell>(platform::UITableViewCellStyle::Default, kCellIdentifier);
        cell->setFrame({0, 0, table->frame().width(), 44});
        cell->setBackgroundColor(UIColor::whiteColor());
        auto label = std::make_shared<UILabel>(platform::Rect{8, 0, 170, 43});
        label->setTag(kLabelTag);
        label->setMinimumFontSize(10);
        label->setLineBreakMode(platform::NSLineBreakMode::WordWrap);
        label->setTextColor(UIColor::blackColor());
        label->setHighlightedTextColor(UIColor::whiteColor());
        cell->contentView().addSubview(label);
        auto value = std::make_shared<UILabel>(platform::Rect{178, 11, 103, 20});
        value->setTag(kValueTag);
        value->setFont(seven ? UIFont::systemFontOfSize(18) : UIFont::boldSystemFontOfSize(16));
        value->setTextAlignment(seven ? platform::NSTextAlignment::Right : platform::NSTextAlignment::Left);
        value->setAdjustsFontSizeToFitWidth(true);
        value->setMinimumFontSize(12);
        value->setTextColor(seven ? UIColor::grayColor() : UIColor::darkGrayColor());
        value->setHighlightedTextColor(UIColor::whiteColor());
        cell->contentView().addSubview(value);
    }
    auto* label = dynamic_cast<UILabel*>(cell->contentView().viewWithTag(kLabelTag));
    auto* value = dynamic_cast<UILabel*>(cell->contentView().viewWithTag(kValueTag));
    // A recycled cell may still carry the switch of its former row. switches_ holds its own
    // reference, so taking it out of the view does not destroy it.
    if (auto* old = cell->contentView().viewWithTag(kSwitchTag)) old->removeFromSuperview();
    const Row row = rowAt(path.section, path.row);
    value->setHidden(row.address);
    // The switch takes the same place as the value, from x = 178, so a switch row leaves the value
    // empty.
    value->setText(row.switchKey.empty() ? row.value : "");
    label->setNumberOfLines(2);
    // Set on every pass, because the coloured row below turns it off and its cell may be reused
    // for a plain row.
    label->setAdjustsFontSizeToFitWidth(true);
    label->setTextColor(row.address ? UIColor::blueColor() : UIColor::blackColor());
    label->setFont(UIFont::systemFontOfSize(row.twoLines ? 13 : (seven ? 15 : 14)));
    label->setText(row.label);
    // Comes after setText, so a label too short for the colour runs simply keeps its plain text.
    if (path.section == kEditor && path.row == 0 && osVersionIsAtLeast(6.0f))
        if (auto runs = colorCodingRuns(row.label); !runs.empty()) {
            platform::AttributedString colored{row.label, {}};
            for (const auto& run : runs) colored.runs.push_back({run.start, run.length, run.color, {}, {}});
            label->setAttributedText(std::move(colored));
            label->setAdjustsFontSizeToFitWidth(false);  // drawn in three colours
        }
    if (!row.switchKey.empty()) {
        // The first access creates an empty entry, which is then filled. Each key has one switch
        // for the life of the screen, and it moves to whichever cell draws its row.
        auto& sw = switches_[row.switchKey];
        if (!sw) {
            sw = std::make_shared<platform::UISwitch>(platform::Rect{178, 8, 114, 28});
            sw->setTag(kSwitchTag);
            // The handler outlives this call, so it needs a copy of the key and not a reference
            // into row.
            const std::string key = row.switchKey;
            sw->addTarget([this, key](platform::UIControl* s) { changedSwitch(key, static_cast<platform::UISwitch*>(s)); },
                          platform::UIControlEventValueChanged);
        }
        sw->setOn(switchIsOn(row.switchKey));
        if (seven) {
            const auto f = sw->frame();
            // Leaves 8 points between the switch and x = 300 and centres it in a 44-point row. A
            // switch of 51 by 31 points lands at x = 300 - 59 = 241 and y = 13 / 2 = 6.5.
            sw->setFrame({300 - (f.width() + 8), (44 - f.height()) / 2, f.width(), f.height()});
        }
        cell->contentView().addSubview(sw);
    }
    cell->setAccessoryType(row.disclosure ? platform::UITableViewCellAccessoryType::DisclosureIndicator
                                          : platform::UITableViewCellAccessoryType::None);
    return cell;
}

std::optional<NSIndexPath> SettingsViewController::willSelectRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    // Returning no path refuses the selection, so switch and address rows do not react to a tap
    // outside their controls.
    if (!rowAt(path.section, path.row).disclosure) return std::nullopt;
    return path;
}

void SettingsViewController::push(const platform::UIViewControllerPtr& screen) {
    // Does nothing without a navigation controller or when a callback has returned no screen.
    if (auto* nav = navigationController(); nav && screen) nav->pushViewController(screen, true);
}

std::shared_ptr<EditDataViewController> SettingsViewController::listEditor(const std::string& title,
                                                                           const std::string& label,
                                                                           const std::vector<std::string>& entries,
                                                                           int selected, const std::string& key,
                                                                           bool encodingCodes) {
    std::vector<EditDataViewController::TableItem> items(entries.begin(), entries.end());
    auto editor = EditDataViewController::initWithTitle(
        title, items, selected, label, "EditDataView",
        [this, key, encodingCodes, self = std::weak_ptr<platform::UIViewController>(sharedSelf())](
            EditDataViewController& e) {
            // The editor can outlive this screen, so the weak pointer is tested before anything is
            // used through this.
            if (self.expired()) return;
            // With encodingCodes, row 3 stores "10", the code of that encoding; without it, row 3
            // stores "3". Passing the wrong flag would save a number that the reading side takes
            // for something else.
            const int value = encodingCodes ? selectedToEncodingCode(e.rowSelected) : e.rowSelected;
            store().setObject(std::to_string(value), key);
            store().synchronize();
            // The font is the only setting made in a list that editors already open have to
            // follow, and only on the iPad.
            if (iPAD && (key == kDefaultFontKey || key == kDefaultFontSizeKey) && services_.fixEditViewers)
                services_.fixEditViewers();
            reloadTableView();
        });
    editor->tableItemsAreStrings = true;
    return editor;
}

std::shared_ptr<EditDataViewController> SettingsViewController::textEditor(
    const std::string& title, const std::string& label, const std::string& text,
    std::function<void(const std::string&)> save) {
    return EditDataViewController::initWithTitle(
        title, text, label, "EditDataView",
        [this, save = std::move(save), self = std::weak_ptr<platform::UIViewController>(sharedSelf())](
            EditDataViewController& e) {
            if (self.expired()) return;
            // save only sets the value; the synchronizing and the reload that follow are common to
            // all text rows. An editor without a text field saves an empty text.
            save(e.textData() ? e.textData()->text() : "");
            store().synchronize();
            reloadTableView();
        });
}

void SettingsViewController::didSelectRowAtIndexPath(platform::UITableView* table, NSIndexPath path) {
    table->deselectRowAtIndexPath(path, true);
    std::shared_ptr<EditDataViewController> editor;
    const std::string model = modelShort(platform::Device::current());
    auto encodingsFor = [&](const char* key) { return encodingToSelected(stored(key)); };
    const int s = path.section, r = path.row;
    // These section and row numbers repeat the ones in rowAt. Each row that rowAt marks with
    // disclosure needs a branch here, otherwise a tap on it does nothing.
    if (s == kFiles && r == 0) {
        editor = listEditor(L("Save To Folder"), L("Folder in \"Saved Files\" for File Downloads"),
                            {L("Currently Open Folder"), L("Server Name/"), L("File Type/"), L("Server Name/File Type/"),
                             L("Current Date/"), L("ServerName/Path/")},
                            stored(kDefaultDownloadFolderKey), kDefaultDownloadFolderKey, false);
    } else if (s == kEditor && r == 1) {
        editor = listEditor(L("Text Encoding"), L("Default Text Encoding for Editing Files"), encodingDataItems(),
                            encodingsFor(kDefaultEncodingKey), kDefaultEncodingKey, true);
        editor->extraMessage = L("Note: The text editor can show totally blank if the wrong encoding is used.  You can "
                                 "also change encodings later from the editor.");
    } else if (s == kEditor && r == 2) {
        editor = listEditor(L("\"Returns\""), L("Force \"Return\" Characters"),
                            {L("Auto-Detect From File Contents"), L("CR+LF (Windows Format)"),
                             L("LF (Mac/Linux/Unix Format)")},
                            stored(kCarriageControlKey), kCarriageControlKey, false);
    } else if (s == kEditor && r == 3) {
        editor = listEditor(L("Editor Font"), L("Editor Font Style"), {L("Normal"), L("Fixed Width")},
                            stored(kDefaultFontKey), kDefaultFontKey, false);
        editor->fontStyles = true;
    } else if (s == kEditor && r == 4) {
        editor = listEditor(L("Editor Font Size"), L("Editor Font Size"),
                            {L("Small.  Text is this size"), L("Normal.  Text is this size"), L("Big.  Text is this size"),
                             L("Huge.  Text is this size")},
                            stored(kDefaultFontSizeKey), kDefaultFontSizeKey, false);
        editor->fontSizes = true;
    } else if (s == kSharing && r == 0) {
        editor = textEditor(L("Login User Name"), L("User Name for File Sharing"), store().stringForKey(kFileShareUserKey),
                            [](const std::string& t) { store().setObject(t, kFileShareUserKey); });
    } else if (s == kSharing && r == 1) {
        editor = textEditor(L("Login Password"), L("Password for File Sharing"),
                            myDecryptString1(store().stringForKey(kFileSharePassKey)),
                            [](const std::string& t) { store().setObject(myEncryptString1(t), kFileSharePassKey); });
        editor->hideText = true;
    } else if (s == kSharing && r == 2) {
        editor = textEditor(L("Unlocked Sharing Files"), fill(L("Keep %@ Unlocked After Sharing Files"), model),
                            store().stringForKey(kActiveServerMinutesKey),
                            [](const std::string& t) { store().setObject(t, kActiveServerMinutesKey); });
        editor->numericOnly = true;
    } else if (s == kSecurity && r == 1) {
        // This branch pushes its screen itself and leaves editor null, so the common push further
        // down is skipped.
        if (services_.makeSetupLockViewer) push(services_.makeSetupLockViewer());
    } else if ((s == kFTP && r == 5) || (s == kSFTP && r == 1)) {
        // FTP and SFTP share this editor but keep separate keys, so each protocol can use its own
        // folder encoding.
        const char* key = s == kFTP ? kFolderTextEncodingKey : kSFTPEncodingKey;
        editor = listEditor(L("Folder Encoding"),
                            L("Text Encoding for Folders\n\nYou should not change this unless you are seeing incorrect "
                              "text in place of Chinese, Russian, Korean, Japanese, or similar characters.\n"),
                            encodingDataItems(), encodingsFor(key), key, true);
    } else if (s == kMisc && r == 0) {
        showNextSettings();
    } else if (s == kAbout && r == 1) {
        push(HelpViewController::initWithURL("HelpView", L("All Our Apps"), kAllOurAppsURL));
    } else if (s == kAbout && r == 2) {
        push(HelpViewController::initWithURL("HelpView", L("Credits"),
                                             "http://" + std::string(kProductWebSiteHost) + "/about-credits.php"));
    }
    // Set only by the branches that edit one value. The others have already pushed their own
    // screen.
    if (editor) push(editor);
    reloadTableView();
}

// Actions

void SettingsViewController::showHelp(const std::string& anchor) {
    // The anchor from kSections becomes the fragment of the address, so the page opens at the part
    // for that section.
    push(HelpViewController::initWithURL(
        "HelpView", L("Tidewater Help"), "http://" + std::string(kProductWebSiteHost) + "/help-settings303.php#" + anchor));
}

void SettingsViewController::clickedLog() {
    if (services_.makeLogViewController) push(services_.makeLogViewController());
}

void SettingsViewController::changedSwitch(const std::string& key, platform::UISwitch* sender) {
    const bool on = sender && sender->isOn();
    // Stored before the callbacks below run, so whatever they read from the store is already the
    // new value. A missing sender counts as off.
    store().setObject(on ? "1" : "0", key);
    store().synchronize();
    auto call = [](const std::function<void()>& f) {
        if (f) f();
    };
    if (key == kSpellCheckerKey || key == kWebKeyboardKey) {
        if (iPAD) call(services_.fixEditViewers);
    } else if (key == kUseRichTextEditorKey) {
        // The advice is given once. Its key is stored before the alert is shown, so switching off
        // and on again does not repeat it.
        if (on && stored(kColorCodingMessageKey) == 0) {
            store().setObject("1", kColorCodingMessageKey);
            store().synchronize();
            showOnMainThread(std::make_shared<platform::UIAlertView>(
                L("Color Coding"), L("You may need to turn color coding off while editing large files."), nullptr,
                L("OK")));
        }
    } else if (key == kWebServerKey) {
        // The reload that follows does two things: it adds or removes the address row, and it lets
        // switchIsOn ask for the listener. A server that did not start shows its switch as off
        // although the key holds "1".
        call(on ? services_.startWebServer : services_.stopWebServer);
        reloadTableView();
    } else if (key == kFTPServerKey) {
        call(on ? services_.startFTPServer : services_.stopFTPServer);
        reloadTableView();
    }
}

void SettingsViewController::showNextSettings() {
    auto more = std::make_shared<SettingsManagerView>("SettingsManagerModalView");
    more->titleMsg = L("More Settings");
    more->isModal = false;
    more->isPushedOnNavigation = true;
    more->addSection(L("Files & Folders"));
    // The first list holds the short texts and the second the long ones, in the same order,
    // because the stored number is a position in both.
    auto extra = SettingsItem::settingListNamed(L("Folder Extra Info"), {L("Nothing"), L("Date"), L("Permissions")},
                                                {L("Nothing"), L("File Modification Date"), L("UNIX File Permissions")},
                                                true, kExtraFolderDetailsKey);
    extra->changed = [this](SettingsManagerView*) {
        // The shared variable is refreshed before the redraw is requested, so the file lists do
        // not draw with the previous choice.
        showFolderExtra = stored(kExtraFolderDetailsKey);
        if (services_.redrawFileLists) services_.redrawFileLists();
    };
    more->addSetting(extra);
    more->addSetting(SettingsItem::settingSwitchNamed(L("Auto-Save All Opened\nFiles to \"Saved Files\""),
                                                      kAutoSaveAllDownloadsKey));
    more->addSetting(SettingsItem::settingSwitchNamed(L("Skip Overwrite Prompt\nIf Saved File Exists"),
                                                      kOverwriteSavedFilesKey));
    more->addSetting(SettingsItem::settingSwitchNamed(L("Upload To Temporary\n*.upload.* Name"), kUploadToTempNameKey));
    more->addSetting(SettingsItem::settingSwitchNamed(L("Delete *.old.* Files\nAfter Uploads Complete"), kDeleteDotOldKey));
    more->addSection(L("Video"));
    const bool five = osVersionIsAtLeast(5.0f);
    std::vector<std::string> sizes = {L("Biggest"), "VGA", L("Smallest"), "HD 1280x720", "HD 960x540"};
    std::vector<std::string> longSizes = {L("Biggest"), "VGA (640x480)", L("Smallest (192x144)"), "HD (1280x720)",
                                          "HD (960x540)"};
    if (!five) {
        // Before iOS 5 the two HD sizes are left out. They stand last, so the first three keep
        // their positions and a stored 0, 1 or 2 means the same on every system version.
        sizes.resize(3);
        longSizes.resize(3);
    }
    more->addSetting(SettingsItem::settingListNamed(L("Video Import Size"), sizes, longSizes, true, kVideoQualityKey));
    more->addSection(L("Miscellaneous"));
    more->addSetting(SettingsItem::settingSwitchNamed(L("Bookmarks Auto-Connect\nWhen Selected"), kBookmarksAutoOpenKey));
    more->addSetting(SettingsItem::settingSwitchNamed(L("Keep Screen On\nWhile Transferring"), kAliveWhileTransferKey));
    more->addSetting(SettingsItem::settingSwitchNamed(L("\"Tidewater\" Link\nIn File Emails"), kIncludeEmailLinksKey));
    // Keeps a reference to the screen after the local pointer is gone.
    moreSettings_ = more;
    push(more);
}

}  // namespace tw
