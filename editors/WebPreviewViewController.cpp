/*
 * Runs a one-page browser screen around a web view and an address field. Addresses come from the
 * field, from openURL or from a touched link, and shouldStartLoadWithRequest then decides whether
 * a request loads, is queued as a download, goes to the system or is refused. The start, finish
 * and failure callbacks keep the spinner, the Stop or Reload button and Back in step with the
 * load. isDownloadButton_ is the state that turns links into downloads. The load callbacks use the
 * field and buttons unchecked, so viewDidLoad must have built them first.
 */
#include "editors/WebPreviewViewController.h"

#include <algorithm>
#include <cstdio>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "editors/WebAddressing.h"
#include "editors/WebScreenSupport.h"
#include "editors/WwwBookmarkView.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/web/WebAddress.h"
#include "_SharedCode/TransferQueueServices.h"

namespace tw {

using namespace platform;

namespace {

UserDefaults& store() { return UserDefaults::standard(); }

std::shared_ptr<UIButton> fieldButton(const std::string& image, const std::string& label, std::function<void()> action) {
    auto b = std::make_shared<UIButton>(Rect{0, 0, 24, 20});
    b->setImage(UIImage::imageNamed(image));
    b->setAccessibilityLabel(label);
    b->setShowsTouchWhenHighlighted(true);
    b->addTarget([action = std::move(action)](UIControl*) { action(); }, UIControlEventTouchUpInside);
    return b;
}

}  // namespace

WebPreviewViewController::WebPreviewViewController() : UIViewController("WebPreviewView") { setTitle(L("Web View")); }

// The bookmark list is given the web view and the field as shared pointers, so both can outlive
// this screen. Clearing their delegates keeps them from calling a destroyed object, and doing so
// before stopLoading keeps the stop itself from calling back.
WebPreviewViewController::~WebPreviewViewController() {
    if (webView_) {
        webView_->setDelegate(nullptr);
        webView_->stopLoading();
    }
    if (urlField_) urlField_->setDelegate(nullptr);
}

std::string WebPreviewViewController::getURL() const { return urlField_ ? urlField_->text() : std::string{}; }

// Without the escaping, a description holding a "<" would be read as markup instead of shown.
std::string WebPreviewViewController::errorPageHTML(const std::string& description) {
    return "<html><center><font size=+5 color='red'>An error occurred:<br>" + htmlEscape(description) +
           "</font></center></html>";
}

void WebPreviewViewController::viewDidLoad() {
    view()->setBackgroundColor(UIColor::whiteColor());
    workingView_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    // The stored address only fills the field here; it is loaded when the person asks for it, or
    // by the first-run step at the end of this method.
    urlField_ = makeAddressField({0, 0, 500, 30}, L("URL or Search"), store().stringForKey(kWebViewURLKey), this);

    refreshButton_ = fieldButton("reload_small.png", L("Reload"), [this] { clickRefresh(); });
    stopButton_ = fieldButton("cancel_small.png", L("Stop"), [this] { clickStop(); });
    searchButton_ = fieldButton("keyboard-black.png", L("Keyboard"), [this] { clickSearch(); });
    urlField_->setLeftView(workingView_);
    // The spinner sits in the left slot all the time but stays hidden until webViewDidStartLoad
    // changes the mode. The right button gives way during editing, when the field's clear button
    // takes that end.
    urlField_->setLeftViewMode(UITextFieldViewMode::Never);
    urlField_->setRightView(refreshButton_);
    urlField_->setRightViewMode(UITextFieldViewMode::UnlessEditing);

    bool seven = osVersionIsAtLeast(7.0f);
    backButtonBar_ = UIBarButtonItem::withImage(UIImage::imageNamed(seven ? "765-arrow-left.png" : "back.png"),
                                                UIBarButtonItemStyle::Plain, [this](UIBarButtonItem*) { clickBack(); });
    backButtonBar_->setAccessibilityLabel(L("Back"));
    backButtonBar_->setEnabled(false);
    downloadButtonBar_ = UIBarButtonItem::withImage(
        UIImage::imageNamed(seven ? "703-download-off.png" : "arrow_down_small.png"), UIBarButtonItemStyle::Plain,
        [this](UIBarButtonItem*) { clickDownloadToggle(); });
    downloadButtonBar_->setAccessibilityLabel(L("Download"));
    downloadingButtonBar_ = UIBarButtonItem::withImage(
        UIImage::imageNamed(seven ? "703-download-on.png" : "downloads.png"), UIBarButtonItemStyle::Bordered,
        [this](UIBarButtonItem*) { clickDownloadToggle(); });
    downloadingButtonBar_->setAccessibilityLabel(L("Download On"));
    bookmarksButtonBar_ = UIBarButtonItem::withSystemItem(UIBarButtonSystemItemBookmarks,
                                                          [this](UIBarButtonItem*) { clickBookmarks(); });
    bookmarksButtonBar_->setAccessibilityLabel(L("Bookmarks"));

    // Has to come after the field and the bar items are made: setupTitlebar returns at once
    // without the field and puts the items into the toolbars.
    setupTitlebar();

    webView_ = std::make_shared<UIWebView>(view()->bounds());
    webView_->setBackgroundColor(UIColor::whiteColor());
    webView_->setScalesPageToFit(true);
    webView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    webView_->setAllowsFTP(true);  // an ftp address shows its listing here
    // Set before the first possible load below, so that load too passes through
    // shouldStartLoadWithRequest.
    webView_->setDelegate(this);
    view()->addSubview(webView_);

    // The first time this screen is ever opened it loads a page by itself. With no page that has a
    // host in the web view, clickRefresh submits the text of the field.
    if (store().stringForKey(kShownWebHelpKey) != "1") {
        store().setObject("1", kShownWebHelpKey);
        store().synchronize();
        clickRefresh();
    }
}

void WebPreviewViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    setupTitlebar();
}

// Runs from viewDidLoad and again at each appearance. The toolbars and the bar items that wrap
// them are made once; their contents and the title view are set every time.
void WebPreviewViewController::setupTitlebar() {
    if (!urlField_) return;
    bool pad = iPAD;
    // An iPad on system 7 or later gets a left group of 3 * 44 = 132 points, a phone one of 2 * 40
    // = 80. The flexible space has no share in the count.
    double w = pad && osVersionIsAtLeast(7.0f) ? 44 : 40;
    bool made = !toolbar_;
    if (made) {
        toolbar_ = std::make_shared<MyToolbar>(Rect{0, 0, pad ? 3 * w : 2 * w, 44});
        toolbarRight_ = std::make_shared<MyToolbar>(Rect{0, 0, w, 44});
    }
    if (pad) {
        auto resize = UIBarButtonItem::withImage(appServices().splitViewResizeImage(), UIBarButtonItemStyle::Plain,
                                                 [](UIBarButtonItem*) { appServices().clickedSplitViewResize(); });
        resize->setAccessibilityLabel(L("Resize Screen"));
        toolbar_->setItems({resize, backButtonBar_, bookmarksButtonBar_, UIBarButtonItem::flexibleSpace()});
    } else {
        toolbar_->setItems({UIBarButtonItem::flexibleSpace(), backButtonBar_, bookmarksButtonBar_});
    }
    // The mode as it is: the screen appears again after a tab switch with the mode still on.
    showDownloadItem(false);
    if (made) {
        navigationItem().setLeftBarButtonItem(UIBarButtonItem::withCustomView(toolbar_));
        navigationItem().setRightBarButtonItem(UIBarButtonItem::withCustomView(toolbarRight_));
    }
    navigationItem().setTitleView(urlField_);
}

// Looks at what the toolbar really holds, not at isDownloadButton_, so it tells what the person
// sees. Before setupTitlebar has made the toolbar the answer is null.
UIBarButtonItem* WebPreviewViewController::downloadItemShown() const {
    if (!toolbarRight_) return nullptr;
    for (auto& item : toolbarRight_->items())
        if (item == downloadButtonBar_ || item == downloadingButtonBar_) return item.get();
    return nullptr;
}

void WebPreviewViewController::resized(Rect frame) {
    view()->setFrame(frame);
    if (webView_) webView_->setFrame(view()->frame());
    view()->setNeedsLayout();
}

// On an iPad a view 768 points wide gives a field of 768 - 128 = 640; on other devices the field
// is left as it is.
void WebPreviewViewController::layoutSubviews() {
    // room for the left group's three items and the right group's one
    if (iPAD && urlField_) urlField_->setFrame({0, 0, view()->frame().size.width - 128, 30});
}

bool WebPreviewViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    if (iPAD) return true;
    // Orientation 1 is upright portrait, which a phone may take even when landscape is not
    // allowed.
    return appServices().allowLandscapeView() || orientation == 1;
}

void WebPreviewViewController::didRotateFromInterfaceOrientation(int fromOrientation) {
    appServices().didRotateFromInterfaceOrientation(fromOrientation);
}

void WebPreviewViewController::storeShownAddress(const std::string& text) {
    // A login in an address stays out of the settings.
    store().setObjectLater(withoutUserInfo(text), kWebViewURLKey);
}

void WebPreviewViewController::loadAddress(const std::string& address) {
    if (webView_) webView_->loadRequest(address);
}

// Serves as the one way to load what the field holds: clickRefresh calls it directly, and the
// bookmark list does so through the field's delegate. Empty text loads nothing and leaves the
// keyboard up.
bool WebPreviewViewController::textFieldShouldReturn(UITextField* field) {
    if (field != urlField_.get()) return true;
    if (field->text().empty()) return false;
    field->resignFirstResponder();
    TypedAddress typed = addressForTypedText(field->text(), store().integerForKey(kSearchProviderKey));
    loadAddress(typed.address);
    // The text is stored as typed, not as the address made from it, so a search comes back as its
    // words.
    storeShownAddress(field->text());
    return true;
}

// The load gets the text with a login still in it, while the field and the stored setting get it
// without. Calls made before viewDidLoad has built the field do nothing.
void WebPreviewViewController::openURL(const std::string& text) {
    if (text.empty() || !urlField_) return;
    urlField_->setText(withoutUserInfo(text));
    loadAddress(addressForOpenURL(text));
    storeShownAddress(text);
}

// During editing the left slot holds the button that switches the keyboard, shown without regard
// to a running load.
bool WebPreviewViewController::textFieldShouldBeginEditing(UITextField* field) {
    if (field == urlField_.get()) {
        field->setLeftView(searchButton_);
        field->setLeftViewMode(UITextFieldViewMode::Always);
    }
    return true;
}

// The spinner must be back in the slot before the next load, since webViewDidStartLoad changes
// only the slot's mode and not what is in it.
bool WebPreviewViewController::textFieldShouldEndEditing(UITextField* field) {
    if (field == urlField_.get()) {
        field->setLeftView(workingView_);
        field->setLeftViewMode(UITextFieldViewMode::Never);
    }
    return true;
}

std::optional<std::string> WebPreviewViewController::getSavedFilesPath(const std::string& url) const {
    return webDownloadLocalPath(url);
}

// The first test that applies decides, and false keeps the web view from loading the request. A
// blocked host is therefore refused in download mode as well, and a touched store link is queued
// in that mode instead of being opened.
bool WebPreviewViewController::shouldStartLoadWithRequest(UIWebView* webView, const std::string& url,
                                                          UIWebViewNavigationType type) {
    WebAddress address = WebAddress::parse(url);
    std::string scheme = asciiLower(address.scheme);
    std::string host = asciiLower(address.host);
    if (scheme == "about") return showingErrorPage_;  // only the error page of a failed load
    std::string blocked = blockedHostText();
    // The blocked text may stand anywhere in the host: "ads" stops a host with "loads" in its name
    // too.
    if (!blocked.empty() && host.find(blocked) != std::string::npos) return false;
    if (isDownloadButton_) {
        // Only what the person touched is downloaded; redirects and page scripts are refused.
        if (webView->navigationIsUserStarted()) queueWebDownload(url, 80);
        else logLine("Web download refused: not started by a touch: " + withoutUserInfo(url));
        // The answer is no whether or not the link was queued, so the page on screen stays while
        // download mode is on.
        return false;
    }
    // From here on this string hides the file's store() helper. It is tested for being empty
    // because every host ends with an empty text, which would send all pages to the system.
    std::string store = asciiLower(webServiceSetting(kAppStoreWebHostKey, kDefaultAppStoreWebHost));
    if (scheme == "itms-apps" || (!store.empty() && myEndsWith(host, store))) {
        UIApplication::sharedApplication().openURL(url);
        return false;
    }
    // Only a touched link shows its address at once; after other navigations the field is brought
    // up to date by webViewDidFinishLoad.
    if (type == UIWebViewNavigationType::LinkClicked && urlField_)
        urlField_->setText(textAfterLastHttp(withoutUserInfo(url)));
    return true;
}

// Each step here, apart from the Back button, is undone by loadStopped, so a change to one needs
// its match in the other.
void WebPreviewViewController::webViewDidStartLoad(UIWebView* webView) {
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(true);
    workingView_->startAnimating();
    urlField_->setLeftViewMode(UITextFieldViewMode::Always);
    urlField_->setRightView(stopButton_);
    backButtonBar_->setEnabled(webView->canGoBack());
}

// The common end of a finished and a failed load. Back is set again because the load may have
// added a page to go back to.
void WebPreviewViewController::loadStopped() {
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
    workingView_->stopAnimating();
    urlField_->setLeftViewMode(UITextFieldViewMode::Never);
    urlField_->setRightView(refreshButton_);
    backButtonBar_->setEnabled(webView_->canGoBack());
}

void WebPreviewViewController::webViewDidFinishLoad(UIWebView* webView) {
    loadStopped();
    // A blank page leaves the field alone, so the address the person entered is not replaced.
    if (urlField_ && webView->currentURL() != "about:blank")
        urlField_->setText(textAfterLastHttp(withoutUserInfo(webView->currentURL())));
}

void WebPreviewViewController::didFailLoadWithError(UIWebView* webView, const WebError& error) {
    loadStopped();
    // The flag is up only during this call, and it is what lets an "about" address through
    // shouldStartLoadWithRequest. The web view therefore has to ask its delegate before
    // loadHTMLString returns.
    showingErrorPage_ = true;
    webView->loadHTMLString(errorPageHTML(error.localizedDescription));
    showingErrorPage_ = false;
}

void WebPreviewViewController::clickRefresh() {
    if (!webView_) return;
    backButtonBar_->setEnabled(webView_->canGoBack());
    if (webView_->isLoading()) {
        webView_->stopLoading();
        // A page still loading is stopped and the refresh tried again a quarter of a second later,
        // as often as it takes until isLoading is false. The token expires with the screen, so a
        // call that comes too late does not touch a destroyed object.
        RunLoop::main().after(0.25, [this, token = std::weak_ptr<int>(life_)] {
            if (!token.expired()) clickRefresh();
        });
        return;
    }
    std::string current = webView_->currentURL();
    // A page with a host is reloaded; with none, as for "about:blank", the text of the field is
    // submitted as if Go had been pressed.
    if (!WebAddress::parse(current).host.empty()) webView_->reload();
    else textFieldShouldReturn(urlField_.get());
}

// Sets the field's controls directly, so they are right even if stopping brings no finish or
// failure callback.
void WebPreviewViewController::clickStop() {
    if (!webView_) return;
    urlField_->setRightView(refreshButton_);
    backButtonBar_->setEnabled(webView_->canGoBack());
    webView_->stopLoading();
    workingView_->stopAnimating();
    urlField_->setLeftViewMode(UITextFieldViewMode::Never);
}

void WebPreviewViewController::clickBack() {
    webView_->goBack();
    backButtonBar_->setEnabled(webView_->canGoBack());
}

// The mode changes even when there is no toolbar yet; setupTitlebar shows the right button once it
// makes one.
void WebPreviewViewController::clickDownloadToggle() {
    isDownloadButton_ = !isDownloadButton_;
    if (!toolbarRight_) return;
    showDownloadItem(true);
    if (isDownloadButton_) showDownloadModeMessageOnce();
}

// The caller makes sure that toolbarRight_ exists. The flexible space on both sides keeps the
// button centred.
void WebPreviewViewController::showDownloadItem(bool animated) {
    toolbarRight_->setItems({UIBarButtonItem::flexibleSpace(), isDownloadButton_ ? downloadingButtonBar_ : downloadButtonBar_,
                             UIBarButtonItem::flexibleSpace()},
                            animated);
}

void WebPreviewViewController::clickSearch() {
    if (!urlField_) return;
    bool url = urlField_->traits().keyboardType == UIKeyboardType::URL;
    urlField_->setKeyboardType(url ? UIKeyboardType::Default : UIKeyboardType::URL);
    // A keyboard already on screen does not take up the new type, so the field gives up the focus
    // and takes it again.
    urlField_->resignFirstResponder();
    urlField_->becomeFirstResponder();
}

void WebPreviewViewController::clickBookmarks() {
    // Download mode goes off first: a chosen bookmark loads through the same web view, and
    // shouldStartLoadWithRequest would refuse to show it while the mode is on.
    if (isDownloadButton_) clickDownloadToggle();
    // The empty key opens the top list. Without a popover, the list closes by dismissing the
    // screen presented here.
    auto list = std::make_shared<WwwBookmarkView>("", urlField_, webView_, nullptr, nullptr);
    presentViewController(std::make_shared<UINavigationController>(list), true);
}

void WebPreviewViewController::scrollToPercent(int percent) {
    if (webView_) webView_->stringByEvaluatingJavaScriptFromString(scrollScriptForPercent(percent));
}

}  // namespace tw
