/*
 * Shown alerts live in one list, gShown, whose last entry is the front alert. A show appends to
 * it, going through the main loop when called from another thread. A press counts only on the
 * front alert: it tells the delegate, then takes the same dismissal path as a direct call. The
 * list shares ownership, so a shown alert outlives its caller's pointer, and shown_ changes
 * together with membership of the list. An alert must already be owned by a shared_ptr when it is
 * shown.
 */
#include "platform/ui/UIAlertView.h"

#include <algorithm>

#include "platform/RunLoop.h"

namespace tw::platform {
namespace {
std::vector<std::shared_ptr<UIAlertView>> gShown;  // oldest first; main thread only
}

UIAlertView::UIAlertView(std::string title, std::string message, UIAlertViewDelegate* delegate,
                         std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
    // An empty cancel title adds no button and leaves cancelIndex_ at -1, so the other buttons
    // then start at 0.
    if (!cancelButtonTitle.empty()) cancelIndex_ = addButtonWithTitle(std::move(cancelButtonTitle));
    for (auto& t : otherButtonTitles) addButtonWithTitle(std::move(t));
}

std::shared_ptr<UIAlertView> UIAlertView::make(std::string title, std::string message, std::string cancelButtonTitle,
                                               std::vector<std::string> otherButtonTitles,
                                               UIAlertViewDelegate* delegate) {
    return std::make_shared<UIAlertView>(std::move(title), std::move(message), delegate, std::move(cancelButtonTitle),
                                         std::move(otherButtonTitles));
}

// With the cancel button at 0 and two others the answer is 1; with a cancel button alone it is -1.
int UIAlertView::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_) return i;
    return -1;
}

void UIAlertView::setAlertViewStyle(UIAlertViewStyle style) {
    style_ = style;
    // Setting a style, even the same one, drops the old fields and their text, so pointers from
    // textFieldAtIndex must not be kept across it.
    fields_.clear();
    int n = style == UIAlertViewStyle::Default ? 0 : style == UIAlertViewStyle::LoginAndPasswordInput ? 2 : 1;
    for (int i = 0; i < n; ++i) {
        auto f = std::make_shared<UITextField>(Rect{0, 0, 260, 31});
        bool secure = style == UIAlertViewStyle::SecureTextInput || (style == UIAlertViewStyle::LoginAndPasswordInput && i == 1);
        f->setSecureTextEntry(secure);
        f->setPlaceholder(style == UIAlertViewStyle::LoginAndPasswordInput ? (i == 0 ? "Login" : "Password") : "");
        fields_.push_back(f);
    }
}

UITextField* UIAlertView::textFieldAtIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(fields_.size())) return nullptr;
    return fields_[static_cast<std::size_t>(index)].get();
}

void UIAlertView::show() {
    auto self = shared_from_this();
    if (!RunLoop::isMainThread()) {
        // The captured self keeps the alert alive until the main loop runs the show.
        RunLoop::main().post([self] { self->showOnMain(); });
        return;
    }
    showOnMain();
}

void UIAlertView::showOnMain() {
    // Showing an alert again while it is shown does not bring it to the front.
    if (shown_) return;
    shown_ = true;
    gShown.push_back(shared_from_this());
}

bool UIAlertView::isVisible() const { return !gShown.empty() && gShown.back().get() == this; }

void UIAlertView::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!shown_) return;
    auto self = shared_from_this();  // the list may hold the last reference
    if (delegate_) delegate_->willDismissWithButtonIndex(this, index);
    // Cleared before the last callback, so the delegate may show the alert again from there.
    shown_ = false;
    gShown.erase(std::remove(gShown.begin(), gShown.end(), self), gShown.end());
    if (delegate_) delegate_->didDismissWithButtonIndex(this, index);
}

bool UIAlertView::pressButton(int index) {
    if (!isVisible() || index < 0 || index >= numberOfButtons()) return false;
    auto self = shared_from_this();
    if (delegate_) delegate_->clickedButtonAtIndex(this, index);
    // Does nothing if the delegate already dismissed the alert during the click callback, so the
    // dismissal is not reported twice.
    dismissWithClickedButtonIndex(index, true);
    return true;
}

std::vector<std::shared_ptr<UIAlertView>> UIAlertView::shownAlerts() { return {gShown.rbegin(), gShown.rend()}; }

std::shared_ptr<UIAlertView> UIAlertView::frontAlert() { return gShown.empty() ? nullptr : gShown.back(); }

// Delegates hear nothing of this.
void UIAlertView::dismissAllForTesting() {
    for (auto& a : gShown) a->shown_ = false;
    gShown.clear();
}

}  // namespace tw::platform
