/*
 * Runs a browser tab: typed text, links and long presses become page loads, queued downloads, FTP
 * sessions or menus, while the address field, toolbars and tab image follow the state of the load.
 * A request first passes shouldStartLoadWithRequest, which may refuse it or send it elsewhere; the
 * start, finish and fail callbacks then switch the field's buttons and the tab picture. Icon
 * fetching, image copying and history recording run on the worker loop, and what touches the
 * screen is posted back to the main loop. Delayed callbacks hold a weak copy of life_ and leave
 * the browser alone once it has expired, while cancelled_ tells a running fetch to end.
 * viewDidLoad has to come before the load callbacks and clicks, as several use its controls
 * without a check.
 */
#include "editors/SkylarkWebBrowserView.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "editors/MySearchView.h"
#include "editors/MyWebView.h"
#include "editors/SiteIcons.h"
#include "editors/WebAddressing.h"
#include "editors/WebDownloadTarget.h"
#include "editors/WebScreenSupport.h"
#include "editors/WebPreviewViewController.h"
#include "editors/WwwBookmarkView.h"
#include "platform/FileIO.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UITabBarController.h"
#include "platform/web/WebAddress.h"
#include "platform/web/WebFetch.h"
#include "protocols/ftp/FTPConnection.h"
#include "_SharedCode/TransferQueueServices.h"
#include "remote/BrowserScreenHooks.h"
#include "remote/ConnectV3.h"
#include "_SharedCode/MyRevealViewController.h"
#include "protocols/RemoteBrowserView.h"
#include "remote/DirViewer.h"

namespace tw {

using namespace platform;

namespace {

UserDefaults& store() { return UserDefaults::standard(); }

// The action moves into the button's own handler and lives as long as the button, so what it
// captures must stay valid for as long as the button can be touched. The iPhone version is 26 wide
// instead of 40, which leaves more of the field for text.
std::shared_ptr<UIButton> fieldButton(bool pad, const std::string& image, const std::string& label,
                                      std::function<void()> action) {
    auto b = std::make_shared<UIButton>(Rect{0, 0, pad ? 40.0 : 26.0, 40});
    b->setImage(UIImage::imageNamed(image));
    b->setAccessibilityLabel(label);
    b->setShowsTouchWhenHighlighted(true);
    b->addTarget([action = std::move(action)](UIControl*) { action(); }, UIControlEventTouchUpInside);
    return b;
}

UIBarButtonItemPtr imageItem(const std::string& image, const std::string& label, UIBarButtonItemStyle style,
                             std::function<void()> action) {
    auto item = UIBarButtonItem::withImage(UIImage::imageNamed(image), style,
                                           [action = std::move(action)](UIBarButtonItem*) { action(); });
    item->setAccessibilityLabel(label);
    return item;
}

}  // namespace

LongTapReport LongTapReport::parse(const std::string& url) {
    LongTapReport r;
    // substr throws when its start lies past the end, so a shorter text becomes an empty rest
    // instead.
    std::string rest = url.size() > 10 ? url.substr(10) : std::string{};
    if (rest.rfind("href=", 0) == 0) {
        r.address = rest.substr(5);
        r.label = "Address: ";
    } else if (rest.rfind("src=", 0) == 0) {
        r.address = rest.substr(4);
        r.label = "Image: ";
    }
    return r;
}

// Only the title is shortened, to 80 bytes and an ellipsis; the menu's actions work with the full
// address that showLongPressMenu keeps in longPressURL_.
std::string longPressMenuTitle(const LongTapReport& report) {
    std::string address = report.address;
    if (address.size() >= 80) address = address.substr(0, 80) + "\xE2\x80\xA6";
    return report.label + address;
}

// Splits an FTP link into login and server. The authority "joe:p%40ss@host:2121" with the path
// "/pub" gives user "joe", password "p@ss" and serverAddress "host:2121/pub". Without an "@" the
// user and password are left as they were constructed.
FTPLinkTarget FTPLinkTarget::parse(const std::string& url) {
    WebAddress a = WebAddress::parse(url);
    FTPLinkTarget t;
    std::string authority = a.authority;
    // The last "@" ends the login, so an unescaped "@" inside a password stays with the password
    // and does not become part of the host.
    if (auto at = authority.rfind('@'); at != std::string::npos) {
        std::string info = authority.substr(0, at);
        authority = authority.substr(at + 1);
        // The first colon separates user from password, so later colons belong to the password.
        // Decoding comes after both splits; done earlier, an escaped "%3A" or "%40" would be taken
        // for a separator.
        auto colon = info.find(':');
        t.user = percentDecoded(info.substr(0, colon));
        if (colon != std::string::npos) t.password = percentDecoded(info.substr(colon + 1));
    }
    // host[:port] as written (an IPv6 host keeps its brackets), then the path
    t.serverAddress = authority + a.path;
    return t;
}

// Titles of up to 13 characters stay whole; longer ones become 12 characters and an ellipsis, 13
// in all. "Skylark Browser" has 15 and turns into "Skylark Brow" plus the ellipsis.
std::string SkylarkWebBrowserView::tabTitle(const std::string& title) {
    // counted in characters, not bytes
    std::vector<std::size_t> starts;
    // UTF-8 continuation bytes have the top bits 10 and are skipped, so starts holds the byte
    // offset at which each character begins. A two-byte letter adds one entry, and a cut at such
    // an offset cannot split a character.
    for (std::size_t i = 0; i < title.size(); ++i)
        if ((static_cast<unsigned char>(title[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() <= 13) return title;
    // starts[12] is where the 13th character begins, so the substring ends right after the 12th.
    // The length check above guarantees that this entry exists.
    return title.substr(0, starts[12]) + "\xE2\x80\xA6";
}

// The file is read on the first call and the result, whatever it was, serves every browser until
// the process ends.
std::string SkylarkWebBrowserView::pageScripts() {
    static const std::string scripts = platform::fileBytes(Sandbox::resources() / "skylark-page-scripts.js");
    return scripts;
}

// The address of the last session is loaded without its login and becomes the field's first text
// in viewDidLoad. The worker starts here, ahead of the view, and is the one loop all background
// jobs of this browser share.
SkylarkWebBrowserView::SkylarkWebBrowserView() : UIViewController("SkylarkWebBrowserView") {
    lastURLText_ = textAfterLastHttp(withoutUserInfo(store().stringForKey(kWebViewURLKey)));
    worker_ = std::make_unique<LoopThread>("web browser");
}

SkylarkWebBrowserView::~SkylarkWebBrowserView() {
    // Set before the worker is stopped, so that a fetch running there can see the flag and end
    // early. The jobs hold their own reference to it and may read it after this object is gone.
    cancelled_->store(true);
    // The window must not report taps to a browser that is gone.
    if (auto* window = dynamic_cast<TapDetectingWindow*>(UIApplication::sharedApplication().keyWindow());
        window && window->controllerThatObserves() == this) {
        window->setControllerThatObserves(nullptr);
        window->setViewToObserve(nullptr);
    }
    // From here on the objects that point back to this browser lose their delegate. Others may
    // share ownership of them, and a later callback would reach a destroyed object.
    if (worker_) worker_->stop();
    if (webView_) {
        webView_->setDelegate(nullptr);
        webView_->stopLoading();
    }
    if (urlField_) urlField_->setDelegate(nullptr);
    if (popover_) popover_->setDelegate(nullptr);
    if (longPressActions_) longPressActions_->setDelegate(nullptr);
    if (mailer_) mailer_->setMailComposeDelegate(nullptr);
    if (theConnection_) {
        // The shell must not keep a connection that goes with this browser.
        if (appServices().ftpConnection() == theConnection_.get()) appServices().setFtpConnection(nullptr);
        endFTPLink();
    }
}

// Closes the session and takes the link's browser off the FTP tab. The stack is popped only while
// that browser is still on it, so screens the person opened there since are left alone.
// linkBrowser_ is weak and set on the iPad path only; when it is empty the method ends after the
// disconnect. theConnection_ itself is kept.
void SkylarkWebBrowserView::endFTPLink() {
    if (theConnection_) theConnection_->disconnectFromServer();
    auto shown = linkBrowser_.lock();
    auto* ftp = appServices().navigationController();
    if (!shown || !ftp) return;
    const auto screens = ftp->viewControllers();
    if (std::find(screens.begin(), screens.end(), shown) != screens.end()) ftp->popToRootViewControllerAnimated(false);
    linkBrowser_.reset();
}

// Waits until the background work queued so far has shown its effect. The empty job returns once
// the jobs queued before it are done, given that the loop runs them in order; runPending then
// delivers what they posted to the main loop. The order matters, since those posts do not exist
// until the jobs have run.
void SkylarkWebBrowserView::waitForPageWork() {
    if (worker_) worker_->loop().postAndWait([] {});
    RunLoop::main().runPending();
}

// Gives the text in the field, which may be half typed and lacks the login, not the address of the
// loaded page. Before viewDidLoad it is empty.
std::string SkylarkWebBrowserView::getURL() const { return urlField_ ? urlField_->text() : std::string{}; }

// Builds the controls first and the web view last, because the web view's callbacks use the field,
// the spinner and the back button without checking them.
void SkylarkWebBrowserView::viewDidLoad() {
    bool pad = iPAD;
    view()->setBackgroundColor(UIColor::whiteColor());
    workingView_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    urlField_ = makeAddressField({0, 0, view()->frame().size.width - 320, 30}, L("URL Address or Search"), lastURLText_, this);
    urlField_->addTarget([this](UIControl*) { didChangeText(); }, UIControlEventEditingChanged);

    refreshButton_ = fieldButton(pad, "reload_small.png", L("Reload"), [this] { clickRefresh(); });
    stopButton_ = fieldButton(pad, "cancel_small.png", L("Stop"), [this] { clickStop(); });
    searchButton_ = fieldButton(pad, "keyboard-black.png", L("Keyboard"), [this] { clickSearch(); });
    // The spinner sits in the field from the start but is hidden by the Never mode until
    // webViewDidStartLoad shows it. The right view gives way while editing, which leaves its room
    // to the text.
    urlField_->setLeftView(workingView_);
    urlField_->setLeftViewMode(UITextFieldViewMode::Never);
    urlField_->setRightView(refreshButton_);
    urlField_->setRightViewMode(UITextFieldViewMode::UnlessEditing);

    closeItem_ = imageItem("delete.png", L("Close"), UIBarButtonItemStyle::Plain, [this] { clickOK(); });
    backButtonBar_ = imageItem("back.png", L("Back"), UIBarButtonItemStyle::Plain, [this] { clickBack(); });
    backButtonBar_->setEnabled(false);
    bookmarksButtonBar_ = UIBarButtonItem::withSystemItem(UIBarButtonSystemItemBookmarks,
                                                          [this](UIBarButtonItem*) { clickBookmarks(); });
    bookmarksButtonBar_->setAccessibilityLabel(L("Bookmarks"));
    downloadButtonBar_ = imageItem("arrow_down_small.png", L("Download"), UIBarButtonItemStyle::Plain,
                                   [this] { clickDownloadToggle(); });
    // Stands in for downloadButtonBar_ while download mode is on. Both items call the same toggle,
    // so whichever one is showing switches the mode.
    downloadingButtonBar_ = imageItem("downloads.png", L("Download On"), UIBarButtonItemStyle::Bordered,
                                      [this] { clickDownloadToggle(); });
    filesButtonBar_ = imageItem("sk-shoebox.png", L("My Files"), UIBarButtonItemStyle::Plain, [this] { clickMyFiles(); });
    xferButtonBar_ = imageItem("sk-list.png", L("Transfers"), UIBarButtonItemStyle::Plain, [this] { clickTransfers(); });
    settingsButtonBar_ = imageItem("sk-gear.png", L("Settings"), UIBarButtonItemStyle::Plain, [this] { clickSettings(); });
    fullscreenButtonBar_ = imageItem("resize-out.png", L("Full Screen"), UIBarButtonItemStyle::Plain,
                                     [this] { clickFullScreen(); });

    auto space = [] { return UIBarButtonItem::fixedSpace(10); };
    auto flex = [] { return UIBarButtonItem::flexibleSpace(); };
    // includeCancel_ has to be set before the view loads for the Close item to get its place here;
    // the wider toolbar makes room for it.
    if (includeCancel_) {
        toolbar_ = std::make_shared<MyToolbar>(Rect{0, 0, 126, 40});
        toolbar_->setItems({flex(), closeItem_, space(), backButtonBar_, space(), bookmarksButtonBar_, flex()});
    } else {
        toolbar_ = std::make_shared<MyToolbar>(Rect{0, 0, 90, 40});
        toolbar_->setItems({flex(), backButtonBar_, space(), bookmarksButtonBar_, space(), flex()});
    }
    if (pad) {
        toolbarRight_ = std::make_shared<MyToolbar>(Rect{0, 0, 234, 40});
        toolbarRight_->setItems({flex(), downloadButtonBar_, space(), space(), filesButtonBar_, space(), xferButtonBar_,
                                 space(), settingsButtonBar_, space(), space(), fullscreenButtonBar_});
    } else {
        toolbarRight_ = std::make_shared<MyToolbar>(Rect{0, 0, 43.2, 40});
        toolbarRight_->setItems({flex(), downloadButtonBar_, flex()});
    }
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::withCustomView(toolbar_));
    navigationItem().setRightBarButtonItem(UIBarButtonItem::withCustomView(toolbarRight_));
    navigationItem().setTitleView(urlField_);

    webView_ = std::make_shared<MyWebView>(view()->bounds());
    webView_->setBackgroundColor(UIColor::whiteColor());
    webView_->setScalesPageToFit(true);
    webView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    webView_->setDelegate(this);  // ftp: stays off: an ftp link opens the remote browser instead
    view()->addSubview(webView_);

    // Runs at the first browser opened with these settings. No page is loaded yet, so clickRefresh
    // submits the field's text as if it had been typed. The mark is stored before the load, so a
    // load that fails does not bring this step back next time.
    if (store().stringForKey(kShownWebHelpKey) != "1") {
        store().setObject("1", kShownWebHelpKey);
        store().synchronize();
        clickRefresh();
    }
    // Sizes the field again once this call has returned. The token turns the callback into nothing
    // if the browser is destroyed within the 0.05 seconds.
    RunLoop::main().after(0.05, [this, token = std::weak_ptr<int>(life_)] {
        if (!token.expired()) layoutSubviews();
    });
}

// The window reports taps to one browser at a time, and the one that appeared last takes over. The
// destructor therefore checks that it is still the observer before it clears the entry. Download
// mode does not survive a change of screen.
void SkylarkWebBrowserView::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    downloadModeOff();
    MyWebView::removeLongPresses(webView_.get());
    // Single taps on the page tell the long-press menu where to open.
    if (auto* window = dynamic_cast<TapDetectingWindow*>(UIApplication::sharedApplication().keyWindow())) {
        window->setViewToObserve(webView_);
        window->setControllerThatObserves(this);
    }
}

void SkylarkWebBrowserView::viewWillDisappear(bool animated) {
    if (popover_ && popover_->isPopoverVisible()) popover_->dismissPopoverAnimated(false);
    UIViewController::viewWillDisappear(animated);
}

void SkylarkWebBrowserView::resized(Rect frame) {
    view()->setFrame(frame);
    if (webView_) webView_->setFrame(view()->frame());
}

// On the iPad the field gets the view's width less four bar button widths. On the iPhone its frame
// is managed by the editing callbacks instead.
void SkylarkWebBrowserView::layoutSubviews() {
    if (iPAD && urlField_) urlField_->setFrame({0, 0, view()->frame().size.width - 4 * kSkBarButtonImgWidth, 30});
}

// An iPhone accepts orientation 1 in any case and the others only when the shell allows landscape.
// The orientation is noted before the answer, as clickFullScreen chooses its frame by it.
bool SkylarkWebBrowserView::shouldAutorotateToInterfaceOrientation(int orientation) {
    lastInterfaceOrientation_ = orientation;
    if (iPAD) return true;
    return appServices().allowLandscapeView() || orientation == 1;
}

// The full-screen button and spinner were placed for the width before the turn, so they are taken
// away as the rotation starts. Resetting resizeInButton_ also tells a running clickRegularScreen
// animation that its button is no longer the current one.
void SkylarkWebBrowserView::willAnimateRotationToInterfaceOrientation(int orientation, double) {
    lastInterfaceOrientation_ = orientation;
    if (resizeInButton_) {
        resizeInButton_->removeFromSuperview();
        resizeInButton_.reset();
        if (fullscreenActivity_) fullscreenActivity_->removeFromSuperview();
    }
}

void SkylarkWebBrowserView::didRotateFromInterfaceOrientation(int fromOrientation) {
    appServices().didRotateFromInterfaceOrientation(fromOrientation);
    layoutSubviews();
}

void SkylarkWebBrowserView::scrollToPercent(int percent) {
    if (webView_) webView_->stringByEvaluatingJavaScriptFromString(scrollScriptForPercent(percent));
}

std::optional<std::string> SkylarkWebBrowserView::getSavedFilesPath(const std::string& url) const {
    return webDownloadLocalPath(url);
}

// ---- address field

bool SkylarkWebBrowserView::textFieldShouldReturn(UITextField* field) {
    // Submits the field's text. clickRefresh calls this directly when there is no page to reload,
    // so it must work without the keyboard being up.
    if (field != urlField_.get()) return true;
    field->resignFirstResponder();
    std::string text = field->text();
    lastURLText_ = text;
    TypedAddress typed = addressForTypedText(text, store().integerForKey(kSearchProviderKey));
    // Only searches enter the history at this point; a page is recorded by webViewDidFinishLoad
    // once it has loaded and its title is known.
    if (typed.isSearch) WebHistory::shared().appendSearch(text);
    if (webView_) webView_->loadRequest(typed.address);
    // The text is stored as typed but without a login, so a password in an address does not end up
    // in the settings. The request above still carries the full address.
    store().setObjectLater(withoutUserInfo(text), kWebViewURLKey);
    return true;
}

// The field and the settings get the address without its login, while the web view is given the
// whole text so that the login still reaches the server. Does nothing before viewDidLoad has made
// the field.
void SkylarkWebBrowserView::openURL(const std::string& text) {
    if (text.empty() || !urlField_) return;
    urlField_->setText(textAfterLastHttp(withoutUserInfo(text)));
    lastURLText_ = urlField_->text();
    if (webView_) webView_->loadRequest(addressForOpenURL(text));
    store().setObjectLater(withoutUserInfo(text), kWebViewURLKey);
}

bool SkylarkWebBrowserView::textFieldShouldBeginEditing(UITextField* field) {
    if (field != urlField_.get()) return true;
    bool pad = iPAD;
    // The spinner's place goes to the keyboard button for the time of editing;
    // textFieldShouldEndEditing puts the spinner back.
    urlField_->setLeftView(searchButton_);
    urlField_->setLeftViewMode(UITextFieldViewMode::Always);
    if (!pad) {
        navigationItem().setLeftBarButtonItem(nullptr, true);
        auto cancel = UIBarButtonItem::withSystemItem(UIBarButtonSystemItemCancel,
                                                      [this](UIBarButtonItem*) { clickCancelEdit(); });
        cancel->setAccessibilityLabel(L("Cancel"));
        navigationItem().setRightBarButtonItem(cancel, true);
        // Kept so that textFieldShouldEndEditing can undo the widening to 270. It has to be read
        // before the new frame is set.
        saveUrlFieldFrame_ = urlField_->frame();
        Rect wide = saveUrlFieldFrame_;
        wide.size.width = 270;
        urlField_->setFrame(wide);
    }
    // The list appears only with the history setting at "1". The check on mySearchView_ keeps a
    // second list from opening when editing begins again with one still up.
    if (store().stringForKey(kHistoryKey) == "1" && !mySearchView_) {
        mySearchView_ = std::make_shared<MySearchView>();
        mySearchView_->changedSearchText(urlField_->text());
        std::weak_ptr<int> token = life_;
        mySearchView_->setTarget([this, token](const WebHistory::Entry& e) {
            if (!token.expired()) pickEditQuicksearch(e);
        });
        if (pad) {
            auto popover = std::make_shared<UIPopoverController>(mySearchView_);
            popover->setDelegate(this);
            // Touches on these views pass through the open popover, so the person can go on typing
            // or use the page without closing the list first.
            popover->setPassthroughViews({view(), webView_, urlField_, refreshButton_, searchButton_});
            mySearchView_->setPopover(popover);
            // The popover points at a strip 4 high directly below the field: with the field at y 5
            // and 30 high, the strip starts at y 35. The field itself stays uncovered.
            Rect under = urlField_->frame();
            under.origin.y += under.size.height;
            under.size.height = 4;
            popover->presentFromRect(under, view().get(), UIPopoverArrowDirectionAny, true);
        } else {
            mySearchView_->view()->setFrame({0, 0, 320, 220});
            view()->addSubview(mySearchView_->view());
        }
    }
    return true;
}

void SkylarkWebBrowserView::didChangeText() {
    if (mySearchView_ && urlField_) mySearchView_->changedSearchText(urlField_->text());
}

// The member is emptied before anything is closed, so a nested or second call finds nothing to do.
// That happens on every pick made while editing: resigning the field closes the list, and
// pickEditQuicksearch then calls here again. The popover loses its delegate first, so closing it
// does not call back into this browser.
void SkylarkWebBrowserView::closeSearchView() {
    if (!mySearchView_) return;
    auto closing = std::move(mySearchView_);
    if (auto popover = closing->popover()) {
        popover->setDelegate(nullptr);
        if (popover->isPopoverVisible()) popover->dismissPopoverAnimated(true);
    } else if (closing->isViewLoaded()) {
        closing->view()->removeFromSuperview();
    }
    // Released later: a pick reaches here from inside the list's own table.
    RunLoop::main().post([closing] {});
}

bool SkylarkWebBrowserView::textFieldShouldEndEditing(UITextField* field) {
    if (field != urlField_.get()) return true;
    urlField_->setLeftView(workingView_);
    urlField_->setLeftViewMode(UITextFieldViewMode::Never);
    // A width below 32 means that no usable frame was saved, as when editing ends without having
    // begun on an iPhone. The fallback is the bar's width less 160, which is five times 32.
    if (saveUrlFieldFrame_.size.width < 32) saveUrlFieldFrame_ = {{0, 0}, {kSkBarWidth - 5 * 32, 30}};
    if (!iPAD) {
        urlField_->setFrame(saveUrlFieldFrame_);
        navigationItem().setRightBarButtonItem(UIBarButtonItem::withCustomView(toolbarRight_), true);
        toolbarRight_->setItems({UIBarButtonItem::flexibleSpace(), downloadButtonBar_, UIBarButtonItem::flexibleSpace()}, true);
    }
    closeSearchView();
    return true;
}

// openURL sets the text and starts the load before the field resigns, so editing ends with the
// picked address in place. The closing call at the end covers a pick made while the field was not
// being edited.
void SkylarkWebBrowserView::pickEditQuicksearch(const WebHistory::Entry& entry) {
    openURL(entry.url);
    urlField_->resignFirstResponder();
    closeSearchView();
}

// Editing ends through textFieldShouldEndEditing. Nothing is loaded, and the text typed so far
// stays in the field.
void SkylarkWebBrowserView::clickCancelEdit() { urlField_->resignFirstResponder(); }

// Switches between the URL keyboard with Go and the ordinary one with Search. A keyboard already
// up does not follow changed traits, so the field resigns and takes focus again. This runs both
// editing callbacks, and the search list is closed and rebuilt on the way.
void SkylarkWebBrowserView::clickSearch() {
    bool url = urlField_->traits().keyboardType == UIKeyboardType::URL;
    urlField_->setKeyboardType(url ? UIKeyboardType::Default : UIKeyboardType::URL);
    urlField_->setReturnKeyType(url ? UIReturnKeyType::Search : UIReturnKeyType::Go);
    urlField_->resignFirstResponder();
    urlField_->becomeFirstResponder();
}

// ---- navigation

bool SkylarkWebBrowserView::queueDownload(const std::string& url) {
    // the address's own port, never a number from its login; 0 when it names none
    if (!queueWebDownload(url, WebAddress::parse(url).portNumber())) return false;
    // The star flies only for a download the queue accepted, so a refused address gives no false
    // sign of success.
    animateAddDownload();
    return true;
}

// Decides for each request whether the web view may load it; true lets it go on. The order counts:
// long-tap reports come before download mode, so the menu opens in that mode too, and blocked
// hosts come before it, so they are not downloaded either. Downloads precede the FTP check, so in
// download mode an FTP link is queued instead of opening a session.
bool SkylarkWebBrowserView::shouldStartLoadWithRequest(UIWebView* webView, const std::string& url,
                                                       UIWebViewNavigationType type) {
    WebAddress address = WebAddress::parse(url);
    std::string scheme = asciiLower(address.scheme);
    std::string host = address.host;
    if (scheme == "about") return showingErrorPage_;  // only the error page of a failed load
    if (scheme == "longtap") {
        showLongPressMenu(LongTapReport::parse(url));
        return false;
    }
    std::string blocked = blockedHostText();
    if (!blocked.empty() && asciiLower(host).find(blocked) != std::string::npos) return false;
    bool user = webView->navigationIsUserStarted();
    if (isDownloadButton_) {
        // Only what the person touched is downloaded; redirects and page scripts are refused.
        if (user) queueDownload(url);
        else logLine("Web download refused: not started by a touch: " + withoutUserInfo(url));
        return false;
    }
    if (scheme == "itms-apps") {
        UIApplication::sharedApplication().openURL(url);
        return false;
    }
    // A host beginning with "ftp." counts as an FTP link even when the address uses another
    // scheme. The web view is told not to load it, since the session opens in the remote browser.
    if (address.scheme == "ftp" || host.rfind("ftp.", 0) == 0) {
        // A page may not open a login by itself (redirect, script): only a person's choice does.
        if (user) startFTPConnection(url);
        else logLine("FTP link refused: not started by a touch: " + withoutUserInfo(url));
        return false;
    }
    // A tapped link shows in the field at once. Other requests, such as redirects or those made by
    // scripts, leave the field alone until webViewDidFinishLoad reads the final address.
    if (type == UIWebViewNavigationType::LinkClicked && urlField_) {
        urlField_->setText(textAfterLastHttp(withoutUserInfo(url)));
        lastURLText_ = urlField_->text();
    }
    return true;
}

// Inside a navigation controller it is that controller's item the tab bar shows, so title and
// image have to be set there and not on this screen.
UIViewController* SkylarkWebBrowserView::tabOwner() {
    UIViewController* nav = navigationController();
    return nav ? nav : this;
}

void SkylarkWebBrowserView::setTabImage(const std::string& name) {
    tabImageName_ = name;
    tabOwner()->tabBarItem().setImage(UIImage::imageNamed(name));
}

void SkylarkWebBrowserView::webViewDidStartLoad(UIWebView* webView) {
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(true);
    workingView_->startAnimating();
    urlField_->setLeftViewMode(UITextFieldViewMode::Always);
    urlField_->setRightView(stopButton_);
    backButtonBar_->setEnabled(webView->canGoBack());
    if (fullscreenActivity_) fullscreenActivity_->startAnimating();
    // -1 means that no animation is running. A load can start several times over for one page, and
    // without this check each start would add another chain of doProgress timers and speed the
    // picture up.
    if (tabProgress_ == -1) {
        tabProgress_ = 0;
        setTabImage("tab-progress-0.png");
        doProgress();
    }
}

void SkylarkWebBrowserView::doProgress() {
    if (webView_ && webView_->isLoading()) {
        tabProgress_ = (tabProgress_ + 1) % 12;
        setTabImage("tab-progress-" + std::to_string(tabProgress_) + ".png");
        RunLoop::main().after(0.125, [this, token = std::weak_ptr<int>(life_)] {
            if (!token.expired()) doProgress();
        });
    } else {
        tabProgress_ = -1;
    }
}

// Shared by the finish and fail callbacks. It brings back what webViewDidStartLoad changed around
// the field; the tab picture is left to the caller, because success and failure choose different
// ones.
void SkylarkWebBrowserView::loadStopped(UIWebView* webView) {
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
    workingView_->stopAnimating();
    if (fullscreenActivity_) fullscreenActivity_->stopAnimating();
    urlField_->setLeftViewMode(UITextFieldViewMode::Never);
    urlField_->setRightView(refreshButton_);
    backButtonBar_->setEnabled(webView->canGoBack());
}

void SkylarkWebBrowserView::webViewDidFinishLoad(UIWebView* webView) {
    loadStopped(webView);
    std::string url = webView->currentURL();
    // Leaving here keeps the failed address in the field, ready for another try with Reload, and
    // keeps the error page out of the history.
    if (url == "about:blank") return;  // the error page
    urlField_->setText(textAfterLastHttp(withoutUserInfo(url)));
    lastURLText_ = urlField_->text();
    std::string title = webView->stringByEvaluatingJavaScriptFromString("document.title;");
    tabOwner()->tabBarItem().setTitle(tabTitle(title));
    std::string host = WebAddress::parse(url).host;
    // Without a cached icon the default picture replaces the last progress image. With one it is
    // skipped, since on the iPad the job below soon sets the icon itself.
    if (SiteIcons::shared().tabIcon(host).empty()) setTabImage("sk-tab.png");
    // Must run before skylarkAppleIcon() is asked for below, so that whatever these scripts define
    // is already in the page.
    webView->stringByEvaluatingJavaScriptFromString(pageScripts());
    // Taken on the main loop for the job below. The job uses the token only to guard the browser
    // once it is back on the main loop, and holds the cancel flag by its own reference, so the
    // worker does not touch this object.
    std::weak_ptr<int> token = life_;
    auto cancelled = cancelled_;
    if (iPAD) {
        std::string touchIcon = webView->stringByEvaluatingJavaScriptFromString("skylarkAppleIcon();");
        worker_->loop().post([this, token, cancelled, host, url, touchIcon] {
            // Looked up again on the worker, because an earlier job may have stored the icon since
            // this one was queued. Two pages of one host finished in a row thus cost one fetch
            // when the first succeeds.
            std::string cached = SiteIcons::shared().tabIcon(host);
            std::shared_ptr<UIImage> tab;
            if (!cached.empty()) {
                tab = UIImage::imageWithData(cached);
            } else {
                std::string data = SiteIcons::fetchIcon(url, touchIcon, *cancelled);
                auto image = data.empty() ? nullptr : UIImage::imageWithData(data);
                // Nothing is cached on failure, so the next page finished on this host tries the
                // fetch again; the tab keeps its default picture meanwhile.
                if (!image) return;
                // The picture is encoded anew, so the caches and the settings hold PNG whatever
                // format the site served.
                auto png = image->pngData();
                if (!png) return;
                // Only a host whose own setting asks for it with "1" gets its icon written to the
                // settings. For the others it stays in SiteIcons and is gone when the process
                // ends.
                if (store().stringForKey(composedSettingsKey(kNeedIconFormatKey, {host})) == "1") {
                    store().setProperty(PropertyValue::data(*png), composedSettingsKey(kIconFormatKey, {host}));
                    store().synchronize();
                }
                SiteIcons::shared().setColorIcon(host, *png);
                tab = SiteIcons::tabTemplate(*image);
                if (tab)
                    if (auto tabPNG = tab->pngData()) SiteIcons::shared().setTabIcon(host, *tabPNG);
            }
            if (!tab) return;
            // The tab bar belongs to the main loop, and so does the check of the token: the
            // browser is destroyed there too, so it cannot vanish between the check and the call.
            RunLoop::main().post([this, token, tab] {
                if (!token.expired()) setFavIcon(tab);
            });
        });
    }
    // Pages loaded in a row store the history once, with the last of them.
    historyQueued_->fetch_add(1);
    // The counter was raised before this job was posted, and fetch_sub returns the value it had
    // before lowering. With three pages waiting the jobs see 3, 2 and 1, so only the last one
    // passes true and causes the store. The job owns a reference to the counter and does not need
    // the browser.
    worker_->loop().post([url, title, queued = historyQueued_] {
        WebHistory::shared().record(url, title, queued->fetch_sub(1) == 1);
    });
}

void SkylarkWebBrowserView::setFavIcon(const std::shared_ptr<UIImage>& image) {
    if (!image) return;
    tabImageName_ = "site icon";
    tabOwner()->tabBarItem().setImage(image);
}

// The error page is itself a load of an about: address, which shouldStartLoadWithRequest refuses
// unless showingErrorPage_ is set. The flag is up just for this one call, so it relies on the web
// view asking its delegate before loadHTMLString returns.
void SkylarkWebBrowserView::didFailLoadWithError(UIWebView* webView, const WebError& error) {
    loadStopped(webView);
    showingErrorPage_ = true;
    webView->loadHTMLString(WebPreviewViewController::errorPageHTML(error.localizedDescription));
    showingErrorPage_ = false;
    setTabImage("sk-tab.png");
}

// A loaded page has a host and is reloaded. With nothing loaded, or with the error page showing,
// the host is empty and the field's text is submitted instead, which makes Reload retry an address
// that failed.
void SkylarkWebBrowserView::clickRefresh() {
    if (!webView_) return;
    backButtonBar_->setEnabled(webView_->canGoBack());
    if (!WebAddress::parse(webView_->currentURL()).host.empty()) webView_->reload();
    else textFieldShouldReturn(urlField_.get());
}

// Puts the field's controls back by itself, so they are right at once and do not depend on a
// callback following stopLoading.
void SkylarkWebBrowserView::clickStop() {
    if (!webView_) return;
    urlField_->setRightView(refreshButton_);
    backButtonBar_->setEnabled(webView_->canGoBack());
    webView_->stopLoading();
    workingView_->stopAnimating();
    if (fullscreenActivity_) fullscreenActivity_->stopAnimating();
    urlField_->setLeftViewMode(UITextFieldViewMode::Never);
}

void SkylarkWebBrowserView::clickBack() {
    // Has to come before goBack: with download mode on, shouldStartLoadWithRequest turns page
    // requests away, and the step back could be refused.
    downloadModeOff();
    webView_->goBack();
    backButtonBar_->setEnabled(webView_->canGoBack());
}

// The shell owns the tabs and removes this one by its navigation controller. Outside of one there
// is nothing to close and the call has no effect.
void SkylarkWebBrowserView::clickOK() {
    if (auto* nav = navigationController()) appServices().cancelFileViewTab(nav);
}

// ---- download mode

void SkylarkWebBrowserView::clickDownloadToggle() {
    // Flipped first, since the item shown and the one-time message both follow from the new state.
    // The iPad list repeats the one in viewDidLoad with just the download item exchanged, so a
    // change to one has to be made in the other as well.
    isDownloadButton_ = !isDownloadButton_;
    auto shown = isDownloadButton_ ? downloadingButtonBar_ : downloadButtonBar_;
    if (iPAD) {
        auto space = [] { return UIBarButtonItem::fixedSpace(10); };
        toolbarRight_->setItems({UIBarButtonItem::flexibleSpace(), shown, space(), space(), filesButtonBar_, space(),
                                 xferButtonBar_, space(), settingsButtonBar_, space(), space(), fullscreenButtonBar_});
    } else {
        toolbarRight_->setItems({UIBarButtonItem::flexibleSpace(), shown, UIBarButtonItem::flexibleSpace()}, true);
    }
    if (isDownloadButton_) showDownloadModeMessageOnce();
}

// ---- popovers

void SkylarkWebBrowserView::dismissPopover() {
    if (popover_ && popover_->isPopoverVisible()) popover_->dismissPopoverAnimated(true);
    popover_.reset();
}

// popover_ is overwritten here, so callers run dismissPopover first to close the one before. This
// browser becomes the delegate and hears when the person closes it.
void SkylarkWebBrowserView::presentInPopover(UIViewControllerPtr content, UIBarButtonItem* from) {
    if (!content) return;
    popover_ = std::make_shared<UIPopoverController>(std::move(content));
    popover_->setDelegate(this);
    popover_->presentFromBarButtonItem(from, UIPopoverArrowDirectionAny, true);
}

// clickTransfers and clickSettings follow the same path: leave download mode, close the old
// popover, then show a controller the shell already has. It is the shell's one instance, so it
// comes back in the state it was left in. If the shell has none, nothing opens.
void SkylarkWebBrowserView::clickMyFiles() {
    downloadModeOff();
    dismissPopover();
    if (auto* files = appServices().navigationControllerFiles()) presentInPopover(files->sharedSelf(), filesButtonBar_.get());
}

void SkylarkWebBrowserView::clickTransfers() {
    downloadModeOff();
    dismissPopover();
    if (auto* batch = appServices().navigationControllerBatch()) presentInPopover(batch->sharedSelf(), xferButtonBar_.get());
}

void SkylarkWebBrowserView::clickSettings() {
    downloadModeOff();
    dismissPopover();
    if (auto* settings = appServices().navigationControllerSettings())
        presentInPopover(settings->sharedSelf(), settingsButtonBar_.get());
}

void SkylarkWebBrowserView::clickBookmarks() {
    downloadModeOff();
    dismissPopover();
    // The list is handed the field and the web view, so it can act on a pick without going through
    // this method again.
    auto list = std::make_shared<WwwBookmarkView>("", urlField_, webView_, nullptr, this);
    if (!iPAD) {
        if (auto* nav = navigationController()) nav->pushViewController(list, true);
        return;
    }
    presentInPopover(std::make_shared<UINavigationController>(list), bookmarksButtonBar_.get());
    // Possible only now, because presentInPopover has just created popover_. On the iPhone the
    // list is pushed as a screen and gets no popover.
    list->setPopover(popover_);
}

// When a connection exists, its session ends before the popover goes, so a closed FTP popover
// leaves no login open behind it. The dismissal itself is not refused.
bool SkylarkWebBrowserView::popoverControllerShouldDismissPopover(UIPopoverController*) {
    if (theConnection_) endFTPLink();
    return true;
}

void SkylarkWebBrowserView::popoverControllerDidDismissPopover(UIPopoverController* popover) {
    // The search list's popover has the same delegate but is kept elsewhere; the comparison stops
    // its closing from releasing popover_.
    if (popover_.get() == popover) {
        auto keep = std::move(popover_);  // released after this call returns
        RunLoop::main().post([keep] {});
    }
}

// ---- full screen

void SkylarkWebBrowserView::clickFullScreen() {
    auto* tabs = appServices().tabBarControllerRight();
    if (!tabs) return;
    // Saved before the animation changes it, as clickRegularScreen returns the tabs to exactly
    // this frame.
    frameBeforeFullscreen_ = tabs->view()->frame();
    double w = view()->frame().size.width;
    resizeInButton_ = std::make_shared<UIButton>(Rect{0, 0, 40, 40});
    resizeInButton_->setImage(UIImage::imageNamed("resize-in-glow.png"));
    resizeInButton_->setAccessibilityLabel(L("Regular Screen"));
    resizeInButton_->addTarget([this](UIControl*) { clickRegularScreen(); }, UIControlEventTouchUpInside);
    // The button is 40 high, so centred at -22 it lies fully above the view. The animation below
    // slides it down to 22, and clickRegularScreen sends it back the same way.
    resizeInButton_->setCenter({w - 22, -22});
    view()->addSubview(resizeInButton_);
    if (!fullscreenActivity_) fullscreenActivity_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    fullscreenActivity_->setCenter({22, 22});
    view()->addSubview(fullscreenActivity_);
    UIView::beginAnimations("fullscreen");
    UIView::setAnimationDuration(0.5);
    bool portrait = lastInterfaceOrientation_ == 1 || lastInterfaceOrientation_ == 2;
    // Makes the tabs larger than a 768 x 1024 screen so that the strips at two edges fall outside
    // it. In portrait the frame runs from -44 to 1073, 44 above and 49 below; in landscape from
    // -49 to 812, 49 past one side and 44 past the other.
    tabs->view()->setFrame(portrait ? Rect{{0, -44}, {768, 1117}} : Rect{{-49, 0}, {861, 1024}});
    resizeInButton_->setCenter({w - 22, 22});
    resizeInButton_->setAlpha(1);
    UIView::commitAnimations();
}

void SkylarkWebBrowserView::clickRegularScreen() {
    if (fullscreenActivity_) fullscreenActivity_->removeFromSuperview();
    auto* tabs = appServices().tabBarControllerRight();
    auto button = resizeInButton_;
    UIView::beginAnimations("regular");
    UIView::setAnimationDuration(0.5);
    if (button) button->setCenter({button->center().x, -22});
    if (tabs) tabs->view()->setFrame(frameBeforeFullscreen_);
    // The button is held by the callback so that it can slide out before it is removed. The member
    // is reset only if it still holds this button: a rotation may have cleared it, or full screen
    // may have been chosen again within the half second.
    UIView::setAnimationDidStop([this, button, token = std::weak_ptr<int>(life_)](bool) {
        if (button) button->removeFromSuperview();
        if (!token.expired() && resizeInButton_ == button) resizeInButton_.reset();
    });
    UIView::commitAnimations();
}

// ---- ftp links

void SkylarkWebBrowserView::startFTPConnection(const std::string& url) {
    FTPLinkTarget target = FTPLinkTarget::parse(url);
    // Passed on as a factory, so the helper makes a connection when it needs one. The screen hooks
    // are installed before the new connection is handed out.
    auto make = [] {
        auto made = std::make_shared<FTPConnection>();
        installBrowserScreenHooks(made);
        return made;
    };
    // Plain FTP, with no warning about it: the link names no security.
    startBrowserFTPConnection(theConnection_, make, {target.serverAddress, target.user, target.password, false, true, ""});
    // Comes after the start, because showFTPDirectory reads theConnection_ without checking it.
    showFTPDirectory();
}

void SkylarkWebBrowserView::showFTPDirectory() {
    auto browser = DirViewer::initWithExistingConnection(theConnection_);
    std::string title = theConnection_->serverAddress;
    // Takes port and path off for the title. "host:2121/pub" is cut at the last colon to "host".
    // In "[::1]/pub" a "]" follows the last colon, so that colon belongs to the IPv6 host and is
    // kept; the slash step then leaves "[::1]".
    if (auto colon = title.rfind(':'); colon != std::string::npos && title.find(']', colon) == std::string::npos)
        title = title.substr(0, colon);
    if (auto slash = title.find('/'); slash != std::string::npos) title = title.substr(0, slash);
    browser->currentTitle = title;
    browser->rootFolder = true;
    // The engine hands its listings to the FTP tab's top screen; this browser may sit elsewhere.
    std::weak_ptr<DirViewer> weak = browser;
    // The connection stores this callback, so it refers to the browser weakly and does not keep a
    // closed one alive.
    theConnection_->directoryListed = [weak](const DirItemList& list, const std::string& folder) {
        auto viewer = weak.lock();
        // A browser on top has already been given the listing by the engine; showing it here as
        // well would do the work twice.
        if (!viewer || remoteBrowserOnTop() == viewer.get()) return;
        const std::string shown = viewer->currentWorkingDirectory();
        // A listing for another folder than the one shown is not displayed, so a late answer
        // cannot replace what the person has moved on to. An empty current folder means nothing
        // has been shown yet, and the first listing is taken.
        if (shown == folder || shown.empty()) viewer->showListing(list, folder);
        viewer->setLoadedDirectory(true);
        viewer->showDirToolbar();
        viewer->doButtonStates();
    };
    if (iPAD) {
        auto* ftp = appServices().navigationController();
        if (!ftp) return;
        // The FTP tab keeps its connect screen beneath the link's browser: the browser is left
        // with Disconnect, and a failed login's answer goes back to it.
        UIViewControllerPtr root = ftp->viewControllers().empty() ? nullptr : ftp->viewControllers().front();
        // The first screen of the FTP tab serves as root unless it is itself a remote browser or
        // the stack is empty; then the shell's connect screen is used. If that is missing too, the
        // link's browser stands alone.
        if (!root || dynamic_cast<DirViewer*>(root.get())) {
            auto* connect = appServices().connectView();
            root = connect ? connect->sharedSelf() : nullptr;
        }
        if (root) {
            // The back button seen on a screen comes from the item of the screen beneath it, so
            // the title is set on the root to appear on the link's browser.
            root->navigationItem().setBackBarButtonItem(
                UIBarButtonItem::withTitle(L("Disconnect"), UIBarButtonItemStyle::Plain, nullptr));
            ftp->setViewControllers({root, browser}, false);
        } else {
            ftp->setViewControllers({browser}, false);
        }
        // Remembered so that endFTPLink can later tell whether this browser is still on the FTP
        // tab's stack.
        linkBrowser_ = browser;
        popover_ = std::make_shared<UIPopoverController>(ftp->sharedSelf());
        popover_->setDelegate(this);
        popover_->presentFromRect(urlField_->frame(), toolbar_.get(), UIPopoverArrowDirectionAny, true);
    } else if (auto* nav = navigationController()) {
        nav->pushViewController(browser, true);
    }
    // Asking for the view makes it load, so the toolbar and progress text that follow have
    // something to work on.
    browser->view();
    browser->showWorkingTextToolbar();
    browser->updateProgressText(L("Connecting to Server..."));
}

// ---- long press

void SkylarkWebBrowserView::userDidTapWebView(const std::vector<std::string>& point) {
    // The point arrives as two texts, x and then y; a list of another length is ignored and the
    // last point stays.
    if (point.size() == 2) userDidTapWebView(point[0], point[1]);
}

// Both the long-press menu and the download star start from this point. Text that is no number
// counts as 0.
void SkylarkWebBrowserView::userDidTapWebView(const std::string& x, const std::string& y) {
    lastTapPoint_ = {std::atof(x.c_str()), std::atof(y.c_str())};
}

void SkylarkWebBrowserView::showLongPressMenu(const LongTapReport& report) {
    longPressURL_ = report.address;
    if (longPressURL_.empty()) return;
    bool pad = iPAD;
    longPressActions_ = std::make_shared<UIActionSheet>(longPressMenuTitle(report), this);
    // The indexes are noted as the buttons are added, because the set varies with device and
    // address. For an image on an iPhone they are Open 0, Download 1, Copy Image 2, Copy 3, Email
    // 4 and Cancel 5. clickedButtonAtIndex depends on these fields and not on fixed numbers.
    actionOpenIndex_ = longPressActions_->addButtonWithTitle(L("Open"));
    actionOpenNewIndex_ = pad ? longPressActions_->addButtonWithTitle(L("Open in New Tab")) : -1;
    actionDownloadIndex_ = longPressActions_->addButtonWithTitle(L("Download"));
    actionCopyImageIndex_ = report.label.rfind("Image", 0) == 0 ? longPressActions_->addButtonWithTitle(L("Copy Image")) : -1;
    actionCopyIndex_ = longPressActions_->addButtonWithTitle(L("Copy This Address"));
    actionEmailIndex_ = longPressActions_->addButtonWithTitle(L("Email This Address"));
    if (!pad) {
        longPressActions_->setCancelButtonIndex(longPressActions_->addButtonWithTitle(L("Cancel")));
        auto* tabs = appServices().tabBarController();
        longPressActions_->showFromTabBar(tabs ? static_cast<UIView*>(&tabs->tabBar()) : view().get());
    } else {
        // On the iPad the menu points at a 1 x 1 spot at the last tap, so that tap must have been
        // reported before the menu opens.
        longPressActions_->showFromRect({lastTapPoint_, {1, 1}}, view().get(), true);
    }
}

void SkylarkWebBrowserView::clickedButtonAtIndex(UIActionSheet* sheet, int index) {
    if (sheet != longPressActions_.get()) return;
    // Copied, so the chosen action keeps its address even if the member changes while it runs.
    std::string url = longPressURL_;
    if (index == actionOpenIndex_) {
        openURL(url);
    } else if (index == actionOpenNewIndex_) {
        appServices().newSkylarkTab(url);
    } else if (index == actionDownloadIndex_) {
        // Queued directly, so it works whether or not download mode is on.
        queueDownload(url);
    } else if (index == actionCopyImageIndex_) {
        copyImage(url);
    } else if (index == actionCopyIndex_) {
        UIPasteboard::generalPasteboard().setData(url, UIPasteboard::kTextType);
    } else if (index == actionEmailIndex_) {
        emailAddress(url);
    }
    // The sheet is still in the middle of calling this method, so its release waits for the main
    // loop. Cancel matches none of the actions above and comes straight here.
    auto done = std::move(longPressActions_);
    RunLoop::main().post([done] {});
}

void SkylarkWebBrowserView::animateAddDownload() {
    auto star = std::make_shared<UIImageView>(UIImage::imageNamed("star.png"));
    star->setCenter(lastTapPoint_);
    view()->addSubview(star);
    Point target = iPAD ? Point{view()->bounds().size.width - 96, -44} : Point{200, 480};
    UIView::beginAnimations("addDownload");
    UIView::setAnimationDuration(1.0);
    // The callback owns the star until the flight ends and does not refer to the browser, which
    // may be closed during that second.
    UIView::setAnimationDidStop([star](bool finished) { animateAway(star, finished); });
    star->setCenter(target);
    UIView::commitAnimations();
}

void SkylarkWebBrowserView::animateAway(const std::shared_ptr<UIImageView>& star, bool) {
    star->removeFromSuperview();
}

void SkylarkWebBrowserView::copyImage(const std::string& url) {
    // The address comes from the page, so anything but http and https is turned away before a
    // fetch is made.
    std::string scheme = asciiLower(WebAddress::parse(url).scheme);
    if (scheme != "http" && scheme != "https") {
        logLine("Copy Image refused: not a web address: " + withoutUserInfo(url));
        return;
    }
    auto cancelled = cancelled_;
    // The job captures the address and the cancel flag but not the browser, so it can end after
    // the tab has closed.
    worker_->loop().post([url, cancelled] {
        WebFetchLimits limits;
        limits.maxBytes = kMaxCopyImageBytes;
        WebFetchResult r = fetchWebAddress(url, *cancelled, limits);
        // A status of 400 or more still brings a body, but that is the server's error page and not
        // the picture.
        if (!r.ok || r.status >= 400) {
            logLine("Copy Image: nothing usable at " + withoutUserInfo(url));
            return;
        }
        // Decoding and encoding again means the pasteboard receives a real PNG or is not touched
        // at all, so a failed copy leaves its earlier content in place.
        auto image = UIImage::imageWithData(r.body);
        auto png = image ? image->pngData() : std::nullopt;
        if (!png) return;
        RunLoop::main().post([png = *png] { UIPasteboard::generalPasteboard().setData(png, UIPasteboard::kImageType); });
    });
}

void SkylarkWebBrowserView::emailAddress(const std::string& url) {
    mailer_ = std::make_shared<MFMailComposeViewController>();
    mailer_->setMailComposeDelegate(this);
    // The address goes into the HTML body twice, as the link and as its text, so it is escaped
    // once for both. The attribute stands in single quotes, which the escaping must cover too.
    std::string escaped = htmlEscape(url);
    mailer_->setMessageBody("<a href='" + escaped + "'>" + escaped + "</a><br />", true);
    if (iPAD) mailer_->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    presentViewController(mailer_, true);
}

void SkylarkWebBrowserView::mailComposeControllerDidFinish(MFMailComposeViewController*, MFMailComposeResult,
                                                           const std::string&) {
    // Sent, saved, cancelled and failed mails all end the same way, so the result is not looked
    // at. The composer is calling this method and is therefore released from the main loop
    // afterwards.
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
    dismissViewController(true);
    auto done = std::move(mailer_);
    RunLoop::main().post([done] {});
}

}  // namespace tw
