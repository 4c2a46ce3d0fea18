/*
 * Shows a local file in a web view, alone or as one of a list to step through, and can copy a
 * picture to the photo library. Loading, titles, saving and deleting all work from docLocalFile_;
 * a step replaces it and calls loadFile again. loadOnMain picks between the file itself, a framing
 * page and an error page, and the web view's events then drive the spinner, arrows and Save
 * button. Work that ends later holds the viewer weakly and returns to the main thread. Closing
 * clears the viewed-file setting before any file is deleted.
 */
#include "editors/WebDocumentViewController.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenDrawing.h"
#include "_SharedCode/SettingsKeys.h"
#include "editors/DocumentViewerRules.h"
#include "editors/EditFileView.h"
#include "localfiles/CloudFilesStore.h"
#include "localfiles/SavedFileOperations.h"
#include "platform/FileIO.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/PathInside.h"
#include "platform/PhotoLibrary.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIInterfaceOrientation.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/web/WebAddress.h"
#include "platform/web/WebFetch.h"

namespace fs = std::filesystem;

namespace tw {

using namespace platform;

namespace {

constexpr const char* kProductName = "Tidewater PRO";
constexpr double kBarHeight = 44;
constexpr double kSystemFontSize = 14;  // the platform's standard label size

UserDefaults& settings() { return UserDefaults::standard(); }

// deleteShownFileIfTemporary removes nothing outside this folder, so what it returns limits what
// the viewer can delete.
fs::path temporaryFolder() { return globalTempPath.empty() ? Sandbox::tmp() : fs::path(globalTempPath); }

std::string modelName() { return modelShort(Device::current()); }

// An unreadable size counts as 0, so a missing markup file passes loadOnMain's size test and goes
// to the web view directly.
std::int64_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// Keeps no count of who turned it on, so each path that switches it on has to switch it off
// itself.
void networkIndicator(bool on) { UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(on); }

std::shared_ptr<UIBarButtonItem> imageItem(const std::string& image, const std::string& label, UIBarButtonItem::Action action) {
    auto item = UIBarButtonItem::withImage(UIImage::imageNamed(image), UIBarButtonItemStyle::Plain, std::move(action));
    item->setAccessibilityLabel(label);
    return item;
}

// A document the web view does not parse itself (a picture, a PDF, an office file) or one over
// its read cap: a small page that frames the file, so the web view never reads it whole.
std::string framePage(const std::string& path) {
    // Both texts end up inside quoted attributes, and the name also in the title, so characters
    // with a meaning in HTML must be escaped first.
    const std::string name = htmlEscape(fs::path(path).filename().string());
    const std::string address = htmlEscape(fileAddressOfPath(path));
    const std::string body = viewerTypeIn(path, kViewerPictureTypes)
                                 ? "<img src=\"" + address + "\" alt=\"" + name + "\" style=\"max-width:100%\">"
                                 : "<iframe src=\"" + address + "\" title=\"" + name +
                                       "\" style=\"border:0;width:100%;height:100%\"></iframe>";
    return "<html><head><title>" + name + "</title></head><body style=\"margin:0\">" + body + "</body></html>";
}

// The viewer as the presenter its coordinated reads are made with.
class ViewerPresenter : public FilePresenter {
public:
    // Holds the viewer weakly because the viewer owns this presenter; a strong pointer would keep
    // both alive for good. path_ stays the path it was made with, so a step to another file needs
    // a new presenter.
    ViewerPresenter(std::string path, std::weak_ptr<UIViewController> viewer)
        : path_(std::move(path)), viewer_(std::move(viewer)) {}
    fs::path presentedItemURL() const override { return path_; }
    void presentedItemDidChange() override {
        logLine("presentedItemDidChange");
        if (auto self = std::static_pointer_cast<WebDocumentViewController>(viewer_.lock())) self->presentedItemDidChange();
    }

private:
    std::string path_;
    std::weak_ptr<UIViewController> viewer_;
};

}  // namespace

WebDocumentViewController::WebDocumentViewController(std::string fileName, std::string filePath)
    : docName_(std::move(fileName)), docLocalFile_(std::move(filePath)) {}

WebDocumentViewController::~WebDocumentViewController() {
    // The web view is shared and has a bare pointer to this object, so it must forget it in case
    // it lives on.
    if (webNews_) webNews_->setDelegate(nullptr);
    if (stepper_) stepper_->stop();
    if (saving_) networkIndicator(false);
}

// Loading

void WebDocumentViewController::viewDidLoad() {
    view()->setBackgroundColor(UIColor::viewFlipsideBackgroundColor());
    navigationItem().setTitle(docName_);
    // Records the file being viewed until clickDone clears the record. With editingSavedFile_ set
    // nothing is recorded here.
    if (!editingSavedFile_) writeSetting(kWasViewingFile, docLocalFile_);
    webNews_ = std::make_shared<UIWebView>(view()->bounds());
    webNews_->setBackgroundColor(UIColor::whiteColor());
    webNews_->setScalesPageToFit(true);
    webNews_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Set before loadFile, so the first load's events reach this object.
    webNews_->setDelegate(this);
    view()->addSubview(webNews_);
    // Runs before the note, which reads showingError_, and before the title parts exist, which is
    // why the event handlers test buttons and labels for null.
    loadFile();
    showOnceOnlyNote();
    buildTitleParts();
    if (iPAD) {
        buildTabletToolbar();
        const Rect b = view()->bounds();
        // A 768 by 1024 view leaves the web view 980 high, starting at 44.
        webNews_->setFrame({b.minX(), b.minY() + kBarHeight, b.width(), b.height() - kBarHeight});
        view()->setAutoresizesSubviews(true);
        return;
    }
    navigationItem().setLeftBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItemDone, [this](UIBarButtonItem*) { clickDone(); }));
    // A single file keeps the plain title; two or more get the name, counter and arrows in its
    // place.
    if (localFileArray_.size() >= 2) {
        auto title = std::make_shared<UIView>(Rect{0, 0, 205, 42});
        title->addSubview(titleFilename_);
        title->addSubview(titleCaption_);
        title->addSubview(prevButton_);
        title->addSubview(nextButton_);
        navigationItem().setTitleView(title);
        setupTitles();
    }
}

void WebDocumentViewController::showOnceOnlyNote() {
    const ViewerNote note = viewerNoteFor(fileSize(docLocalFile_), docLocalFile_, hideSaveButton_,
                                          settings().integerForKey(kShownBigFileMessageKey) != 0,
                                          settings().integerForKey(kShownSaveMessageKey) != 0);
    if (note == ViewerNote::BigFile) {
        showAlert(L("Really Big File"),
                  formatText(L("Note:  Viewing large images or documents could cause %@ to be closed for using too much "
                               "of your %@'s memory.  If it \"crashes\" that's possibly the real cause.\n\n(This message "
                               "will only show once.)"),
                             {kProductName, modelName()}));
        writeSetting(kShownBigFileMessageKey, "1");
    } else if (note == ViewerNote::SaveTip && !showingError_) {  // no tip on a picture it cannot show
        showAlert(L("Saving to Photo Library"),
                  formatText(L("Tip:  The \"Save\" button in the upper right copies the image into your %@'s Photo "
                               "Library.\n\n(This message will only show once.)"),
                             {modelName()}));
        // Written only after the tip was shown, so a tip held back by an error can still come
        // another time.
        writeSetting(kShownSaveMessageKey, "1");
    }
}

bool WebDocumentViewController::isCloudFile(const std::string& path) const {
    // Without an edit queue a cloud path is loaded directly, like a local one.
    return CloudFilesStore::isCloudPath(path) && CloudFilesStore::editQueue();
}

void WebDocumentViewController::loadFile() {
    const std::string path = docLocalFile_;
    if (!isCloudFile(path)) return loadOnMain(path);
    // Made once per path and reused; stepLoaded drops it when the path changes.
    if (!presenter_) presenter_ = std::make_unique<ViewerPresenter>(path, sharedSelf());
    std::weak_ptr<UIViewController> weak = sharedSelf();
    FilePresenter* presenter = presenter_.get();
    // The read may wait for the file, so it runs on the edit queue and leaves the main thread
    // free.
    CloudFilesStore::editQueue()->async([weak, path, presenter] {
        if (weak.expired()) return;
        FileCoordinator coordinator(presenter);
        CloudFilesStore::myReadingItemAtURL(coordinator, path, [&](const fs::path& url) {
            logLine("iCloud:" + fileAddressOfPath(url.string()));
            // The load is made inside the coordinated read. url is borrowed by reference, so this
            // block has to finish before the reader returns.
            FileCoordinator::performOnMain([&] {
                auto self = std::static_pointer_cast<WebDocumentViewController>(weak.lock());
                // A later step may have moved on while the read waited for the file.
                if (self && self->docLocalFile_ == path) self->loadOnMain(url.string());
            });
        });
    });
}

void WebDocumentViewController::loadOnMain(const std::string& path) {
    if (!webNews_) return;
    // Cleared first, so an earlier failure does not mark this load; showCannotDisplay sets it
    // again if needed.
    showingError_ = false;
    if (!viewerTypeIn(path, kViewerDisplayableTypes)) {
        showCannotDisplay(L("This type of file is not supported."));
        return;
    }
    // Markup within the fetch cap is parsed by the web view itself. Larger markup and the other
    // displayable types go on to the framing page.
    const bool parsed = viewerTypeIn(path, kViewerMarkupTypes) && fileSize(path) <= WebFetchLimits{}.maxBytes;
    if (parsed) return webNews_->loadRequest(fileAddressOfPath(path));
    // The framing page always loads: whether the file itself can be shown is checked here.
    if (const std::string problem = viewerFileProblem(path); !problem.empty()) return showCannotDisplay(problem);
    if (saveBar_) saveBar_->setEnabled(true);
    webNews_->loadHTMLString(framePage(path), fileAddressOfPath(path));
}

void WebDocumentViewController::showCannotDisplay(const std::string& description) {
    // Set before the page loads: the error page has a finish event of its own, and
    // webViewDidFinishLoad must then leave Save away.
    showingError_ = true;
    const std::string page =
        formatText(L("<html><center><font size=+6 color='red'>Sorry, there was an error or your %@ can not display this "
                     "type of file. <br />%@</font></center></html>"),
                   {htmlEscape(modelName()), htmlEscape(description)});
    webNews_->loadHTMLString(page);
    if (!iPAD) navigationItem().setRightBarButtonItem(nullptr);
    if (saveBar_) saveBar_->setEnabled(false);  // nothing shown to save
}

void WebDocumentViewController::presentedItemDidChange() { loadOnMain(docLocalFile_); }

// Title parts and toolbars

void WebDocumentViewController::buildTitleParts() {
    const bool ios7 = osVersionIsAtLeast(7.0f);
    // Long text shrinks down to the minimum size given. Systems before 7 get white text with a
    // shadow, later ones plain black.
    auto label = [ios7](Rect frame, UIFont font, double minimum) {
        auto l = std::make_shared<UILabel>(frame);
        l->setTextAlignment(NSTextAlignment::Center);
        l->setBackgroundColor(UIColor::clearColor());
        l->setFont(std::move(font));
        l->setAdjustsFontSizeToFitWidth(true);
        l->setMinimumFontSize(minimum);
        if (ios7) {
            l->setTextColor(UIColor::blackColor());
        } else {
            l->setTextColor(UIColor::whiteColor());
            l->setShadowColor(UIColor::grayColor());
            l->setShadowOffset({0, -1});
        }
        return l;
    };
    const double system = kSystemFontSize;
    titleFilename_ = label({16, 0, 173, 17}, UIFont::boldSystemFontOfSize(12), 8);
    titleCaption_ = label({32, 14, 141, 26}, UIFont::boldSystemFontOfSize(system + 5), system);
    auto arrow = [this](Rect frame, const char* image, const std::string& name, void (WebDocumentViewController::*act)()) {
        auto b = std::make_shared<UIButton>(frame);
        b->setImage(UIImage::imageNamed(image));
        b->setShowsTouchWhenHighlighted(true);
        b->setAccessibilityLabel(name);
        b->addTarget([this, act](UIControl*) { (this->*act)(); }, UIControlEventTouchUpInside);
        return b;
    };
    prevButton_ = arrow({20, 8, 32, 24}, "back24.png", L("Previous Image"), &WebDocumentViewController::clickPrev);
    nextButton_ = arrow({153, 8, 32, 24}, "next24.png", L("Next Image"), &WebDocumentViewController::clickNext);
    activity_ = std::make_shared<UIActivityIndicatorView>(iPAD ? UIActivityIndicatorViewStyle::Gray
                                                               : UIActivityIndicatorViewStyle::White);
    // A stopped spinner hides, so its item can stay in the tablet toolbar between loads.
    activity_->setHidesWhenStopped(true);
    activityItem_ = UIBarButtonItem::withCustomView(activity_);
}

void WebDocumentViewController::buildTabletToolbar() {
    // setupTitlebar calls this again, so the toolbar is made once while its buttons are made anew.
    // The title and counter items are kept, and with them the text setupTitles gave them.
    if (!toolbar_) {
        toolbar_ = std::make_shared<UIToolbar>(Rect{0, 0, view()->bounds().width(), kBarHeight});
        toolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        view()->addSubview(toolbar_);
    }
    const bool ios7 = osVersionIsAtLeast(7.0f);
    auto resize = UIBarButtonItem::withImage(appServices().splitViewResizeImage(), UIBarButtonItemStyle::Plain,
                                             [](UIBarButtonItem*) { appServices().clickedSplitViewResize(); });
    resize->setAccessibilityLabel(L("Resize Screen"));
    auto close = imageItem(ios7 ? "ios7-x.png" : "delete.png", L("Close"), [this](UIBarButtonItem*) { clickDone(); });
    saveBar_ = UIBarButtonItem::withSystemItem(UIBarButtonSystemItemSave, [this](UIBarButtonItem*) { clickSave(); });
    // A rebuilt button has to take over the state showCannotDisplay set on the old one.
    saveBar_->setEnabled(!showingError_);
    if (!titleBar_) titleBar_ = UIBarButtonItem::withTitle(docName_, UIBarButtonItemStyle::Plain, {});
    std::vector<UIBarButtonItemPtr> items{UIBarButtonItem::fixedSpace(7), resize, UIBarButtonItem::fixedSpace(8), close,
                                          UIBarButtonItem::flexibleSpace(), titleBar_};
    if (localFileArray_.size() >= 2) {
        prevButtonBar_ = imageItem(ios7 ? "765-arrow-left.png" : "arrow_left.png", L("Previous Image"),
                                   [this](UIBarButtonItem*) { clickPrev(); });
        nextButtonBar_ = imageItem(ios7 ? "766-arrow-right.png" : "arrow_right.png", L("Next Image"),
                                   [this](UIBarButtonItem*) { clickNext(); });
        if (!captionBar_) captionBar_ = UIBarButtonItem::withTitle("", UIBarButtonItemStyle::Plain, {});
        items.insert(items.end(), {activityItem_, prevButtonBar_, captionBar_, nextButtonBar_,
                                   UIBarButtonItem::fixedSpace(2), saveBar_});
    } else {
        items.insert(items.end(), {UIBarButtonItem::flexibleSpace(), activityItem_});
        // A single file gets Save only when it is a picture; the list branch above adds it
        // whatever the type.
        if (viewerTypeIn(docLocalFile_, kViewerPictureTypes)) items.push_back(saveBar_);
    }
    toolbar_->setItems(std::move(items));
    layoutSubviews();
}

void WebDocumentViewController::setupTitlebar() {
    if (iPAD && isViewLoaded() && toolbar_) buildTabletToolbar();
}

void WebDocumentViewController::layoutSubviews() {
    if (!iPAD || !titleBar_ || !isViewLoaded()) return;
    // The counter's 141, the arrows' 32 each, and 150 for the buttons at the left.
    titleBar_->setWidth(view()->bounds().width() - 355);
}

void WebDocumentViewController::setupTitles() {
    // Signed, so an empty list makes count - 1 equal -1 and leaves the next arrow off instead of
    // wrapping to a huge number.
    const auto count = static_cast<std::int64_t>(localFileArray_.size());
    const bool prev = localFileArrayIndex_ > 0;
    const bool next = localFileArrayIndex_ < count - 1;
    if (prevButton_) prevButton_->setEnabled(prev);
    if (nextButton_) nextButton_->setEnabled(next);
    if (prevButtonBar_) prevButtonBar_->setEnabled(prev);
    if (nextButtonBar_) nextButtonBar_->setEnabled(next);
    // The index counts from 0 and the counter from 1: index 2 of 5 files reads "3 / 5", with both
    // arrows on.
    const std::string counter = std::to_string(localFileArrayIndex_ + 1) + " / " + std::to_string(count);
    const std::string name = fs::path(docLocalFile_).filename().string();
    // From system 7 the phone's labels were styled but left empty; they are filled on every system.
    if (titleCaption_) titleCaption_->setText(counter);
    if (titleFilename_) titleFilename_->setText(name);
    if (captionBar_) captionBar_->setTitle(counter);
    if (titleBar_) titleBar_->setTitle(name);
}

void WebDocumentViewController::hideNavigationToolbar() {
    if (auto* nav = navigationController()) nav->setToolbarHidden(true, true);
    setToolbarItems({});
}

void WebDocumentViewController::viewWillAppear(bool) {
    hideNavigationToolbar();
    // A file removed while another tab was shown: the page says so instead of a stale picture.
    // (The first appearance is the first load's to tell.)
    std::error_code ec;
    // An exists test that fails with an error counts as missing too. A page already showing an
    // error is left alone.
    if (appeared_ && webNews_ && !showingError_ && !fs::exists(docLocalFile_, ec))
        showCannotDisplay(L("The file is no longer there."));
}

void WebDocumentViewController::viewDidAppear(bool) {
    appeared_ = true;
    hideNavigationToolbar();
}

void WebDocumentViewController::didReceiveMemoryWarning() { logLine("WebDocumentViewController.MemoryWarning!!"); }

bool WebDocumentViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    if (iPAD || appServices().allowLandscapeView()) return true;
    return orientation == static_cast<int>(UIInterfaceOrientationPortrait);
}

void WebDocumentViewController::didRotateFromInterfaceOrientation(int fromOrientation) {
    appServices().didRotateFromInterfaceOrientation(fromOrientation);
}

void WebDocumentViewController::resized(Rect frame) {
    view()->setFrame(frame);
    if (webNews_) webNews_->setFrame(view()->frame());
    // The layouts come a little later, the view's after 0.1 seconds and the web view's after 0.15.
    // The viewer may be closed by then, so both hold it weakly.
    std::weak_ptr<UIViewController> weak = sharedSelf();
    RunLoop::main().after(0.1, [weak] {
        if (auto self = weak.lock()) self->view()->setNeedsLayout();
    });
    RunLoop::main().after(0.15, [weak] {
        if (auto self = std::static_pointer_cast<WebDocumentViewController>(weak.lock()); self && self->webNews_)
            self->webNews_->setNeedsLayout();
    });
}

std::optional<bool> WebDocumentViewController::usesMyScroller() const { return viewerUsesMyScroller(docLocalFile_); }

void WebDocumentViewController::scrollToPercent(int percent) {
    if (!webNews_) return;
    // Clamped to 0 to 1, so 150 becomes 1.000000 and the script stays 48 characters long, inside
    // the buffer. A percent of 25 scrolls to 0.250000 of the body's height.
    const double fraction = std::clamp(percent, 0, 100) / 100.0;
    char script[80];
    std::snprintf(script, sizeof script, "scrollTo(0, document.body.offsetHeight*%f)", fraction);
    webNews_->stringByEvaluatingJavaScriptFromString(script);
}

// Stepping

void WebDocumentViewController::clickPrev() {
    // Stops at the first entry, as clickNext does at the last, so a click cannot take the index
    // out of the list.
    if (localFileArrayIndex_ > 0) --localFileArrayIndex_;
    changePicture();
}

void WebDocumentViewController::clickNext() {
    if (localFileArrayIndex_ < static_cast<std::int64_t>(localFileArray_.size()) - 1) ++localFileArrayIndex_;
    changePicture();
}

void WebDocumentViewController::changePicture() {
    const auto index = static_cast<std::size_t>(localFileArrayIndex_);
    if (localFileArrayIndex_ < 0 || index >= localFileArray_.size()) return;
    // The arrows and counter follow the new index now; the name changes only once docLocalFile_
    // does.
    setupTitles();
    // Must come before stepLoaded replaces docLocalFile_, which names the file to delete.
    if (cleanupWhenDone_) deleteShownFileIfTemporary();
    // Numbers this step. If steps 4 and 5 are asked for in quick turn, the answer to 4 no longer
    // equals step_ and stepLoaded drops it.
    const std::uint64_t step = ++step_;
    if (nextDataSource_) {
        if (index >= dataIndexArray_.size()) return;
        if (!stepper_) stepper_ = std::make_unique<LoopThread>("viewer steps");
        std::weak_ptr<UIViewController> weak = sharedSelf();
        // The source and the key go along as copies, so the worker thread reads nothing from the
        // viewer.
        stepper_->loop().post([weak, step, source = nextDataSource_, key = dataIndexArray_[index]] {
            std::string path = source(key);
            RunLoop::main().post([weak, step, path] {
                if (auto self = std::static_pointer_cast<WebDocumentViewController>(weak.lock()))
                    self->stepLoaded(step, path);
            });
        });
        return;
    }
    const std::string& name = localFileArray_[index];
    // Entries are names in the shown file's folder, never a way out of it.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return;
    stepLoaded(step, (fs::path(docLocalFile_).parent_path() / name).string());
}

void WebDocumentViewController::stepLoaded(std::uint64_t step, const std::string& path) {
    // Drops an answer overtaken by a later step or by closeViewer, which also raises step_.
    if (step != step_ || !webNews_) return;
    // An empty path means the source has no file to show; docLocalFile_ then keeps the old path.
    if (path.empty()) {
        showCannotDisplay(L("The picture could not be read."));
        return;
    }
    docLocalFile_ = path;
    const UITabBarItem item(myShortenedFileName(fs::path(path).filename().string()),
                            UIImage::imageNamed("saved_files24.png"), 1);
    tabBarItem() = item;
    // A tablet's file tab is the container the shell wrapped the viewer in: its item is the one shown.
    if (iPAD) {
        UIViewController* tab = this;
        while (tab->parentViewController() && !dynamic_cast<UITabBarController*>(tab->parentViewController()))
            tab = tab->parentViewController();
        if (tab != this && tab->parentViewController()) tab->tabBarItem() = item;
    }
    // The presenter still names the old path; loadFile makes a new one if the new file is in the
    // cloud.
    presenter_.reset();
    loadFile();
}

void WebDocumentViewController::deleteShownFileIfTemporary() {
    // Both a step and a close come through here. The folder test decides, so a file outside it
    // survives even with cleanupWhenDone_ set.
    if (!pathIsInside(temporaryFolder(), docLocalFile_)) {
        logLine("WebDocumentViewController: kept " + docLocalFile_ + ", outside the temporary folder");
        return;
    }
    std::error_code ec;
    fs::remove(docLocalFile_, ec);  // a file already gone is no failure
}

// Web view events

bool WebDocumentViewController::shouldStartLoadWithRequest(UIWebView*, const std::string& url,
                                                           UIWebViewNavigationType type) {
    logLine("WebDocumentViewController:" + url);
    // The viewer's own loads are not link clicks, so they pass straight through.
    if (type != UIWebViewNavigationType::LinkClicked) return true;
    // Links to the listed hosts open here; others go to the system, and false keeps the web view
    // on its page.
    if (hostLoadsInPlace(WebAddress::parse(url).host, kInPlaceLinkHosts)) return true;
    UIApplication::sharedApplication().openURL(url);
    return false;
}

void WebDocumentViewController::startSpinner() {
    if (activity_) activity_->startAnimating();
    // On a phone the spinner takes the Save button's place until webViewDidFinishLoad,
    // showCannotDisplay or saveFinished replaces it.
    if (!iPAD && activityItem_) navigationItem().setRightBarButtonItem(activityItem_);
}

void WebDocumentViewController::stopSpinner() {
    if (activity_) activity_->stopAnimating();
}

void WebDocumentViewController::webViewDidStartLoad(UIWebView*) {
    networkIndicator(true);
    startSpinner();
    // No stepping while a page loads; setupTitles turns the right arrows on again when the load
    // ends.
    for (const auto& b : {prevButton_, nextButton_}) if (b) b->setEnabled(false);
    for (const auto& b : {prevButtonBar_, nextButtonBar_}) if (b) b->setEnabled(false);
}

void WebDocumentViewController::webViewDidFinishLoad(UIWebView*) {
    networkIndicator(false);
    stopSpinner();
    setupTitles();
    if (iPAD) return;
    // A phone offers Save only for a page without an error, of a type that can be saved, and
    // unless it is hidden. Either branch removes the spinner.
    if (!showingError_ && !hideSaveButton_ && viewerTypeIn(docLocalFile_, kViewerPhoneSaveTypes)) {
        navigationItem().setRightBarButtonItem(
            UIBarButtonItem::withSystemItem(UIBarButtonSystemItemSave, [this](UIBarButtonItem*) { clickSave(); }));
    } else {
        navigationItem().setRightBarButtonItem(nullptr);
    }
}

void WebDocumentViewController::didFailLoadWithError(UIWebView*, const WebError& error) {
    networkIndicator(false);
    stopSpinner();
    setupTitles();
    // This loads the error page, so start and finish events follow; showingError_ tells the finish
    // handler that there is nothing to save.
    showCannotDisplay(error.localizedDescription);
}

// Saving a picture into the photo album

void WebDocumentViewController::clickSave() {
    // One save at a time: a second tap is ignored until saveFinished clears the flag.
    if (saving_) return;
    saving_ = true;
    networkIndicator(true);
    startSpinner();
    // The early ways out below go through here, so the indicator, the spinner and saving_ are
    // undone together.
    auto failed = [this](const std::string& why) {
        networkIndicator(false);
        saveFinished(0, why);
    };
    WholeFile read = readWholeFileWithReason(docLocalFile_);
    DecodeFailure decoded = DecodeFailure::kNone;
    // Decoded even when the original bytes will be stored, to learn the size in pixels and to
    // refuse what is not a picture.
    auto image = read.bytes ? UIImage::imageWithData(*read.bytes, 1, &decoded) : nullptr;
    if (read.failure == ReadFailure::kOutOfMemory || decoded == DecodeFailure::kOutOfMemory)
        return failed(pictureMemoryText());
    if (!image) return failed(L("This picture can not be read."));
    const AlbumSize size = albumSaveSize(image->pixelWidth(), image->pixelHeight(), isFasterDevice());
    // Only a picture that has to be redrawn is written as a new JPEG; otherwise the file's own
    // bytes go to the album unchanged.
    if (size.redrawn) {
        auto smaller = image->scaledToPixels(static_cast<int>(size.width), static_cast<int>(size.height));
        auto jpeg = smaller ? smaller->jpegData(0.9) : std::nullopt;
        // Smaller than the picture that was read: only memory keeps it from being made.
        if (!jpeg) return failed(pictureMemoryText());
        read.bytes = std::move(*jpeg);
    }
    std::weak_ptr<UIViewController> weak = sharedSelf();
    // The viewer may be closed before the album answers, so only a weak pointer goes along.
    PhotoLibrary::writeImageDataToSavedPhotosAlbum(*read.bytes, [weak](const std::string&, int error) {
        if (auto self = std::static_pointer_cast<WebDocumentViewController>(weak.lock())) self->saveFinished(error);
    });
    // The indicator goes off now, while the spinner and saving_ wait for saveFinished.
    networkIndicator(false);
}

void WebDocumentViewController::saveFinished(int error, const std::string& failure) {
    saving_ = false;
    // Takes the spinner away. On a phone Save returns only with the next finished load.
    if (!iPAD) navigationItem().setRightBarButtonItem(nullptr);
    stopSpinner();
    // A failure text comes from clickSave before anything reached the album, and wins over the
    // number; with neither, nothing is shown.
    if (!failure.empty()) showAlert(L("Save Failed"), failure);
    else if (error != 0) showAlert(L("Save Failed"), L("The picture could not be saved to the Photo Library."));
}

// Closing

void WebDocumentViewController::clickDone() {
    // The record goes first: a file deleted while the record still names it would be offered again.
    if (!writeSetting(kWasViewingFile, "")) return;
    // Works from docLocalFile_, so it runs before closeViewer lets the viewer go.
    if (viewerDeletesOnClose(editingSavedFile_, cleanupWhenDone_)) deleteShownFileIfTemporary();
    closeViewer();
}

void WebDocumentViewController::closeViewer() {
    ++step_;  // a step still exporting shows nothing in a closed viewer
    if (stepper_) stepper_->stop();
    if (iPAD) {
        appServices().cancelFileViewTab(this);
        return;
    }
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

bool WebDocumentViewController::writeSetting(const char* key, const std::string& value) {
    // Callers differ: clickDone keeps the viewer open on false, while viewDidLoad and the notes
    // carry on.
    if (settings().setObject(value, key)) return true;
    logLine(std::string("WebDocumentViewController: could not write ") + key);
    if (!writeFailure_ || !writeFailure_->isVisible()) {
        writeFailure_ = UIAlertView::make(L("Settings Not Saved"),
                                          L("The settings could not be written. The viewer stays open."), L("OK"));
        writeFailure_->show();
    }
    return false;
}

void WebDocumentViewController::showAlert(const std::string& title, const std::string& message) {
    auto alert = UIAlertView::make(title, message, L("OK"));
    alert->show();
    alerts_.push_back(std::move(alert));
}

// The editors' factory

std::shared_ptr<UIViewController> EditorFileViewerServices::makeWebDocumentViewController(const std::string& fileName,
                                                                                         const std::string& filePath) {
    return std::make_shared<WebDocumentViewController>(fileName, filePath);
}

std::shared_ptr<WebDocumentViewHandle> EditorFileViewerServices::makeWebDocumentView(const std::string& fileName,
                                                                                    const std::string& filePath) {
    return std::make_shared<WebDocumentViewHandleImpl>(std::make_shared<WebDocumentViewController>(fileName, filePath));
}

}  // namespace tw
