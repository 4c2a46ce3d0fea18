/*
 * Builds alerts whose pressed button comes back through a closure: the factory fills the alert,
 * shows it and returns it without waiting, and the later press reaches the closure through the
 * delegate call.
 */
#include "_SharedCode/UIAlertViewBlock.h"

namespace tw {

void showOnMainThread(const std::shared_ptr<platform::UIAlertView>& alert) {
    if (alert) alert->show();  // the alert hands itself to the main loop when called elsewhere
}

UIAlertViewBlock::UIAlertViewBlock(std::string title, std::string message, std::string cancelButtonTitle)
    : platform::UIAlertView(std::move(title), std::move(message), nullptr, std::move(cancelButtonTitle)) {
    setDelegate(this);
}

std::shared_ptr<UIAlertViewBlock> UIAlertViewBlock::alertWithTitle(std::string title, std::string message,
                                                                   std::string cancelButtonTitle,
                                                                   std::vector<std::string> otherButtonTitles,
                                                                   ClickBlock clickedButton) {
    auto alert = std::make_shared<UIAlertViewBlock>(std::move(title), std::move(message), std::move(cancelButtonTitle));
    // The closure and the further buttons go in before the alert is shown, so a press finds both
    // in place.
    alert->setClickBlock(std::move(clickedButton));
    for (auto& t : otherButtonTitles) alert->addButtonWithTitle(std::move(t));
    showOnMainThread(alert);
    return alert;
}

void UIAlertViewBlock::clickedButtonAtIndex(platform::UIAlertView*, int index) {
    // An empty closure is allowed; calling one would throw.
    if (clickBlock_) clickBlock_(index);
}

}  // namespace tw
