#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIColor.h"
#include "platform/ui/UIView.h"
#include "platform/web/HTMLPage.h"
#include "platform/web/WebFetch.h"

namespace tw::platform {

class LoopThread;
class UIWebView;

enum class UIWebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class UIWebViewDelegate {
public:
    virtual ~UIWebViewDelegate() = default;
    // Asked before every navigation; false: nothing is loaded.
    virtual bool shouldStartLoadWithRequest(UIWebView* webView, const std::string& url,
                                            UIWebViewNavigationType type) {
        return true;
    }
    virtual void webViewDidStartLoad(UIWebView* webView) {}
    virtual void webViewDidFinishLoad(UIWebView* webView) {}
    virtual void didFailLoadWithError(UIWebView* webView, const WebError& error) {}
};

enum UIDataDetectorTypes : unsigned {
    UIDataDetectorTypeNone = 0,
    UIDataDetectorTypePhoneNumber = 1 << 0,
    UIDataDetectorTypeLink = 1 << 1,
    UIDataDetectorTypeAll = ~0u,
};

// A web page view. http(s) pages are fetched for real on a worker thread; file pages and
// HTML text load on the main loop. Every report (start, then finish or fail) arrives on the
// main loop, later than the call that started the load; a newer load or the view's end makes
// the older one's reports vanish. Pages run no scripts: the few the screens ask are answered
// from the parsed page, anything else gives "".
class UIWebView : public UIView {
public:
    explicit UIWebView(Rect frame = {});
    ~UIWebView() override;

    UIWebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(UIWebViewDelegate* delegate) { delegate_ = delegate; }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool scales) { scalesPageToFit_ = scales; }
    unsigned dataDetectorTypes() const { return dataDetectors_; }
    void setDataDetectorTypes(unsigned types) { dataDetectors_ = types; }

    // Loads an address (http, https or file) the application asked for.
    void loadRequest(const std::string& url);
    void loadHTMLString(const std::string& html, const std::string& baseURL = {});
    void reload();
    void stopLoading();
    bool isLoading() const { return loading_; }

    bool canGoBack() const { return index_ > 0; }
    bool canGoForward() const { return index_ + 1 < static_cast<int>(history_.size()); }
    void goBack();
    void goForward();

    // A person taps a link of the shown page (the href as written, resolved against the page).
    // A page from the network cannot open a local file. False when nothing was asked.
    bool clickLink(const std::string& href);
    // The Nth link of the page (1-based, page order); false when there is none.
    bool clickLinkNumber(int number);

    // Whether the navigation the delegate is being asked about was started by the person
    // (a click, a load the screen asked for, reload, back or forward) or by the page itself
    // (a redirect, a script). Read it inside shouldStartLoadWithRequest.
    bool navigationIsUserStarted() const { return userStarted_; }
    // The page itself navigates (a script setting location); the delegate is asked with "Other".
    void pageNavigates(const std::string& url);

    // ftp: addresses load (as a listing) only when the owner allows them.
    void setAllowsFTP(bool allows) { allowsFTP_ = allows; }
    bool allowsFTP() const { return allowsFTP_; }

    // The page scripts of the page shown: installed by a script defining skylarkAppleIcon; a new
    // page starts without them. A long touch on link or image N (1-based) reports, as the
    // installed scripts do, by navigating to "longtap://href=..." or "longtap://src=...".
    bool pageScriptsInstalled() const { return scriptsInstalled_; }
    bool longPressLink(int number);
    bool longPressImage(int number);
    // The fraction the last "scrollTo(0, document.body.offsetHeight*F)" asked for.
    std::optional<double> lastScrollFraction() const { return scrollFraction_; }
    // The page's links resolved against it, in page order, with their texts.
    std::vector<std::pair<std::string, std::string>> numberedLinks() const;

    // The address of the shown page ("about:blank" for HTML text without a base); "" before any.
    const std::string& currentURL() const { return currentURL_; }
    const std::string& pageSource() const { return source_; }
    const HTMLPage& page() const { return page_; }
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) const;

    std::string accessibilityValue() const override;

    static void setFetchLimitsForTesting(const WebFetchLimits& limits);

private:
    struct Entry {
        std::string url;
        std::string html;  // for HTML text
        bool isHTMLText = false;
    };
    enum class Commit { Push, Replace, Keep };
    void navigate(Entry entry, UIWebViewNavigationType type, Commit commit, int newIndex, bool userStarted = true);
    void fetchOnWorker(std::uint64_t generation, Entry entry, Commit commit, int newIndex, int hops);
    void redirected(std::uint64_t generation, Entry entry, std::string location, Commit commit, int newIndex, int hops);
    WebFetchLimits limits() const;
    std::string resolvedOnPage(const std::string& href) const;
    bool ask(const std::string& url, UIWebViewNavigationType type, bool userStarted);
    void finish(std::uint64_t generation, Entry entry, WebFetchResult result, Commit commit, int newIndex);
    bool pageIsLocal() const;

    UIWebViewDelegate* delegate_ = nullptr;
    bool scalesPageToFit_ = false;
    unsigned dataDetectors_ = UIDataDetectorTypePhoneNumber;
    bool loading_ = false;
    bool userStarted_ = true;
    bool allowsFTP_ = false;
    mutable bool scriptsInstalled_ = false;
    mutable std::optional<double> scrollFraction_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::unique_ptr<LoopThread> worker_;
    std::vector<Entry> history_;
    int index_ = -1;
    std::string currentURL_;
    std::string source_;
    HTMLPage page_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

using UIWebViewPtr = std::shared_ptr<UIWebView>;

}  // namespace tw::platform
