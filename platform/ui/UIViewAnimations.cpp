#include <vector>

#include "platform/RunLoop.h"
#include "platform/ui/UIView.h"

namespace tw::platform {
namespace {

// State of the begin/commit form and the count of scheduled animations; main thread only.
struct PendingBlock {
    double duration = 0.2;
    double delay = 0;
    UIView::Completion didStop;
};
std::vector<PendingBlock> gOpen;
bool gEnabled = true;
int gRunning = 0;

void finishAfter(double seconds, UIView::Completion completion) {
    ++gRunning;
    auto done = [completion = std::move(completion)] {
        --gRunning;
        if (completion) completion(true);
    };
    // Even an instant animation reports its end on a later turn of the loop, never inside the call.
    if (seconds <= 0)
        RunLoop::main().post(std::move(done));
    else
        RunLoop::main().after(seconds, std::move(done));
}

}  // namespace

void UIView::animate(double duration, double delay, unsigned options, std::function<void()> animations,
                     Completion completion) {
    if (!gEnabled) {
        duration = 0;
        delay = 0;
    }
    if (delay > 0) {
        ++gRunning;
        Clock::TimePoint start = Clock::now();
        RunLoop::main().after(delay, [start, delay, duration, animations = std::move(animations),
                                      completion = std::move(completion)]() mutable {
            --gRunning;
            if (animations) animations();
            // The end stays where it was meant to be even when the loop ran the start late.
            finishAfter(delay + duration - Clock::secondsSince(start), std::move(completion));
        });
        return;
    }
    if (animations) animations();
    finishAfter(duration, std::move(completion));
}

void UIView::animate(double duration, std::function<void()> animations, Completion completion) {
    animate(duration, 0, UIViewAnimationOptionNone, std::move(animations), std::move(completion));
}

void UIView::beginAnimations(const std::string&) { gOpen.push_back({}); }

void UIView::setAnimationDuration(double seconds) {
    if (!gOpen.empty()) gOpen.back().duration = seconds;
}

void UIView::setAnimationDelay(double seconds) {
    if (!gOpen.empty()) gOpen.back().delay = seconds;
}

void UIView::setAnimationDidStop(Completion callback) {
    if (!gOpen.empty()) gOpen.back().didStop = std::move(callback);
}

void UIView::commitAnimations() {
    if (gOpen.empty()) return;
    PendingBlock block = std::move(gOpen.back());
    gOpen.pop_back();
    finishAfter(gEnabled ? block.delay + block.duration : 0, std::move(block.didStop));
}

void UIView::setAnimationsEnabled(bool enabled) { gEnabled = enabled; }
bool UIView::areAnimationsEnabled() { return gEnabled; }
int UIView::runningAnimations() { return gRunning; }

}  // namespace tw::platform
