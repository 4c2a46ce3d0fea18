#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace tw::platform {

class UIView;

// The shared print panel. Headless there is no printer: a presented panel records the job
// (the item and how it was shown) and prints nothing. Main thread.
class UIPrintInteractionController {
public:
    struct Job {
        std::string item;  // the printing item's address
        bool fromRect = false;
    };
    using Completion = std::function<void(UIPrintInteractionController& controller, bool completed)>;

    static UIPrintInteractionController& sharedPrintController();
    static bool isPrintingAvailable();
    static void setPrintingAvailable(std::optional<bool> available);  // none: the default (available)
    // PDF files and pictures, by the address's extension.
    static bool canPrintURL(const std::string& url);

    const std::string& printingItem() const { return item_; }
    void setPrintingItem(std::string url) { item_ = std::move(url); }

    bool presentAnimated(bool animated, Completion completion = {});
    bool presentFromRect(Rect rect, UIView* view, bool animated, Completion completion = {});

    static const std::vector<Job>& jobs();
    static void resetForTesting();

private:
    bool present(bool fromRect, Completion& completion);

    std::string item_;
};

}  // namespace tw::platform
