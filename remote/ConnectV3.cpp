/*
 * Runs the connect screen: a form for server, login and protocol, with the list of recent
 * connections in the same table. The user defaults are the state it shares with links and
 * bookmarks: fillServerFromDefaults loads the form from them at load and at each appearance, and
 * saveForm writes it back when the screen is left. The controls live as long as the screen and are
 * moved into whichever cell shows them. The Connect buttons, a tapped recent row and an
 * auto-opened bookmark all end in clickConnect, which works from the filled form, so the fields
 * have to be set before it is called.
 */
#include "remote/ConnectV3.h"

#include <cmath>
#include <utility>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/BarItems.h"
#include "_SharedCode/FileViewerServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/HelpViewController.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/KestrelWrenImage.h"
#include "_SharedCode/MyToolbar.h"
#include "_SharedCode/MyReviewPrompt.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/ShowDone.h"
#include "_SharedCode/TextPromptViewer.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "_SharedCode/ViewFactories.h"
#include "platform/Clock.h"
#include "platform/Localize.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "remote/BookmarkManagerV4.h"
#include "remote/Bookmarker.h"
#include "remote/ConnectLook.h"

namespace tw {

using namespace platform;

namespace {

constexpr double kSystemFontSize = 14;  // the platform's standard label size

// The product's web site, whose pages are help and never a bookmark's web address.
constexpr const char* kProductSite = "www.tidewater-app.example";

UserDefaults& settings() { return UserDefaults::standard(); }

// A help page pushed over the connect screen goes back with "Back", whatever the last connect
// left there ("Disconnect").
void pushHelpPage(UIViewController& connect, UIViewControllerPtr page) {
    // The back button shown over a pushed page belongs to the controller below it, so it is set on
    // the connect screen's own item, before the push. Without a navigation controller nothing
    // happens.
    auto* nav = connect.navigationController();
    if (!nav) return;
    connect.navigationItem().setBackBarButtonItem(UIBarButtonItem::withTitle(L("Back"), UIBarButtonItemStyle::Plain, nullptr));
    nav->pushViewController(std::move(page), true);
}

}  // namespace

// The controls are made here and not in viewDidLoad because other methods, the destructor among
// them, use them without a null check.
ConnectV3::ConnectV3() : UIViewController("ConnectV3") {
    recent_ = RecentConnections::load();
    makeFields();
}

// The fields and alerts are shared objects that a cell or the system may still hold after this
// screen is gone, so their pointers back to it are cleared. The accelerometer is shared by the
// whole application and is let go just when this screen is still its delegate; the alerts may not
// have been made.
ConnectV3::~ConnectV3() {
    if (UIAccelerometer::sharedAccelerometer().delegate() == this) UIAccelerometer::sharedAccelerometer().setDelegate(nullptr);
    for (auto* f : {serverName_.get(), loginUser_.get(), loginPass_.get()}) f->setDelegate(nullptr);
    for (auto* a : {confirmOpenFile_.get(), confirmEditFile_.get(), startupHelp_.get(), askProtocol_.get()})
        if (a) a->setDelegate(nullptr);
}

void ConnectV3::makeFields() {
    auto field = [this](const std::string& placeholder, UIReturnKeyType returnKey) {
        auto f = std::make_shared<UITextField>(Rect{0, 7, 300, 31});
        f->setPlaceholder(placeholder);
        f->setBorderStyle(UITextBorderStyle::RoundedRect);
        f->setAutocapitalizationType(UITextAutocapitalization::None);
        f->setAutocorrection(false);
        f->setReturnKeyType(returnKey);
        f->setTag(1);
        f->setDelegate(this);
        // Optional: without a chosen input font the field keeps its own.
        if (myTextInputFont) f->setFont(*myTextInputFont);
        return f;
    };
    serverName_ = field(L("Server"), UIReturnKeyType::Next);
    serverName_->setKeyboardType(UIKeyboardType::URL);
    // The server field alone is watched while typing, because the Add Bookmark button depends on
    // nothing but its text.
    serverName_->addTarget([this](UIControl*) { updateAddBookmarkButton(); }, UIControlEventEditingChanged);
    loginUser_ = field(L("User Name"), UIReturnKeyType::Next);
    loginPass_ = field(L("Password"), UIReturnKeyType::Done);
    loginPass_->setSecureTextEntry(true);

    protocolType_ = std::make_shared<UISegmentedControl>();
    protocolType_->setFrame({0, 7, 300, 30});
    // The segment positions must stay equal to the ConnectProtocol values 0, 1 and 2: the selected
    // index is cast to that type and stored as it is.
    protocolType_->insertSegmentWithTitle("FTP", 0);
    protocolType_->insertSegmentWithTitle("FTPS", 1);
    protocolType_->insertSegmentWithTitle("SFTP", 2);
    protocolType_->setSelectedSegmentIndex(0);
    protocolType_->setTag(1);
    // Answers the user's taps. fillServerFromDefaults and fillFromRecent set the segment in code
    // and call changeProtocolType themselves.
    protocolType_->addTarget([this](UIControl*) { changeProtocolType(); }, UIControlEventValueChanged);

    connectButton_ = std::make_shared<UIButton>(Rect{60, 1, 180, 54});
    connectButton_->setTitle(L("Connect ➔"));
    connectButton_->addTarget([this](UIControl*) { clickConnect(); }, UIControlEventTouchUpInside);
    // Colour parts run from 0 to 1. The divisor has to be a floating-point number, as 76 / 255 in
    // integers would be 0.
    const UIColor blue(76 / 255.0, 125 / 255.0, 221 / 255.0);
    if (osVersionIsAtLeast(7.0f)) {
        connectButton_->setBackgroundImage(imageDoubleRoundRect({180, 54}, 12, UIColor::whiteColor(), blue, 1));
        connectButton_->setTitleColor(blue);
    } else {
        connectButton_->setBackgroundImage(imageForConnectButton({180, 54}, blue));
        connectButton_->setTitleColor(UIColor::whiteColor());
        connectButton_->titleLabel().setShadowOffset({0, -1});
        connectButton_->titleLabel().setFont(UIFont::boldSystemFontOfSize(connectButton_->titleLabel().font().pointSize()));
    }
}

// From system 7 on this is a plain text button. Before that, one custom item carries a small
// toolbar with the product name, "PRO" and the Connect button, all inside a 272-point group. Both
// forms share the same action.
UIBarButtonItemPtr ConnectV3::makeConnectItem() {
    auto connect = [this](UIBarButtonItem*) { clickConnect(); };
    if (osVersionIsAtLeast(7.0f)) return barButtonItemText(L("Connect"), connect);
    auto label = [](Rect frame, const std::string& text, UIFont font, NSTextAlignment alignment) {
        auto l = std::make_shared<UILabel>(frame);
        l->setText(text);
        l->setFont(std::move(font));
        l->setTextAlignment(alignment);
        l->setBackgroundColor(UIColor::clearColor());
        l->setTextColor(navigationTitleColor());
        l->setShadowColor(UIColor(0, 0, 0, 0.5));
        l->setShadowOffset({0, -1});
        // The two settings work together: the 20-point name may shrink to fit its 140 points, but
        // not below 14.
        l->setAdjustsFontSizeToFitWidth(true);
        l->setMinimumFontSize(kSystemFontSize);
        return l;
    };
    auto name = label({0, 0, 140, 40}, "Tidewater", UIFont::boldSystemFontOfSize(kSystemFontSize + 6), NSTextAlignment::Right);
    // The named font may be missing on a system, in which case the system font of the same size,
    // 19 points, stands in.
    auto pro = label({0, 0, 34, 40}, "PRO",
                     UIFont::fontWithName("Helvetica-Oblique", kSystemFontSize + 5).value_or(UIFont::systemFontOfSize(kSystemFontSize + 5)),
                     NSTextAlignment::Left);
    auto group = std::make_shared<MyToolbar>(Rect{0, 0, 272, 44});
    group->setItems({UIBarButtonItem::withCustomView(name), UIBarButtonItem::flexibleSpace(), UIBarButtonItem::withCustomView(pro),
                     UIBarButtonItem::withTitle(L("Connect"), UIBarButtonItemStyle::Done, connect)});
    return UIBarButtonItem::withCustomView(group);
}

// Lifecycle

void ConnectV3::viewDidLoad() {
    table_ = std::make_shared<UITableView>(view()->bounds(), UITableViewStyle::Grouped);
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    table_->setBackgroundView(nullptr);
    view()->addSubview(table_);
    view()->setBackgroundColor(myBackgroundColor());
    auto press = std::make_shared<platform::UIGestureRecognizer>(platform::UIGestureKind::LongPress, [this](platform::UIGestureRecognizer* g) {
        // A long press reports several states as it goes on; acting on the first alone fills the
        // form once per press. A point outside the rows gives no path.
        if (g->state() != platform::UIGestureState::Began || !table_) return;
        auto path = table_->indexPathForRowAtPoint(g->locationInView(table_.get()));
        if (path && path->section == kRecentSection) longPressRecentRow(path->row);
    });
    table_->addGestureRecognizer(press);

    settings().setObject("-1", kLastBookmarkPKKey);
    if (settings().stringForKey(kWebPreviewTabKey) == "1") {
        std::string url = settings().stringForKey(kOpenInWebViewKey);
        if (!url.empty()) fileViewerServices().openURL(url);
    }
    fillServerFromDefaults();
    // Before 4.0 there is no return to the foreground to count runs by.
    if (!osVersionIsAtLeast(4.0f))
        RunLoop::main().after(1.0, [self = std::weak_ptr<UIViewController>(sharedSelf()), this] {
            // The waiting call does not keep the screen alive. It holds a weak pointer and touches
            // the screen only if that still leads to an object.
            if (self.lock()) checkForReviewPrompt();
        });

    tabBarItem().setTitle("FTP");
    setTitle("");
    navigationItem().setTitle("");
    auto info = barButtonItemText(L("Info"), [this](UIBarButtonItem*) { showAbout(); });
    info->setAccessibilityLabel("Info");
    navigationItem().setLeftBarButtonItem(info);
    navigationItem().setRightBarButtonItem(makeConnectItem());

    // The lock hook: a phone with a lock password shows the lock first, at the first appearance;
    // the restore waits for it, as it waits for the application's own lock on a tablet.
    if (!iPAD && appServices().lockPasswordIsSet())
        startupLock_ = appServices().makeLockViewer([this] { restoreEditState(); });
    // The other half of the choice above: either the phone's lock viewer calls restoreEditState
    // once it is passed, or this does. Registering both would restore the edit twice.
    if (!startupLock_)
        appServices().afterLockPassed([self = std::weak_ptr<UIViewController>(sharedSelf()), this] {
            if (self.lock()) restoreEditState();
        });

    // An interval of 0.04 seconds asks for 25 samples a second. viewWillAppear repeats both calls,
    // because viewWillDisappear gives the delegate up.
    UIAccelerometer::sharedAccelerometer().setUpdateInterval(0.04);
    UIAccelerometer::sharedAccelerometer().setDelegate(this);

    if (settings().integerForKey(kTutorialPromptKey) == 0) {
        // Stored before the alert is shown, so the question is not asked again even if the
        // application ends while it is open.
        settings().setObject("1", kTutorialPromptKey);
        startupHelp_ = UIAlertView::make(
            L("Welcome"),
            L("Would you like to see a tutorial about using Tidewater PRO?\n\nYou can view later by touching the (i) in "
              "the upper left."),
            L("Skip"), {L("Tutorial")}, this);
        startupHelp_->show();
    }
    showOrHideToolbar(false);
    table_->setContentOffset({0, 0});
}

// The order matters: the form is filled first, connections left from the browser are closed next,
// and doConnectFromBookmarks comes last, because it tests the filled fields and may start a new
// connection at once.
void ConnectV3::viewWillAppear(bool animated) {
    fillServerFromDefaults();
    // With password saving off, the recent list is emptied in memory and in storage alike, since
    // its entries carry logins. The reloadData further down brings the table in line.
    if (settings().integerForKey(kSavePasswordsKey) == 0) {
        recent_.clear();
        RecentConnections::save(recent_);
    }
    UIAccelerometer::sharedAccelerometer().setUpdateInterval(0.04);
    UIAccelerometer::sharedAccelerometer().setDelegate(this);
    if (theConnection_) theConnection_->disconnectFromServer();
    if (sftpConnection_) {
        // Let go as the browser is left, not once this screen is in place: a worker still
        // connecting keeps its own reference, and what it has to say belongs to no screen any more.
        sftpConnection_->letGo();
        // The member and the application-wide pointer are dropped together, so that nothing
        // reaches the released connection through appServices().
        sftpConnection_.reset();
        appServices().setSftpConnection(nullptr);
    }
    // An ftp link's connection shown on this tab is left with its browser too.
    if (auto* shown = appServices().ftpConnection(); shown && shown != theConnection_.get()) shown->disconnectFromServer();
    showOrHideToolbar(animated);
    if (table_) table_->reloadData();
    doConnectFromBookmarks();
}

void ConnectV3::viewDidAppear(bool animated) {
    // Shown here because the screen has to be in place before something can be put over it. This
    // method runs again on each return to the screen, so the flag limits the lock to the first
    // time.
    if (startupLock_ && !startupLockShown_) {
        startupLockShown_ = true;
        appServices().showLockViewer(startupLock_);
    }
    if (theConnection_) theConnection_->clearDidConnectOK();
}

// Leaving the screen is what stores the form; the fill at the next appearance reads it back. The
// accelerometer is released just if no other screen has taken it over in the meantime.
void ConnectV3::viewWillDisappear(bool animated) {
    if (UIAccelerometer::sharedAccelerometer().delegate() == this) UIAccelerometer::sharedAccelerometer().setDelegate(nullptr);
    saveForm();
}

bool ConnectV3::shouldAutorotateToInterfaceOrientation(int orientation) {
    return appServices().allowLandscapeView() || orientation == 1;
}

void ConnectV3::saveForm() {
    linkFillPending_ = false;  // the saved fields are the form's own again
    settings().setObject(serverName_->text(), kServerNameKey);
    settings().setObject(loginUser_->text(), kUserNameKey);
    // With saving off, a blank overwrites a password stored earlier. The next fill then finds none
    // and leaves the password field as it is, so what was typed lasts while the screen does.
    settings().setObject(settings().stringForKey(kSavePasswordsKey) == "1" ? myEncryptString1(loginPass_->text()) : "",
                         kUserPassKey);
}

void ConnectV3::showOrHideToolbar(bool animated) {
    setupToolbarItems();
    // Tablets and tall phones use the navigation controller's toolbar. On other phones it stays
    // hidden, and viewForFooterInSection shows the same items in a toolbar inside the table.
    if (auto* nav = navigationController()) nav->setToolbarHidden(!(iPAD || talliPhone()), animated);
}

// Builds all items anew at each call, because the Keys button belongs to SFTP alone, segment 2.
// changeProtocolType therefore calls this whenever the protocol may have changed, and the popovers
// are anchored to the latest buttons.
void ConnectV3::setupToolbarItems() {
    viewBookmarksBtn_ = barButtonSystemItem(UIBarButtonSystemItemBookmarks, [this](UIBarButtonItem*) { clickBookmarks(); });
    viewBookmarksBtn_->setAccessibilityLabel("Bookmarks");
    addBookmarkBtn_ = barButtonSystemItem(UIBarButtonSystemItemAdd, [this](UIBarButtonItem*) { clickAddBookmark(); });
    addBookmarkBtn_->setAccessibilityLabel("Add Bookmark");
    std::vector<UIBarButtonItemPtr> items{viewBookmarksBtn_, barFixedWidth(42), addBookmarkBtn_, barFlexWidth()};
    if (protocolType_->selectedSegmentIndex() == 2) {
        keysBtn_ = barButtonItemImage(UIImage::imageNamed(osVersionIsAtLeast(7.0f) ? "899-key.png" : "key_small.png"),
                                      "", [this](UIControl*) {
                                          pushHelpPage(*this, HelpViewController::initWithFileURL(
                                                                  "HelpView", L("SFTP Private Keys"),
                                                                  (Sandbox::resources() / "error-sftp-keys.html").string()));
                                      });
        keysBtn_->setAccessibilityLabel("Keys Help");
        items.push_back(keysBtn_);
    } else {
        keysBtn_.reset();
    }
    setToolbarItems(items);
    // The table's toolbar is made on demand and may not exist yet; when it is made later, it takes
    // the items set on the line above.
    if (footerToolbar_) footerToolbar_->setItems(items);
    // The Add button was just replaced, so its enabled state must be worked out again from the
    // server field.
    updateAddBookmarkButton();
}

void ConnectV3::updateAddBookmarkButton() {
    // The button is missing until setupToolbarItems has run for the first time.
    if (addBookmarkBtn_) addBookmarkBtn_->setEnabled(!serverName_->text().empty());
}

// Saved fields

void ConnectV3::fillServerFromDefaults() {
    serverName_->setText(settings().stringForKey(kServerNameKey));
    loginUser_->setText(settings().stringForKey(kUserNameKey));
    std::string pass = settings().stringForKey(kUserPassKey);
    // Reads the flag and clears it in one step, so a link's fill counts once. Normally a missing
    // stored password leaves the field alone; after a link the field is overwritten even then, or
    // the former server's password would stay beside the new server.
    const bool fromLink = std::exchange(linkFillPending_, false);
    if (!pass.empty() || fromLink) loginPass_->setText(myDecryptString1(pass));
    if (settings().stringForKey(kWebPreviewTabKey) == "1") {
        std::string url = settings().stringForKey(kOpenInWebViewKey);
        if (!url.empty()) fileViewerServices().openURL(url);
        // Blanked after use, so the same page is not opened again at the next appearance.
        settings().setObject("", kOpenInWebViewKey);
    }
    std::string text = settings().stringForKey(kProtocolTypeTextKey);
    // A protocol given as text wins over the stored number, and a number outside 0 to 2 becomes 0,
    // FTP. Example: text "sftp" with a stored 0 gives index 2.
    int index = text.empty() ? settings().integerForKey(kProtocolTypeKey) : static_cast<int>(protocolFromName(text));
    if (index < 0 || index > 2) index = 0;
    protocolType_->setSelectedSegmentIndex(index);
    // Must follow the server text, which it parses, and come before the text key is blanked: it
    // stores the index as the number. In the example the number is now 2, so the next fill still
    // finds SFTP with the text gone.
    changeProtocolType();
    settings().setObject("", kProtocolTypeTextKey);
    updateAddBookmarkButton();
}

// On screen, the handed-over values are taken at once. Otherwise the flag waits for the fill in
// viewWillAppear.
void ConnectV3::linkHandedOver() {
    linkFillPending_ = true;
    if (isOnScreen()) fillServerFromDefaults();
}

// Brings everything that depends on the protocol in line with the selected segment: the table's
// titles, the tab title, the Keys button and the stored number.
void ConnectV3::changeProtocolType() {
    if (table_) table_->reloadData();
    int index = protocolType_->selectedSegmentIndex();
    // The title tells what a connect would really use, while the number stored below remains the
    // user's own choice. With "h:22" and the FTP segment, the title is "SFTP" and the stored
    // number 0.
    appServices().setProtocol(
        protocolTabTitle(parseConnectServerText(serverName_->text(), static_cast<ConnectProtocol>(index))));
    setupToolbarItems();
    settings().setObject(std::to_string(index), kProtocolTypeKey);
}

// Recent connections

void ConnectV3::addRecentConnection() {
    // Without the setting nothing is recorded, in line with viewWillAppear, which empties the list
    // when saving is off.
    if (settings().stringForKey(kSavePasswordsKey) == "1") {
        RecentConnections::add(recent_, {serverName_->text(), loginUser_->text(), myEncryptString1(loginPass_->text()),
                                         protocolType_->selectedSegmentIndex()});
        RecentConnections::save(recent_);
    }
    if (table_) table_->reloadData();
}

void ConnectV3::fillFromRecent(int row) {
    if (row < 0 || row >= static_cast<int>(recent_.size())) return;
    // Works on a copy, so the entry stays whole whatever the calls below do to recent_.
    const RecentConnection r = recent_[static_cast<std::size_t>(row)];
    serverName_->setText(r.server);
    loginUser_->setText(r.user);
    loginPass_->setText(myDecryptString1(r.pass));
    // A stored protocol outside 0 to 2 falls back to FTP, because the segments have no such
    // position.
    protocolType_->setSelectedSegmentIndex(r.protocol >= 0 && r.protocol <= 2 ? r.protocol : 0);
    changeProtocolType();
    updateAddBookmarkButton();
}

void ConnectV3::longPressRecentRow(int row) {
    fillFromRecent(row);
    // Scrolls up so that the filled form comes into view; unlike a tap, the long press does not
    // connect.
    if (table_) table_->setContentOffset({0, 0});
}

// Bookmarks

void ConnectV3::clickBookmarks() {
    auto manager = std::make_shared<BookmarkManagerV4>(Bookmarker::sharedBookmarks().rootBookmarks(), L("Bookmarks"), this);
    auto nav = std::make_shared<UINavigationController>(manager);
    if (iPAD) {
        // Kept in a member because a popover controller has to live for as long as its popover is
        // shown.
        popover_ = std::make_shared<UIPopoverController>(nav);
        popover_->setPopoverContentSize({320, 480});
        popover_->setDelegate(manager.get());
        manager->popoverParent = popover_;
        popover_->presentFromBarButtonItem(viewBookmarksBtn_.get(), 0, true);
    } else {
        presentViewController(nav, true);
    }
}

void ConnectV3::clickAddBookmark() {
    // The button is disabled while the server field is empty; this test also covers an action that
    // arrives anyway.
    if (serverName_->text().empty()) {
        showOnMainThread(UIAlertView::make(L("No Server Entered"), L("Please enter an FTP server name."), L("OK")));
        return;
    }
    auto prompt = TextPromptViewer::initWithTitle(L("Add Bookmark"), serverName_->text(), L("New Bookmark Name:"),
                                                  "TextPromptView",
                                                  [this](TextPromptViewer& p) { doAddBookmark(p.filename()->text()); });
    if (iPAD) {
        popover_ = std::make_shared<UIPopoverController>(prompt);
        popover_->setPopoverContentSize({320, 180});
        prompt->popoverParent = popover_;
        popover_->presentFromBarButtonItem(addBookmarkBtn_.get(), 0, true);
    } else if (auto* nav = navigationController()) {
        nav->pushViewController(prompt, true);
    }
}

void ConnectV3::doAddBookmark(const std::string& typed) {
    // An empty name is allowed and falls back to the server text, so a bookmark gets a visible
    // name either way.
    std::string name = typed.empty() ? serverName_->text() : typed;
    std::string web = fileViewerServices().getURL();
    if (web.find(kProductSite) != std::string::npos) web.clear();
    int index = protocolType_->selectedSegmentIndex();
    // A bookmark keeps its protocol as a name such as "sftp", whereas a recent connection keeps
    // the segment number.
    auto node = BookmarkNode::bookmark(name, serverName_->text(), loginUser_->text(), myEncryptString1(loginPass_->text()),
                                       web, protocolName(static_cast<ConnectProtocol>(index)));
    Bookmarker::sharedBookmarks().rootBookmarks()->push_back(node);
    Bookmarker::sharedBookmarks().saveBookmarks();
    ShowDone::sharedManager().showNow(L("Saved\nBookmark"));
    settings().setObject(serverName_->text(), kServerNameKey);
    settings().setObject(loginUser_->text(), kUserNameKey);
    settings().setObject(myEncryptString1(loginPass_->text()), kUserPassKey);
    updateAddBookmarkButton();
}

// Blanks the form before a bookmark's values arrive. A fill leaves the password field alone when
// no password is stored, so without this an earlier password could remain beside the bookmark's
// server.
void ConnectV3::selectedBookmark() {
    serverName_->setText("");
    loginUser_->setText("");
    loginPass_->setText("");
    updateAddBookmarkButton();
}

void ConnectV3::doConnectFromBookmarks() {
    if (settings().stringForKey(kOpenBookmarkNowKey) != "1") return;
    // The request is used up before anything else is decided. Otherwise each later return to this
    // screen, even from the connection just opened, would connect again.
    settings().setObject("0", kOpenBookmarkNowKey);
    // Connects on its own just with the setting on and both a server and a password in the form;
    // in other cases the user finds the form filled and waiting.
    if (settings().stringForKey(kBookmarksAutoOpenKey) == "1" && !loginPass_->text().empty() &&
        !serverName_->text().empty())
        clickConnect();
}

// Help and rating

void ConnectV3::showAbout() {
    // Ends typing first, so the keyboard does not stay up over the help page.
    endEditing();
    auto help = HelpViewController::initWithURL(
        "HelpView", L("Tidewater Help"), std::string("https://") + kProductSite + "/help-tutorial310.php?app=tidewater&ver=321");
    if (iPAD) {
        popover_ = std::make_shared<UIPopoverController>(help);
        popover_->setPopoverContentSize({540, 480});
        popover_->presentFromBarButtonItem(navigationItem().leftBarButtonItem().get(), 0, true);
    } else {
        pushHelpPage(*this, help);
    }
}

void ConnectV3::checkForReviewPrompt() {
    auto prompt = MyReviewPrompt::make();
    prompt->resetRunCount(0, 300);
    prompt->maybeShowReviewPrompt("Tidewater PRO", kTidewaterStoreID, 6);
}

// Table

int ConnectV3::numberOfSectionsInTableView(UITableView*) { return iPAD || talliPhone() ? 6 : 5; }

// The recent rows mirror recent_ one to one, so each change to that list has to be followed by a
// reload or a row deletion before the table draws from it again.
int ConnectV3::numberOfRowsInSection(UITableView*, int section) {
    switch (section) {
        case kServerSection: return 1;
        case kLoginSection: return 2;
        case kProtocolSection: return 2;
        case kRecentSection: return static_cast<int>(recent_.size());
        default: return 0;
    }
}

// Also feeds viewForHeaderInSection, so the heading follows the selected segment once
// changeProtocolType has reloaded the table.
std::string ConnectV3::titleForHeaderInSection(UITableView*, int section) {
    int index = protocolType_->selectedSegmentIndex();
    switch (section) {
        case kServerSection:
            return index == 2 ? L("Connect To SFTP Server")
                              : index == 1 ? L("Connect To FTP Server (with SSL)") : L("Connect To FTP Server");
        case kLoginSection: return L("Login Details");
        case kProtocolSection: return L("Connection Protocol");
        case kRecentSection: return recent_.empty() ? "" : L("Recent Connections");
        default: return "";
    }
}

std::string ConnectV3::titleForFooterInSection(UITableView*, int section) {
    switch (section) {
        case kServerSection:
            return L("Include optional Port and Path:  ") +
                   (protocolType_->selectedSegmentIndex() == 2 ? "sftp.example.com:22/path/" : "ftp.example.com:21/path/");
        case kLoginSection: return L("Leave login blank for anonymous public servers.");
        case kRecentSection: return recent_.empty() ? "" : L("Press & Hold to fill above without connecting.");
        default: return "";
    }
}

namespace {

const UIColor kTitleColour(0.3, 0.33, 0.4);

}  // namespace

platform::UIViewPtr ConnectV3::viewForHeaderInSection(UITableView* table, int section) {
    const bool seven = osVersionIsAtLeast(7.0f);
    return tableHeaderViewWithText(titleForHeaderInSection(table, section), {0, seven ? 4.0 : 7.0}, seven ? 28 : 32,
                                   kTitleColour, UIColor::whiteColor());
}

double ConnectV3::heightForHeaderInSection(UITableView*, int section) {
    const double height = osVersionIsAtLeast(7.0f) ? 28 : 32;
    // The recent list gets 8 points more above it: 36 instead of 28 from system 7 on, 40 instead
    // of 32 before.
    return section == kRecentSection ? height + 8 : height;
}

platform::UIViewPtr ConnectV3::viewForFooterInSection(UITableView* table, int section) {
    if (section != kToolbarSection) {
        const std::string text = titleForFooterInSection(table, section);
        return text.empty() ? nullptr : tableFooterViewWithText(text, kTitleColour, UIColor::whiteColor());
    }
    if (iPAD || talliPhone()) return nullptr;
    // Made once and kept, so setupToolbarItems can swap its items later without a reload of the
    // table.
    if (!footerToolbar_) {
        footerToolbar_ = std::make_shared<platform::UIToolbar>(Rect{0, 0, 320, 44});
        footerToolbar_->setItems(toolbarItems());
    }
    return footerToolbar_;
}

double ConnectV3::heightForFooterInSection(UITableView*, int section) {
    // The condition mirrors the one in viewForFooterInSection, and 44 is the height of the toolbar
    // made there; change them together.
    return section == kToolbarSection && !iPAD && !talliPhone() ? 44 : -1;
}

double ConnectV3::heightForRowAtIndexPath(UITableView*, NSIndexPath path) {
    // The Connect button starts at 1 and is 54 high, so it ends at 55 and needs the taller row.
    // The text fields end at 7 + 31 = 38 and fit into 44.
    return path.section == kProtocolSection && path.row == 1 ? 56 : 44;
}

UITableViewCellPtr ConnectV3::cellForRowAtIndexPath(UITableView* table, NSIndexPath path) {
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "ConnectV3TableCell");
    if (path.section == kRecentSection) {
        const auto& r = recent_[static_cast<std::size_t>(path.row)];
        // A bookmark for the same server and user lends the row its name; without one the server
        // text is shown.
        auto name = Bookmarker::sharedBookmarks().nameWithServer(r.server, r.user);
        cell->textLabel().setText(name ? *name : r.server);
        if (auto* detail = cell->detailTextLabel()) detail->setText(r.user);
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        // The stored number is not checked here: protocolName answers "ftp" for a value outside
        // the enum.
        const std::string protocol = protocolName(static_cast<ConnectProtocol>(r.protocol));
        cell->imageView().setImage(protocolBadge(protocol));
        cell->imageView().setAccessibilityLabel(protocol);
        // The last row gets no line: with three entries, rows 0 and 1 have one. At a height of 43
        // it lies along the bottom of the 44-point row. An image that cannot be found counts as
        // size zero.
        if (path.row + 1 < static_cast<int>(recent_.size())) {
            auto separator = std::make_shared<UIImageView>(UIImage::imageNamed("cell-separator.png"));
            const Size size = separator->image() ? separator->image()->size() : Size{};
            if (osVersionIsAtLeast(7.0f)) separator->setFrame({68, 43, size.width, size.height});
            else separator->setCenter({150, 43.5});
            cell->contentView().addSubview(separator);
        }
        return cell;
    }
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    UIViewPtr control;
    if (path.section == kServerSection) control = serverName_;
    else if (path.section == kLoginSection) control = path.row == 0 ? loginUser_ : loginPass_;
    else if (path.section == kProtocolSection) control = path.row == 0 ? UIViewPtr(protocolType_) : UIViewPtr(connectButton_);
    if (control) {
        // A view has one parent at a time, and after a reload the control still sits in an older
        // cell. Moving the same object keeps its text and selection, which a newly made control
        // would lose.
        control->removeFromSuperview();
        cell->contentView().addSubview(control);
    }
    return cell;
}

bool ConnectV3::canEditRowAtIndexPath(UITableView*, NSIndexPath path) { return path.section == kRecentSection; }

void ConnectV3::commitEditingStyle(UITableView* table, UITableViewCellEditingStyle style, NSIndexPath path) {
    if (path.section != kRecentSection || path.row >= static_cast<int>(recent_.size())) return;
    // The entry must leave recent_ before the table deletes the row, because the table then asks
    // for the row count and expects it to be one lower.
    recent_.erase(recent_.begin() + path.row);
    RecentConnections::save(recent_);
    table->deleteRowsAtIndexPaths({path}, UITableViewRowAnimation::Fade);
}

std::optional<NSIndexPath> ConnectV3::willSelectRowAtIndexPath(UITableView*, NSIndexPath path) {
    // No path means no selection: the form's rows react through their controls alone.
    if (path.section != kRecentSection) return std::nullopt;
    return path;
}

void ConnectV3::didSelectRowAtIndexPath(UITableView* table, NSIndexPath path) {
    table->deselectRowAtIndexPath(path, true);
    if (path.section != kRecentSection) return;
    // The fill comes first, as both the bookmark lookup and clickConnect go by the form's fields
    // and not by the row.
    fillFromRecent(path.row);
    auto node = Bookmarker::sharedBookmarks().bookmarkWithServer(serverName_->text(), loginUser_->text());
    // The bookmark's web page is opened just when it has one and the preview tab is switched on.
    if (node && !node->weburl().empty() && settings().stringForKey(kWebPreviewTabKey) == "1")
        fileViewerServices().openURL(node->weburl());
    table->setContentOffset({0, 0});
    clickConnect();
}

// Text fields

void ConnectV3::textFieldDidBeginEditing(UITextField* field) {
    if (!table_) return;
    if (field == serverName_.get())
        table_->scrollToRowAtIndexPath({kServerSection, 0}, UITableViewScrollPosition::Top, true);
    else
        table_->scrollToRowAtIndexPath({kLoginSection, field == loginUser_.get() ? 0 : 1}, UITableViewScrollPosition::Middle,
                                       true);
}

// Return walks from server to user to password. On the last field it ends typing and scrolls the
// table back to the top.
bool ConnectV3::textFieldShouldReturn(UITextField* field) {
    if (field == serverName_.get()) {
        loginUser_->becomeFirstResponder();
    } else if (field == loginUser_.get()) {
        loginPass_->becomeFirstResponder();
    } else {
        field->resignFirstResponder();
        updateAddBookmarkButton();
        if (table_) table_->setContentOffset({0, 0});
    }
    return true;
}

bool ConnectV3::anyFieldEditing() const {
    return serverName_->isFirstResponder() || loginUser_->isFirstResponder() || loginPass_->isFirstResponder();
}

void ConnectV3::endEditing() {
    for (auto* f : {serverName_.get(), loginUser_.get(), loginPass_.get()})
        if (f->isFirstResponder()) f->resignFirstResponder();
}

// Shake to clear (phone only)

void ConnectV3::didAccelerate(UIAccelerometer*, const UIAcceleration& a) {
    if (iPAD) return;
    const double sample[3] = {a.x, a.y, a.z};
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        // Updated with every sample, weak ones too, or the average would fall behind the device's
        // position. Example: an average of 0 and a sample of 3 give a new average of 0.3 and a
        // difference of 2.7, enough by itself to pass 2.5; a sample of 2.7 leaves 2.43 and does
        // not.
        myAccelerometer_[i] = 0.1 * sample[i] + 0.9 * myAccelerometer_[i];
        double d = sample[i] - myAccelerometer_[i];
        sum += d * d;
    }
    // A sample without a time of its own is given the clock's.
    double now = a.timestamp != 0 ? a.timestamp : Clock::nowSeconds();
    if (std::sqrt(sum) < 2.5 || now - lastTime_ <= 0.5) return;
    // Text is not wiped from under someone who is typing. Such a shake still sets lastTime_ below,
    // so it uses up the half second like any other.
    if (!anyFieldEditing()) {
        serverName_->setText("");
        loginUser_->setText("");
        loginPass_->setText("");
        settings().setObject("-1", kLastBookmarkPKKey);
        updateAddBookmarkButton();
    }
    lastTime_ = now;
}

}  // namespace tw
