/*
 * Finds the remote browser by looking at the top screen of the navigation stack in use, then
 * narrows it to one connection by asking that browser whether it serves it.
 */
#include "protocols/RemoteBrowserView.h"

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/MyRevealViewController.h"
#include "platform/ui/UINavigationController.h"

namespace tw {

RemoteBrowserView* remoteBrowserOnTop() {
    auto& app = appServices();
    platform::UIViewController* top = nullptr;
    if (app.isSkylark() && !isiPad()) {
        if (auto* web = app.navigationControllerWeb()) top = web->topViewController();
    } else if (auto* nav = app.navigationController()) {
        top = nav->topViewController();
    }
    // The cast gives null both for a screen that is no remote browser and for an empty stack.
    return dynamic_cast<RemoteBrowserView*>(top);
}

RemoteBrowserView* remoteBrowserOnTopOf(const FTPConnection& connection) {
    RemoteBrowserView* browser = remoteBrowserOnTop();
    return browser && browser->isServedBy(connection) ? browser : nullptr;
}

RemoteBrowserView* remoteBrowserOnTopOf(const SFTPWrapper& connection) {
    RemoteBrowserView* browser = remoteBrowserOnTop();
    return browser && browser->isServedBy(connection) ? browser : nullptr;
}

}  // namespace tw
