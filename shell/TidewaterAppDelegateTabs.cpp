/*
 * Runs the app's tab bars and, on the tablet, the open-file tabs of the right pane.
 * splitRightControllers_ is the master list: code that opens or closes a tab changes it and then
 * hands it to tabBarControllerRight_, while fixTabIndexes() stores the positions in the user
 * defaults. Closing takes two steps, cancelFileViewTab() starting an animation and
 * disappearAnimationDone() finishing the work. Other methods find editors by path, push help pages
 * over a stack, and name the current screen for the rotation code. setupTabs() has to come first,
 * as it creates the split view.
 */
#include "shell/TidewaterAppDelegate.h"

#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/HelpViewController.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIToolbar.h"
#include "shell/LaunchSettings.h"
#include "editors/SkylarkWebBrowserView.h"
#include "platform/RunLoop.h"

namespace tw {

using platform::UIViewController;
using platform::UIViewControllerPtr;

namespace {

// The screen a right-hand entry shows: a slide-out container's top screen.
UIViewController* unwrap(UIViewController* entry) {
    if (auto* reveal = dynamic_cast<MyRevealViewController*>(entry)) return reveal->topViewController();
    return entry;
}

// A stack's top screen: of a navigation stack or of a slide-out container's front stack.
UIViewController* topOf(UIViewController* container) {
    if (auto* nav = dynamic_cast<platform::UINavigationController*>(container)) return nav->topViewController();
    if (auto* reveal = dynamic_cast<MyRevealViewController*>(container)) return reveal->topViewController();
    return container;
}

bool isKind(UIViewController* screen, ShellScreen::Kind kind) {
    auto* shown = dynamic_cast<ShellScreen*>(screen);
    return shown && shown->shellScreenKind() == kind;
}

// Null for an entry without an editor, which is how the loops below skip other tabs. A plain
// navigation stack is not looked into, unlike in topOf().
TextEditorTab* editorIn(UIViewController* entry) { return dynamic_cast<TextEditorTab*>(unwrap(entry)); }

}  // namespace

// The order of the lists matters: getCurTabViewController() picks a stack by index, where 2 is the
// web tab on the phone but the batch tab on the tablet.
void TidewaterAppDelegate::setupTabs() {
    platform::logLine("SetupTabs");
    if (iPAD) {
        tabBarController_->setViewControllers(
            {navigationController_, navigationControllerFiles_, navigationControllerBatch_, navigationControllerSettings_});
    } else {
        tabBarController_->setViewControllers({navigationController_, navigationControllerFiles_, navigationControllerWeb_,
                                               navigationControllerBatch_, navigationControllerSettings_});
    }
    tabBarController_->setDelegate(this);
    if (!iPAD) return;
    tabBarControllerRight_->setDelegate(this);
    tabBarControllerRight_->setViewControllers(splitRightControllers_);
    mySplitVC_ = std::make_shared<MySplitView>();
    mySplitVC_->willAnimateRotation = [this](int o, double d) { willAnimateRotationToInterfaceOrientation(o, d); };
    mySplitVC_->addLeftView(tabBarController_, tabBarControllerRight_);
    mySplitVC_->view()->setFrame(window_->frame());
}

platform::UINavigationController* TidewaterAppDelegate::navigationControllerFiles() {
    return navigationControllerFiles_ ? navigationControllerFiles_->frontNavigation() : nullptr;
}

// The tab bar shows the slide-out container's item, not that of the stack inside it.
void TidewaterAppDelegate::badgeSavedFiles(const std::optional<std::string>& badge) {
    if (navigationControllerFiles_) navigationControllerFiles_->tabBarItem().setBadgeValue(badge);
}

void TidewaterAppDelegate::setFileTabItem(UIViewController* screen, const std::string& filename) {
    screen->tabBarItem() = platform::UITabBarItem(filename, platform::UIImage::imageNamed("document_tab.png"), 1);
}

// Opens a file in the right pane, wrapped in a slide-out container and placed first, so the tabs
// already open move up by one index and fixTabIndexes() has to renumber them. A null screen adds
// nothing: the bar gets the list again, and the renumbering depends on fixIndexesWhenNone.
void TidewaterAppDelegate::showFileTab(UIViewController* screen, const std::string& filename, bool fixIndexesWhenNone) {
    if (!tabBarControllerRight_) return;  // the phone's openers push their screens
    if (!screen) {
        tabBarControllerRight_->setViewControllers(splitRightControllers_);
        if (fixIndexesWhenNone) fixTabIndexes();
        return;
    }
    auto wrapper = std::make_shared<MyRevealViewController>(screen->sharedSelf());
    setFileTabItem(wrapper.get(), filename);
    splitRightControllers_.insert(splitRightControllers_.begin(), wrapper);
    tabBarControllerRight_->setViewControllers(splitRightControllers_);
    tabBarControllerRight_->setSelectedViewController(wrapper.get());
    // Weak, so the delayed redraw does not keep alive a tab closed within the half second.
    std::weak_ptr<MyRevealViewController> weak = wrapper;
    after(0.5, [weak] {
        if (auto w = weak.lock()) {
            w->view()->setNeedsLayout();
            w->view()->setNeedsDisplay();
        }
    });
    fixTabIndexes();
}

void TidewaterAppDelegate::showFtpFileTab(UIViewController* screen, const std::string& filename, bool) {
    showFileTab(screen, filename, false);
}

void TidewaterAppDelegate::showSavedFileTab(UIViewController* screen, const std::string& filename) {
    showFileTab(screen, filename, true);
}

// Unlike in showFileTab(), the screen goes in as it is, without a container, and is sized here to
// the right pane less 44 points: a height of 748 becomes 704. setupTabs() must have run, since
// mySplitVC_ supplies the frame.
void TidewaterAppDelegate::showNoAnimationSavedFileTab(UIViewController* screen, const std::string& filename) {
    if (!tabBarControllerRight_ || !screen) return;
    UIViewController* top = topOf(screen);
    auto* shown = dynamic_cast<ShellScreen*>(top);
    bool scroller = shown && shown->answersScrollToPercent();
    // When the screen gives its own answer here, it overrides answersScrollToPercent();
    // updateScrollerFlags() applies the same rule to the right pane.
    if (shown && shown->usesMyScroller()) scroller = *shown->usesMyScroller();
    mySplitVC_->splitViewScrollerRight(scroller);
    appearingFilename_ = filename;
    platform::Rect frame = mySplitVC_->rightViewFrame();
    frame.size.height -= 44;
    animateIn_ = std::make_shared<platform::UIView>(frame);
    screen->view()->setFrame(platform::Rect(0, 0, frame.width(), frame.height()));
    setFileTabItem(screen, filename);
    splitRightControllers_.insert(splitRightControllers_.begin(), screen->sharedSelf());
    tabBarControllerRight_->setViewControllers(splitRightControllers_);
    tabBarControllerRight_->setSelectedViewController(screen);
    screen->view()->setNeedsLayout();
    fixTabIndexes();
}

void TidewaterAppDelegate::newSkylarkTab(const std::string& url) {
    if (!tabBarControllerRight_) return;
    auto browser = std::make_shared<SkylarkWebBrowserView>();
    browser->setIncludeCancel(true);
    browser->setLastInterfaceOrientation(lastInterfaceOrientation_);
    browser->openURL(url);
    auto nav = std::make_shared<platform::UINavigationController>(browser);
    nav->tabBarItem() = platform::UITabBarItem(L("Browser"), platform::UIImage::imageNamed("sk-tab.png"), 3);
    // The browser goes right after the selected tab: index 1 gives 2, and -1 gives 0. The cap at
    // the list's size keeps begin() + at a valid position.
    std::size_t at = static_cast<std::size_t>(std::max(0, tabBarControllerRight_->selectedIndex() + 1));
    at = std::min(at, splitRightControllers_.size());
    splitRightControllers_.insert(splitRightControllers_.begin() + static_cast<std::ptrdiff_t>(at), nav);
    tabBarControllerRight_->setViewControllers(splitRightControllers_, true);
    tabBarControllerRight_->setSelectedViewController(nav.get());
    std::weak_ptr<SkylarkWebBrowserView> weak = browser;
    platform::RunLoop::main().after(0.25, [weak, url] {
        if (auto b = weak.lock()) b->openURL(url);
    });
}

std::shared_ptr<platform::UIImage> TidewaterAppDelegate::splitViewResizeImage() {
    return mySplitVC_ ? mySplitVC_->getResizeImage() : nullptr;
}

void TidewaterAppDelegate::clickedSplitViewResize() {
    if (mySplitVC_) mySplitVC_->clickedResize();
}

namespace {

void endEditingInItems(const std::vector<platform::UIBarButtonItemPtr>& items) {
    // Items may be null or have no custom view; both are passed over.
    for (const auto& item : items)
        if (item && item->customView()) item->customView()->endEditing(true);
}

// A toolbar's item views hang in no view of the screen.
void endEditingInToolbars(platform::UIView& view) {
    if (auto* bar = dynamic_cast<platform::UIToolbar*>(&view)) endEditingInItems(bar->items());
    for (const auto& sub : view.subviews()) endEditingInToolbars(*sub);
}

// Nothing a closing tab shows keeps the keyboard: the fields of its screens' views, and those
// outside them (a navigation item's title view, as the browser's address field, and the custom
// views of bar and toolbar items, as the image editor's size fields). A field elsewhere, as in
// the left pane, keeps its editing.
void endEditingInTab(UIViewController& screen) {
    // For a navigation stack the covered screens count too, since they close with the tab.
    std::vector<UIViewController*> screens{&screen};
    if (auto* nav = dynamic_cast<platform::UINavigationController*>(&screen))
        for (const auto& child : nav->viewControllers()) screens.push_back(child.get());
    for (UIViewController* shown : screens) {
        // Asking for the view of an unloaded screen would build it just to end editing. The bar
        // items below are handled either way.
        if (shown->isViewLoaded()) {
            shown->view()->endEditing(true);
            endEditingInToolbars(*shown->view());
        }
        platform::UINavigationItem& item = shown->navigationItem();
        if (item.titleView()) item.titleView()->endEditing(true);
        endEditingInItems(item.leftBarButtonItems());
        endEditingInItems(item.rightBarButtonItems());
        endEditingInItems(shown->toolbarItems());
    }
}

}  // namespace

// Closes a right-hand tab, given the tab's entry or the top screen inside it. The tab leaves the
// list at once, while the screen flies up and shrinks for half a second under mySplitVC_;
// disappearAnimationDone() then cleans up and renumbers. A screen found in no tab only triggers
// the renumbering.
void TidewaterAppDelegate::cancelFileViewTab(UIViewController* screen) {
    auto match = splitRightControllers_.end();
    for (auto it = splitRightControllers_.begin(); it != splitRightControllers_.end(); ++it) {
        UIViewController* entry = it->get();
        if (entry == screen || topOf(entry) == screen) {
            match = it;
            break;
        }
    }
    if (match == splitRightControllers_.end() || !mySplitVC_) return fixTabIndexes();

    // Erasing the entry and leaving the parent can drop the last owners, so this reference, copied
    // into closing_ and the stop handler, carries the screen through the animation.
    UIViewControllerPtr keep = screen->sharedSelf();
    platform::Rect frame = mySplitVC_->rightViewFrame();
    frame.size.height -= 44;
    const auto& view = screen->view();
    // The screen stays in sight while it flies away, but the person is done with it: nothing
    // typed, tapped or swiped reaches it any more (a late Save would write what was discarded).
    endEditingInTab(*screen);
    view->setUserInteractionEnabled(false);
    view->removeFromSuperview();
    view->setFrame(frame);
    screen->removeFromParentViewController();
    mySplitVC_->addChildViewController(keep);
    mySplitVC_->view()->addSubview(view);
    closing_.push_back(keep);

    platform::UIView::beginAnimations("disappear");
    platform::UIView::setAnimationDuration(0.5);
    // The handler may fire after the delegate is gone; this is touched only while alive_ still
    // exists.
    std::weak_ptr<int> alive = alive_;
    platform::UIView::setAnimationDidStop([this, alive, keep](bool) {
        if (alive.lock()) disappearAnimationDone(keep);
    });
    view->setFrame(frame.offsetBy(0, -frame.height()));
    view->layer().scaleX = 0.5;
    view->layer().scaleY = 0.5;
    view->setAlpha(0.5);
    platform::UIView::commitAnimations();

    // match is an iterator from the search above, so nothing before this line may add to or remove
    // from the list.
    splitRightControllers_.erase(match);
    tabBarControllerRight_->setViewControllers(splitRightControllers_);
}

// Second half of cancelFileViewTab(): takes the view and the controller out of the split view and
// lets go of the reference in closing_. The tab list is already shorter here, so the indexes and
// scroller flags are worked out for the tabs that remain.
void TidewaterAppDelegate::disappearAnimationDone(const UIViewControllerPtr& screen) {
    if (screen->isViewLoaded()) screen->view()->removeFromSuperview();
    screen->removeFromParentViewController();
    std::erase(closing_, screen);
    fixTabIndexes();
    didSelectViewController(tabBarControllerRight_.get(), tabBarControllerRight_->selectedViewController());
}

// Writes the tab count and then the slots in list order; with three tabs it stores "3" and resets
// slots 0 to 2. Slots past the count keep their old values. Call it after the list changes, so
// that an editor's index matches its place.
void TidewaterAppDelegate::fixTabIndexes() {
    platform::UserDefaults& store = platform::UserDefaults::standard();
    store.setObject(std::to_string(splitRightControllers_.size()), kTabIndexMaxKey);
    for (std::size_t i = 0; i < splitRightControllers_.size(); ++i) {
        int index = static_cast<int>(i);
        // Reset first, so that whatever saveEditState() records for this slot comes after and
        // stands.
        store.setObject("0", indexIsUsedKey(index));
        if (TextEditorTab* editor = editorIn(splitRightControllers_[i].get())) {
            editor->setTabIndex(index);
            editor->saveEditState();
        }
    }
    store.synchronize();
}

// Besides answering, selects the first tab whose editor has this path.
bool TidewaterAppDelegate::isFileInEditor(const std::string& path) {
    // A query: the restore marks stay as they are. The whole path decides: notes.txt of another
    // folder is another file.
    if (path.empty()) return false;
    for (auto& entry : splitRightControllers_)
        if (TextEditorTab* editor = editorIn(entry.get()); editor && editor->editingSavedFilePath() == path) {
            tabBarControllerRight_->setSelectedViewController(entry.get());
            return true;
        }
    return false;
}

// An open but unchanged editor does not count; one changed editor among several with this path is
// enough.
bool TidewaterAppDelegate::editingThisFileUnsaved(const std::string& path) {
    for (auto& entry : splitRightControllers_)
        if (TextEditorTab* editor = editorIn(entry.get()); editor && editor->editingSavedFilePath() == path && editor->dirty())
            return true;
    return false;
}

void TidewaterAppDelegate::editingThisFileForceSave(const std::string& path) {
    // Goes on after a match, so two changed editors of one path are both saved, the later in tab
    // order last.
    for (auto& entry : splitRightControllers_)
        if (TextEditorTab* editor = editorIn(entry.get()); editor && editor->editingSavedFilePath() == path && editor->dirty())
            editor->saveFile();
}

void TidewaterAppDelegate::fixEditViewers() {
    for (auto& entry : splitRightControllers_)
        if (TextEditorTab* editor = editorIn(entry.get())) editor->changeColorScheme();
}

// Also reaches an editor on top of either left-hand stack, where the phone's openers push their
// screens; editors lower in a stack are not visited.
void TidewaterAppDelegate::fixEditViewersColorScheme() {
    fixEditViewers();
    for (MyRevealViewController* stack : {navigationController_.get(), navigationControllerFiles_.get()})
        if (auto* editor = stack ? dynamic_cast<TextEditorTab*>(stack->topViewController()) : nullptr)
            editor->changeColorScheme();
}

void TidewaterAppDelegate::setProtocol(const std::string& protocol) {
    if (!navigationController_) return;
    platform::UITabBarItem& item = navigationController_->tabBarItem();
    item.setTitle(protocol);
    // From 7.0 on the icon stays as it is; below that, a protocol other than the three named keeps
    // the icon it had.
    if (osVersionIsAtLeast(7.0f)) return;
    if (protocol == "FTP") item.setImage(platform::UIImage::imageNamed("computer.png"));
    else if (protocol == "SFTP" || protocol == "FTPS") item.setImage(platform::UIImage::imageNamed("computer-lock2.png"));
}

// A page that starts with "<" is taken as HTML text, otherwise as a file name in the app's
// resources: "<p>Full</p>" is shown directly, "full.html" is loaded.
std::shared_ptr<UIViewController> TidewaterAppDelegate::makeHelpScreen(const std::string& page) {
    std::shared_ptr<HelpViewController> help =
        page.rfind("<", 0) == 0
            ? HelpViewController::initWithHTMLText("HelpView", "Tidewater Help", page)
            : HelpViewController::initWithFileURL("HelpView", "Tidewater Help", (platform::Sandbox::resources() / page).string());
    help->backPopsToRoot = true;
    return help;
}

void TidewaterAppDelegate::showErrorForTopFtpTab(const std::string& page) {
    if (!navigationController_ || !isKind(navigationController_->topViewController(), ShellScreen::Kind::RemoteBrowser))
        return;
    // Over the browser it was meant for: one left meanwhile (back, Disconnect) gets no page.
    std::weak_ptr<UIViewController> browser = navigationController_->topViewController()->sharedSelf();
    after(0.3, [this, page, browser] {
        const auto shown = browser.lock();
        if (shown && navigationController_->topViewController() == shown.get())
            navigationController_->pushViewController(makeHelpScreen(page), true);
    });
}

void TidewaterAppDelegate::showErrorForTopSavedFilesTab(const std::string& page) {
    UIViewController* top = navigationControllerFiles_ ? navigationControllerFiles_->topViewController() : nullptr;
    // With no files container top is null and isKind() answers false, so the delayed push is not
    // scheduled.
    if (!isKind(top, ShellScreen::Kind::SavedFiles) && !isKind(top, ShellScreen::Kind::PhotoLibrary)) return;
    after(0.3, [this, page] { navigationControllerFiles_->pushViewController(makeHelpScreen(page), true); });
}

// Tells the split view whether the top screen of each pane answers scrolling by percent. It runs
// when a tab is picked, a stack shows a screen or a tab has closed, as these can change the top
// screen.
void TidewaterAppDelegate::updateScrollerFlags() {
    if (!iPAD || !mySplitVC_) return;
    auto* left = dynamic_cast<ShellScreen*>(topOf(tabBarController_->selectedViewController()));
    mySplitVC_->splitViewScroller(left && left->answersScrollToPercent());
    auto* right = dynamic_cast<ShellScreen*>(topOf(tabBarControllerRight_->selectedViewController()));
    bool scroller = right && right->answersScrollToPercent();
    if (right && right->usesMyScroller()) scroller = *right->usesMyScroller();
    mySplitVC_->splitViewScrollerRight(scroller);
}

void TidewaterAppDelegate::didSelectViewController(platform::UITabBarController*, UIViewController*) {
    updateScrollerFlags();
}

void TidewaterAppDelegate::didShowViewController(platform::UINavigationController*, UIViewController*, bool) {
    updateScrollerFlags();
}

UIViewController* TidewaterAppDelegate::getCurTabViewController() {
    if (osVersionIsAtLeast(5.0f) && landscapeView_ && !landscapeView_->childViewControllers().empty())
        return landscapeView_->childViewControllers().front().get();
    if (!tabBarController_) return nullptr;
    switch (tabBarController_->selectedIndex()) {
        case 0: return navigationController_->topViewController();
        case 1: return navigationControllerFiles_->topViewController();
        case 2:
            // On the phone the web tab counts only while the stored setting is 1; otherwise the
            // answer is null, and rotisary() then moves nothing.
            if (!iPAD && platform::UserDefaults::standard().integerForKey(kWebPreviewTabKey) == 1)
                return navigationControllerWeb_->topViewController();
            return nullptr;
        default: return nullptr;
    }
}

UIViewController* TidewaterAppDelegate::getCurTabViewControllerRight() {
    return tabBarControllerRight_ ? topOf(tabBarControllerRight_->selectedViewController()) : nullptr;
}

// The tablet and a movie player pass first. Otherwise the kind of the current screen decides, and
// having no screen, or one that is no ShellScreen, gives false.
bool TidewaterAppDelegate::allowLandscapeView() {
    if (iPAD || hasMoviePlayer()) return true;
    UIViewController* screen = getCurTabViewController();
    auto* shown = dynamic_cast<ShellScreen*>(screen);
    if (!shown) return false;
    switch (shown->shellScreenKind()) {
        case ShellScreen::Kind::DocumentViewer:
        case ShellScreen::Kind::WebPreview:
        case ShellScreen::Kind::WebBrowser:
        case ShellScreen::Kind::TextEditor: return true;
        default: return false;
    }
}

}  // namespace tw
