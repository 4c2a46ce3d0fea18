#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

namespace tw {

// The UNIX permission editor: nine toggles (read, write, execute of owner, group and others),
// the octal triple they make, Save and Cancel.
class ChmodViewController : public platform::UIViewController {
public:
    using DoneBlock = std::function<void(ChmodViewController& editor)>;

    explicit ChmodViewController(std::string nibName = "ChmodView");
    ~ChmodViewController() override;

    // Set before the screen loads.
    std::string name;   // the screen's title
    std::string owner;  // kept for the caller
    std::string group;
    std::string attribIn;  // "drwxr-x---" as a listing shows it

    // The result, current after every change.
    const std::string& attributes() const { return attributes_; }  // "750"
    int attribInt() const { return attribInt_; }                    // 0750

    // Told when Save is pressed, before the screen pops; Cancel tells nobody.
    void setDoneTarget(DoneBlock done) { done_ = std::move(done); }

    void clickedButton(platform::UIButton& button);
    void set755();
    void set644();
    void clickedDone();
    void clickedCancel();
    void doPermissionsLabel();

    // The nine buttons in the order rwx of owner, group, others.
    const std::array<std::shared_ptr<platform::UIButton>, 9>& permissionButtons() const { return buttons_; }
    const std::shared_ptr<platform::UILabel>& ispermLabel() const { return ispermLabel_; }

    // The permission bits (0..0777) of a listing's mode text: a type character, then nine
    // characters where r, w, x, s and t grant and "-", "S" and "T" do not. A longer text counts
    // by its first ten characters (ACL and attribute marks follow them); anything else: none.
    static std::optional<int> permissionsFromText(const std::string& text);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }

private:
    void selectBits(int bits);

    std::array<std::shared_ptr<platform::UIButton>, 9> buttons_;
    std::vector<std::shared_ptr<platform::UIButton>> presets_;
    std::shared_ptr<platform::UILabel> ownerLabel_, groupLabel_, worldLabel_, ispermLabel_;
    std::string attributes_ = "000";
    int attribInt_ = 0;
    DoneBlock done_;
};

}  // namespace tw
