#pragma once

#include <memory>
#include <string>

#include "platform/ui/UIAlertView.h"

namespace tw {

// Build settings: the store page of an application by its store identifier, and ours.
inline constexpr const char* kReviewStoreURLFormat = "https://store.tidewater-app.example/app/id%d?action=write-review";
inline constexpr int kTidewaterStoreID = 410000001;

// Asks once, after a set number of runs, for a rating in the store. Make it with make(): while
// its question is on screen it keeps itself alive, and lets go after the answer.
class MyReviewPrompt : public std::enable_shared_from_this<MyReviewPrompt>, private platform::UIAlertViewDelegate {
public:
    static std::shared_ptr<MyReviewPrompt> make();

    void resetRunCount(int count, int version);
    void maybeShowReviewPrompt(const std::string& displayName, int iTunesID, int runNumber);

    int reviewTunesID() const { return reviewTunesID_; }
    static std::string storePageURL(int iTunesID);

    MyReviewPrompt() = default;

private:
    void clickedButtonAtIndex(platform::UIAlertView* alert, int index) override;

    int reviewTunesID_ = 0;
};

}  // namespace tw
