#pragma once

#include <any>
#include <map>
#include <string>

#include "platform/ui/UIButton.h"

namespace tw {

// A button that carries values for its owner.
class UIButtonData : public platform::UIButton {
public:
    using platform::UIButton::UIButton;
    std::map<std::string, std::any>& dataDictionary() { return data_; }

private:
    std::map<std::string, std::any> data_;
};

}  // namespace tw
