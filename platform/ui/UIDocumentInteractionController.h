#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/PresentationAnchor.h"

namespace tw::platform {

class UIBarButtonItem;
class UIDocumentInteractionController;
class UIView;

class UIDocumentInteractionControllerDelegate {
public:
    virtual ~UIDocumentInteractionControllerDelegate() = default;
    virtual void documentInteractionControllerWillPresentOpenInMenu(UIDocumentInteractionController* controller) {}
    virtual void documentInteractionControllerDidDismissOpenInMenu(UIDocumentInteractionController* controller) {}
    virtual void willBeginSendingToApplication(UIDocumentInteractionController* controller,
                                               const std::string& application) {}
    virtual void didEndSendingToApplication(UIDocumentInteractionController* controller,
                                            const std::string& application) {}
};

// "Open In": hands a local file to another application. Headless, the applications are
// handlers registered by file extension (none by default, so no menu is shown). A shown menu
// hands the file to the first handler on the next turn of the main loop, the way a person's
// tap would: the hand-over is recorded with a copy of the file as it was then, the delegate is
// told, and the menu closes. Main thread.
class UIDocumentInteractionController : public std::enable_shared_from_this<UIDocumentInteractionController> {
public:
    struct Delivery {
        std::string url;           // the "file://" address handed over
        std::string application;   // the handler that took it
        std::filesystem::path copy;  // what it received, kept under the recorder's folder
        PresentationAnchor anchor;   // where its menu was shown from
    };

    // None for an address that is not a "file://" one.
    static std::shared_ptr<UIDocumentInteractionController> interactionControllerWithURL(const std::string& url);

    const std::string& URL() const { return url_; }
    std::filesystem::path filePath() const;
    void setDelegate(UIDocumentInteractionControllerDelegate* delegate) { delegate_ = delegate; }
    UIDocumentInteractionControllerDelegate* delegate() const { return delegate_; }

    // False, showing nothing, when no handler takes the file's type.
    bool presentOpenInMenuFromRect(Rect rect, UIView* view, bool animated);
    bool presentOpenInMenuFromBarButtonItem(UIBarButtonItem* item, bool animated);
    void dismissMenuAnimated(bool animated);
    bool isMenuVisible() const { return visible_; }

    // Handlers: an extension without the dot, any case; "*" takes every file.
    static void registerHandler(const std::string& extension, const std::string& application);
    static std::vector<std::string> handlersForPath(const std::filesystem::path& path);
    static const std::vector<Delivery>& deliveries();
    // Where copies are kept (a folder of the process's temporary folder unless set).
    static void setDeliveryFolder(const std::filesystem::path& folder);
    static void resetForTesting();
    // Does the platform have the class at all (old systems did not)? Yes unless a test says no.
    static bool isClassAvailable();
    static void setClassAvailableForTesting(bool available);

private:
    explicit UIDocumentInteractionController(std::string url) : url_(std::move(url)) {}
    bool present();
    void handOver(const std::string& application);

    std::string url_;
    UIDocumentInteractionControllerDelegate* delegate_ = nullptr;
    bool visible_ = false;
    PresentationAnchor anchor_;
};

}  // namespace tw::platform
