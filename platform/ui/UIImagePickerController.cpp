#include "platform/ui/UIImagePickerController.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "platform/ui/UILabel.h"

namespace tw::platform {

namespace {

std::atomic<bool> gCamera{true};
std::atomic<bool> gLibrary{true};
std::vector<UIImagePickerController*> gShown;  // main thread

bool offers(const std::vector<std::string>& types, const char* type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

UIImagePickerController::UIImagePickerController() : UIViewController("UIImagePickerController") {}

UIImagePickerController::~UIImagePickerController() { std::erase(gShown, this); }

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType source) {
    return source == UIImagePickerControllerSourceType::Camera ? gCamera.load() : gLibrary.load();
}

std::vector<std::string> UIImagePickerController::availableMediaTypesForSourceType(UIImagePickerControllerSourceType source) {
    if (!isSourceTypeAvailable(source)) return {};
    return {kUTTypeImage, kUTTypeMovie};
}

void UIImagePickerController::setSourcesAvailable(bool camera, bool photoLibrary) {
    gCamera = camera;
    gLibrary = photoLibrary;
}

void UIImagePickerController::viewDidLoad() {
    auto label = std::make_shared<UILabel>(Rect{10, 10, 300, 20});
    label->setText(source_ == UIImagePickerControllerSourceType::Camera ? "Camera" : "Photo Library");
    view()->addSubview(label);
    setTitle(source_ == UIImagePickerControllerSourceType::Camera ? "Camera" : "Photos");
}

void UIImagePickerController::viewWillAppear(bool) {
    std::erase(gShown, this);
    gShown.insert(gShown.begin(), this);
}

void UIImagePickerController::viewDidDisappear(bool) { std::erase(gShown, this); }

UIImagePickerController* UIImagePickerController::shownPicker() { return gShown.empty() ? nullptr : gShown.front(); }

bool UIImagePickerController::pickImageFile(const std::string& path) {
    if (!offers(mediaTypes_, kUTTypeImage) || !delegate_) return false;
    UIImagePtr image = UIImage::imageWithContentsOfFile(path);
    if (!image) return false;
    UIImagePickerMedia media;
    media.mediaType = kUTTypeImage;
    media.originalImage = std::move(image);
    // The camera's pictures have no address; the library's name their file.
    if (source_ != UIImagePickerControllerSourceType::Camera)
        media.referenceURL = "file://" + std::filesystem::absolute(path).string();
    delegate_->imagePickerDidFinishPickingMedia(this, media);
    return true;
}

bool UIImagePickerController::pickMovieFile(const std::string& path) {
    std::error_code ec;
    if (!offers(mediaTypes_, kUTTypeMovie) || !delegate_ || !std::filesystem::is_regular_file(path, ec)) return false;
    UIImagePickerMedia media;
    media.mediaType = kUTTypeMovie;
    media.mediaURL = "file://" + std::filesystem::absolute(path).string();
    delegate_->imagePickerDidFinishPickingMedia(this, media);
    return true;
}

bool UIImagePickerController::cancel() {
    if (!delegate_) return false;
    delegate_->imagePickerControllerDidCancel(this);
    return true;
}

}  // namespace tw::platform
