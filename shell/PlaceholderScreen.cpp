/*
 * Builds a plain screen whose title is set on construction and whose description fills one label,
 * inset by 20 points and resized along with the view.
 */
#include "shell/PlaceholderScreen.h"

#include "platform/ui/UILabel.h"

namespace tw {

PlaceholderScreen::PlaceholderScreen(std::string title, std::string description)
    : description_(std::move(description)) {
    setTitle(std::move(title));
}

void PlaceholderScreen::viewDidLoad() {
    auto label = std::make_shared<platform::UILabel>(view()->bounds().insetBy(20, 20));
    label->setText(description_);
    label->setAutoresizingMask(platform::UIViewAutoresizingFlexibleWidth | platform::UIViewAutoresizingFlexibleHeight);
    view()->addSubview(label);
}

}  // namespace tw
