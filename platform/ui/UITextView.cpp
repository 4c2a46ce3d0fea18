/*
 * Edits multi-line text whose content and selection are counted in UTF-8 bytes while its style
 * runs are counted in UTF-16 units. Typing goes through insertText, which begins editing with tap,
 * asks the delegate, adjusts the runs, replaces the bytes and reports the change; deleteBackward
 * widens the selection and takes the same path. The conversions between the two units read the
 * current text, so a range has to be converted before the text it describes changes. Gaining or
 * losing first responder status shows or hides the shared keyboard.
 */
#include "platform/ui/UITextView.h"

#include "platform/ui/TouchReach.h"

#include <algorithm>

#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UTF16Offsets.h"

namespace tw::platform {

void UITextView::setText(std::string text) {
    text_ = std::move(text);
    runs_.clear();
    selection_ = {text_.size(), 0};
}

void UITextView::setAttributedText(AttributedString attributed) {
    text_ = std::move(attributed.text);
    selection_ = {text_.size(), 0};
    const std::size_t length = utf16Length(text_);
    // Clipped in place: a large file's runs are not copied again.
    auto& runs = attributed.runs;
    // `kept` is at most the index being read, so compacting forward overwrites no run that is
    // still to be visited.
    std::size_t kept = 0;
    for (auto& run : runs) {
        if (run.location >= length) continue;
        // Subtracting from the text length avoids adding location and length, which could overflow
        // for a huge run.
        run.length = std::min(run.length, length - run.location);
        if (run.length > 0) runs[kept++] = run;
    }
    runs.resize(kept);
    runs_ = std::move(runs);
}

// Both ends are converted and subtracted, since a length alone cannot be: a four-byte emoji at the
// start turns {0, 4} into {0, 2}.
NSRange UITextView::toUTF16(NSRange bytes) const {
    const std::size_t start = utf16OffsetOfUTF8(text_, bytes.location);
    return {start, utf16OffsetOfUTF8(text_, bytes.location + bytes.length) - start};
}

NSRange UITextView::toUTF8(NSRange units) const {
    const std::size_t start = utf8OffsetOfUTF16(text_, units.location);
    return {start, utf8OffsetOfUTF16(text_, units.location + units.length) - start};
}

void UITextView::setSelectedRange(NSRange range) {
    // Typing over a range that splits a character would leave broken UTF-8 behind.
    const std::size_t location = std::min(range.location, text_.size());
    // In "aé" (three bytes) the range {0, 2} ends inside the é, so its end moves back to 1 and the
    // selection becomes {0, 1}.
    const std::size_t start = utf8CharacterStart(text_, location);
    const std::size_t end = utf8CharacterStart(text_, location + std::min(range.length, text_.size() - location));
    selection_ = {start, std::max(end, start) - start};
    if (delegate_) delegate_->textViewDidChangeSelection(this);
}

bool UITextView::tap() {
    if (!editable_ || !isVisibleOnScreen() || !takesTouches(*this)) return false;
    // Already editing: the delegate is not asked again, so insertText can call this for every
    // insertion.
    if (isFirstResponder()) return true;
    if (delegate_ && !delegate_->textViewShouldBeginEditing(this)) return false;
    return becomeFirstResponder();
}

bool UITextView::insertText(const std::string& text) {
    if (!tap()) return false;
    if (delegate_ && !delegate_->shouldChangeTextInRange(this, selection_, text)) return false;
    // With "héllo" and the é selected as bytes {1, 2}, typing "e" passes {1, 1} and 1 here; the
    // cursor then lands at byte 2.
    replaceRuns(toUTF16(selection_), utf16Length(text));
    text_.replace(selection_.location, selection_.length, text);
    selection_ = {selection_.location + text.size(), 0};
    if (delegate_) delegate_->textViewDidChange(this);
    return true;
}

bool UITextView::deleteBackward(std::size_t count) {
    if (!isFirstResponder() || count == 0) return false;
    const std::size_t end = selection_.location + selection_.length;
    // With the selection {2, 3} in ASCII text and three presses, the first takes the selection and
    // two more reach back to 0, so bytes 0 to 5 go.
    const std::size_t from = utf8OffsetCharactersBefore(text_, selection_.location, selection_.length ? count - 1 : count);
    if (from == end) return true;  // nothing before the cursor: the key does nothing
    const NSRange kept = selection_;
    // The whole deletion becomes one selection, so the delegate is asked once however many presses
    // there were; a refusal puts the old selection back.
    selection_ = {from, end - from};
    if (insertText("")) return true;
    selection_ = kept;
    return false;
}

namespace {
double accessoryHeight(const UIViewPtr& view) { return view && !view->isHidden() ? view->frame().size.height : 0; }
}  // namespace

// Works in UTF-16 units. Replacing {2, 1} with three units turns a run {0, 5} into {0, 7} and
// moves a later run {6, 4} to {8, 4}.
void UITextView::replaceRuns(NSRange replaced, std::size_t inserted) {
    const std::size_t from = replaced.location, to = replaced.location + replaced.length;
    // The run the new text takes its style from: the one holding the character before it, or
    // at the very start the first run.
    // With typing attributes set it takes those instead, in a run of its own.
    const bool ownRun = typingAttributes_ && inserted > 0 && !runs_.empty();
    // Points into runs_ and is matched by address below, so runs_ must stay untouched until `next`
    // is complete.
    const AttributedRun* typing = nullptr;
    for (const auto& run : runs_)
        if (!ownRun &&
            ((from > 0 && run.location < from && run.location + run.length >= from) || (from == 0 && run.location == 0))) {
            typing = &run;
            break;
        }
    std::vector<AttributedRun> next;
    for (const auto& run : runs_) {
        AttributedRun r = run;
        const std::size_t start = r.location, end = r.location + r.length;
        // Keep what lies outside the replaced range, moved to where it now sits.
        const std::size_t keptBefore = start < from ? std::min(end, from) - start : 0;
        const std::size_t keptAfter = end > to ? end - std::max(start, to) : 0;
        r.location = start < from ? start : from + inserted + (start > to ? start - to : 0);
        r.length = keptBefore + keptAfter;
        if (&run == typing) {
            // At the start of the text the location computed above lies past the insertion; this
            // pulls it back so that the run covers the new text.
            r.location = std::min(start, from);
            r.length += inserted;
        } else if (keptBefore > 0 && keptAfter > 0) {
            if (ownRun) {
                // Split around the typed text's own run.
                AttributedRun after = r;
                // Inserting one unit at 2 in a run {0, 5} leaves {0, 2} and {3, 3}, with the typed
                // run {2, 1} between them.
                r.length = keptBefore;
                after.location = from + inserted;
                after.length = keptAfter;
                next.push_back(std::move(r));
                next.push_back(std::move(after));
                continue;
            }
            r.length = keptBefore + inserted + keptAfter;  // the new text sits inside this run
        }
        // A run wholly inside the replaced range ends up empty and is dropped, unless it gives its
        // style to the new text.
        if (r.length > 0) next.push_back(std::move(r));
    }
    if (ownRun) {
        AttributedRun typed = *typingAttributes_;
        typed.location = from;
        typed.length = inserted;
        next.push_back(std::move(typed));
        std::sort(next.begin(), next.end(),
                  [](const AttributedRun& a, const AttributedRun& b) { return a.location < b.location; });
    }
    runs_ = std::move(next);
}

// The accessory height is read after the delegate call, so a bar set in that callback is counted.
void UITextView::becameFirstResponder() {
    if (delegate_) delegate_->textViewDidBeginEditing(this);
    UIKeyboard::shared().show(accessoryHeight(inputAccessoryView_));
}

void UITextView::resignedFirstResponder() {
    if (delegate_) delegate_->textViewDidEndEditing(this);
    UIKeyboard::shared().hide();
}

void UITextView::reloadInputViews() {
    if (isFirstResponder()) UIKeyboard::shared().show(accessoryHeight(inputAccessoryView_));
}

}  // namespace tw::platform
