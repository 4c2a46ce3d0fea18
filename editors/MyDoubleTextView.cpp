/*
 * Logs text and selection changes on their way to the platform's text view, and turns down first
 * responder while an enclosing reveal controller shows its back view.
 */
#include "editors/MyDoubleTextView.h"

#include "_SharedCode/MyRevealViewController.h"
#include "platform/Log.h"
#include "platform/ui/UINavigationController.h"

namespace tw {

using platform::NSRange;

MyDoubleTextView::MyDoubleTextView(platform::Rect frame, bool colorCoding) : colorCoding_(colorCoding) {
    setFrame(frame);
}

void MyDoubleTextView::setAttributedText(StyledText attributed) {
    platform::logLine("setAttributedTextLen: " + std::to_string(utf16Length(attributed.text)));
    platform::UITextView::setAttributedText(std::move(attributed));
}

void MyDoubleTextView::setSelectedRange16(NSRange range) {
    platform::logLine("setSelectedRange: " + std::to_string(range.location) + "," + std::to_string(range.length));
    platform::UITextView::setSelectedRange16(range);
}

// Const, yet with a side effect: true means the back view was just told to hide. Without a parent
// or a reveal controller nothing happens.
bool MyDoubleTextView::toolsPanelIntercepts() const {
    if (!parent_) return false;
    MyRevealViewController* reveal = nullptr;
    // The reveal controller is sought above the navigation controller first, then directly above
    // the parent.
    if (auto* nav = parent_->navigationController())
        reveal = dynamic_cast<MyRevealViewController*>(nav->parentViewController());
    if (!reveal) reveal = dynamic_cast<MyRevealViewController*>(parent_->parentViewController());
    if (!reveal || !reveal->isShowingBackView()) return false;
    reveal->hideBackView();
    return true;
}

bool MyDoubleTextView::canBecomeFirstResponder() const {
    if (toolsPanelIntercepts()) return false;
    return platform::UITextView::canBecomeFirstResponder();
}

}  // namespace tw
