/*
 * Counts runs in the standard settings and puts a rating question on screen when the count reaches
 * a given run. maybeShowReviewPrompt raises and stores the count; the alert then reports the
 * pressed button to clickedButtonAtIndex, which records the answer, opens the store page or winds
 * the count back. The prompt stays in the asking() list between those two steps, because the alert
 * knows it by a bare delegate pointer.
 */
#include "_SharedCode/MyReviewPrompt.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"

namespace tw {

using namespace platform;

namespace {

// The prompts whose question is on screen: each is let go once answered. Held here rather than
// by the prompt itself, so a question never answered before the end is no leak.
std::vector<std::shared_ptr<MyReviewPrompt>>& asking() {
    static std::vector<std::shared_ptr<MyReviewPrompt>> prompts;
    return prompts;
}

}  // namespace

std::shared_ptr<MyReviewPrompt> MyReviewPrompt::make() { return std::make_shared<MyReviewPrompt>(); }

std::string MyReviewPrompt::storePageURL(int iTunesID) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, kReviewStoreURLFormat, iTunesID);
    return buffer;
}

void MyReviewPrompt::resetRunCount(int count, int version) {
    auto& defaults = UserDefaults::standard();
    // The stored version makes a reset happen once: a first call with version 3 over a stored 2
    // rewrites both counts, a second call with 3 returns here.
    if (defaults.integerForKey(kReviewResetKey) >= version) return;
    defaults.setInteger(version, kReviewResetKey);
    defaults.setInteger(count, kReviewPromptCountKey);
    defaults.setInteger(count, kFBPromptCountKey);
    defaults.synchronize();
}

void MyReviewPrompt::maybeShowReviewPrompt(const std::string& displayName, int iTunesID, int runNumber) {
    auto& defaults = UserDefaults::standard();
    int count = defaults.integerForKey(kReviewPromptCountKey);
    reviewTunesID_ = iTunesID;
    ++count;
    // Equality, not "at least", keeps later runs quiet: with runNumber 10, a stored 9 becomes 10
    // and asks, while the next run stores 11 and passes by.
    if (count == runNumber) {
        auto alert = std::make_shared<UIAlertView>(
            "Enjoying " + displayName + "?",
            "If so, please rate with 5 stars in the App Store so we can keep the updates coming!",
            static_cast<UIAlertViewDelegate*>(this),
            "Don't Ask Again", std::vector<std::string>{"\u2605 Yes, Rate It \u2605", "Remind me Later"});
        // shared_from_this needs an owning shared_ptr, so a prompt made on the stack cannot ask.
        asking().push_back(shared_from_this());
        showOnMainThread(alert);
    }
    defaults.setInteger(count, kReviewPromptCountKey);
    defaults.synchronize();
}

void MyReviewPrompt::clickedButtonAtIndex(UIAlertView*, int index) {
    auto& defaults = UserDefaults::standard();
    if (index == 0) {
        defaults.setObject("1", kShowReviewPromptKey);
    } else if (index == 1) {
        defaults.setObject("1", kShowReviewPromptKey);
        defaults.synchronize();
        UIApplication::sharedApplication().openURL(storePageURL(reviewTunesID_));
    } else if (index == 2) {
        // Stepping back 5 delays the next question: a stored 10 becomes 5, and with runNumber 10
        // the fifth run from now asks again. A small count stops at 0.
        defaults.setInteger(std::max(0, defaults.integerForKey(kReviewPromptCountKey) - 5), kReviewPromptCountKey);
    }
    defaults.synchronize();
    // The alert is done with its delegate once the press is reported; let go on a later turn.
    auto& prompts = asking();
    auto self = std::find(prompts.begin(), prompts.end(), shared_from_this());
    // A prompt already taken off the list has nothing left to let go of.
    if (self == prompts.end()) return;
    // The closure takes over the list's reference, so erasing the emptied entry below does not
    // destroy this object while its own method is running.
    RunLoop::main().post([held = std::move(*self)] {});
    prompts.erase(self);
}

}  // namespace tw
