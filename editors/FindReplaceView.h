#pragma once

#include <memory>
#include <string>

#include "platform/ui/UIAlertView.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIViewController.h"

namespace tw {

class EditFileView;

// The find and replace popup: a popover on a tablet, a modal screen on a phone. It only reads its
// fields; the editor does the searching.
class FindReplaceView : public platform::UIViewController,
                        public platform::UITextFieldDelegate,
                        public platform::UIAlertViewDelegate {
public:
    explicit FindReplaceView(EditFileView* editor) : theEditFileView(editor) {}

    std::shared_ptr<platform::UITextField> textFind, textReplace;
    std::shared_ptr<platform::UISwitch> ignoreCase;
    std::shared_ptr<platform::UIToolbar> topToolbar;
    EditFileView* theEditFileView;  // the editor owns the popup

    static constexpr platform::Size kContentSize{320, 320};

    void viewDidLoad() override;
    void clickFindNext();
    void clickFindPrevious();
    void clickFindAll();
    void clickReplaceAll();
    void clickCancel();
    bool textFieldShouldReturn(platform::UITextField* field) override;
    void clickedButtonAtIndex(platform::UIAlertView* alert, int index) override;

private:
    std::shared_ptr<platform::UIAlertView> blankReplace_;
};

}  // namespace tw
