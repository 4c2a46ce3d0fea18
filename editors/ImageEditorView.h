#pragma once

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "_SharedCode/ShellScreen.h"
#include "editors/EditorWorkers.h"
#include "editors/ImageEditGeometry.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

namespace tw {

class SettingsManagerView;

// The picture editor on one local file: zoom, resize, crop, captions, logo and watermark, saved
// as a new JPG or PNG in Saved Files. It edits a working copy in a private folder of its own
// and never writes the opened file except by saving under its name.
class ImageEditorView : public platform::UIViewController,
                        public ShellScreen,
                        public platform::UIScrollViewDelegate,
                        public platform::UIAlertViewDelegate,
                        public platform::UITextFieldDelegate,
                        public platform::UITouchResponder {
public:
    enum class Mode { Normal = 0, Cropping = 1, Resize = 2 };

    // initWithNibName:bundle:andImage:filePath:date: — the picture is already decoded (upright,
    // scale 1). Absent when the working copy cannot be made; failure says why.
    static std::shared_ptr<ImageEditorView> make(platform::UIImagePtr picture, const std::string& path,
                                                 std::optional<std::time_t> date, std::string* failure = nullptr);
    // The picture of a file as the editor takes it; absent for what the codec cannot read
    // (SVG, a picture over the size cap, a broken file) and when the file or its bitmap does not
    // fit in the memory free, which outOfMemory tells apart.
    static platform::UIImagePtr loadPicture(const std::filesystem::path& path, bool* outOfMemory = nullptr);
    ~ImageEditorView() override;

    // Set by a phone opener: the screen the save returns to.
    std::weak_ptr<platform::UIViewController> vcParent;
    // Runs on a heavy step's worker once the crash markers are written; tests hold a step there.
    std::function<void()> stepStartedHook;

    // ShellScreen
    Kind shellScreenKind() const override { return Kind::ImageEditor; }
    void setupTitlebar() override;

    // Lifecycle
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void didRotateFromInterfaceOrientation(int fromOrientation) override;

    // Actions
    void clickResize();
    void changedResizeSlider(double value);
    void clickResizeToNewSize();
    void clickCrop();
    void clickCropNow();
    void clickCropCancel();
    void clickText();
    void clickWatermark();
    void clickSave();
    void clickCancel();

    // Form callbacks
    void doDrawText();
    void doSaveImage();

    // Working copy: write the picture on screen over it; load it back.
    bool resaveImage();
    void reloadImage();

    // State, for the screens around and for tests
    Mode mode() const { return showingToolbar_; }
    bool didEditImage() const { return didEditImage_; }
    bool isWorking() const { return stepRunning_; }
    bool isClosed() const { return closed_; }
    const platform::UIImagePtr& picture() const;
    const std::filesystem::path& workingCopyPath() const { return workingCopy_; }
    const std::string& originalFilePath() const { return originalFilePath_; }
    platform::Rect clippingRect() const { return drag_.rect(); }
    void setClippingRect(platform::Rect rect);
    double zoomScale() const;  // the scroll view's, 1 while cropping
    platform::UITextField* resizeWidthField() const { return enterResizeWidth_.get(); }
    platform::UITextField* resizeHeightField() const { return enterResizeHeight_.get(); }
    const std::shared_ptr<SettingsManagerView>& form() const { return settings_; }

    // Delegates
    void clickedButtonAtIndex(platform::UIAlertView* alert, int index) override;
    bool shouldChangeCharacters(platform::UITextField* field, std::size_t location, std::size_t length,
                                const std::string& replacement) override;
    bool textFieldShouldReturn(platform::UITextField* field) override;
    platform::UIView* viewForZoomingInScrollView(platform::UIScrollView* view) override;
    void touchesBegan(const platform::UITouch& touch) override;
    void touchesMoved(const platform::UITouch& touch) override;
    void touchesEnded(const platform::UITouch& touch) override;
    void touchesCancelled(const platform::UITouch& touch) override;

private:
    ImageEditorView(platform::UIImagePtr picture, std::string path, std::optional<std::time_t> date);

    // What a heavy step shares with its worker: whether the editor still takes its result.
    struct StepLink {
        std::mutex mutex;  // guards the fields below
        std::condition_variable changed;
        bool editorOpen = true;
        enum class HandOver { Waiting, Taken, Dropped } handOver = HandOver::Waiting;
    };
    using PictureWork = std::function<platform::UIImagePtr(const platform::UIImage& picture)>;
    using AfterHandOver = std::function<void(ImageEditorView& editor)>;
    // Runs work on a worker between the crash markers; the new picture is handed to the screen
    // on the main thread, then the working copy is rewritten.
    void runHeavyStep(PictureWork work, AfterHandOver after, std::string failedMessage);
    void heresTheNewImage(const platform::UIImagePtr& image);
    void doneWorkingOnThread();

    void setToolbarNormal();
    void setToolbarCropping();
    void setToolbarResize();
    void setBarItems(std::vector<platform::UIBarButtonItemPtr> tabletItems);
    platform::UIBarButtonItemPtr imageItem(const std::string& image, const std::string& label,
                                           void (ImageEditorView::*action)());
    platform::UIBarButtonItemPtr titleItem(const std::string& title, platform::UIBarButtonItemStyle style,
                                           void (ImageEditorView::*action)());
    platform::UIViewPtr makeiPadTitle();
    void makeUIScrollView();
    void applyZoomRule();
    void updateClippingAreaImage();
    platform::Rect imageArea() const;
    std::string sizeText() const;
    bool popoverShowing() const;
    void presentForm(const std::shared_ptr<SettingsManagerView>& form, platform::UIBarButtonItem* from, double height);
    void closeEditor();
    void removeWorkingFolder();
    void showAlert(const std::string& title, const std::string& message);
    std::string dateText() const;

    // Data model
    std::shared_ptr<platform::UIImageView> theImage_;
    std::shared_ptr<platform::UIImageView> theImageOverlay_;
    std::shared_ptr<platform::UIScrollView> myScrollView_;
    platform::UIImagePtr imageIn_;
    std::string originalFilePath_;
    std::optional<std::time_t> imageDate_;
    std::shared_ptr<platform::UIToolbar> toolbar_;
    std::shared_ptr<platform::UIView> titleResize_;
    std::shared_ptr<platform::UITextField> enterResizeWidth_, enterResizeHeight_;
    std::shared_ptr<platform::UISlider> resizeSlider_;
    std::shared_ptr<platform::UIActivityIndicatorView> activity_;
    Mode showingToolbar_ = Mode::Normal;
    bool didEditImage_ = false;
    bool alreadyDidCaptions_ = false;
    bool editClippingRect_ = false;
    bool cropRectMade_ = false;
    CropDrag drag_;
    platform::UIPopoverControllerPtr popover_;
    std::shared_ptr<SettingsManagerView> settings_;
    std::shared_ptr<platform::UINavigationController> theSettings_;
    std::shared_ptr<platform::UIViewController> help_;
    std::shared_ptr<platform::UIAlertView> confirmCancel_;
    std::shared_ptr<platform::UIAlertView> notice_;
    std::map<std::string, platform::UIBarButtonItemPtr> items_;

    std::filesystem::path workingFolder_;
    std::filesystem::path workingCopy_;
    bool toolbarWasHidden_ = false;
    bool stepRunning_ = false;
    bool closed_ = false;
    std::shared_ptr<StepLink> step_;
    EditorWorkers workers_;  // last: waited for before the fields above go
};

}  // namespace tw
