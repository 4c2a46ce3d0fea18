#include "platform/ui/UIWebView.h"

#include <mutex>

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/web/WebAddress.h"

namespace tw::platform {
namespace {

std::mutex gLimitsMutex;  // guards gLimits
WebFetchLimits gLimits;

WebFetchLimits currentLimits() {
    std::lock_guard lock(gLimitsMutex);
    return gLimits;
}

std::string trimScript(const std::string& script) {
    std::size_t b = script.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    std::size_t e = script.find_last_not_of(" \t\r\n;");
    return e == std::string::npos || e < b ? std::string{} : script.substr(b, e - b + 1);
}

}  // namespace

UIWebView::UIWebView(Rect frame) : UIView(frame), cancel_(std::make_shared<std::atomic<bool>>(false)) {}

UIWebView::~UIWebView() {
    life_.reset();
    ++generation_;
    cancel_->store(true);
    if (worker_) worker_->stop();
}

void UIWebView::setFetchLimitsForTesting(const WebFetchLimits& limits) {
    std::lock_guard lock(gLimitsMutex);
    gLimits = limits;
}

void UIWebView::loadRequest(const std::string& url) { navigate({url, {}, false}, UIWebViewNavigationType::Other, Commit::Push, 0); }

void UIWebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    navigate({baseURL.empty() ? "about:blank" : baseURL, html, true}, UIWebViewNavigationType::Other, Commit::Push, 0);
}

void UIWebView::reload() {
    if (index_ < 0) return;
    navigate(history_[index_], UIWebViewNavigationType::Reload, Commit::Replace, index_);
}

void UIWebView::stopLoading() {
    if (!loading_) return;
    ++generation_;
    cancel_->store(true);
    loading_ = false;
}

void UIWebView::goBack() {
    if (canGoBack()) navigate(history_[index_ - 1], UIWebViewNavigationType::BackForward, Commit::Keep, index_ - 1);
}

void UIWebView::goForward() {
    if (canGoForward()) navigate(history_[index_ + 1], UIWebViewNavigationType::BackForward, Commit::Keep, index_ + 1);
}

bool UIWebView::pageIsLocal() const { return !filePathOfAddress(currentURL_).empty(); }

bool UIWebView::clickLink(const std::string& href) {
    std::string base = currentURL_;
    if (!page_.baseHref.empty()) base = resolveWebAddress(currentURL_, page_.baseHref);
    std::string target = resolveWebAddress(base, href);
    if (asciiLower(WebAddress::parse(target).scheme) == "file" && !pageIsLocal()) {
        logLine("WebView: a page from " + currentURL_ + " may not open " + target);
        return false;
    }
    navigate({target, {}, false}, UIWebViewNavigationType::LinkClicked, Commit::Push, 0);
    return true;
}

void UIWebView::navigate(Entry entry, UIWebViewNavigationType type, Commit commit, int newIndex) {
    if (delegate_ && !delegate_->shouldStartLoadWithRequest(this, entry.url, type)) return;
    ++generation_;
    cancel_->store(true);
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    loading_ = true;
    std::uint64_t generation = generation_;
    // The reports run on the main loop, as does the view's end: the token tells them it is gone.
    auto alive = [token = std::weak_ptr<int>(life_), self = this]() -> UIWebView* {
        return token.expired() ? nullptr : self;
    };
    RunLoop::main().post([alive, generation] {
        UIWebView* view = alive();
        if (view && view->generation_ == generation && view->delegate_) view->delegate_->webViewDidStartLoad(view);
    });
    std::string scheme = asciiLower(WebAddress::parse(entry.url).scheme);
    if (entry.isHTMLText || (scheme != "http" && scheme != "https")) {
        RunLoop::main().post([alive, generation, entry = std::move(entry), commit, newIndex, cancel = cancel_] {
            UIWebView* view = alive();
            if (!view || view->generation_ != generation) return;
            WebFetchResult result;
            if (entry.isHTMLText) {
                result.ok = true;
                result.body = entry.html;
                result.finalURL = entry.url;
            } else {
                result = fetchWebAddress(entry.url, *cancel, currentLimits());
            }
            view->finish(generation, entry, std::move(result), commit, newIndex);
        });
        return;
    }
    if (!worker_) worker_ = std::make_unique<LoopThread>("web view");
    worker_->loop().post([alive, generation, entry = std::move(entry), commit, newIndex, cancel = cancel_] {
        WebFetchResult result = fetchWebAddress(entry.url, *cancel, currentLimits());
        if (cancel->load()) return;
        RunLoop::main().post([alive, generation, entry, result = std::move(result), commit, newIndex]() mutable {
            if (UIWebView* view = alive()) view->finish(generation, entry, std::move(result), commit, newIndex);
        });
    });
}

void UIWebView::finish(std::uint64_t generation, Entry entry, WebFetchResult result, Commit commit, int newIndex) {
    if (generation != generation_) return;
    loading_ = false;
    if (!result.ok) {
        if (delegate_) delegate_->didFailLoadWithError(this, result.error);
        return;
    }
    source_ = std::move(result.body);
    page_ = HTMLPage::parse(source_);
    currentURL_ = entry.isHTMLText ? entry.url : result.finalURL;
    if (!entry.isHTMLText) entry.url = currentURL_;
    switch (commit) {
        case Commit::Push:
            if (index_ + 1 < static_cast<int>(history_.size())) history_.resize(index_ + 1);
            history_.push_back(std::move(entry));
            index_ = static_cast<int>(history_.size()) - 1;
            break;
        case Commit::Replace:
            if (index_ >= 0 && index_ < static_cast<int>(history_.size())) history_[index_] = std::move(entry);
            break;
        case Commit::Keep:
            if (newIndex >= 0 && newIndex < static_cast<int>(history_.size())) index_ = newIndex;
            break;
    }
    if (delegate_) delegate_->webViewDidFinishLoad(this);
}

std::string UIWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) const {
    std::string s = trimScript(script);
    if (s == "document.title") return page_.title;
    if (s == "document.location.href" || s == "window.location.href" || s == "location.href" || s == "document.URL")
        return currentURL_;
    if (s == "document.body.innerText") return page_.bodyText;
    if (s == "document.documentElement.outerHTML") return source_;
    if (s == "skylarkAppleIcon()") {
        std::string icon = page_.linkHref("apple-touch-icon");
        if (icon.empty()) icon = page_.linkHref("apple-touch-icon-precomposed");
        if (icon.empty()) return {};
        std::string base = page_.baseHref.empty() ? currentURL_ : resolveWebAddress(currentURL_, page_.baseHref);
        return resolveWebAddress(base, icon);
    }
    return {};
}

std::string UIWebView::accessibilityValue() const { return page_.title; }

}  // namespace tw::platform
