/*
 * Drives a text field on a shown screen and checks its side views, clear button, deletion and
 * delegate through the text that the driver prints and the taps and commands it takes. The fixture
 * puts the field in a navigation controller and prepares buttons and a spinner that a test then
 * attaches as side views. Visibility follows from the view mode and from whether the field is
 * being edited, so tests move the field in and out of editing and read its printed line again. Two
 * further tests check how a page's text is split into lines and how a web view prints the first of
 * them.
 */
#include <gtest/gtest.h>

#include "support/UiTest.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIWebView.h"
#include "platform/web/HTMLPage.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

using platform::CommandInterpreter;
using platform::Driver;
using platform::UITextField;
using platform::UITextFieldViewMode;

// The line the driver prints for the field, found by its text.
std::string fieldLine(const std::string& screen, const std::string& text) {
    auto at = screen.find("{" + text + "}");
    // An empty result marks a field that is not on the screen, so a comparison with an expected
    // line fails instead of reading from a bad position.
    if (at == std::string::npos) return {};
    auto start = screen.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    auto first = screen.find_first_not_of(' ', start);
    // Indentation is dropped, so the expected lines do not depend on how deep the field lies in
    // the view tree. On a last line without a newline the count becomes huge and substr stops at
    // the end of the text.
    return screen.substr(first, screen.find('\n', at) - first);
}

// Answers yes to every question until a test turns a flag off. Being asked to end is counted as
// well, because a forced end still asks.
struct Recorder : platform::UITextFieldDelegate {
    bool textFieldShouldBeginEditing(UITextField*) override { return mayBegin; }
    bool textFieldShouldEndEditing(UITextField*) override {
        ++endAsked;
        return mayEnd;
    }
    bool textFieldShouldClear(UITextField*) override { return mayClear; }
    bool mayBegin = true;
    bool mayEnd = true;
    bool mayClear = true;
    int endAsked = 0;
};

class TextFieldSideViewsTest : public UiTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, since show() and the window belong to it. The buttons
        // and the spinner join no view here; a test decides which side they take.
        UiTest::SetUp();
        screen = std::make_shared<platform::UIViewController>();
        show(std::make_shared<platform::UINavigationController>(screen));
        field = std::make_shared<UITextField>(platform::Rect{0, 0, 200, 30});
        field->setText("example.org");
        field->setDelegate(&recorder);
        screen->view()->addSubview(field);
        reload = std::make_shared<platform::UIButton>(platform::Rect{0, 0, 24, 20});
        reload->setAccessibilityLabel("Reload");
        reload->addTarget([this](platform::UIControl*) { ++reloads; }, platform::UIControlEventTouchUpInside);
        keyboard = std::make_shared<platform::UIButton>(platform::Rect{0, 0, 24, 20});
        keyboard->setAccessibilityLabel("Keyboard");
        spinner = std::make_shared<platform::UIActivityIndicatorView>();
    }
    void TearDown() override {
        // The recorder is declared after the field and so is destroyed before it. Clearing the
        // delegate keeps the field from calling an object that is gone.
        field->setDelegate(nullptr);
        UiTest::TearDown();
    }
    std::shared_ptr<platform::UIViewController> screen;
    std::shared_ptr<UITextField> field;
    std::shared_ptr<platform::UIButton> reload, keyboard;
    std::shared_ptr<platform::UIActivityIndicatorView> spinner;
    Recorder recorder;
    int reloads = 0;
};

TEST_F(TextFieldSideViewsTest, EachEndShowsByItsModeAndWhetherTheFieldIsEdited) {
    field->setRightView(reload);
    // The two ends get opposite modes, so starting to edit must swap them: Reload leaves as
    // Keyboard and the clear button arrive.
    field->setRightViewMode(UITextFieldViewMode::UnlessEditing);
    field->setLeftView(keyboard);
    field->setLeftViewMode(UITextFieldViewMode::WhileEditing);
    field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
    Driver driver(window.get());
    EXPECT_EQ(fieldLine(driver.render(), "example.org"), "{example.org} [Reload]");

    ASSERT_TRUE(field->tap());
    EXPECT_EQ(fieldLine(driver.render(), "example.org"), "[Keyboard] {example.org} (editing) [Clear text]");
    EXPECT_FALSE(driver.tap("Reload"));  // hidden while the field is edited

    // A spinner on the left shows only while it turns; Always shows it while editing too.
    field->setLeftView(spinner);
    field->setLeftViewMode(UITextFieldViewMode::Always);
    EXPECT_EQ(fieldLine(driver.render(), "example.org"), "{example.org} (editing) [Clear text]");
    spinner->startAnimating();
    EXPECT_EQ(fieldLine(driver.render(), "example.org"), "(busy) {example.org} (editing) [Clear text]");

    // With the left end set to Never, the turning spinner must vanish too, and ending the edit
    // brings Reload back on the right.
    field->setLeftViewMode(UITextFieldViewMode::Never);
    ASSERT_TRUE(field->resignFirstResponder());
    EXPECT_EQ(fieldLine(driver.render(), "example.org"), "{example.org} [Reload]");
    ASSERT_TRUE(driver.tap("Reload"));
    EXPECT_EQ(reloads, 1);
}

TEST_F(TextFieldSideViewsTest, ASideButtonThatDoesNotRespondIsReportedAtTheConsole) {
    field->setRightView(reload);
    field->setRightViewMode(UITextFieldViewMode::Always);
    Driver driver(window.get());
    CommandInterpreter console(driver);
    reload->setEnabled(false);
    // A disabled button is still printed, marked as off. Tapping it is therefore reported as a
    // button that did not respond, not as a missing one.
    EXPECT_NE(fieldLine(console.run("show"), "example.org").find("[Reload] (off)"), std::string::npos);
    EXPECT_EQ(console.run("tap Reload"), "error: \"Reload\" did not respond\n");
    EXPECT_EQ(reloads, 0);
    reload->setEnabled(true);
    // The same button can be reached by its side of the field instead of its label. rfind with
    // position 0 tests only the start of the output, so npos means that the answer is no error.
    EXPECT_EQ(console.run("tap field 1 right").rfind("error:", 0), std::string::npos);
    EXPECT_EQ(reloads, 1);
    // Once detached, the label names nothing on the screen, and the console gives its other error.
    field->setRightView(nullptr);
    EXPECT_EQ(console.run("tap Reload").rfind("error: nothing to tap", 0), 0u);
}

TEST_F(TextFieldSideViewsTest, TheClearButtonEmptiesTheEditedTextUnlessTheDelegateRefuses) {
    field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
    int changes = 0;
    field->addTarget([&](platform::UIControl*) { ++changes; }, platform::UIControlEventEditingChanged);
    Driver driver(window.get());
    EXPECT_FALSE(field->isClearButtonShown());  // not edited
    EXPECT_FALSE(driver.tap("Clear text"));
    ASSERT_TRUE(field->tap());
    // A refusal makes the tap report failure, keeps the text and sends no change event; the single
    // change counted below comes from the accepted tap.
    recorder.mayClear = false;
    EXPECT_FALSE(driver.tap("Clear text"));
    EXPECT_EQ(field->text(), "example.org");
    recorder.mayClear = true;
    ASSERT_TRUE(driver.tap("Clear text"));
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(field->isClearButtonShown());  // nothing left to clear
    EXPECT_TRUE(field->isFirstResponder());
}

// The keyboard's delete key takes the field's last characters while it is edited; "type FIELD ="
// with nothing after it empties the field.
TEST_F(TextFieldSideViewsTest, BackspaceAndAnEmptyTypeDeleteTheFieldsText) {
    int changes = 0;
    field->addTarget([&](platform::UIControl*) { ++changes; }, platform::UIControlEventEditingChanged);
    Driver driver(window.get());
    CommandInterpreter console(driver);
    EXPECT_EQ(console.run("backspace").rfind("error: no field is being edited", 0), 0u);
    EXPECT_NE(console.run("tap field 1").find("{example.org} (editing)"), std::string::npos);
    // Four characters off "example.org" leave "example". The change event comes once per command,
    // not once per character, so this command and the next make two changes together.
    EXPECT_NE(console.run("backspace 4").find("{example} (editing)"), std::string::npos);
    EXPECT_NE(console.run("backspace").find("{exampl} (editing)"), std::string::npos);
    EXPECT_EQ(changes, 2);
    console.run("backspace all");
    EXPECT_EQ(field->text(), "");
    // The field is filled again and editing is ended, so the command has to start editing by
    // itself; the last check confirms that it did.
    field->setText("example.org");
    field->resignFirstResponder();
    console.run("type field 1 =");
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(field->isFirstResponder());
}

TEST_F(TextFieldSideViewsTest, TheDelegateDecidesWhenEditingBeginsAndEndsUnlessAnEndIsForced) {
    recorder.mayBegin = false;
    EXPECT_FALSE(field->tap());
    EXPECT_FALSE(field->becomeFirstResponder());  // asked however editing is started
    recorder.mayBegin = true;
    ASSERT_TRUE(field->tap());
    recorder.mayEnd = false;
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());
    // A forced end still asks the delegate but goes ahead although the answer is no. With the
    // plain attempt above, that makes two questions.
    EXPECT_TRUE(screen->view()->endEditing(true));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(recorder.endAsked, 2);
}

TEST_F(TextFieldSideViewsTest, ANumberAfterALabelPicksOneOfSeveralShownWithIt) {
    int first = 0, second = 0;
    // The pointer is copied into the handler, so each button raises its own counter after the loop
    // has moved on.
    for (int* count : {&first, &second}) {
        auto b = std::make_shared<platform::UIButton>(platform::Rect{0, 0, 40, 20});
        b->setAccessibilityLabel("Bookmarks");
        b->addTarget([count](platform::UIControl*) { ++*count; }, platform::UIControlEventTouchUpInside);
        screen->view()->addSubview(b);
    }
    Driver driver(window.get());
    // Numbers start at 1 and follow the order in which the buttons were added.
    ASSERT_TRUE(driver.tap("Bookmarks #2"));
    EXPECT_EQ(second, 1);
    ASSERT_TRUE(driver.tap("Bookmarks"));  // the first, as always
    EXPECT_EQ(first, 1);
    // A number past the last match, zero, no number and a non-number are refused rather than
    // falling back to the first button, so the total stays at 2.
    for (const char* wrong : {"Bookmarks #3", "Bookmarks #0", "Bookmarks #", "Bookmarks #x"})
        EXPECT_FALSE(driver.tap(wrong)) << wrong;
    EXPECT_EQ(first + second, 2);
}

TEST(HTMLPageTextTest, TextLinesBreakAtBlocksAndLineBreaksNotAtSourceNewlines) {
    auto page = platform::HTMLPage::parse(
        "<html><head><title>T</title><script>var x = 1;</script></head><body>"
        "<h1>Heading</h1>first\nline <b>bold</b><br>second line<p>para</p>after"
        "<ul><li>one</li><li>two</li></ul></body></html>");
    // The newline inside "first\nline" counts as a space, while the br tag and the edges of blocks
    // start a new line. The title and the script add no text.
    EXPECT_EQ(page.textLines,
              (std::vector<std::string>{"Heading", "first line bold", "second line", "para", "after", "one", "two"}));
    EXPECT_EQ(page.bodyText, "Heading first line bold second line para after one two");
    EXPECT_TRUE(platform::HTMLPage::parse("").textLines.empty());
}

TEST_F(TextFieldSideViewsTest, AWebViewShowsTheFirstLinesOfItsText) {
    auto web = std::make_shared<platform::UIWebView>(platform::Rect{0, 0, 320, 400});
    screen->view()->addSubview(web);
    std::string html = "<center>An error occurred:<br>Could not resolve host</center>";
    for (int i = 1; i <= 8; ++i) html += "<p>line " + std::to_string(i) + "</p>";
    web->loadHTMLString(html);
    // The page is loaded through the main loop, so rendering waits until the view has finished.
    ASSERT_TRUE(waitUntil([&] { return !web->isLoading(); }));
    std::string shown = Driver(window.get()).render();
    EXPECT_NE(shown.find("web: \"\" <about:blank>\n  | An error occurred:\n  | Could not resolve host\n  | line 1\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("| line 4\n  | (4 more lines)\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("line 5"), std::string::npos) << shown;
}

}  // namespace
}  // namespace tw::test
