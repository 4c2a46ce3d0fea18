/*
 * Lets a person edit nine permission bits as toggle buttons and keeps the octal text and number in
 * step with them. The selected state of the buttons is the working value: the listing text and the
 * presets are turned into bits and put on the buttons, and the result is then read back from the
 * buttons. So whatever changes a button must recompute the result afterwards. Save hands the
 * editor itself to the caller's closure, which reads the result from it, and then leaves the
 * screen.
 */
#include "_SharedCode/ChmodViewController.h"

#include "_SharedCode/BarItems.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "platform/Localize.h"
#include "platform/ui/UINavigationController.h"

namespace tw {

using namespace platform;

namespace {

constexpr const char* kButtonNames[9] = {"Owner Read", "Owner Write", "Owner Execute",
                                         "Group Read", "Group Write", "Group Execute",
                                         "Others Read", "Others Write", "Others Execute"};
constexpr const char* kButtonTitles[3] = {"Read", "Write", "Execute"};

}  // namespace

ChmodViewController::ChmodViewController(std::string nibName) : UIViewController(std::move(nibName)) {}

// The buttons may outlive the screen in a view tree that is still being torn down.
ChmodViewController::~ChmodViewController() {
    // The slots are null until viewDidLoad fills them, while the preset list holds just the
    // buttons that were made.
    for (auto& b : buttons_)
        if (b) b->removeAllTargets();
    for (auto& b : presets_) b->removeAllTargets();
}

std::optional<int> ChmodViewController::permissionsFromText(const std::string& text) {
    if (text.size() < 10) return std::nullopt;
    int bits = 0;
    // Starts at 1 to skip the type character and shifts one bit in per character: "drwxr-x---"
    // gives 111 101 000, which is 0750. A character outside the known set rejects the whole text,
    // but its position is not checked.
    for (std::size_t i = 1; i < 10; ++i) {
        char c = text[i];
        bits <<= 1;
        if (c == 'r' || c == 'w' || c == 'x' || c == 's' || c == 't')
            bits |= 1;
        else if (c != '-' && c != 'S' && c != 'T')
            return std::nullopt;
    }
    return bits;
}

void ChmodViewController::viewDidLoad() {
    view()->setBackgroundColor(myBackgroundColor());
    setTitle(name);

    auto selectedImage = UIImage::imageNamed(osVersionIsAtLeast(7.0f) ? "chmod-on7.png" : "chmod-on.png");
    auto label = [this](const std::string& text, double y) {
        auto l = std::make_shared<UILabel>(Rect{20, y, 280, 21});
        l->setText(text);
        l->setBackgroundColor(UIColor::clearColor());
        view()->addSubview(l);
        return l;
    };
    ownerLabel_ = label(L("Owner"), 10);
    groupLabel_ = label(L("Group"), 80);
    worldLabel_ = label(L("Others"), 150);
    for (int i = 0; i < 9; ++i) {
        // Column is i % 3 and row is i / 3: button 5 (group execute) lands at x = 20 + 2 * 95 =
        // 210, y = 35 + 70 = 105.
        auto b = std::make_shared<UIButton>(Rect{20.0 + (i % 3) * 95, 35.0 + (i / 3) * 70, 85, 37});
        b->setTitle(L(kButtonTitles[i % 3]));
        b->setAccessibilityLabel(L(kButtonNames[i]));
        b->setBackgroundImage(selectedImage, UIControlStateSelected);
        b->setTitleColor(UIColor(0.5, 0, 0, 1));
        b->setTitleColor(UIColor::blackColor(), UIControlStateSelected);
        // The target captures the bare this pointer, which is why the destructor removes it.
        b->addTarget([this](UIControl* c) { clickedButton(static_cast<UIButton&>(*c)); }, UIControlEventTouchUpInside);
        view()->addSubview(b);
        buttons_[static_cast<std::size_t>(i)] = b;
    }
    auto preset = [this](const std::string& title, double x, std::function<void()> act) {
        auto b = std::make_shared<UIButton>(Rect{x, 240, 130, 37});
        b->setTitle(title);
        b->addTarget([act = std::move(act)](UIControl*) { act(); }, UIControlEventTouchUpInside);
        view()->addSubview(b);
        presets_.push_back(b);
    };
    preset("755", 20, [this] { set755(); });
    preset("644", 170, [this] { set644(); });
    ispermLabel_ = label("", 290);

    navigationItem().setLeftBarButtonItem(barButtonSystemItem(UIBarButtonSystemItemCancel, [this](UIBarButtonItem*) { clickedCancel(); }));
    navigationItem().setRightBarButtonItem(barButtonSystemItem(UIBarButtonSystemItemSave, [this](UIBarButtonItem*) { clickedDone(); }));

    // Text that cannot be read leaves every button off, and the label then shows "= 000".
    if (auto bits = permissionsFromText(attribIn)) selectBits(*bits);
    doPermissionsLabel();
}

void ChmodViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setToolbarHidden(true, true);
}

void ChmodViewController::selectBits(int bits) {
    // Button 0 is the highest bit: i = 0 tests bit 8 (owner read, 0400) and i = 8 tests bit 0
    // (others execute).
    for (int i = 0; i < 9; ++i)
        if (auto& b = buttons_[static_cast<std::size_t>(i)]) b->setSelected((bits >> (8 - i)) & 1);
}

void ChmodViewController::clickedButton(UIButton& button) {
    button.setSelected(!button.isSelected());
    doPermissionsLabel();
}

void ChmodViewController::set755() {
    selectBits(0755);
    doPermissionsLabel();
}

void ChmodViewController::set644() {
    selectBits(0644);
    doPermissionsLabel();
}

void ChmodViewController::doPermissionsLabel() {
    int digits[3] = {0, 0, 0};
    for (int i = 0; i < 9; ++i)
        if (buttons_[static_cast<std::size_t>(i)] && buttons_[static_cast<std::size_t>(i)]->isSelected())
            digits[i / 3] += 4 >> (i % 3);
    // Within a group the buttons weigh 4, 2 and 1, so read and execute make 5. Buttons set to 755
    // give the text "755" and the number 7 * 64 + 5 * 8 + 5 = 493, which is 0755.
    attributes_ = std::to_string(digits[0]) + std::to_string(digits[1]) + std::to_string(digits[2]);
    attribInt_ = digits[0] * 64 + digits[1] * 8 + digits[2];
    if (ispermLabel_) ispermLabel_->setText("= " + attributes_);
}

void ChmodViewController::clickedDone() {
    // Holds the screen until the method ends, since the closure or the pop may drop the last other
    // reference to it.
    auto keep = sharedSelf();
    if (done_) done_(*this);
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void ChmodViewController::clickedCancel() {
    auto keep = sharedSelf();
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace tw
