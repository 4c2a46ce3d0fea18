#pragma once

#include <memory>
#include <optional>
#include <string>

#include "_SharedCode/MyToolbar.h"
#include "_SharedCode/ShellScreen.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWebView.h"

namespace tw {

// The "Web View" tab: one page, an address-or-search field as the bar's title, Back, and a
// Download toggle that, while on, queues every link the person touches into Saved Files.
class WebPreviewViewController : public platform::UIViewController,
                                 public platform::UIWebViewDelegate,
                                 public platform::UITextFieldDelegate,
                                 public ShellScreen {
public:
    WebPreviewViewController();
    ~WebPreviewViewController() override;

    Kind shellScreenKind() const override { return Kind::WebPreview; }
    bool answersScrollToPercent() const override { return true; }

    // The field's text; "" before the view exists.
    std::string getURL() const;
    // A caller's address (never a search), escaped as UTF-8 and loaded.
    void openURL(const std::string& text);
    void scrollToPercent(int percent);
    void resized(platform::Rect frame) override;
    void layoutSubviews();
    // Where a download of the address lands; none when it would leave Documents.
    std::optional<std::string> getSavedFilesPath(const std::string& url) const;

    void clickRefresh();
    void clickStop();
    void clickBack();
    void clickDownloadToggle();
    void clickSearch();
    void clickBookmarks();

    bool isDownloadMode() const { return isDownloadButton_; }
    platform::UIWebView* webView() const { return webView_.get(); }
    platform::UITextField* urlField() const { return urlField_.get(); }
    bool isWorking() const { return workingView_ && workingView_->isAnimating(); }
    bool showsStopButton() const { return urlField_ && urlField_->rightView() == stopButton_; }
    platform::UIBarButtonItem* backButtonBar() const { return backButtonBar_.get(); }
    platform::UIBarButtonItem* downloadItemShown() const;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void setupTitlebar() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void didRotateFromInterfaceOrientation(int fromOrientation) override;

    bool textFieldShouldBeginEditing(platform::UITextField* field) override;
    bool textFieldShouldEndEditing(platform::UITextField* field) override;
    bool textFieldShouldReturn(platform::UITextField* field) override;

    bool shouldStartLoadWithRequest(platform::UIWebView* webView, const std::string& url,
                                    platform::UIWebViewNavigationType type) override;
    void webViewDidStartLoad(platform::UIWebView* webView) override;
    void webViewDidFinishLoad(platform::UIWebView* webView) override;
    void didFailLoadWithError(platform::UIWebView* webView, const platform::WebError& error) override;

    // The error page a failed load shows, the description escaped.
    static std::string errorPageHTML(const std::string& description);

private:
    void loadAddress(const std::string& address);
    void storeShownAddress(const std::string& text);
    void loadStopped();
    // Download or Download On in the right group, as the mode is.
    void showDownloadItem(bool animated);

    std::shared_ptr<platform::UIWebView> webView_;
    std::shared_ptr<platform::UITextField> urlField_;
    std::shared_ptr<platform::UIActivityIndicatorView> workingView_;
    std::shared_ptr<platform::UIButton> refreshButton_, stopButton_, searchButton_;
    platform::UIBarButtonItemPtr backButtonBar_, downloadButtonBar_, downloadingButtonBar_, bookmarksButtonBar_;
    std::shared_ptr<MyToolbar> toolbar_, toolbarRight_;
    bool isDownloadButton_ = false;
    bool showingErrorPage_ = false;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tw
