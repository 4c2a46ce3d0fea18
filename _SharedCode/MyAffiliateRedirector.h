#pragma once

#include <memory>
#include <string>

namespace tw {

namespace platform {
class UIActivityIndicatorView;
class UIView;
}  // namespace platform

// Opens a web link once its redirects have been followed: the address of the last answer that
// redirected is what the system is asked to open. Made with make_shared: the request holds it
// until it ends. Main thread.
class MyAffiliateRedirector : public std::enable_shared_from_this<MyAffiliateRedirector> {
public:
    void openReferralString(const std::string& referral) { openReferralURL(referral); }
    void openReferralURL(const std::string& url);
    // A white large spinner centred in the view while the request runs.
    void doActivityIndicatorInView(platform::UIView* view);

    const std::string& iTunesURL() const { return iTunesURL_; }

    static constexpr int kMaxRedirects = 10;

private:
    void finished(const std::string& lastRedirected, bool failed);

    std::string iTunesURL_;
    std::shared_ptr<platform::UIActivityIndicatorView> spinner_;
};

}  // namespace tw
