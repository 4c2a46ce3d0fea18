/*
 * Stands in for a print panel by recording what would be printed. The availability override and
 * the job list sit in one process-wide state, while the item to print belongs to the controller.
 * Both public present calls end in present, which checks availability and the item, then appends a
 * job. The item must therefore be set before presenting.
 */
#include "platform/ui/UIPrintInteractionController.h"

#include <cctype>

namespace tw::platform {

namespace {

struct PrintState {
    std::optional<bool> available;
    std::vector<UIPrintInteractionController::Job> jobs;
};

PrintState& state() {
    static PrintState* s = new PrintState();  // lives for the whole process
    return *s;
}

}  // namespace

UIPrintInteractionController& UIPrintInteractionController::sharedPrintController() {
    static UIPrintInteractionController* shared = new UIPrintInteractionController();
    return *shared;
}

bool UIPrintInteractionController::isPrintingAvailable() { return state().available.value_or(true); }

void UIPrintInteractionController::setPrintingAvailable(std::optional<bool> available) { state().available = available; }

// Dots on both sides make the search match whole extensions: "a/Scan.PDF" becomes ".pdf." and is
// found, while "x.pd" becomes ".pd." and is not. A name that only starts with a dot has no
// extension.
bool UIPrintInteractionController::canPrintURL(const std::string& url) {
    const auto slash = url.rfind('/');
    const std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string extension = "." + name.substr(dot + 1) + ".";
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::string kPrintable = ".pdf.jpg.jpeg.png.gif.tif.tiff.bmp.heic.";
    return kPrintable.find(extension) != std::string::npos;
}

bool UIPrintInteractionController::presentAnimated(bool, Completion completion) { return present(false, completion); }

bool UIPrintInteractionController::presentFromRect(Rect, UIView*, bool, Completion completion) {
    return present(true, completion);
}

// On refusal the completion is not called. Otherwise it runs before this returns, with the job
// already in the list.
bool UIPrintInteractionController::present(bool fromRect, Completion& completion) {
    if (!isPrintingAvailable() || item_.empty()) return false;
    state().jobs.push_back({item_, fromRect});
    if (completion) completion(*this, true);
    return true;
}

const std::vector<UIPrintInteractionController::Job>& UIPrintInteractionController::jobs() { return state().jobs; }

void UIPrintInteractionController::resetForTesting() {
    state() = PrintState();
    sharedPrintController().item_.clear();
}

}  // namespace tw::platform
