#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/PhotoLibrary.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

namespace tw::platform {

class UIImagePickerController;

enum class UIImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
enum class UIImagePickerControllerQualityType { High = 0, Medium = 1, Low = 2, Type640x480 = 3,
                                                IFrame1280x720 = 4, IFrame960x540 = 5 };

inline constexpr const char* kUTTypeImage = "public.image";
inline constexpr const char* kUTTypeMovie = "public.movie";

// What a pick hands the delegate: a picture (with the address it came from, when the library
// knows one) or a movie file.
struct UIImagePickerMedia {
    std::string mediaType;  // kUTTypeImage or kUTTypeMovie
    UIImagePtr originalImage;
    std::string referenceURL;  // "file://..." for a library picture with a file; "" from the camera
    std::string mediaURL;      // "file://..." of a movie
};

class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    virtual void imagePickerDidFinishPickingMedia(UIImagePickerController* picker, const UIImagePickerMedia& media) {}
    virtual void imagePickerControllerDidCancel(UIImagePickerController* picker) {}
};

// The system picker of pictures and movies from the photo library or the camera. It lists the
// photo library's pictures (and its movies when it offers movies), one section per album, with a
// Cancel button; a tapped row is picked. The camera has nothing to film headless: its list is the
// library's, picked as a shot (without the library's address), or any file handed to it
// (pickImageFile, pickMovieFile). Which sources the device has is set for the process.
class UIImagePickerController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    UIImagePickerController();
    ~UIImagePickerController() override;

    static bool isSourceTypeAvailable(UIImagePickerControllerSourceType source);
    // The media types the source can report; empty when it cannot tell.
    static std::vector<std::string> availableMediaTypesForSourceType(UIImagePickerControllerSourceType source);
    // The device's sources (a phone has both by default).
    static void setSourcesAvailable(bool camera, bool photoLibrary);

    UIImagePickerControllerSourceType sourceType() const { return source_; }
    void setSourceType(UIImagePickerControllerSourceType source) { source_ = source; }
    const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
    void setMediaTypes(std::vector<std::string> types) { mediaTypes_ = std::move(types); }
    UIImagePickerControllerQualityType videoQuality() const { return quality_; }
    void setVideoQuality(UIImagePickerControllerQualityType quality) { quality_ = quality; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
    UIImagePickerControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(UIImagePickerControllerDelegate* delegate) { delegate_ = delegate; }

    // A person's pick: a picture file (PNG or JPEG, its EXIF orientation kept) or a movie file.
    // False when the file cannot be read or the picker does not offer that kind.
    bool pickImageFile(const std::string& path);
    bool pickMovieFile(const std::string& path);
    // A listed picture or movie by its row's name ("beach.jpg") or path ("row 2", "row 1.3"),
    // or else a file on disk, picked by its extension as a picture or a movie.
    bool pick(const std::string& nameOrFile);
    bool cancel();

    // What the list offers now, album by album.
    struct Album {
        std::string name;
        std::vector<PhotoAssetPtr> assets;
    };
    const std::vector<Album>& albums() const { return albums_; }

    // The picker shown now (presented or in a popover), newest first; none when none is.
    static UIImagePickerController* shownPicker();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    int numberOfSectionsInTableView(UITableView* table) override;
    int numberOfRowsInSection(UITableView* table, int section) override;
    UITableViewCellPtr cellForRowAtIndexPath(UITableView* table, NSIndexPath path) override;
    std::string titleForHeaderInSection(UITableView* table, int section) override;
    void didSelectRowAtIndexPath(UITableView* table, NSIndexPath path) override;

private:
    void reloadLibrary();
    void holdUntilLater();
    bool pickAsset(const PhotoAsset& asset);

    std::vector<Album> albums_;
    std::shared_ptr<UITableView> table_;
    UIImagePickerControllerSourceType source_ = UIImagePickerControllerSourceType::PhotoLibrary;
    std::vector<std::string> mediaTypes_{kUTTypeImage};
    UIImagePickerControllerQualityType quality_ = UIImagePickerControllerQualityType::Medium;
    bool allowsEditing_ = false;
    UIImagePickerControllerDelegate* delegate_ = nullptr;
};

}  // namespace tw::platform
