#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/UIAlertView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

namespace tw {

// Asks name, format (JPEG or PNG) and an optional new size of a picture before it is
// uploaded; checks the name against the folder's names and tells its creator.
class UploadPictureView : public platform::UIViewController, public platform::UITextFieldDelegate {
public:
    using DoneBlock = std::function<void(UploadPictureView& prompt)>;

    UploadPictureView(std::string nibName, DoneBlock done);
    static std::shared_ptr<UploadPictureView> initWithNibName(std::string nibName, DoneBlock done);
    ~UploadPictureView() override;

    // Set before the screen loads.
    std::string originalFilename;
    std::optional<std::vector<std::string>> currentDirectory;  // none: no name check
    int wIn = 0;  // the picture's size in pixels
    int hIn = 0;

    // Read by the creator when told.
    const std::shared_ptr<platform::UITextField>& filename() const { return filename_; }
    const std::shared_ptr<platform::UITextField>& width() const { return width_; }
    const std::shared_ptr<platform::UITextField>& height() const { return height_; }
    const std::shared_ptr<platform::UISegmentedControl>& segmentFileType() const { return segmentFileType_; }
    const std::shared_ptr<platform::UISwitch>& aspect() const { return aspect_; }

    bool verifyData();
    bool filenameAlreadyInUse(const std::string& name);
    void clickSave();
    void clickCancel();
    void changeWidth();
    void changeHeight();

    // The other side of a proportional size: typed × other ÷ own, truncated; "" when the typed
    // value is 0, negative or not a number, when the picture's own side is 0, or when it would not fit.
    static std::string proportionalSide(int ownIn, int otherIn, const std::string& typed);

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }
    bool textFieldShouldReturn(platform::UITextField* field) override;

private:
    void finish();

    DoneBlock done_;
    std::shared_ptr<platform::UITextField> filename_, width_, height_;
    std::shared_ptr<platform::UISegmentedControl> segmentFileType_;
    std::shared_ptr<platform::UISwitch> aspect_;
    std::shared_ptr<platform::UILabel> labelFileName_, labelImageType_, labelSize_, labelScale_, labelFileType_;
    std::shared_ptr<platform::UIAlertView> clashAlert_;
};

}  // namespace tw
