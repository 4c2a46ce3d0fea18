/*
 * Shows a web page of applications and decides, link by link, whether it loads here or goes to the
 * system. The web view reports back through its delegate calls, which also drive the network
 * indicator: on at the start of a load, off when it finishes or fails.
 */
#include "shell/AboutView.h"

#include "platform/Localize.h"
#include "platform/ui/UIApplication.h"
#include "platform/web/WebAddress.h"
#include "shell/LaunchSettings.h"
#include "shell/LogViewController.h"

namespace tw {

using platform::UIApplication;

namespace {

std::string lowered(std::string text) {
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast through unsigned char.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The host itself or one of its sub-domains: "evilplatform-maker.example" is neither.
bool isHostOrBelow(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    // The length test comes first so that the subtractions cannot wrap. For "news.example.org" and
    // "example.org" (16 and 11 characters) the tail is compared from index 5, and index 4 must be
    // the dot.
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

AboutView::AboutView() : UIViewController("AboutView") {}

void AboutView::viewDidLoad() {
    view()->setBackgroundColor(platform::UIColor::viewFlipsideBackgroundColor());
    setTitle(L("All Our Apps"));
    webNews_ = std::make_shared<platform::UIWebView>(view()->bounds());
    webNews_->setBackgroundColor(platform::UIColor::whiteColor());
    webNews_->setScalesPageToFit(true);
    webNews_->setDataDetectorTypes(platform::UIDataDetectorTypeNone);
    webNews_->setAutoresizingMask(platform::UIViewAutoresizingFlexibleWidth |
                                  platform::UIViewAutoresizingFlexibleHeight);
    // Set before the request below, so the first page load already reaches the callbacks.
    webNews_->setDelegate(this);
    view()->addSubview(webNews_);
    webNews_->loadRequest(kAppChartAddress);
}

void AboutView::clickOK() { dismissViewController(true); }

void AboutView::clickLog() { presentViewController(std::make_shared<LogViewController>(), true); }

bool AboutView::opensOutside(const std::string& url) {
    const platform::WebAddress address = platform::WebAddress::parse(url);
    // Tested before the host, since a mail link has none and would otherwise count as a page to
    // load here. Searching back from position 0 makes this a prefix test.
    if (lowered(address.scheme).rfind("mailto", 0) == 0) return true;
    const std::string host = lowered(address.host);
    return !host.empty() && (isHostOrBelow(host, kPlatformWebHost) || isHostOrBelow(host, kPlatformStoreHost));
}

// Returning false cancels the load in the web view, so a link handed to the system does not also
// replace the page here.
bool AboutView::shouldStartLoadWithRequest(platform::UIWebView*, const std::string& url,
                                           platform::UIWebViewNavigationType) {
    if (!opensOutside(url)) return true;
    UIApplication::sharedApplication().openURL(url);
    return false;
}

void AboutView::webViewDidStartLoad(platform::UIWebView*) {
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(true);
}

void AboutView::webViewDidFinishLoad(platform::UIWebView*) {
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
}

void AboutView::didFailLoadWithError(platform::UIWebView* webView, const platform::WebError& error) {
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
    std::string page = "<html><center><font size=+5 color='red'>An error occurred:<br>%@</font></center></html>";
    // Puts the error text in place of the marker, which the literal above always contains.
    page.replace(page.find("%@"), 2, error.localizedDescription);
    webView->loadHTMLString(page);
}

}  // namespace tw
