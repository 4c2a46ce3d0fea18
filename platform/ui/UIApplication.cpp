/*
 * Holds the application's state in one process-wide object and turns outside events into delegate
 * calls. Each lifecycle method checks the current state first, so a repeated event is ignored, and
 * sets the new state before calling the delegate. Larger moves pass through the smaller ones:
 * entering the background resigns active first, and becoming active from the background enters the
 * foreground first. Time in the background is tracked twice, by a start time for queries and by a
 * main loop timer that runs the expiration handlers.
 */
#include "platform/ui/UIApplication.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIDocumentInteractionController.h"
#include "platform/ui/UIPrintInteractionController.h"
#include "platform/ui/UIWindow.h"

namespace tw::platform {

UIApplication& UIApplication::sharedApplication() {
    static UIApplication* app = new UIApplication();  // lives for the whole process
    return *app;
}

UIWindow* UIApplication::keyWindow() const { return UIWindow::keyWindow(); }

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTask(std::function<void()> expirationHandler) {
    // Ids count up from 1, so none equals UIBackgroundTaskInvalid, which is 0.
    UIBackgroundTaskIdentifier id = nextTask_++;
    tasks_[id] = std::move(expirationHandler);
    return id;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier task) { tasks_.erase(task); }

// With 600 s allowed and 45 s spent the answer is 555; after 700 s it is 0, not -100.
double UIApplication::backgroundTimeRemaining() const {
    if (state_ != UIApplicationState::Background) return kUnlimited;
    return std::max(0.0, backgroundAllowed_ - Clock::secondsSince(backgroundSince_));
}

void UIApplication::expireTasks() {
    expiryTimer_ = 0;
    // A handler may call endBackgroundTask, which erases from tasks_, so the loop walks a copy. A
    // task whose handler does not end it stays open.
    auto tasks = tasks_;
    for (auto& [id, handler] : tasks)
        if (handler) handler();
}

// Only records the address; canOpenURL is not consulted.
bool UIApplication::openURL(const std::string& url) {
    opened_.push_back(url);
    return true;
}

namespace {

std::string lowerSchemeOf(const std::string& text) {
    const auto colon = text.find(':');
    // Without a colon, find gives npos and the whole text is taken, so "Mail" and "MAIL:x" both
    // give "mail".
    std::string scheme = text.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

}  // namespace

bool UIApplication::canOpenURL(const std::string& url) const {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    return installedSchemes_.count(lowerSchemeOf(url)) > 0;
}

void UIApplication::installURLScheme(const std::string& scheme) {
    if (!scheme.empty()) installedSchemes_.insert(lowerSchemeOf(scheme));
}

void UIApplication::removeURLScheme(const std::string& scheme) { installedSchemes_.erase(lowerSchemeOf(scheme)); }

void UIApplication::launch(const std::map<std::string, std::string>& options) {
    // The delegate's return value is ignored; the application becomes active either way.
    if (delegate_) delegate_->didFinishLaunchingWithOptions(this, options);
    becomeActive();
}

void UIApplication::resignActive() {
    if (state_ != UIApplicationState::Active) return;
    state_ = UIApplicationState::Inactive;
    if (delegate_) delegate_->applicationWillResignActive(this);
}

void UIApplication::enterBackground() {
    resignActive();
    // A second call must stop here, or it would restart the clock and leave the first timer
    // running with its id lost.
    if (state_ == UIApplicationState::Background) return;
    state_ = UIApplicationState::Background;
    backgroundSince_ = Clock::now();
    expiryTimer_ = RunLoop::main().after(backgroundAllowed_, [this] { expireTasks(); });
    if (delegate_) delegate_->applicationDidEnterBackground(this);
}

void UIApplication::enterForeground() {
    if (state_ != UIApplicationState::Background) return;
    // Otherwise the handlers would run while the application is in the foreground.
    if (expiryTimer_) RunLoop::main().cancel(expiryTimer_);
    expiryTimer_ = 0;
    state_ = UIApplicationState::Inactive;
    if (delegate_) delegate_->applicationWillEnterForeground(this);
}

void UIApplication::becomeActive() {
    if (state_ == UIApplicationState::Background) enterForeground();
    if (state_ == UIApplicationState::Active) return;
    state_ = UIApplicationState::Active;
    if (delegate_) delegate_->applicationDidBecomeActive(this);
}

void UIApplication::terminate() {
    if (delegate_) delegate_->applicationWillTerminate(this);
}

void UIApplication::memoryWarning() {
    if (delegate_) delegate_->applicationDidReceiveMemoryWarning(this);
}

bool UIApplication::handOver(const std::string& url, const std::string& sourceApplication) {
    return delegate_ && delegate_->openURL(this, url, sourceApplication);
}

void UIApplication::resetForTesting() {
    clearTerminationRequest();
    UIApplication& app = sharedApplication();
    // Must come before the assignment, which overwrites the timer's id.
    if (app.expiryTimer_) RunLoop::main().cancel(app.expiryTimer_);
    // The object is replaced in place, so references to it stay valid, but the delegate, schemes
    // and settings return to their defaults.
    app = UIApplication();
    UIAlertView::dismissAllForTesting();
    UIActionSheet::dismissAllForTesting();
    UIDocumentInteractionController::resetForTesting();
    UIPrintInteractionController::resetForTesting();
}

}  // namespace tw::platform
