/*
 * Shows one page, given as a web address, a file path or HTML text, in a web view with its own bar
 * buttons and spinners. The constructor only stores the source; viewDidLoad builds the views and
 * buttons and starts the load. From then on the web view's delegate calls drive the screen: each
 * link is routed before it is followed, a starting load puts a spinner in the bar, and a finished
 * or failed one restores the buttons. The public flags are read while the view loads, so the
 * buttons depend on their values at that moment.
 */
#include "_SharedCode/HelpViewController.h"

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWren.h"
#include "platform/Localize.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/web/WebAddress.h"
#include "platform/web/WebFetch.h"

namespace tw {

using namespace platform;

HelpViewController::HelpViewController(const std::string& nibName, std::string title, Source kind,
                                       const std::string& source)
    : UIViewController(nibName), titleIn_(std::move(title)) {
    setContentSizeForViewInPopover({320, 480});
    // Only the field for the given kind is filled; viewDidLoad tells the sources apart by which
    // one is set.
    switch (kind) {
        case Source::URL: urlIn_ = source; break;
        case Source::FileURL: fileUrlIn_ = source; break;
        case Source::HTMLText:
            htmlText_ = source;
            // A flag rather than a test for emptiness, so that an empty text is still shown as
            // text and not taken for an empty address.
            hasHTMLText_ = true;
            break;
    }
}

HelpViewController::~HelpViewController() {
    if (webNews_) {
        // The web view can outlive this screen, as webNews() hands out shared ownership, and its
        // delegate is a plain pointer to this object. It is cleared before the load is stopped, so
        // that stopping cannot call back into an object being destroyed.
        webNews_->setDelegate(nullptr);
        webNews_->stopLoading();
    }
}

std::shared_ptr<HelpViewController> HelpViewController::initWithURL(const std::string& nibName,
                                                                    const std::string& title, const std::string& url) {
    return std::make_shared<HelpViewController>(nibName, title, Source::URL, url);
}

std::shared_ptr<HelpViewController> HelpViewController::initWithFileURL(const std::string& nibName,
                                                                        const std::string& title,
                                                                        const std::string& path) {
    return std::make_shared<HelpViewController>(nibName, title, Source::FileURL, path);
}

std::shared_ptr<HelpViewController> HelpViewController::initWithHTMLText(const std::string& nibName,
                                                                         const std::string& title,
                                                                         const std::string& html) {
    return std::make_shared<HelpViewController>(nibName, title, Source::HTMLText, html);
}

HelpViewController::LinkRoute HelpViewController::routeForLink(const std::string& url) {
    WebAddress address = WebAddress::parse(url);
    std::string host = asciiLower(address.host);
    std::string scheme = asciiLower(address.scheme);
    // The host is tested before the scheme, so a listed host opens outside with its address
    // unchanged, whatever scheme it has. An address without a host goes on to the scheme rules.
    for (const std::string& suffix : kOutsideHostSuffixes)
        if (!host.empty() && myEndsWith(host, asciiLower(suffix))) return {LinkRoute::OpenOutside, url};
    if (scheme == "click") return {LinkRoute::Ignore, {}};
    if (scheme == "safari") return {LinkRoute::OpenOutside, "http://" + address.host + address.path};
    if (scheme.rfind("mailto", 0) == 0) return {LinkRoute::OpenOutside, url};
    return {LinkRoute::Load, {}};
}

std::string HelpViewController::addressToLoad(const std::string& urlIn) {
    // An address with "#" is passed on as it stands, so its fragment mark does not go through the
    // escaping.
    if (urlIn.find('#') != std::string::npos) return urlIn;
    return percentEscapeAddress(urlIn);
}

std::string HelpViewController::errorPageHTML(const std::string& description) {
    // The description is escaped so that "<" or "&" in an error message shows as text and does not
    // become markup.
    return "<html><center><font size=+5 color='red'>An error occurred:<br>" + htmlEscape(description) +
           "<br></font></center></html>";
}

void HelpViewController::viewDidLoad() {
    view()->setBackgroundColor(UIColor::whiteColor());
    setTitle(titleIn_);
    navigationItem().setTitle(titleIn_);
    if (isiPad()) setContentSizeForViewInPopover({320, 480});

    webNews_ = std::make_shared<UIWebView>(view()->bounds());
    webNews_->setBackgroundColor(UIColor::whiteColor());
    webNews_->setScalesPageToFit(true);
    webNews_->setDataDetectorTypes(UIDataDetectorTypeNone);
    webNews_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    webNews_->setDelegate(this);
    view()->addSubview(webNews_);

    workingSpinner_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    // Half of the 320 point popover width, near the top. This spinner is started only when
    // popoverParent is alive.
    workingSpinner_->setCenter({160, 40});
    workingSpinner_->setHidesWhenStopped(true);
    view()->addSubview(workingSpinner_);
    // The web view fills the whole screen and would otherwise cover the spinner.
    view()->bringSubviewToFront(workingSpinner_.get());

    // Each button exists only if its flag was set; resetBar relies on the others being null.
    if (showLogButton)
        logItem_ = UIBarButtonItem::withTitle(L("Log"), UIBarButtonItemStyle::Bordered, [this](UIBarButtonItem*) { clickLog(); });
    if (isModal)
        doneItem_ = UIBarButtonItem::withSystemItem(UIBarButtonSystemItemDone, [this](UIBarButtonItem*) { clickDone(); });
    if (backPopsToRoot)
        backAllItem_ = UIBarButtonItem::withSystemItem(UIBarButtonSystemItemDone,
                                                       [this](UIBarButtonItem*) { clickBackAllTheWay(); });
    resetBar();

    if (hasHTMLText_) {
        // Text wins over both addresses. Next comes a file, given either as such or as an address
        // that begins with "/", and what remains is loaded from the web.
        webNews_->loadHTMLString(htmlText_);
    } else if (!fileUrlIn_.empty() || (!urlIn_.empty() && urlIn_[0] == '/')) {
        webNews_->loadRequest(fileAddressOfPath(fileUrlIn_.empty() ? urlIn_ : fileUrlIn_));
    } else {
        webNews_->loadRequest(addressToLoad(urlIn_));
    }
}

// The bar as first set up: Done (modal) or Log on the right, back-to-root Done on the left.
// A finished or failed load brings it back, so a modal viewer never loses its Done button.
void HelpViewController::resetBar() {
    auto& item = navigationItem();
    // Done takes the place of Log when both flags are set. A null item clears its side, which also
    // removes the loading spinner.
    item.setRightBarButtonItem(doneItem_ ? doneItem_ : logItem_);
    item.setLeftBarButtonItem(backAllItem_);
}

void HelpViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        // Remembered on every appearance, since the bar may have changed while another screen was
        // on top; viewWillDisappear puts this state back.
        toolbarWasHidden_ = nav->isToolbarHidden();
        nav->setToolbarHidden(true, true);
    }
}

void HelpViewController::viewWillDisappear(bool animated) {
    if (auto* nav = navigationController()) nav->setToolbarHidden(toolbarWasHidden_, true);
    UIViewController::viewWillDisappear(animated);
}

bool HelpViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    // Without the application's landscape setting, a device that is not a tablet accepts
    // orientation 1 only.
    if (appServices().allowLandscapeView() || isiPad()) return true;
    return orientation == 1;
}

void HelpViewController::clickDone() { dismissViewController(true); }

void HelpViewController::clickBackAllTheWay() {
    if (auto* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

void HelpViewController::clickLog() {
    auto* nav = navigationController();
    UIViewController* log = appServices().makeLogViewController();
    // Nothing happens without a navigation controller or a log screen. sharedSelf gives the
    // navigation stack shared ownership of the screen.
    if (nav && log) nav->pushViewController(log->sharedSelf(), true);
}

bool HelpViewController::shouldStartLoadWithRequest(UIWebView*, const std::string& url, UIWebViewNavigationType) {
    LinkRoute route = routeForLink(url);
    if (route.kind == LinkRoute::OpenOutside) UIApplication::sharedApplication().openURL(route.outsideURL);
    // False for both other routes, so the web view stays on its page when a link opens outside or
    // is ignored.
    return route.kind == LinkRoute::Load;
}

void HelpViewController::webViewDidStartLoad(UIWebView*) {
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(true);
    auto spinner = std::make_shared<UIActivityIndicatorView>(osVersionIsAtLeast(7.0f) ? UIActivityIndicatorViewStyle::Gray
                                                                                        : UIActivityIndicatorViewStyle::White);
    spinner->startAnimating();
    auto item = UIBarButtonItem::withCustomView(spinner);
    // A modal screen has Done on the right, so its spinner goes left and the screen can be closed
    // while loading. Otherwise the spinner covers Log on the right and leaves the back button
    // usable.
    if (isModal)
        navigationItem().setLeftBarButtonItem(item);
    else
        navigationItem().setRightBarButtonItem(item);
    if (!popoverParent.expired() && workingSpinner_) workingSpinner_->startAnimating();
}

void HelpViewController::webViewDidFinishLoad(UIWebView*) {
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
    resetBar();
    if (!popoverParent.expired() && workingSpinner_) workingSpinner_->stopAnimating();
}

void HelpViewController::didFailLoadWithError(UIWebView* webView, const WebError& error) {
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
    // The buttons come back before the error page is loaded, so the screen can be left even if
    // that page never finishes.
    resetBar();
    if (webView) webView->loadHTMLString(errorPageHTML(error.localizedDescription));
    if (!popoverParent.expired() && workingSpinner_) workingSpinner_->stopAnimating();
}

}  // namespace tw
