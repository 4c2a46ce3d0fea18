#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWebView.h"

namespace tw {

// Links to hosts ending in one of these open outside the application (the platform maker's
// site and store).
inline const std::vector<std::string> kOutsideHostSuffixes = {"apple.com", "itunes.com"};

// The screen that shows help pages, error pages and web pages in a full-size web view.
class HelpViewController : public platform::UIViewController, public platform::UIWebViewDelegate {
public:
    // Where a link the web view is about to follow goes.
    struct LinkRoute {
        enum Kind { Load, OpenOutside, Ignore } kind = Load;
        std::string outsideURL;  // for OpenOutside
    };

    // A web address, or a file path when it begins with "/".
    static std::shared_ptr<HelpViewController> initWithURL(const std::string& nibName, const std::string& title,
                                                           const std::string& url);
    static std::shared_ptr<HelpViewController> initWithFileURL(const std::string& nibName, const std::string& title,
                                                               const std::string& path);
    static std::shared_ptr<HelpViewController> initWithHTMLText(const std::string& nibName, const std::string& title,
                                                                const std::string& html);

    // Set before the screen is shown.
    bool showLogButton = false;
    bool isModal = false;
    bool backPopsToRoot = false;
    // Held weakly: the popover holds its content screen while it is shown.
    std::weak_ptr<platform::UIPopoverController> popoverParent;

    const std::string& titleIn() const { return titleIn_; }
    const std::shared_ptr<platform::UIWebView>& webNews() const { return webNews_; }
    // The web address it was made with ("" for a file or a text).
    const std::string& urlIn() const { return urlIn_; }
    const std::shared_ptr<platform::UIActivityIndicatorView>& workingSpinner() const { return workingSpinner_; }

    void clickDone();
    void clickBackAllTheWay();
    void clickLog();

    // The routing rules, as a pure function of the address.
    static LinkRoute routeForLink(const std::string& url);
    // The address loaded for a web address: escaped as UTF-8 unless it holds "#".
    static std::string addressToLoad(const std::string& urlIn);
    static std::string errorPageHTML(const std::string& description);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

    bool shouldStartLoadWithRequest(platform::UIWebView* webView, const std::string& url,
                                    platform::UIWebViewNavigationType type) override;
    void webViewDidStartLoad(platform::UIWebView* webView) override;
    void webViewDidFinishLoad(platform::UIWebView* webView) override;
    void didFailLoadWithError(platform::UIWebView* webView, const platform::WebError& error) override;

    enum class Source { URL, FileURL, HTMLText };
    HelpViewController(const std::string& nibName, std::string title, Source kind, const std::string& source);
    ~HelpViewController() override;

private:
    void resetBar();

    std::string titleIn_;
    std::string urlIn_;
    std::string fileUrlIn_;
    std::string htmlText_;
    bool hasHTMLText_ = false;
    std::shared_ptr<platform::UIWebView> webNews_;
    std::shared_ptr<platform::UIActivityIndicatorView> workingSpinner_;
    bool toolbarWasHidden_ = false;
    platform::UIBarButtonItemPtr logItem_;
    platform::UIBarButtonItemPtr doneItem_;
    platform::UIBarButtonItemPtr backAllItem_;
};

}  // namespace tw
