/*
 * Stands in for a movie player: it shows the file's name and a Done button, and decodes no video.
 * Each controller adds its URL to a shared list, guarded by a mutex, when it is constructed.
 * Playback ends through finishPlayback(), reached from Done or, when there is no such file, from a
 * task posted once the view has appeared.
 */
#include "platform/ui/MPMoviePlayerViewController.h"

#include <filesystem>
#include <mutex>

#include "platform/RunLoop.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"

namespace tw::platform {

namespace {

std::mutex gMutex;  // guards gPlayed
std::vector<std::string> gPlayed;

std::string pathOfFileURL(const std::string& url) { return url.rfind("file://", 0) == 0 ? url.substr(7) : url; }

}  // namespace

MPMoviePlayerViewController::MPMoviePlayerViewController(std::string contentURL)
    : UIViewController("MPMoviePlayer"), contentURL_(std::move(contentURL)) {
    setModalPresentationStyle(UIModalPresentationStyle::FullScreen);
    std::lock_guard lock(gMutex);
    gPlayed.push_back(contentURL_);
}

void MPMoviePlayerViewController::viewDidLoad() {
    std::string path = pathOfFileURL(contentURL_);
    setTitle(std::filesystem::path(path).filename().string());
    auto label = std::make_shared<UILabel>(Rect{20, 200, 280, 40});
    label->setText("(playing " + std::filesystem::path(path).filename().string() + ")");
    view()->addSubview(label);
    auto done = std::make_shared<UIButton>(Rect{20, 20, 80, 30}, UIButtonType::RoundedRect);
    done->setTitle("Done");
    done->addTarget([this](UIControl*) { finishPlayback(); }, UIControlEventTouchUpInside);
    view()->addSubview(done);
}

void MPMoviePlayerViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    std::error_code ec;
    // With `ec` a failed lookup counts as no file instead of throwing.
    if (std::filesystem::is_regular_file(pathOfFileURL(contentURL_), ec)) return;
    // Nothing to play: the platform reports the end of playback at once.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The weak pointer lets the controller go away before the task runs.
    RunLoop::main().post([weak] {
        if (auto self = weak.lock()) static_cast<MPMoviePlayerViewController&>(*self).finishPlayback();
    });
}

void MPMoviePlayerViewController::finishPlayback() {
    // Done and the posted task can both get here.
    if (finished_) return;
    finished_ = true;
    auto keep = sharedSelf();
    if (playbackDidFinish) playbackDidFinish(*this);
    // Checked after the callback, which may have dismissed the player itself.
    if (presentingViewController()) dismissViewController(true);
}

std::vector<std::string> MPMoviePlayerViewController::playedURLs() {
    std::lock_guard lock(gMutex);
    // Copied while the lock is held.
    return gPlayed;
}

void MPMoviePlayerViewController::resetForTesting() {
    std::lock_guard lock(gMutex);
    gPlayed.clear();
}

}  // namespace tw::platform
