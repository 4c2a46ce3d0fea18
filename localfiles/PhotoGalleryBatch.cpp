/*
 * Carries lists of pictures and videos between Saved Files and the photo library while the app may
 * be in the background, and fills in the photo-library hooks. Both directions open with
 * beginBackground, which sets up the bar, the queue and the background task, and close with
 * endBackground. Saving is a chain in which a finished album write calls for the next entry.
 * Importing queues its exports at once and adds a last task that reports the end to the main loop.
 */
#include "localfiles/PhotoGalleryBatch.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "_SharedCode/AppServices.h"
#include "localfiles/LocalStoreHooks.h"
#include "localfiles/PhotoGalleryAssets.h"
#include "localfiles/PhotoGalleryView.h"
#include "localfiles/SavedFileOperations.h"
#include "platform/FileIO.h"
#include "platform/FileMoves.h"
#include "platform/PhotoLibrary.h"
#include "platform/RunLoop.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UITabBarController.h"

namespace tw {

namespace fs = std::filesystem;
using platform::PhotoLibrary;

namespace {

platform::UIApplication& app() { return platform::UIApplication::sharedApplication(); }

}  // namespace

PhotoGalleryBatch::~PhotoGalleryBatch() {
    if (progress_) progress_->removeFromSuperview();
}

void PhotoGalleryBatch::beginBackground(int count) {
    // The batch owns itself from here to endBackground, as its creator may drop it straight after
    // the start. It must already be held by a shared_ptr for this to work.
    keepAlive_ = shared_from_this();
    // Saving comes back here after each write, and the existing bar keeps max_ at the first count.
    // Once an expiry has taken the bar, the next step makes a new one, with max_ the count then
    // left.
    if (!progress_) {
        max_ = static_cast<float>(count);
        progress_ = std::make_shared<platform::UIProgressView>(platform::UIProgressViewStyle::Default);
        if (platform::UITabBarController* tabs = appServices().tabBarController()) {
            const platform::Rect bounds = tabs->view()->bounds();
            // Half the width, centred: on a view 320 wide the bar starts at 80 and is 160 wide.
            progress_->setFrame({bounds.size.width * 0.25, 2, bounds.size.width * 0.5, progress_->frame().size.height});
            tabs->view()->addSubview(progress_);
        }
        progress_->setProgress(0);
        if (!queue_) queue_ = std::make_unique<platform::WorkQueue>(1);
    }
    if (bgTask_ == platform::UIBackgroundTaskInvalid) {
        std::weak_ptr<PhotoGalleryBatch> weak = weak_from_this();
        auto expired = [weak] {
            app().setApplicationIconBadgeNumber(0);
            auto me = weak.lock();
            // endBackground may have run before a posted expiry arrives, and the task must not be
            // ended twice.
            if (!me || me->bgTask_ == platform::UIBackgroundTaskInvalid) return;
            // The work goes on; only the bar and the task go.
            if (me->progress_) me->progress_->removeFromSuperview();
            me->progress_.reset();
            app().endBackgroundTask(me->bgTask_);
            me->bgTask_ = platform::UIBackgroundTaskInvalid;
        };
        bgTask_ = app().beginBackgroundTask([expired] {
            if (platform::RunLoop::isMainThread()) expired();
            else platform::RunLoop::main().post(expired);
        });
    }
}

void PhotoGalleryBatch::endBackground() {
    auto hold = std::move(keepAlive_);  // this batch may go with the end of this call
    app().setApplicationIconBadgeNumber(0);
    if (bgTask_ != platform::UIBackgroundTaskInvalid) {
        app().endBackgroundTask(bgTask_);
        bgTask_ = platform::UIBackgroundTaskInvalid;
    }
    // An import gets here from its last queued task, so its exports are over before the queue is
    // dropped.
    queue_.reset();
    if (progress_) progress_->removeFromSuperview();
    progress_.reset();
}

// Saving into the saved-photos album

void PhotoGalleryBatch::addBatch(DirItemList list, const std::string& folder) {
    saveNext(std::make_shared<DirItemList>(std::move(list)), folder);
}

void PhotoGalleryBatch::saveNext(std::shared_ptr<DirItemList> list, std::string folder) {
    beginBackground(static_cast<int>(list->size()));
    while (!list->empty()) {
        DirItemPtr entry = list->front();
        list->erase(list->begin());
        const int left = static_cast<int>(list->size());
        // With four entries the first leaves 3, so the bar shows (4 - 3) / 4 = 0.25 and the badge
        // 3. The loop body needs a non-empty list, so max_ is at least 1 here.
        if (progress_) progress_->setProgress((max_ - static_cast<float>(left)) / max_);
        app().setApplicationIconBadgeNumber(left);
        const fs::path path = fs::path(folder) / entry->name().value_or("");
        // The shared list carries what is left from one write to the next. The reported result is
        // ignored, so a failed write does not hold up the entries behind it.
        auto next = [me = shared_from_this(), list, folder](const std::string&, int) { me->saveNext(list, folder); };
        if (entry->fileType() == kPhotoPictureType) {
            PhotoLibrary::writeImageDataToSavedPhotosAlbum(platform::fileBytes(path), next);
            return;
        }
        if (entry->fileType() == kPhotoVideoType) {
            PhotoLibrary::writeVideoAtPathToSavedPhotosAlbum(path, next);
            return;
        }
    }
    endBackground();
}

// Copying into a Saved Files folder

void PhotoGalleryBatch::importBatch(DirItemList list, const std::string& toPath) {
    beginBackground(static_cast<int>(list.size()));
    if (progress_) progress_->setHidden(true);
    auto gallery = photoGallery_.lock();
    while (!list.empty()) {
        DirItemPtr entry = list.front();
        list.erase(list.begin());
        if (progress_) progress_->setProgress((max_ - static_cast<float>(list.size())) / max_);
        if (gallery && gallery->isViewLoaded()) {
            // A copy of the thumbnail flies from the row to below the view's lower edge: for a row
            // at x 0 in a view 400 high, its centre goes from x 23 to the point (119, 464). The
            // export does not wait for it.
            const platform::Rect from = gallery->rectForItem(entry);
            auto image = std::make_shared<platform::UIImageView>(entry->thumbnail);
            image->setFrame({from.origin.x + 1, from.origin.y, 44, 44});
            gallery->view()->addSubview(image);
            const platform::Point end{from.origin.x + 1 + 22 + 96, gallery->view()->bounds().size.height + 64};
            platform::UIView::animate(
                0.75,
                [image, end] {
                    image->setCenter(end);
                    image->setAlpha(0.5);
                },
                [image](bool) { image->removeFromSuperview(); });
        }
        const PhotoEntrySource* source = photoSourceOf(*entry);
        // Albums and the help note have no form to export and are passed over, though the progress
        // has counted them.
        if (!source || !source->representation || !queue_) continue;
        // The task holds the entry and the folder only, never the batch or the browser.
        queue_->async([representation = source->representation, name = entry->name().value_or(""), toPath] {
            // The file goes on the clean-up list as well, because it stays in the temporary folder
            // when the destination is refused or its name is taken.
            AssetExport exported = getAssetPathByAsset(*representation, name, true);
            const fs::path destination = fs::path(toPath) / fs::path(name).filename();
            // The folder is judged again when the picture arrives: a link may have been re-aimed.
            if (exported.ok() && !leadsOutOfDocuments(destination)) platform::moveItemNoReplace(exported.path, destination);
        });
    }
    if (!queue_) return endBackground();
    // The background task lasts until the last export has ended.
    std::weak_ptr<PhotoGalleryBatch> weak = weak_from_this();
    // The queue is serial, so this task runs after the exports queued above.
    queue_->async([weak] {
        platform::RunLoop::main().post([weak] {
            if (auto me = weak.lock()) me->endBackground();
        });
    });
}

void installPhotoLibraryHooks() {
    LocalStoreHooks& hooks = localStoreHooks();
    hooks.canViewPhotoGallery = [] { return PhotoLibrary::available(); };
    hooks.makePhotoGalleryView = []() -> platform::UIViewControllerPtr { return std::make_shared<PhotoGalleryView>(); };
    hooks.writeToSavedPhotosAlbum = [](const std::string& path, bool video) {
        if (video) PhotoLibrary::writeVideoAtPathToSavedPhotosAlbum(path, {});
        else PhotoLibrary::writeImageDataToSavedPhotosAlbum(platform::fileBytes(path), {});
    };
    hooks.videoCompatibleWithSavedPhotosAlbum = [](const std::string& path) {
        return PhotoLibrary::videoAtPathIsCompatibleWithSavedPhotosAlbum(path);
    };
    hooks.addPhotoBatch = [](const std::vector<std::string>& names, const std::string& folder) {
        DirItemList list;
        for (const auto& name : names) {
            auto entry = std::make_shared<DirItemInfo>();
            entry->setName(name);
            list.push_back(entry);
        }
        std::make_shared<PhotoGalleryBatch>()->addBatch(std::move(list), folder);
    };
}

}  // namespace tw
