/*
 * Shows the photo library as a table and turns a pick into one delegate call. Each appearance
 * rebuilds albums_ through reloadLibrary(), and both the table's data source methods and pick()
 * read that list. A tapped row and a listed asset chosen by pick() meet in pickAsset(), which goes
 * on to pickImageFile() or pickMovieFile() by kind. The picker does not take itself down; that is
 * left to the delegate, without which picks and cancels are refused. Source flags and the list of
 * shown pickers are shared by the process.
 */
#include "platform/ui/UIImagePickerController.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/RunLoop.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

namespace tw::platform {

namespace {

std::atomic<bool> gCamera{true};
// Answers for every source other than the camera, so the saved photos album follows this flag as
// well.
std::atomic<bool> gLibrary{true};
// Not owned, newest at the front. The destructor removes its own entry, so no pointer here
// outlives its picker.
std::vector<UIImagePickerController*> gShown;  // main thread

bool offers(const std::vector<std::string>& types, const char* type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Compares a lower-case copy of the extension, dot included, so "Clip.MOV" counts as a movie.
bool isMovieFile(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".mov" || ext == ".mp4" || ext == ".m4v" || ext == ".3gp";
}

std::optional<std::filesystem::path> fileOf(const PhotoAsset& asset) {
    auto representation = asset.defaultRepresentation();
    return representation ? representation->backingFile() : std::nullopt;
}

// This name is both the row's text and what pick() matches against, so the two cannot drift apart.
std::string rowName(const PhotoAsset& asset) {
    auto file = fileOf(asset);
    return file ? file->filename().string() : asset.stem;
}

// "row N" or "row S.R" (1-based) as a section and row.
std::optional<NSIndexPath> rowPath(const std::string& text) {
    static const std::string kRow = "row ";
    if (text.rfind(kRow, 0) != 0) return std::nullopt;
    const std::string numbers = text.substr(kRow.size());
    // Short numbers only: a row number is small, and sscanf's overflow is undefined.
    if (numbers.empty() || numbers.size() > 9 || numbers.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    int section = 1, row = 0;
    char dot = 0;
    // "2.3" becomes section 1, row 2. For a plain "25" only the first number is read, and the next
    // line handles it.
    if (std::sscanf(numbers.c_str(), "%d%c%d", &section, &dot, &row) == 3 && dot == '.') return NSIndexPath{section - 1, row - 1};
    // Section -1 marks a row counted across all albums, which pick() resolves: "25" becomes row
    // 24.
    if (numbers.find('.') == std::string::npos) return NSIndexPath{-1, std::atoi(numbers.c_str()) - 1};
    return std::nullopt;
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

// Reads the source once, when the view loads; a later setSourceType() leaves the label and title
// as they are.
void UIImagePickerController::viewDidLoad() {
    const bool camera = source_ == UIImagePickerControllerSourceType::Camera;
    auto label = std::make_shared<UILabel>(Rect{10, 10, 220, 20});
    label->setText(camera ? "Camera" : "Photo Library");
    view()->addSubview(label);
    auto cancel = UIButton::buttonWithType(UIButtonType::RoundedRect);
    cancel->setFrame({240, 5, 70, 30});
    cancel->setTitle("Cancel");
    cancel->addTarget([this](UIControl*) { this->cancel(); }, UIControlEventTouchUpInside);
    view()->addSubview(cancel);
    table_ = std::make_shared<UITableView>(Rect{0, 40, view()->bounds().size.width, view()->bounds().size.height - 40});
    table_->setDataSource(this);
    table_->setDelegate(this);
    view()->addSubview(table_);
    setTitle(camera ? "Camera" : "Photos");
}

void UIImagePickerController::viewWillAppear(bool) {
    // Erasing first moves a picker that appears again to the front instead of listing it twice.
    std::erase(gShown, this);
    gShown.insert(gShown.begin(), this);
    reloadLibrary();
}

// Has to run before the delegate is called, while a reference still exists to be taken. If no
// shared pointer owns the picker, it does nothing.
void UIImagePickerController::holdUntilLater() {
    // The delegate lets go of its picker when it takes it down, while a row or the Cancel
    // button of this picker may still be on the stack: the last reference goes on the main loop.
    if (auto keep = weak_from_this().lock()) RunLoop::main().post([keep] {});
}

void UIImagePickerController::reloadLibrary() {
    albums_.clear();
    const bool movies = offers(mediaTypes_, kUTTypeMovie);
    const bool pictures = offers(mediaTypes_, kUTTypeImage);
    for (const auto& asset : PhotoLibrary::allAssets()) {
        // Assets of a kind not offered are skipped before an album is opened for them, so no
        // section is ever empty.
        if (asset->isVideo ? !movies : !pictures) continue;
        // Only the last album is compared, so sections follow runs in the library's order: assets
        // from albums A, A, B give two sections, while A, B, A would give three.
        if (albums_.empty() || albums_.back().name != asset->album) albums_.push_back({asset->album, {}});
        albums_.back().assets.push_back(asset);
    }
    // There is no table until viewDidLoad() has run; the albums are rebuilt either way.
    if (table_) table_->reloadData();
}

int UIImagePickerController::numberOfSectionsInTableView(UITableView*) { return static_cast<int>(albums_.size()); }

int UIImagePickerController::numberOfRowsInSection(UITableView*, int section) {
    return section >= 0 && section < static_cast<int>(albums_.size()) ? static_cast<int>(albums_[section].assets.size()) : 0;
}

UITableViewCellPtr UIImagePickerController::cellForRowAtIndexPath(UITableView* table, NSIndexPath path) {
    if (path.section < 0 || path.section >= static_cast<int>(albums_.size())) return nullptr;
    const auto& assets = albums_[path.section].assets;
    if (path.row < 0 || path.row >= static_cast<int>(assets.size())) return nullptr;
    auto cell = table->dequeueReusableCellWithIdentifier("PickerCell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "PickerCell");
    cell->textLabel().setText(rowName(*assets[path.row]));
    return cell;
}

std::string UIImagePickerController::titleForHeaderInSection(UITableView*, int section) {
    return section >= 0 && section < static_cast<int>(albums_.size()) ? albums_[section].name : "";
}

void UIImagePickerController::didSelectRowAtIndexPath(UITableView* table, NSIndexPath path) {
    // Deselects before picking, because the delegate may take the picker down during the pick.
    table->deselectRowAtIndexPath(path, false);
    if (path.section >= 0 && path.section < static_cast<int>(albums_.size()) && path.row >= 0 &&
        path.row < static_cast<int>(albums_[path.section].assets.size()))
        pickAsset(*albums_[path.section].assets[path.row]);
}

// An asset with no file behind it cannot be picked, even though it is listed under its stem.
bool UIImagePickerController::pickAsset(const PhotoAsset& asset) {
    auto file = fileOf(asset);
    if (!file) return false;
    return asset.isVideo ? pickMovieFile(file->string()) : pickImageFile(file->string());
}

// Tries a row path first, then a listed name, then a file on disk. Text that parses as a row path
// never falls through to the other two, and among equal names the first in album order wins.
bool UIImagePickerController::pick(const std::string& nameOrFile) {
    if (auto path = rowPath(nameOrFile)) {
        // "row N" counts through every album, as a single-section list would.
        int section = path->section, row = path->row;
        // Takes whole albums off the count until the row falls inside one. With albums of 3 and 2
        // assets, "row 5" starts as row 4; 4 is past the first album, so it becomes row 1 of the
        // second.
        if (section < 0) {
            section = 0;
            while (section < static_cast<int>(albums_.size()) && row >= static_cast<int>(albums_[section].assets.size()))
                row -= static_cast<int>(albums_[section++].assets.size());
        }
        // "row 0" arrives here as row -1 and is refused, as is a row past the last album.
        if (section < static_cast<int>(albums_.size()) && row >= 0 && row < static_cast<int>(albums_[section].assets.size()))
            return pickAsset(*albums_[section].assets[row]);
        return false;
    }
    for (const auto& album : albums_)
        for (const auto& asset : album.assets)
            if (rowName(*asset) == nameOrFile) return pickAsset(*asset);
    std::error_code ec;
    // The error_code overload makes a missing or unreachable path a plain false instead of an
    // exception.
    if (!std::filesystem::is_regular_file(nameOrFile, ec)) return false;
    return isMovieFile(nameOrFile) ? pickMovieFile(nameOrFile) : pickImageFile(nameOrFile);
}

void UIImagePickerController::viewDidDisappear(bool) { std::erase(gShown, this); }

UIImagePickerController* UIImagePickerController::shownPicker() { return gShown.empty() ? nullptr : gShown.front(); }

bool UIImagePickerController::pickImageFile(const std::string& path) {
    // Without a delegate there is nobody to receive the picture, so true means that the delegate
    // was told.
    if (!offers(mediaTypes_, kUTTypeImage) || !delegate_) return false;
    holdUntilLater();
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
    // A movie is only checked to be a regular file; its contents are not read here.
    if (!offers(mediaTypes_, kUTTypeMovie) || !delegate_ || !std::filesystem::is_regular_file(path, ec)) return false;
    holdUntilLater();
    UIImagePickerMedia media;
    media.mediaType = kUTTypeMovie;
    media.mediaURL = "file://" + std::filesystem::absolute(path).string();
    delegate_->imagePickerDidFinishPickingMedia(this, media);
    return true;
}

// Reached from both the Cancel button and direct calls. It only tells the delegate, and the picker
// stays in gShown until it disappears or is destroyed.
bool UIImagePickerController::cancel() {
    if (!delegate_) return false;
    holdUntilLater();
    delegate_->imagePickerControllerDidCancel(this);
    return true;
}

}  // namespace tw::platform
