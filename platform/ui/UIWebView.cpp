/*
 * Loads pages, keeps their history and answers a few fixed script queries from the parsed HTML.
 * Each load passes through navigate, which asks the delegate, then fetches on a worker thread for
 * remote addresses or on the main loop for the rest, and ends in finish, which commits page and
 * history. A generation number marks the current load, so results of replaced or stopped loads are
 * dropped. The worker gets copies of what it needs and hands its result back to the main loop,
 * where a life token shows whether the view still exists.
 */
#include "platform/ui/UIWebView.h"

#include <cstdlib>
#include <mutex>

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/web/WebAddress.h"

namespace tw::platform {
namespace {

std::mutex gLimitsMutex;  // guards gLimits
WebFetchLimits gLimits;

// Returns a copy, so a load already under way keeps its limits when they are changed later.
WebFetchLimits currentLimits() {
    std::lock_guard lock(gLimitsMutex);
    return gLimits;
}

// An ftp listing (names, one a line) as a page of links.
std::string ftpListingPage(const std::string& listing) {
    // Accepts both line endings and a last line without one: "a.txt\r\nb.txt" gives two links.
    // Blank lines are skipped.
    std::string html = "<html><body>";
    std::size_t at = 0;
    while (at < listing.size()) {
        std::size_t end = listing.find('\n', at);
        std::string name = listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? listing.size() : end + 1;
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (name.empty()) continue;
        std::string escaped;
        for (char c : name) {
            switch (c) {
                case '<': escaped += "&lt;"; break;
                case '>': escaped += "&gt;"; break;
                case '&': escaped += "&amp;"; break;
                // The href below is in single quotes, so an apostrophe in a name would end it
                // early.
                case '\'': escaped += "&#39;"; break;
                default: escaped += c;
            }
        }
        html += "<a href='" + percentEscapeAddress(escaped) + "'>" + escaped + "</a><br>";
    }
    return html + "</body></html>";
}

std::string trimScript(const std::string& script) {
    std::size_t b = script.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    // Trailing semicolons go as well, so "document.title; " matches "document.title". A script of
    // semicolons alone has no last character to keep and becomes empty.
    std::size_t e = script.find_last_not_of(" \t\r\n;");
    return e == std::string::npos || e < b ? std::string{} : script.substr(b, e - b + 1);
}

}  // namespace

UIWebView::UIWebView(Rect frame) : UIView(frame), cancel_(std::make_shared<std::atomic<bool>>(false)) {}

UIWebView::~UIWebView() {
    // Dropping the token makes reports already queued on the main loop find no view. The cancel
    // flag is set before the worker is stopped, so a fetch in progress can see it.
    life_.reset();
    ++generation_;
    cancel_->store(true);
    if (worker_) worker_->stop();
}

void UIWebView::setFetchLimitsForTesting(const WebFetchLimits& limits) {
    std::lock_guard lock(gLimitsMutex);
    gLimits = limits;
}

// The index is read only for Commit::Keep, so the 0 passed here has no effect.
void UIWebView::loadRequest(const std::string& url) { navigate({url, {}, false}, UIWebViewNavigationType::Other, Commit::Push, 0); }

void UIWebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    // The third field marks the entry as HTML text, so its address serves only as the base for
    // links and is not fetched.
    navigate({baseURL.empty() ? "about:blank" : baseURL, html, true}, UIWebViewNavigationType::Other, Commit::Push, 0);
}

void UIWebView::reload() {
    if (index_ < 0) return;
    // HTML text is shown again from the stored entry; other pages are fetched again from the
    // address where the last load ended.
    navigate(history_[index_], UIWebViewNavigationType::Reload, Commit::Replace, index_);
}

void UIWebView::stopLoading() {
    if (!loading_) return;
    // The new generation makes finish drop the stopped load, so the delegate hears neither success
    // nor failure of it.
    ++generation_;
    cancel_->store(true);
    loading_ = false;
}

void UIWebView::goBack() {
    // index_ moves only in finish, so a refused or failed load leaves the position in history
    // where it was.
    if (canGoBack()) navigate(history_[index_ - 1], UIWebViewNavigationType::BackForward, Commit::Keep, index_ - 1);
}

void UIWebView::goForward() {
    if (canGoForward()) navigate(history_[index_ + 1], UIWebViewNavigationType::BackForward, Commit::Keep, index_ + 1);
}

bool UIWebView::pageIsLocal() const { return !filePathOfAddress(currentURL_).empty(); }

std::string UIWebView::resolvedOnPage(const std::string& href) const {
    std::string base = currentURL_;
    // The base href may itself be relative, so it is resolved first. On page /a/b.html with base
    // /c/, the link d.html leads to /c/d.html.
    if (!page_.baseHref.empty()) base = resolveWebAddress(currentURL_, page_.baseHref);
    return resolveWebAddress(base, href);
}

bool UIWebView::clickLink(const std::string& href) {
    std::string target = resolvedOnPage(href);
    // Tested on the resolved address, because a base href can turn a relative link into a file
    // one. The delegate is not asked about a link refused here.
    if (asciiLower(WebAddress::parse(target).scheme) == "file" && !pageIsLocal()) {
        logLine("WebView: a page from " + currentURL_ + " may not open " + target);
        return false;
    }
    navigate({target, {}, false}, UIWebViewNavigationType::LinkClicked, Commit::Push, 0);
    // True means the click was passed on; the delegate may still have refused the load.
    return true;
}

bool UIWebView::clickLinkNumber(int number) {
    // Numbers start at 1 and follow the order of numberedLinks().
    if (number < 1 || number > static_cast<int>(page_.anchors.size())) return false;
    return clickLink(page_.anchors[static_cast<std::size_t>(number - 1)]);
}

std::vector<std::pair<std::string, std::string>> UIWebView::numberedLinks() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < page_.anchors.size(); ++i)
        out.emplace_back(i < page_.anchorTexts.size() ? page_.anchorTexts[i] : "", resolvedOnPage(page_.anchors[i]));
    return out;
}

void UIWebView::pageNavigates(const std::string& url) {
    navigate({resolvedOnPage(url), {}, false}, UIWebViewNavigationType::Other, Commit::Push, 0, false);
}

bool UIWebView::longPressLink(int number) {
    if (!scriptsInstalled_ || number < 1 || number > static_cast<int>(page_.anchors.size())) return false;
    // The press reaches the delegate as a request with the longtap scheme and the link's full
    // address, marked as not started by the user.
    pageNavigates("longtap://href=" + resolvedOnPage(page_.anchors[static_cast<std::size_t>(number - 1)]));
    return true;
}

bool UIWebView::longPressImage(int number) {
    if (!scriptsInstalled_ || number < 1 || number > static_cast<int>(page_.images.size())) return false;
    pageNavigates("longtap://src=" + resolvedOnPage(page_.images[static_cast<std::size_t>(number - 1)]));
    return true;
}

WebFetchLimits UIWebView::limits() const {
    WebFetchLimits l = currentLimits();
    l.followRedirects = false;  // each hop goes past the delegate
    l.allowFTP = allowsFTP_;
    return l;
}

bool UIWebView::ask(const std::string& url, UIWebViewNavigationType type, bool userStarted) {
    if (!delegate_) return true;
    // The delegate may start another load from inside the callback, so the old value is put back
    // rather than reset to a fixed one.
    bool before = userStarted_;
    userStarted_ = userStarted;
    bool ok = delegate_->shouldStartLoadWithRequest(this, url, type);
    userStarted_ = before;
    return ok;
}

void UIWebView::navigate(Entry entry, UIWebViewNavigationType type, Commit commit, int newIndex, bool userStarted) {
    // Asked before anything changes, so a refusal leaves a load already in progress running.
    if (!ask(entry.url, type, userStarted)) return;
    ++generation_;
    cancel_->store(true);
    // The earlier fetch still holds the old flag, which must stay set; clearing it for reuse would
    // revive that fetch.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    loading_ = true;
    std::uint64_t generation = generation_;
    // The reports run on the main loop, as does the view's end: the token tells them it is gone.
    auto alive = [token = std::weak_ptr<int>(life_), self = this]() -> UIWebView* {
        return token.expired() ? nullptr : self;
    };
    // Posted, so the caller returns before the delegate hears of the start. The report is dropped
    // if another load has replaced this one by then.
    RunLoop::main().post([alive, generation] {
        UIWebView* view = alive();
        if (view && view->generation_ == generation && view->delegate_) view->delegate_->webViewDidStartLoad(view);
    });
    std::string scheme = asciiLower(WebAddress::parse(entry.url).scheme);
    // ftp counts as remote only when allowed. Otherwise it takes the main loop path, like files
    // and unknown schemes, and the fetch gets limits that say ftp is not allowed.
    bool remote = scheme == "http" || scheme == "https" || (scheme == "ftp" && allowsFTP_);
    if (entry.isHTMLText || !remote) {
        RunLoop::main().post([alive, generation, entry = std::move(entry), commit, newIndex, cancel = cancel_] {
            UIWebView* view = alive();
            if (!view || view->generation_ != generation) return;
            WebFetchResult result;
            if (entry.isHTMLText) {
                result.ok = true;
                result.body = entry.html;
                result.finalURL = entry.url;
            } else {
                // Runs on the main thread and holds up the loop until the fetch returns.
                result = fetchWebAddress(entry.url, *cancel, view->limits());
            }
            view->finish(generation, entry, std::move(result), commit, newIndex);
        });
        return;
    }
    fetchOnWorker(generation, std::move(entry), commit, newIndex, 0);
}

void UIWebView::fetchOnWorker(std::uint64_t generation, Entry entry, Commit commit, int newIndex, int hops) {
    // Made on the first remote load and kept for later ones.
    if (!worker_) worker_ = std::make_unique<LoopThread>("web view");
    auto alive = [token = std::weak_ptr<int>(life_), self = this]() -> UIWebView* {
        return token.expired() ? nullptr : self;
    };
    // Everything is captured by value, and limits() is called here on the main thread, so the
    // worker does not touch the view's members.
    worker_->loop().post([alive, generation, entry = std::move(entry), commit, newIndex, hops, cancel = cancel_,
                          limits = limits()] {
        WebFetchResult result = fetchWebAddress(entry.url, *cancel, limits);
        // A cancelled fetch reports nothing. If the flag is set just after this test, the
        // generation check on the main loop still drops the result.
        if (cancel->load()) return;
        RunLoop::main().post([alive, generation, entry, result = std::move(result), commit, newIndex, hops]() mutable {
            UIWebView* view = alive();
            if (!view) return;
            // A 3xx answer without a location cannot be followed and is finished like an ordinary
            // page.
            if (result.ok && result.status >= 300 && result.status < 400 && !result.redirectLocation.empty())
                view->redirected(generation, std::move(entry), std::move(result.redirectLocation), commit, newIndex, hops);
            else
                view->finish(generation, entry, std::move(result), commit, newIndex);
        });
    });
}

void UIWebView::redirected(std::uint64_t generation, Entry entry, std::string location, Commit commit, int newIndex,
                           int hops) {
    if (generation != generation_) return;
    auto fail = [&](WebError error) {
        WebFetchResult r;
        r.error = std::move(error);
        finish(generation, entry, std::move(r), commit, newIndex);
    };
    // hops counts the redirects already followed: the first arrives with 0, the tenth with 9 and
    // is followed, the eleventh arrives with 10 and fails.
    if (hops >= 10) return fail(WebError::make(WebError::kHTTPTooManyRedirects, location));
    // A hop is the page's doing, not the person's: the delegate may refuse it.
    if (!ask(location, UIWebViewNavigationType::Other, false)) {
        WebError e;
        e.code = WebError::kFrameLoadInterrupted;
        e.domain = "WebKitErrorDomain";
        e.localizedDescription = "Frame load interrupted";
        e.failingURL = location;
        return fail(std::move(e));
    }
    std::string scheme = asciiLower(WebAddress::parse(location).scheme);
    // Only web addresses may be redirected to; a hop to a file fails, and so does one to ftp even
    // when the view allows it.
    if (scheme != "http" && scheme != "https") return fail(WebError::make(WebError::kUnsupportedURL, location));
    entry.url = std::move(location);
    fetchOnWorker(generation, std::move(entry), commit, newIndex, hops + 1);
}

void UIWebView::finish(std::uint64_t generation, Entry entry, WebFetchResult result, Commit commit, int newIndex) {
    if (generation != generation_) return;
    // Cleared before the delegate is called, so it sees the load as over and can start another.
    loading_ = false;
    // On failure the shown page and the history stay as they were.
    if (!result.ok) {
        if (delegate_) delegate_->didFailLoadWithError(this, result.error);
        return;
    }
    source_ = std::move(result.body);
    if (asciiLower(WebAddress::parse(entry.url).scheme) == "ftp") source_ = ftpListingPage(source_);
    page_ = HTMLPage::parse(source_);
    // The new page has no scripts yet, so long presses do nothing until they are installed again.
    scriptsInstalled_ = false;
    scrollFraction_.reset();
    currentURL_ = entry.isHTMLText ? entry.url : result.finalURL;
    // History keeps the address where the load ended, so returning to the entry does not start
    // from the redirecting one.
    if (!entry.isHTMLText) entry.url = currentURL_;
    switch (commit) {
        case Commit::Push:
            // A new page drops the forward entries: with four entries and index_ 1, two are kept,
            // the new one is third and index_ becomes 2.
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
    // Comes last, so a delegate that queries the view gets the new page, address and history.
    if (delegate_) delegate_->webViewDidFinishLoad(this);
}

// Runs no scripts: the trimmed text is compared with known forms, and anything else is logged and
// gives an empty string. Though const, it records installed scripts and the scroll position.
std::string UIWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) const {
    std::string s = trimScript(script);
    if (s == "document.title") return page_.title;
    if (s == "document.location.href" || s == "window.location.href" || s == "location.href" || s == "document.URL")
        return currentURL_;
    if (s == "document.body.innerText") return page_.bodyText;
    if (s == "document.documentElement.outerHTML") return source_;
    // A search within the text, since the definition arrives as part of a longer script. The later
    // call must match exactly and works only once this has been seen.
    if (s.find("function skylarkAppleIcon") != std::string::npos) {
        scriptsInstalled_ = true;
        logLine("WebView: page scripts installed on " + currentURL_);
        return {};
    }
    if (s == "skylarkAppleIcon()") {
        if (!scriptsInstalled_) return {};
        std::string icon = page_.linkHrefWithRel("apple-touch-icon");
        return icon.empty() ? std::string{} : resolvedOnPage(icon);
    }
    static const std::string kScroll = "scrollTo(0, document.body.offsetHeight*";
    if (s.rfind(kScroll, 0) == 0 && s.back() == ')') {
        // atof stops at the closing bracket, so a script ending in "offsetHeight*0.25)" stores
        // 0.25.
        scrollFraction_ = std::atof(s.substr(kScroll.size()).c_str());
        return {};
    }
    logLine("WebView: script not run: " + s.substr(0, 80));
    return {};
}

std::string UIWebView::accessibilityValue() const { return page_.title; }

}  // namespace tw::platform
