#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/UIViewController.h"

namespace tw::platform {

// The system movie player, full screen. It plays nothing: it records what it was asked to play
// and ends playback when its Done button is tapped (or finishPlayback is called), telling
// playbackDidFinish and closing. A file it cannot open ends playback at once, as the
// platform's does.
class MPMoviePlayerViewController : public UIViewController {
public:
    explicit MPMoviePlayerViewController(std::string contentURL);

    const std::string& contentURL() const { return contentURL_; }
    // The playback-finished notification; cleared to stop observing.
    std::function<void(MPMoviePlayerViewController&)> playbackDidFinish;
    void finishPlayback();
    bool finished() const { return finished_; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }

    // Every content address played in this process, for tests and the console.
    static std::vector<std::string> playedURLs();
    static void resetForTesting();

private:
    std::string contentURL_;
    bool finished_ = false;
};

}  // namespace tw::platform
