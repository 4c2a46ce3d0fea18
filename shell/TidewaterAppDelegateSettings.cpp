/*
 * Hands the settings screen its access to the app delegate as a set of closures, and redraws the
 * file lists on request. settingsScreenServices() fills the struct with calls back into the
 * delegate; one of them, redrawFileLists, walks the two main stacks and the right-hand tabs, going
 * down through child controllers and then through the loaded views to their tables.
 */
#include "_SharedCode/ShellScreen.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"
#include "shell/SetupLockViewer.h"
#include "shell/TidewaterAppDelegate.h"

namespace tw {

namespace {

// Every table in a screen's views is drawn again: the file lists draw their rows from the globals.
void reloadTablesIn(platform::UIView* view) {
    if (!view) return;
    if (auto* table = dynamic_cast<platform::UITableView*>(view)) table->reloadData();
    for (const auto& child : view->subviews()) reloadTablesIn(child.get());
}

void reloadListsOf(platform::UIViewController* screen) {
    if (!screen) return;
    if (auto* nav = dynamic_cast<platform::UINavigationController*>(screen)) {
        // The stack's own view is not searched; its screens are visited one by one, so those below
        // the top are refreshed too.
        for (const auto& child : nav->childViewControllers()) reloadListsOf(child.get());
        return;
    }
    // Asking an unloaded screen for its view would load it, and it has no rows drawn yet.
    if (dynamic_cast<ShellScreen*>(screen) && screen->isViewLoaded()) reloadTablesIn(screen->view().get());
    for (const auto& child : screen->childViewControllers()) reloadListsOf(child.get());
}

}  // namespace

SettingsScreenServices TidewaterAppDelegate::settingsScreenServices() {
    // All closures but makeSetupLockViewer capture this, so the delegate must outlive calls
    // through any copy of the struct.
    SettingsScreenServices s;
    s.startWebServer = [this] { startWebServer(); };
    s.stopWebServer = [this] { stopWebServer(); };
    s.startFTPServer = [this] { startFTPServer(); };
    s.stopFTPServer = [this] { stopFTPServer(); };
    s.webServerListener = [this] { return webServerListener(); };
    s.ftpServerListener = [this] { return sharing_.ftpServerListener(); };
    s.bonjourPhoneName = [this] { return bonjourPhoneName(); };
    s.lockPasswordIsSet = [this] { return lockPasswordIsSet(); };
    s.makeSetupLockViewer = [] { return std::make_shared<SetupLockViewer>(); };
    s.makeLogViewController = [this]() -> platform::UIViewControllerPtr {
        auto* log = makeLogViewController();
        return log ? log->sharedSelf() : nullptr;
    };
    s.fixEditViewers = [this] { fixEditViewers(); };
    s.redrawFileLists = [this] { redrawFileLists(); };
    return s;
}

void TidewaterAppDelegate::redrawFileLists() {
    reloadListsOf(navigationController_.get());
    reloadListsOf(navigationControllerFiles_.get());
    for (const auto& tab : splitRightControllers_) reloadListsOf(tab.get());
}

}  // namespace tw
