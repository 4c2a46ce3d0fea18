#pragma once

#include <memory>
#include <string>

#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWebView.h"

namespace tw {

// The page listing the maker's other applications. Links to the platform's web and store hosts,
// and mail links, leave the application; others load in place.
class AboutView : public platform::UIViewController, public platform::UIWebViewDelegate {
public:
    AboutView();

    const std::shared_ptr<platform::UIWebView>& webNews() const { return webNews_; }

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }
    void clickOK();
    void clickLog();

    bool shouldStartLoadWithRequest(platform::UIWebView* webView, const std::string& url,
                                    platform::UIWebViewNavigationType type) override;
    void webViewDidStartLoad(platform::UIWebView* webView) override;
    void webViewDidFinishLoad(platform::UIWebView* webView) override;
    void didFailLoadWithError(platform::UIWebView* webView, const platform::WebError& error) override;

    // Whether a link is handed to the system instead of loaded here.
    static bool opensOutside(const std::string& url);

private:
    std::shared_ptr<platform::UIWebView> webNews_;
};

}  // namespace tw
