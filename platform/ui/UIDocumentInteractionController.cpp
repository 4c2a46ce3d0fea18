/*
 * Offers a file to registered applications and records each hand-over without showing a real menu.
 * Presenting picks the first matching handler at once and posts a task to the main loop; that task
 * copies the file, appends a Delivery and closes the menu. Handlers, deliveries and the copy
 * folder live in one registry shared by the whole process, so a handler must be registered before
 * a controller presents. Dismissing the menu before the task runs cancels the hand-over.
 */
#include "platform/ui/UIDocumentInteractionController.h"

#include <atomic>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>

#include "platform/RunLoop.h"

namespace tw::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileScheme = "file://";

struct Registry {
    std::vector<std::pair<std::string, std::string>> handlers;  // extension (lower case), application
    std::vector<UIDocumentInteractionController::Delivery> deliveries;
    fs::path folder;
};

// Since it is never destroyed, code that runs during static destruction can still use it.
Registry& registry() {
    static Registry* r = new Registry();  // lives for the whole process
    return *r;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Settles the path on first use and keeps it, with the process id in the name so that parallel
// runs do not share copies. The directory itself is created by handOver().
fs::path deliveryFolder() {
    Registry& r = registry();
    if (r.folder.empty()) r.folder = fs::temp_directory_path() / ("tw-open-in-" + std::to_string(::getpid()));
    return r.folder;
}

}  // namespace

std::shared_ptr<UIDocumentInteractionController> UIDocumentInteractionController::interactionControllerWithURL(
    const std::string& url) {
    // Searching backwards from position 0 tests the prefix only. The bare scheme with no path
    // after it is refused too.
    if (url.rfind(kFileScheme, 0) != 0 || url.size() == std::string(kFileScheme).size()) return nullptr;
    // The constructor is private, which rules out std::make_shared here.
    return std::shared_ptr<UIDocumentInteractionController>(new UIDocumentInteractionController(url));
}

fs::path UIDocumentInteractionController::filePath() const { return url_.substr(std::string(kFileScheme).size()); }

bool UIDocumentInteractionController::presentOpenInMenuFromRect(Rect rect, UIView* view, bool) {
    anchor_ = {nullptr, view, rect, 0};
    return present();
}

bool UIDocumentInteractionController::presentOpenInMenuFromBarButtonItem(UIBarButtonItem* item, bool) {
    anchor_ = {item, nullptr, {}, 0};
    return present();
}

bool UIDocumentInteractionController::present() {
    const auto handlers = handlersForPath(filePath());
    if (handlers.empty()) return false;
    if (delegate_) delegate_->documentInteractionControllerWillPresentOpenInMenu(this);
    visible_ = true;
    // The posted task does not keep the controller alive: if its owner lets go first, nothing is
    // handed over. If the menu is shown twice before the loop turns, the first task's dismissal
    // clears visible_ and the second normally finds nothing to do.
    std::weak_ptr<UIDocumentInteractionController> weak = weak_from_this();
    const std::string application = handlers.front();
    RunLoop::main().post([weak, application] {
        if (auto self = weak.lock(); self && self->visible_) self->handOver(application);
    });
    return true;
}

void UIDocumentInteractionController::handOver(const std::string& application) {
    auto keep = shared_from_this();
    if (delegate_) delegate_->willBeginSendingToApplication(this, application);
    Delivery delivery{url_, application, {}, anchor_};
    // Numbered by the deliveries already recorded: after two, the next copy goes into folder "3",
    // so files of the same name do not overwrite each other.
    const fs::path folder = deliveryFolder() / std::to_string(registry().deliveries.size() + 1);
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path copy = folder / filePath().filename();
    // A failed folder or copy does not stop the hand-over: the delivery is still recorded, with an
    // empty copy path.
    if (!ec && fs::copy_file(filePath(), copy, fs::copy_options::overwrite_existing, ec)) delivery.copy = copy;
    registry().deliveries.push_back(delivery);
    if (delegate_) delegate_->didEndSendingToApplication(this, application);
    dismissMenuAnimated(true);
}

void UIDocumentInteractionController::dismissMenuAnimated(bool) {
    if (!visible_) return;
    // Cleared before the delegate is told, so a dismissal from inside the callback returns at the
    // check above.
    visible_ = false;
    if (delegate_) delegate_->documentInteractionControllerDidDismissOpenInMenu(this);
}

void UIDocumentInteractionController::registerHandler(const std::string& extension, const std::string& application) {
    registry().handlers.emplace_back(lower(extension), application);
}

// Lists matching applications in order of registration, each once, so present() takes the earliest
// registered one. "Report.PDF" is looked up as "pdf"; a file without an extension matches only
// "*".
std::vector<std::string> UIDocumentInteractionController::handlersForPath(const fs::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension = lower(extension.substr(1));
    std::vector<std::string> found;
    for (const auto& [ext, application] : registry().handlers)
        if ((ext == "*" || (!extension.empty() && ext == extension)) &&
            std::find(found.begin(), found.end(), application) == found.end())
            found.push_back(application);
    return found;
}

const std::vector<UIDocumentInteractionController::Delivery>& UIDocumentInteractionController::deliveries() {
    return registry().deliveries;
}

void UIDocumentInteractionController::setDeliveryFolder(const fs::path& folder) { registry().folder = folder; }

void UIDocumentInteractionController::resetForTesting() {
    Registry& r = registry();
    std::error_code ec;
    // Removes the whole folder, including one given to setDeliveryFolder().
    if (!r.folder.empty()) fs::remove_all(r.folder, ec);
    r = Registry();
    setClassAvailableForTesting(true);
}

namespace {
std::atomic<bool> gClassAvailable{true};
}  // namespace

bool UIDocumentInteractionController::isClassAvailable() { return gClassAvailable; }

void UIDocumentInteractionController::setClassAvailableForTesting(bool available) { gClassAvailable = available; }

}  // namespace tw::platform
