#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

namespace tw {

// The popover width of the one-value editor.
extern int editDataViewWidth;

// Edits one value: a line of text, a switch, or a choice from a list. The creator's closure is
// told when the value is settled (on leaving, on Return, on a list pick) and reads the value
// back from the editor. Cancel tells nobody and saves nothing.
class EditDataViewController : public platform::UIViewController,
                               public platform::UITableViewDataSource,
                               public platform::UITableViewDelegate,
                               public platform::UITextFieldDelegate {
public:
    using DoneBlock = std::function<void(EditDataViewController& editor)>;
    // A choice: a text, a dictionary shown by its "name", or a colour.
    using TableItem = std::variant<std::string, std::map<std::string, std::string>, platform::UIColor>;

    enum DataType { kText = 1, kSwitch = 2, kList = 3 };

    static std::shared_ptr<EditDataViewController> initWithTitle(std::string title, std::string textValue,
                                                                 std::string label, std::string nibName, DoneBlock done);
    // An absent text (null) counts as "".
    static std::shared_ptr<EditDataViewController> initWithTitle(std::string title, const char* textValue,
                                                                 std::string label, std::string nibName, DoneBlock done);
    static std::shared_ptr<EditDataViewController> initWithTitle(std::string title, bool boolValue, std::string label,
                                                                 std::string nibName, DoneBlock done);
    static std::shared_ptr<EditDataViewController> initWithTitle(std::string title, std::vector<TableItem> data,
                                                                 int selected, std::string label, std::string nibName,
                                                                 DoneBlock done);
    EditDataViewController(std::string nibName, std::string title, std::string label, int dataType, DoneBlock done);
    ~EditDataViewController() override;

    // Options, set before the screen loads.
    bool hideText = false;
    bool allowBlankText = false;
    bool numericOnly = false;
    bool urlEntry = false;
    bool tableItemsAreStrings = false;
    bool tableItemsAreDictionaries = false;
    bool doSelectorOnChange = true;
    bool isColor = false;
    bool showWorkingOnExit = false;
    bool fontStyles = false;
    bool fontSizes = false;
    bool spellChecker = false;
    bool allowCancel = false;
    bool wasMultiselect = false;  // the creator's own flag, handed back
    int rowSelected = 0;
    std::vector<TableItem> tableItems;
    std::vector<platform::UIImagePtr> tableItemImages;
    std::string extraMessage;
    double delayDoneSelector = 0;
    std::weak_ptr<platform::UIPopoverController> popoverParent;
    // The popover showing the stack this editor was pushed on: its closing settles the value as
    // going back does.
    std::weak_ptr<platform::UIPopoverController> stackPopover;

    void setAutoSaveToKey(const std::string& key);
    void setDefaultText(const std::string& text);
    void setBackAction(const std::string& title);
    void setBackgroundImage(platform::UIImagePtr image, platform::UIColor labelColor, platform::UIColor shadow);
    // An extra right-hand button: settles the value, then tells this closure; does not close.
    void passthroughButton(const std::string& title, DoneBlock action);

    // The value, read by the creator when told.
    const std::shared_ptr<platform::UITextField>& textData() const { return textData_; }
    const std::shared_ptr<platform::UISwitch>& boolData() const { return boolData_; }
    const std::shared_ptr<platform::UITableView>& tableData() const { return tableData_; }
    const std::shared_ptr<platform::UILabel>& label() const { return label_; }
    const std::shared_ptr<platform::UILabel>& labelExtraMessage() const { return labelExtraMessage_; }
    int dataType() const { return dataType_; }
    bool autoSave() const { return autoSave_; }

    bool verifyData();
    void dismissView();
    void clickDone();
    void clickCancel();
    void clickAction();
    void clickDoneButton();

    // Lifecycle
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

    // Table
    int numberOfSectionsInTableView(platform::UITableView* table) override;
    int numberOfRowsInSection(platform::UITableView* table, int section) override;
    platform::UITableViewCellPtr cellForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    std::string titleForHeaderInSection(platform::UITableView* table, int section) override;
    platform::UIViewPtr viewForHeaderInSection(platform::UITableView* table, int section) override;
    void didSelectRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;

    bool textFieldShouldReturn(platform::UITextField* field) override;
    // A number editor takes digits only, whatever keyboard typed them.
    bool shouldChangeCharacters(platform::UITextField* field, std::size_t location, std::size_t length,
                                const std::string& replacement) override;

private:
    void finish();
    void tellTarget();
    bool leaving() const;

    std::string viewTitle_;
    std::string labelText_;
    std::string originalText_;
    bool originalBool_ = false;
    std::string defaultText_;
    int dataType_;
    DoneBlock selectorDone_;
    DoneBlock passthrough_;
    std::string passthroughTitle_;
    bool autoSave_ = false;
    std::string autoSaveKey_;
    bool cancelled_ = false;
    std::string backActionTitle_;
    platform::UIImagePtr backgroundImage_;
    std::optional<platform::UIColor> hdrColor_, hdrShadow_;
    std::shared_ptr<platform::UITextField> textData_;
    std::shared_ptr<platform::UISwitch> boolData_;
    std::shared_ptr<platform::UITableView> tableData_;
    std::shared_ptr<platform::UILabel> label_, labelExtraMessage_;
};

}  // namespace tw
