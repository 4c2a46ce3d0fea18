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
    void set(T* p) { current_ = p; }

private:
    std::atomic<T*> current_{nullptr};
    T fallback_;
};

Registered<AppServices> gApp;
Registered<LocalFileServices> gLocal;
Registered<FileViewerServices> gViewers;

}  // namespace

AppServices& appServices() { return gApp.get(); }
void setAppServices(AppServices* services) { gApp.set(services); }
LocalFileServices& localFileServices() { return gLocal.get(); }
void setLocalFileServices(LocalFileServices* services) { gLocal.set(services); }
FileViewerServices& fileViewerServices() { return gViewers.get(); }
void setFileViewerServices(FileViewerServices* services) { gViewers.set(services); }

}  // namespace tw
