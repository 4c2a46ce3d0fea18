#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/WorkQueue.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIProgressView.h"
#include "protocols/DirItemInfo.h"

namespace tw {

class PhotoGalleryView;

// Moves a list between the photo library and Saved Files in the background: saving Saved
// Files pictures and videos into the saved-photos album one by one (a bar over the tab bar,
// the icon badge counting what is left), or copying photo-library entries into a Saved Files
// folder (exports one after the other on its serial queue). Main thread. The creator lets it
// go: a running batch keeps itself alive until it ends.
class PhotoGalleryBatch : public std::enable_shared_from_this<PhotoGalleryBatch> {
public:
    PhotoGalleryBatch() = default;
    ~PhotoGalleryBatch();

    // Saved Files entries (by name, in folder) into the saved-photos album; anything that is
    // neither picture nor video is skipped but counted.
    void addBatch(DirItemList list, const std::string& folder);
    // Photo-library entries into a Saved Files folder, in list order; the background task is
    // held until the last export has ended.
    void importBatch(DirItemList list, const std::string& toPath);
    void setPhotoGallery(const std::shared_ptr<PhotoGalleryView>& gallery) { photoGallery_ = gallery; }

    void beginBackground(int count);
    void endBackground();

    float max() const { return max_; }
    platform::UIProgressView* progress() const { return progress_.get(); }
    platform::UIBackgroundTaskIdentifier bgTask() const { return bgTask_; }

private:
    void saveNext(std::shared_ptr<DirItemList> list, std::string folder);

    float max_ = 0;
    std::shared_ptr<platform::UIProgressView> progress_;
    std::unique_ptr<platform::WorkQueue> queue_;  // "PhotoGalleryBatchQue"
    std::weak_ptr<PhotoGalleryView> photoGallery_;
    std::atomic<platform::UIBackgroundTaskIdentifier> bgTask_{platform::UIBackgroundTaskInvalid};
    std::shared_ptr<PhotoGalleryBatch> keepAlive_;  // set while running
};

// The Saved Files root's photo-library hooks: the album list, the writes, and the batch.
void installPhotoLibraryHooks();

}  // namespace tw
