/*
 * Follows a web link's redirects on a background queue and then, on the main loop, asks the system
 * to open the last address that answered with a redirect. openReferralURL starts the walk and
 * finished ends it, clearing the network indicator and the spinner that doActivityIndicatorInView
 * may have put up. The worker uses only its own locals and passes the result on by value, so the
 * members are left to the main thread.
 */
#include "_SharedCode/MyAffiliateRedirector.h"

#include <atomic>

#include "platform/Localize.h"
#include "platform/RunLoop.h"
#include "platform/WorkQueue.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/web/WebFetch.h"

namespace tw {

using namespace platform;

void MyAffiliateRedirector::openReferralURL(const std::string& url) {
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(true);
    WorkQueue::global().async([self = shared_from_this(), url] {
        // Each redirect is followed by hand: the address that answered with it is the one kept.
        static const std::atomic<bool> never{false};
        WebFetchLimits limits;
        limits.followRedirects = false;
        std::string address = url, lastRedirected;
        bool failed = false;
        // Hops 0 to 10 allow at most 11 requests. When A redirects to B and B to C, and C answers
        // without a redirect, C is fetched too but B is the address kept.
        for (int hops = 0; hops <= kMaxRedirects; ++hops) {
            WebFetchResult answer = fetchWebAddress(address, never, limits);
            if (!answer.ok) {
                failed = true;
                break;
            }
            if (answer.redirectLocation.empty()) break;
            lastRedirected = address;
            address = answer.redirectLocation;
        }
        RunLoop::main().post([self, lastRedirected, failed] { self->finished(lastRedirected, failed); });
    });
}

void MyAffiliateRedirector::doActivityIndicatorInView(UIView* view) {
    if (!view) return;
    spinner_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge);
    const Rect bounds = view->bounds();
    spinner_->setCenter({bounds.midX(), bounds.midY()});
    view->addSubview(spinner_);
    spinner_->startAnimating();
}

void MyAffiliateRedirector::finished(const std::string& lastRedirected, bool failed) {
    // A failed request leaves no spinner or indicator running either.
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
    if (spinner_) spinner_->removeFromSuperview();
    spinner_.reset();
    // Stored before the failure check, so an address found before a later hop failed is still
    // kept, though it is not opened.
    if (!lastRedirected.empty()) iTunesURL_ = lastRedirected;
    if (failed) {
        UIAlertView::make(L("No Internet Connection?"), L("Please connect to the Internet and try again."), L("OK"))
            ->show();
        return;
    }
    if (!iTunesURL_.empty()) UIApplication::sharedApplication().openURL(iTunesURL_);
}

}  // namespace tw
