#pragma once

#include <memory>

#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIView.h"

namespace tw {

// The busy overlay: a dark square with a large white spinner in the middle of the window,
// while a long operation runs. One shared instance.
class ShowWorking {
public:
    static ShowWorking& sharedManager();

    // Shows the overlay; calls do not nest (one stopWorking removes it). From another thread
    // it waits until the main thread has shown it: never call it while holding anything the
    // main thread may wait for.
    void startWorking();
    // Fades the overlay out over 0.5 s; never waits. Nothing happens when none is shown.
    void stopWorking();
    void setPercent(double) {}

    // The overlay now on screen, or none (main thread).
    platform::UIView* working() const { return working_.get(); }
    const std::shared_ptr<platform::UIProgressView>& progressBar() const { return progressBar_; }

private:
    void startOnMain();
    void stopOnMain();

    std::shared_ptr<platform::UIView> working_;
    std::shared_ptr<platform::UIProgressView> progressBar_;  // never set: no progress is shown
};

// The window the overlays go to: the application's, else the key window.
platform::UIView* overlayWindow();

}  // namespace tw
