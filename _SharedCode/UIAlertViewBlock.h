#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIAlertView.h"

namespace tw {

// Shows any alert from any thread: at once on the main thread, otherwise handed to the main
// loop without waiting.
void showOnMainThread(const std::shared_ptr<platform::UIAlertView>& alert);

// An alert that reports the pressed button to a closure, on the main thread: the cancel
// button is 0, the further buttons 1, 2, ... in order. The alert is its own delegate and keeps
// the closure until it is destroyed.
class UIAlertViewBlock : public platform::UIAlertView, private platform::UIAlertViewDelegate {
public:
    using ClickBlock = std::function<void(int buttonIndex)>;

    UIAlertViewBlock(std::string title, std::string message, std::string cancelButtonTitle);

    static std::shared_ptr<UIAlertViewBlock> alertWithTitle(std::string title, std::string message,
                                                            std::string cancelButtonTitle,
                                                            std::vector<std::string> otherButtonTitles,
                                                            ClickBlock clickedButton);

    const ClickBlock& clickBlock() const { return clickBlock_; }
    void setClickBlock(ClickBlock block) { clickBlock_ = std::move(block); }

private:
    void clickedButtonAtIndex(platform::UIAlertView* alert, int index) override;
    ClickBlock clickBlock_;
};

}  // namespace tw
