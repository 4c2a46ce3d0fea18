/*
 * Checks which notifications the shared keyboard sends as a text view begins and ends editing, and
 * the frames they carry. The fixture registers a journal as observer before it shows the text
 * view, so a tap or a resign is recorded in order. The keyboard is shared between tests and is
 * therefore reset before and after each one.
 */
#include "platform/ui/UIKeyboard.h"

#include <gtest/gtest.h>

#include "platform/Device.h"
#include "platform/ui/UITextView.h"
#include "support/UiTest.h"

namespace tw::platform {
namespace {

// An event and its frames are added together, so notes[i] always belongs to events[i].
struct Journal : UIKeyboardObserver {
    std::vector<std::string> events;
    std::vector<UIKeyboardNotification> notes;
    void keyboardWillShow(const UIKeyboardNotification& n) override { add("willShow", n); }
    void keyboardWillHide(const UIKeyboardNotification& n) override { add("willHide", n); }
    void keyboardDidHide(const UIKeyboardNotification& n) override { add("didHide", n); }
    void add(const char* what, const UIKeyboardNotification& n) {
        events.push_back(what);
        notes.push_back(n);
    }
};

class UIKeyboardTest : public test::UiTest {
protected:
    void SetUp() override {
        test::UiTest::SetUp();
        UIKeyboard::resetForTesting();
        UIKeyboard::shared().addObserver(&journal);
        root = std::make_shared<UIViewController>();
        show(root);
        text = std::make_shared<UITextView>(Rect{0, 0, 320, 400});
        root->view()->addSubview(text);
    }
    void TearDown() override {
        // The reset comes while the journal still exists, because the keyboard holds a plain
        // pointer to it.
        UIKeyboard::resetForTesting();
        test::UiTest::TearDown();
    }
    // Positive when the keyboard rises, since y grows downwards: from the screen height to 216
    // above it gives 216.
    double yDifference(std::size_t i) const { return journal.notes[i].frameBegin.origin.y - journal.notes[i].frameEnd.origin.y; }

    Journal journal;
    UIViewControllerPtr root;
    std::shared_ptr<UITextView> text;
};

TEST_F(UIKeyboardTest, EditingRaisesAndDropsTheKeyboardWithFrames) {
    const double screen = Device::current().screenHeight;
    ASSERT_TRUE(text->tap());
    ASSERT_EQ(journal.events, (std::vector<std::string>{"willShow"}));
    EXPECT_EQ(journal.notes[0].frameBegin.origin.y, screen);
    EXPECT_EQ(journal.notes[0].frameEnd.origin.y, screen - 216);
    EXPECT_TRUE(UIKeyboard::shared().isVisible());
    text->resignFirstResponder();
    EXPECT_EQ(journal.events, (std::vector<std::string>{"willShow", "willHide", "didHide"}));
    EXPECT_EQ(journal.notes[1].frameEnd.origin.y, screen);
    EXPECT_FALSE(UIKeyboard::shared().isVisible());
}

TEST_F(UIKeyboardTest, AHardwareKeyboardRaisesOnlyTheAccessoryView) {
    text->setInputAccessoryView(std::make_shared<UIView>(Rect{0, 0, 320, 49}));
    text->tap();
    EXPECT_EQ(yDifference(0), 216 + 49) << "software keyboard and its accessory";
    text->resignFirstResponder();
    UIKeyboard::shared().setHardwareKeyboardAttached(true);
    text->tap();
    // Index 3 is the second show: the first tap recorded entry 0, and the resign recorded willHide
    // and didHide as 1 and 2.
    EXPECT_EQ(yDifference(3), 49) << "only the accessory rises";
    // Without the accessory nothing is left to rise: the bar drops without a notification.
    const std::size_t told = journal.events.size();
    text->setInputAccessoryView(nullptr);
    text->reloadInputViews();
    EXPECT_EQ(journal.events.size(), told);
    EXPECT_FALSE(UIKeyboard::shared().isVisible());
}

TEST_F(UIKeyboardTest, AnObserverRemovedWhileToldIsNotToldAgain) {
    struct Leaver : UIKeyboardObserver {
        Journal* other = nullptr;
        void keyboardWillShow(const UIKeyboardNotification&) override { UIKeyboard::shared().removeObserver(other); }
    } leaver;
    // Observers are told in the order they were added. The journal was registered in SetUp, so the
    // list is emptied to put the leaver first; it then removes the journal during the same round,
    // before the journal's turn.
    UIKeyboard::resetForTesting();
    leaver.other = &journal;
    UIKeyboard::shared().addObserver(&leaver);
    UIKeyboard::shared().addObserver(&journal);
    text->tap();
    EXPECT_TRUE(journal.events.empty());
}

}  // namespace
}  // namespace tw::platform
