#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "_SharedCode/FileViewerServices.h"
#include "_SharedCode/ShellScreen.h"
#include "platform/FileCoordinator.h"
#include "platform/RunLoop.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWebView.h"

namespace tw {

// Shows one local file, a document or a picture, in a web view: a server download in the
// temporary folder, a Saved or Cloud file, a photo export, a shipped page. Steps through a list
// of pictures, saves a picture into the photo album, and records a shown server file under
// "ViewingFile" so the next start can offer it again.
class WebDocumentViewController : public platform::UIViewController,
                                  public ShellScreen,
                                  public platform::UIWebViewDelegate {
public:
    // initWithNibName:bundle:fileName:filePath:
    WebDocumentViewController(std::string fileName, std::string filePath);
    ~WebDocumentViewController() override;

    // Set by the opener before the view loads.
    void setEditingSavedFile(bool saved) { editingSavedFile_ = saved; }
    void setHideSaveButton(bool hide) { hideSaveButton_ = hide; }
    void setCleanupWhenDone(bool cleanup) { cleanupWhenDone_ = cleanup; }
    void setLocalFileArray(std::vector<std::string> names) { localFileArray_ = std::move(names); }
    void setLocalFileArrayIndex(int index) { localFileArrayIndex_ = index; }
    void setDataIndexArray(std::vector<int> keys) { dataIndexArray_ = std::move(keys); }
    // With a source, entry i's file is what the source answers for dataIndexArray[i]; it may take
    // long (an export), so it runs off the main thread. "" when it could not make the file.
    void setNextDataSource(std::function<std::string(int key)> source) { nextDataSource_ = std::move(source); }

    const std::string& docName() const { return docName_; }
    const std::string& docLocalFile() const { return docLocalFile_; }
    int localFileArrayIndex() const { return localFileArrayIndex_; }
    bool editingSavedFile() const { return editingSavedFile_; }
    bool hideSaveButton() const { return hideSaveButton_; }
    bool cleanupWhenDone() const { return cleanupWhenDone_; }
    platform::UIWebView* webNews() const { return webNews_.get(); }
    platform::UIButton* prevButton() const { return prevButton_.get(); }
    platform::UIButton* nextButton() const { return nextButton_.get(); }
    platform::UIToolbar* titleBarView() const { return toolbar_.get(); }
    platform::UIBarButtonItem* titleBar() const { return titleBar_.get(); }
    platform::UIBarButtonItem* captionBar() const { return captionBar_.get(); }
    platform::UIBarButtonItem* saveBar() const { return saveBar_.get(); }
    platform::UILabel* titleFilename() const { return titleFilename_.get(); }
    platform::UILabel* titleCaption() const { return titleCaption_.get(); }

    // Actions
    void clickPrev();
    void clickNext();
    void clickSave();
    void clickDone();
    void scrollToPercent(int percent);
    void layoutSubviews();

    // ShellScreen
    Kind shellScreenKind() const override { return Kind::DocumentViewer; }
    void resized(platform::Rect frame) override;
    bool answersScrollToPercent() const override { return true; }
    std::optional<bool> usesMyScroller() const override;
    void setupTitlebar() override;

    // Lifecycle
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void didRotateFromInterfaceOrientation(int fromOrientation) override;

    // UIWebViewDelegate
    bool shouldStartLoadWithRequest(platform::UIWebView* webView, const std::string& url,
                                    platform::UIWebViewNavigationType type) override;
    void webViewDidStartLoad(platform::UIWebView* webView) override;
    void webViewDidFinishLoad(platform::UIWebView* webView) override;
    void didFailLoadWithError(platform::UIWebView* webView, const platform::WebError& error) override;

    // A Cloud file changed under the viewer: show it again.
    void presentedItemDidChange();

private:
    void loadFile();
    void loadOnMain(const std::string& path);
    void showCannotDisplay(const std::string& description);
    void showOnceOnlyNote();
    void buildTitleParts();
    void buildTabletToolbar();
    void setupTitles();
    void hideNavigationToolbar();
    void changePicture();
    void stepLoaded(std::uint64_t step, const std::string& path);
    void deleteShownFileIfTemporary();
    void startSpinner();
    void stopSpinner();
    // failure: why nothing was handed to the album; else error is the album's answer.
    void saveFinished(int error, const std::string& failure = {});
    void closeViewer();
    // Writes a setting; a failed write alerts (once at a time) and answers false.
    bool writeSetting(const char* key, const std::string& value);
    void showAlert(const std::string& title, const std::string& message);
    bool isCloudFile(const std::string& path) const;

    std::string docName_;
    std::string docLocalFile_;
    bool editingSavedFile_ = false;
    bool hideSaveButton_ = false;
    bool cleanupWhenDone_ = false;
    std::vector<std::string> localFileArray_;
    int localFileArrayIndex_ = 0;
    std::vector<int> dataIndexArray_;
    std::function<std::string(int)> nextDataSource_;

    std::shared_ptr<platform::UIWebView> webNews_;
    std::shared_ptr<platform::UILabel> titleFilename_;
    std::shared_ptr<platform::UILabel> titleCaption_;
    std::shared_ptr<platform::UIButton> prevButton_;
    std::shared_ptr<platform::UIButton> nextButton_;
    std::shared_ptr<platform::UIToolbar> toolbar_;
    std::shared_ptr<platform::UIBarButtonItem> titleBar_;
    std::shared_ptr<platform::UIBarButtonItem> captionBar_;
    std::shared_ptr<platform::UIBarButtonItem> saveBar_;  // the tablet toolbar's Save; off while the error page shows
    std::shared_ptr<platform::UIBarButtonItem> prevButtonBar_;
    std::shared_ptr<platform::UIBarButtonItem> nextButtonBar_;
    std::shared_ptr<platform::UIActivityIndicatorView> activity_;
    std::shared_ptr<platform::UIBarButtonItem> activityItem_;
    std::vector<std::shared_ptr<platform::UIAlertView>> alerts_;
    std::shared_ptr<platform::UIAlertView> writeFailure_;
    std::unique_ptr<platform::FilePresenter> presenter_;
    bool showingError_ = false;
    bool appeared_ = false;
    bool saving_ = false;
    std::uint64_t step_ = 0;  // the newest step; an older step's file arriving later is dropped
    std::unique_ptr<platform::LoopThread> stepper_;  // runs the data source
};

// The viewer as its openers configure it.
class WebDocumentViewHandleImpl : public WebDocumentViewHandle {
public:
    explicit WebDocumentViewHandleImpl(std::shared_ptr<WebDocumentViewController> viewer) : viewer_(std::move(viewer)) {}
    std::shared_ptr<platform::UIViewController> viewController() override { return viewer_; }
    void setEditingSavedFile(bool saved) override { viewer_->setEditingSavedFile(saved); }
    void setLocalFileArray(const std::vector<std::string>& names) override { viewer_->setLocalFileArray(names); }
    void setLocalFileArrayIndex(int index) override { viewer_->setLocalFileArrayIndex(index); }
    void setCleanupWhenDone(bool cleanup) override { viewer_->setCleanupWhenDone(cleanup); }
    void setHideSaveButton(bool hide) override { viewer_->setHideSaveButton(hide); }
    void setDataIndexArray(const std::vector<int>& steps) override { viewer_->setDataIndexArray(steps); }
    void setNextDataSource(std::function<std::string(int step)> source) override {
        viewer_->setNextDataSource(std::move(source));
    }

private:
    std::shared_ptr<WebDocumentViewController> viewer_;
};

}  // namespace tw
