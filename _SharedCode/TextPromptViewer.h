#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/UILabel.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

namespace tw {

// Asks for one name or text: checks it is not empty and, given the folder's names, that no
// entry has it already; then tells its creator and closes (pops, or closes its popover).
class TextPromptViewer : public platform::UIViewController, public platform::UITextFieldDelegate {
public:
    using DoneBlock = std::function<void(TextPromptViewer& prompt)>;

    TextPromptViewer(std::string title, std::string text, std::string labelText, std::string nibName, DoneBlock done);
    static std::shared_ptr<TextPromptViewer> initWithTitle(std::string title, std::string text, std::string labelText,
                                                           std::string nibName, DoneBlock done);
    ~TextPromptViewer() override;

    // Set before the screen loads.
    bool promptImageUpload = false;
    std::optional<std::vector<std::string>> currentDirectory;  // none: no name check
    std::string extraMessage;
    std::weak_ptr<platform::UIPopoverController> popoverParent;
    std::any extraInfo;  // the caller's own, handed back untouched

    const std::string& originalFilename() const { return originalFilename_; }
    const std::shared_ptr<platform::UITextField>& filename() const { return filename_; }
    const std::shared_ptr<platform::UISegmentedControl>& segmentFileType() const { return segmentFileType_; }

    bool verifyData();
    bool filenameAlreadyInUse(const std::string& name);
    void clickSave();
    void clickCancel();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }
    bool textFieldShouldReturn(platform::UITextField* field) override;

private:
    void close();
    void hideToolbar();

    std::string title_;
    std::string labelText_;
    std::string originalFilename_;
    DoneBlock done_;
    std::shared_ptr<platform::UITextField> filename_;
    std::shared_ptr<platform::UILabel> label_, labelFileType_, labelExtraMessage_;
    std::shared_ptr<platform::UISegmentedControl> segmentFileType_;
};

}  // namespace tw
