// The text editor's find, find all, replace all and go to line.
#include "editors/EditFileView.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <unicode/unistr.h>

#include "_SharedCode/EditDataViewController.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "editors/FindReplaceView.h"
#include "platform/Localize.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UINavigationController.h"

namespace tw {

using namespace platform;

namespace {

// Malformed UTF-8 comes out as U+FFFD. The length is passed on so that a NUL inside the text does
// not cut it short.
std::u16string toUTF16(const std::string& utf8) {
    const auto s = icu::UnicodeString::fromUTF8(utf8);
    return std::u16string(s.getBuffer(), s.length());
}

// The UnicodeString here only aliases the caller's characters (its false says they need no
// terminator), so a large text is not copied before conversion. An unpaired surrogate becomes
// U+FFFD.
std::string toUTF8(const std::u16string& utf16) {
    std::string out;
    icu::UnicodeString(false, utf16.data(), static_cast<int32_t>(utf16.size())).toUTF8String(out);
    return out;
}

UserDefaults& settings() { return UserDefaults::standard(); }

// The runs with every earlier highlight taken off and a yellow background over the ranges;
// text no run covers gets a run of its own where a range needs it.
std::vector<AttributedRun> highlighted(std::vector<AttributedRun> runs, std::vector<TextRange> ranges, std::size_t length) {
    // Done before anything can return, so a search without matches still takes the old highlights
    // off.
    for (auto& run : runs) run.background.reset();
    // Sorted by start so that the merge below needs to compare a range with the last merged one
    // only.
    std::sort(ranges.begin(), ranges.end(), [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    std::vector<TextRange> merged;
    for (const auto& r : ranges) {
        // Clipped to the text's end; the next line then drops ranges that are empty or start at or
        // past that end.
        const std::size_t end = std::min(r.location + r.length, length);
        if (r.location >= end) continue;
        // Ranges that overlap or just touch become one. {4,3} and {5,4} in a text of 10: the ends
        // are 7 and 9, 5 is not past 7, so the result is {4,5}.
        if (!merged.empty() && r.location <= merged.back().location + merged.back().length)
            merged.back().length = std::max(merged.back().location + merged.back().length, end) - merged.back().location;
        else
            merged.push_back({r.location, end - r.location});
    }
    if (merged.empty()) return runs;
    // Each place where a run or a highlight starts or ends becomes a cut, so no piece between two
    // neighbouring cuts is half in a run or half lit. Example: length 10, a run {0,6} and a merged
    // range {4,5} give the cuts 0, 4, 6, 9, 10.
    std::vector<std::size_t> cuts{0, length};
    for (const auto& run : runs) {
        cuts.push_back(std::min(run.location, length));
        cuts.push_back(std::min(run.location + run.length, length));
    }
    for (const auto& r : merged) {
        cuts.push_back(r.location);
        cuts.push_back(r.location + r.length);
    }
    std::sort(cuts.begin(), cuts.end());
    // Duplicates must go, or equal neighbours would produce pieces of length zero.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<AttributedRun> out;
    // Both indexes move forward only, which makes this a single pass. It relies on the runs
    // arriving in text order without overlaps; the merged ranges are so by construction.
    std::size_t runAt = 0, rangeAt = 0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const std::size_t from = cuts[i], to = cuts[i + 1];
        while (runAt < runs.size() && runs[runAt].location + runs[runAt].length <= from) ++runAt;
        while (rangeAt < merged.size() && merged[rangeAt].location + merged[rangeAt].length <= from) ++rangeAt;
        // Looking at the piece's start is enough, since the cuts keep a run's or range's edge from
        // falling inside a piece.
        const bool covered = runAt < runs.size() && runs[runAt].location <= from;
        const bool lit = rangeAt < merged.size() && merged[rangeAt].location <= from;
        // Text with neither attributes nor a highlight gets no run. In the example, 0-4 keeps the
        // run's look, 4-6 keeps it and turns yellow, 6-9 is a new run with a background alone, and
        // 9-10 is skipped.
        if (!covered && !lit) continue;
        AttributedRun piece = covered ? runs[runAt] : AttributedRun{};
        piece.location = from;
        piece.length = to - from;
        if (lit) piece.background = UIColor::yellowColor();
        out.push_back(std::move(piece));
    }
    return out;
}

}  // namespace

// Converts the whole text on each call, so callers that need it more than once keep the result.
// Match ranges and the view's selection are both counted in these UTF-16 units.
std::u16string EditFileView::text16() const { return theText_ ? toUTF16(theText_->text()) : std::u16string(); }

void EditFileView::clickFindReplace(UIBarButtonItem* sender) {
    // Built once and kept, so the popup opens again with the same fields, and they can still be
    // read after it was hidden.
    if (!findReplace) findReplace = std::make_shared<FindReplaceView>(this);
    if (theText_) theText_->resignFirstResponder();
    if (iPAD) {
        popover = std::make_shared<UIPopoverController>(findReplace);
        popover->setPopoverContentSize({320, 280});
        presentPopover(sender);
    } else {
        presentViewController(findReplace, true);
    }
    saveEditState();
}

void EditFileView::hideFindReplace() {
    if (popover) {
        // Moved out first, so the member is already empty while the dismissal runs. The go to line
        // prompt uses the same member, so this closes that popover too.
        auto shown = std::move(popover);
        shown->dismissPopoverAnimated(true);
    } else if (findReplace && findReplace->presentingViewController()) {
        // The popup may be presented by the stack the editor sits in: it dismisses itself.
        findReplace->dismissViewController(true);
    }
}

void EditFileView::clickDoCancelFindReplace(FindReplaceView*) { hideFindReplace(); }

void EditFileView::hideBackPanel() {
    if (auto* reveal = revealContainer()) reveal->hideBackView();
}

// The popup's fields are copied into findString and fIgnoreCase now, while the search waits half a
// second for the popup to leave the screen. The timer holds the editor weakly, so one closed in
// the meantime is neither kept alive nor called.
void EditFileView::clickDoFindNext(FindReplaceView* popup) {
    hideFindReplace();
    findString = popup->textFind->text();
    fIgnoreCase = popup->ignoreCase->isOn();
    std::weak_ptr<UIViewController> weak = sharedSelf();
    RunLoop::main().after(0.5, [weak] {
        if (auto self = std::static_pointer_cast<EditFileView>(weak.lock())) self->doFindNext();
    });
}

void EditFileView::clickDoFindPrevious(FindReplaceView* popup) {
    hideFindReplace();
    findString = popup->textFind->text();
    fIgnoreCase = popup->ignoreCase->isOn();
    std::weak_ptr<UIViewController> weak = sharedSelf();
    RunLoop::main().after(0.5, [weak] {
        if (auto self = std::static_pointer_cast<EditFileView>(weak.lock())) self->doFindPrevious();
    });
}

void EditFileView::clickDoFindAll(FindReplaceView* popup) {
    hideFindReplace();
    findString = popup->textFind->text();
    fIgnoreCase = popup->ignoreCase->isOn();
    std::weak_ptr<UIViewController> weak = sharedSelf();
    RunLoop::main().after(0.5, [weak] {
        if (auto self = std::static_pointer_cast<EditFileView>(weak.lock())) self->doFindAll();
    });
}

// Hands the popup's values straight to the replacing and leaves findString alone, so a later find
// next still looks for the earlier text.
void EditFileView::clickDoReplace(FindReplaceView* popup) {
    hideFindReplace();
    if (popup->textFind->text().empty()) return;
    replaceAllNow(popup->textFind->text(), popup->textReplace->text(), popup->ignoreCase->isOn());
}

// The tools panel's variant takes the search text from the settings instead of the popup. The
// short timer lets this method return first, so the panel has begun to close before the match is
// shown.
void EditFileView::clickToolsFindNext() {
    findString = settings().stringForKey(kEditorFindTextKey);
    fIgnoreCase = settings().boolForKey(kEditorFindInsensativeKey);
    std::weak_ptr<UIViewController> weak = sharedSelf();
    RunLoop::main().after(0.01, [weak] {
        if (auto self = std::static_pointer_cast<EditFileView>(weak.lock())) self->doFindNext();
    });
    hideBackPanel();
}

void EditFileView::clickToolsFindPrev() {
    findString = settings().stringForKey(kEditorFindTextKey);
    fIgnoreCase = settings().boolForKey(kEditorFindInsensativeKey);
    std::weak_ptr<UIViewController> weak = sharedSelf();
    RunLoop::main().after(0.01, [weak] {
        if (auto self = std::static_pointer_cast<EditFileView>(weak.lock())) self->doFindPrevious();
    });
    hideBackPanel();
}

void EditFileView::clickToolsFindAll() {
    findString = settings().stringForKey(kEditorFindTextKey);
    fIgnoreCase = settings().boolForKey(kEditorFindInsensativeKey);
    std::weak_ptr<UIViewController> weak = sharedSelf();
    RunLoop::main().after(0.01, [weak] {
        // Goes past doFindAll, whose check of the popup's field would stop a search when the popup
        // was never opened.
        if (auto self = std::static_pointer_cast<EditFileView>(weak.lock())) self->doFindAll2();
    });
    hideBackPanel();
}

void EditFileView::clickToolsReplace() {
    const std::string find = settings().stringForKey(kEditorFindTextKey);
    if (find.empty()) return;
    const std::string replacement = settings().stringForKey(kEditorReplaceTextKey);
    const bool ignoreCase = settings().boolForKey(kEditorFindInsensativeKey);
    // Counted for the question only. The replacing reads the text afresh once the person agrees.
    const std::size_t count = TextFind::countMatches(text16(), toUTF16(find), ignoreCase);
    std::string message = L("Replace all %i occurances?");
    message.replace(message.find("%i"), 2, std::to_string(count));
    std::weak_ptr<UIViewController> weak = sharedSelf();
    auto alert = UIAlertViewBlock::alertWithTitle(L("Replace All"), message, L("Cancel"), {L("Replace")},
                                                  [weak, find, replacement, ignoreCase](int index) {
                                                      auto self = std::static_pointer_cast<EditFileView>(weak.lock());
                                                      // Index 1 is the Replace button; any other answer
                                                      // leaves the text and the panel as they are.
                                                      if (!self || index != 1) return;
                                                      self->replaceAllNow(find, replacement, ignoreCase);
                                                      self->hideBackPanel();
                                                  });
    alert->show();
}

void EditFileView::replaceAllNow(const std::string& find, const std::string& replacement, bool ignoreCase) {
    if (!theText_) return;
    // This copy is what the worker changes, and also what the text is compared with afterwards to
    // notice typing done in the meantime.
    const std::string before = theText_->text();
    const NSRange selection = theText_->selectedRange16();
    // A new number makes the result of any find all, highlight or replace still running stale, so
    // it is dropped on arrival.
    const unsigned generation = ++searchGeneration_;
    ++searchWorkPending_;
    // The overlay covers the replacing and, with colour coding, the colouring after it.
    busyStarted();
    std::weak_ptr<UIViewController> weak = sharedSelf();
    // The worker gets copies of all it needs and touches no member; the view and the counters are
    // changed only in the block posted to the main loop.
    workers_.start([weak, before, find, replacement, ignoreCase, generation, selection] {
        std::string after = toUTF8(TextFind::replaceAll(toUTF16(before), toUTF16(find), toUTF16(replacement), ignoreCase));
        RunLoop::main().post([weak, before, after = std::move(after), generation, selection]() mutable {
            auto self = std::static_pointer_cast<EditFileView>(weak.lock());
            // The pending count and the overlay's count went with the editor, so there is nothing
            // left to balance. Each later way out must call busyEnded exactly once, or the overlay
            // would stay up.
            if (!self) return;
            --self->searchWorkPending_;
            // Typed over meanwhile, or a newer search asked for: this result is stale.
            if (generation != self->searchGeneration_ || !self->theText_ || self->theText_->text() != before)
                return self->busyEnded();
            // With colour coding the new text has to go through the display step, which colours it
            // and keeps the selection; textDisplayed_ is cleared because the view still shows the
            // old text until then.
            if (self->theText_->isColorCoding()) {
                self->loaded_.text = std::move(after);
                self->textDisplayed_ = false;
                self->setTheTextAndFixTextBugs(selection);
            } else {
                self->theText_->setText(std::move(after));
                self->saveEditState();
            }
            self->dirty_ = true;
            self->busyEnded();
        });
    });
}

// Starts from the selection and the last match together. Finding nothing clears findLast, so the
// next search no longer builds on an old match.
void EditFileView::doFindNext() {
    if (findString.empty() || !theText_) return;
    saveEditState();
    fLastFindWasFindNext = true;
    const NSRange selection = theText_->selectedRange16();
    const auto match = TextFind::findNext(text16(), toUTF16(findString), {selection.location, selection.length}, findLast,
                                          fIgnoreCase);
    if (!match) {
        findLast = {TextFind::kNotFound, 0};
        return;
    }
    showMatch(*match);
    // Recorded at once, although with colour coding the selection moves only when the highlighting
    // worker has reported; until then findLast is ahead of the selection.
    findLast = *match;
}

void EditFileView::doFindPrevious() {
    if (findString.empty() || !theText_) return;
    saveEditState();
    // Remembers the direction even when the search below finds nothing.
    fLastFindWasFindNext = false;
    const NSRange selection = theText_->selectedRange16();
    const auto match = TextFind::findPrevious(text16(), toUTF16(findString), {selection.location, selection.length},
                                              findLast, fIgnoreCase);
    if (!match) {
        findLast = {TextFind::kNotFound, 0};
        return;
    }
    showMatch(*match);
    findLast = *match;
}

// Callers must have checked that theText_ exists. Coloured text gets a yellow highlight through a
// worker, plain text is selected right away.
void EditFileView::showMatch(TextRange range) {
    if (theText_->isColorCoding()) return hilightAndShowRange(range);
    theText_->setSelectedRange16({range.location, range.length});
    // Scrolled explicitly only while the text is not being edited.
    if (!theText_->isFirstResponder()) theText_->scrollRangeToVisible16({range.location, range.length});
}

void EditFileView::doFindAll() {
    // Only a gate: the text searched for is findString, which clickDoFindAll copied from this
    // field before its delay.
    if (findReplace && findReplace->textFind && !findReplace->textFind->text().empty()) doFindAll2();
}

void EditFileView::doFindAll2() {
    saveEditState();
    if (!theText_ || theText_->text().empty() || findString.empty()) return;
    const std::string text = theText_->text();
    const unsigned generation = ++searchGeneration_;
    ++searchWorkPending_;
    std::weak_ptr<UIViewController> weak = sharedSelf();
    // The search text and the case flag are captured by value, so a find started meanwhile can
    // change the members without affecting this one.
    workers_.start([weak, text, find = findString, ignoreCase = fIgnoreCase, generation] {
        auto matches = TextFind::findAll(toUTF16(text), toUTF16(find), ignoreCase);
        RunLoop::main().post([weak, text, matches = std::move(matches), generation]() mutable {
            auto self = std::static_pointer_cast<EditFileView>(weak.lock());
            if (!self) return;
            --self->searchWorkPending_;
            // Dropped if something newer started or the text changed, since the ranges fit only
            // the exact text they were found in.
            if (generation != self->searchGeneration_ || !self->theText_ || self->theText_->text() != text) return;
            // Called with an empty list too, which clears the previous search's highlights. It
            // takes a generation number of its own, so the check above has to come first.
            self->hilightAndShowRangeArray(std::move(matches));
        });
    });
}

void EditFileView::hilightAndShowRange(TextRange range) { hilightAndShowRangeArray({range}); }

void EditFileView::hilightAndShowRangeArray(std::vector<TextRange> ranges) {
    if (!theText_) return;
    busyStarted();
    // Taken on the main thread; the worker builds a full restyled copy and the view is replaced in
    // one step.
    const StyledText copy = theText_->attributedText();
    const unsigned generation = ++searchGeneration_;
    ++searchWorkPending_;
    std::weak_ptr<UIViewController> weak = sharedSelf();
    workers_.start([weak, copy, ranges = std::move(ranges), generation]() mutable {
        StyledText lit{copy.text, highlighted(copy.runs, ranges, MyDoubleTextView::utf16Length(copy.text))};
        RunLoop::main().post([weak, lit = std::move(lit), ranges = std::move(ranges), generation]() mutable {
            auto self = std::static_pointer_cast<EditFileView>(weak.lock());
            if (!self) return;
            --self->searchWorkPending_;
            // Ahead of the stale check, so a dropped result also releases the overlay.
            self->busyEnded();
            if (generation != self->searchGeneration_ || !self->theText_ || self->theText_->text() != lit.text) return;
            self->theText_->setAttributedText(std::move(lit));
            if (!iPAD) self->layoutToolbarAtBottom();
            // A single range, such as a find next match or a line, is selected as well. Several
            // are only lit, and the selection is not set here.
            if (ranges.size() == 1) {
                self->theText_->setSelectedRange16({ranges[0].location, ranges[0].length});
                if (!self->theText_->isFirstResponder())
                    self->theText_->scrollRangeToVisible16({ranges[0].location, ranges[0].length});
            }
        });
    });
}

void EditFileView::clickGotoLine(UIBarButtonItem* sender) {
    std::weak_ptr<UIViewController> weak = sharedSelf();
    auto prompt = EditDataViewController::initWithTitle(L("Goto Line"), std::string(), L("Goto Line Number..."), "EditDataView",
                                                        [weak](EditDataViewController& editor) {
                                                            auto self = std::static_pointer_cast<EditFileView>(weak.lock());
                                                            if (!self || !editor.textData()) return;
                                                            // Text that does not start with a number reads as 0,
                                                            // which clickDoGotoLine2 treats as no line.
                                                            self->clickDoGotoLine2(std::atoll(editor.textData()->text().c_str()));
                                                        });
    prompt->numericOnly = true;
    if (iPAD) {
        popover = std::make_shared<UIPopoverController>(prompt);
        popover->setPopoverContentSize({320, 120});
        prompt->popoverParent = popover;
        presentPopover(sender);
    } else if (auto* nav = navigationController()) {
        nav->pushViewController(prompt, true);
    }
    saveEditState();
}

void EditFileView::clickToolsGoToLine() { clickDoGotoLine2(settings().integerForKey(kEditorGotoLineKey)); }

void EditFileView::clickDoGotoLine2(long long n) {
    if (!theText_) return;
    // No line to go to; the view is laid out as after any other.
    if (n < 1) return layoutToolbarAtBottom();
    hideBackPanel();
    const std::u16string text = text16();
    const auto target = TextFind::lineRange(text, n);
    if (!target) return;
    // lineRange can return a range for a number past the end, so the line count tells the two
    // cases apart. This one is selected directly, without the yellow highlight, even in coloured
    // text.
    if (n > TextFind::lineCount(text)) {
        // Beyond the last line: its last character, selected.
        theText_->setSelectedRange16({target->location, target->length});
        if (!theText_->isFirstResponder()) theText_->scrollRangeToVisible16({target->location, target->length});
        layoutToolbarAtBottom();
        return;
    }
    // Selects or highlights the whole line like a search match, but leaves findLast untouched.
    showMatch(*target);
    layoutToolbarAtBottom();
}

}  // namespace tw
