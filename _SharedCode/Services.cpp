/*
 * Holds one replaceable object for each of three service classes, reached through plain functions
 * from anywhere in the program. A getter returns the registered object, or a built-in default when
 * none is set, so callers always receive a reference. The default way of making a document view is
 * here too: it wraps an ordinary screen in a handle.
 */
#include <atomic>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/FileViewerServices.h"
#include "_SharedCode/LocalFileServices.h"

namespace tw {
namespace {

template <typename T>
class Registered {
public:
    T& get() {
        T* p = current_.load();
        return p ? *p : fallback_;
    }
    // Only the pointer is kept: whoever registers an object still owns it and must keep it alive
    // while it is in use. Passing null brings the fallback back. The atomic covers the pointer
    // swap, not the object's own state.
    void set(T* p) { current_ = p; }

private:
    std::atomic<T*> current_{nullptr};
    T fallback_;
};

Registered<AppServices> gApp;
Registered<LocalFileServices> gLocal;
Registered<FileViewerServices> gViewers;

// A viewer that takes no Saved Files settings: the plain screen.
class PlainDocumentView : public WebDocumentViewHandle {
public:
    explicit PlainDocumentView(std::shared_ptr<platform::UIViewController> screen) : screen_(std::move(screen)) {}
    std::shared_ptr<platform::UIViewController> viewController() override { return screen_; }

private:
    std::shared_ptr<platform::UIViewController> screen_;
};

}  // namespace

std::shared_ptr<WebDocumentViewHandle> FileViewerServices::makeWebDocumentView(const std::string& fileName,
                                                                               const std::string& filePath) {
    auto screen = makeWebDocumentViewController(fileName, filePath);
    // A missing screen is reported as a null handle, so callers can test the handle itself.
    if (!screen) return nullptr;
    return std::make_shared<PlainDocumentView>(std::move(screen));
}

AppServices& appServices() { return gApp.get(); }
void setAppServices(AppServices* services) { gApp.set(services); }
LocalFileServices& localFileServices() { return gLocal.get(); }
void setLocalFileServices(LocalFileServices* services) { gLocal.set(services); }
FileViewerServices& fileViewerServices() { return gViewers.get(); }
void setFileViewerServices(FileViewerServices* services) { gViewers.set(services); }

}  // namespace tw
