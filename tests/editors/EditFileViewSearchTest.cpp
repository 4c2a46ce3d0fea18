/*
 * Drives a real editor on screen through find, replace, go-to-line, highlighting, key rows and
 * shakes, and reads the results back from the text view's selection and style runs. Tests call
 * open(), which writes a file, shows the editor and waits until the text is in. Searches finish
 * later as pending work, so settle() or another wait stands between a search and the checks on its
 * highlight. lit() and colourAt() turn style runs into ranges and colours. The tools commands take
 * their search strings from the user defaults, while other tests set them on the editor or in the
 * find popup.
 */
#include "editors/EditFileView.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "_SharedCode/SettingsKeys.h"
#include "editors/FindReplaceView.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/audio/SystemSounds.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPasteboard.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"
#include "support/UiTest.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using platform::NSRange;
using platform::UIAlertView;
using platform::UIColor;
using platform::UserDefaults;

class EditFileViewSearchTest : public test::SandboxTest {
protected:
    // Keyboard, pasteboard and played sounds are shared by the whole process. Without these
    // resets, checks such as changeCount() being 1 would depend on the tests that ran before.
    // Setting the rich text key to "1" turns colour coding on; a test that wants plain text
    // overrides it before open().
    void SetUp() override {
        test::SandboxTest::SetUp();
        ui.SetUpForSandbox();
        platform::UIKeyboard::resetForTesting();
        platform::UIPasteboard::resetForTesting();
        platform::SystemSounds::resetForTesting();
        UserDefaults::standard().setObject("1", kUseRichTextEditorKey);
    }
    // The editor is released only after its search work has ended, so none of that work is still
    // pending when it goes. The editor is null if a test stopped before open().
    void TearDown() override {
        UIAlertView::dismissAllForTesting();
        if (editor) {
            ASSERT_TRUE(test::waitUntil([&] { return !editor->searchWorkPending(); }));
            editor.reset();
        }
        nav.reset();
        ui.TearDownForSandbox();
        platform::UIKeyboard::resetForTesting();
        test::SandboxTest::TearDown();
    }
    // An editor on screen over a root screen, its file's text coloured and in.
    EditFileView& open(const std::string& name, const std::string& text) {
        const fs::path file = platform::Sandbox::savedFiles() / name;
        test::writeFile(file, text);
        editor = std::make_shared<EditFileView>(file.string());
        // These fields make the editor treat the file as a Saved File. They are set before the
        // push so that they are in place when the view loads.
        editor->textFileName_ = name;
        editor->editingSavedFile = true;
        editor->editingSavedFilePath_ = file.string();
        nav = std::make_shared<platform::UINavigationController>(std::make_shared<platform::UIViewController>());
        ui.show(nav);
        nav->pushViewController(editor, false);
        // Comparing the text also rules out the placeholder shown while colouring runs. With
        // colour coding on, at least one style run is needed as well, or a test could read colours
        // too early. This is an EXPECT because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(test::waitUntil([&] {
            return editor->theText()->text() == text &&
                   (!editor->theText()->isColorCoding() || !editor->theText()->styleRuns().empty());
        }));
        return *editor;
    }
    // Waits for the editor's search work, then the text view's runs.
    void settle() { ASSERT_TRUE(test::waitUntil([&] { return !editor->searchWorkPending(); })); }
    NSRange selection() { return editor->theText()->selectedRange16(); }
    // The UTF-16 ranges that carry a background.
    std::vector<std::pair<std::size_t, std::size_t>> lit() {
        std::vector<std::pair<std::size_t, std::size_t>> out;
        for (const auto& run : editor->theText()->styleRuns())
            if (run.background) {
                // Joins a lit run to the one before it when they touch, since one highlight may
                // span runs of different text colours. Lit runs {0, 1} and {1, 2} come back as {0,
                // 3}, so separate matches that touch also look like one.
                if (!out.empty() && out.back().first + out.back().second == run.location) out.back().second += run.length;
                else out.push_back({run.location, run.length});
            }
        return out;
    }
    // Gives nullopt when no run covers the index, so comparing with a colour simply fails while
    // the text has no runs yet.
    std::optional<UIColor> colourAt(std::size_t index) {
        for (const auto& run : editor->theText()->styleRuns())
            if (index >= run.location && index < run.location + run.length) return run.color;
        return std::nullopt;
    }
    std::shared_ptr<UIAlertView> frontAlert() {
        auto alerts = UIAlertView::shownAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }

    // UiTest is a test fixture itself, with protected set-up and an abstract TestBody(). Deriving
    // from it, forwarding the two calls and giving an empty body lets it be a plain member beside
    // the SandboxTest base.
    struct Ui : test::UiTest {
        void SetUpForSandbox() { SetUp(); }
        void TearDownForSandbox() { TearDown(); }
        void TestBody() override {}
        using test::UiTest::show;
    } ui;
    test::RecordingAppServices app;
    test::RecordingLocalFileServices savedFiles;
    std::shared_ptr<EditFileView> editor;
    std::shared_ptr<platform::UINavigationController> nav;
};

TEST_F(EditFileViewSearchTest, HtmlIsColouredInTheSchemeAndRecolouredOnAChange) {
    // Index 0 is the "<" of the first tag and 3 is the x between the tags. The comment starts at
    // 9, so index 10 is its "!".
    auto& e = open("page.html", "<b>x</b> <!-- c --> \"s\"");
    EXPECT_EQ(colourAt(0), UIColor(0.5, 0, 0));    // tag
    EXPECT_EQ(colourAt(10), UIColor(0, 0.5, 0));   // comment
    EXPECT_EQ(colourAt(3), UIColor(0, 0, 0));      // text
    UserDefaults::standard().setObject("3", kColorSchemeKey);
    e.changeColorScheme();
    // The recolouring ends some time after changeColorScheme() returns, so the test waits for the
    // plain text to turn white before it checks the tag colour and both backgrounds.
    ASSERT_TRUE(test::waitUntil([&] { return colourAt(3) == UIColor(1, 1, 1); }));
    EXPECT_EQ(colourAt(0), UIColor(1, 0.5, 0.5));
    EXPECT_EQ(e.view()->backgroundColor(), UIColor(0, 0, 0));
    EXPECT_EQ(e.theText()->backgroundColor(), UIColor(0, 0, 0));
}

TEST_F(EditFileViewSearchTest, FindNextAndPreviousWrapAndHighlightOnlyTheLatest) {
    auto& e = open("a.html", "ab ab ab");
    e.findString = "ab";
    // The text is 8 units long with matches at 0, 3 and 6. From a caret at 0 the first step goes
    // to 3, not to the match it stands on.
    e.theText()->setSelectedRange16({0, 0});
    struct Step {
        bool next;
        NSRange expected;
    };
    // Previous from the first match wraps within (0, L - F): the last match, ending at L, lies outside.
    const Step steps[] = {{true, {3, 2}}, {true, {6, 2}}, {true, {0, 2}}, {false, {3, 2}}, {false, {0, 2}}, {false, {3, 2}}};
    // The steps build on one another: each search starts from the selection the step before left,
    // so the rows cannot be reordered.
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << (s.next ? "next " : "previous ") << s.expected.location);
        s.next ? e.doFindNext() : e.doFindPrevious();
        settle();
        EXPECT_EQ(selection(), s.expected);
        EXPECT_EQ(lit(), (std::vector<std::pair<std::size_t, std::size_t>>{{s.expected.location, 2}}));
    }
    EXPECT_FALSE(e.fLastFindWasFindNext);
    e.findString = "zz";
    e.doFindNext();
    settle();
    // A miss shows in findLast, while the selection stays on the last match, {3, 2}.
    EXPECT_EQ(e.findLast.location, TextFind::kNotFound);
    EXPECT_EQ(selection(), (NSRange{3, 2})) << "a failed search leaves the selection";
}

TEST_F(EditFileViewSearchTest, FindAllOverlapsWhileToolsReplaceAllCountsApart) {
    auto& e = open("a.html", "aaa");
    UserDefaults::standard().setObject("aa", kEditorFindTextKey);
    UserDefaults::standard().setObject("b", kEditorReplaceTextKey);
    e.clickToolsFindAll();
    // Find All steps on by one character and so finds "aa" at 0 and at 1, which light up as one
    // stretch of 3. Replace All goes on behind each match instead: it counts 1 in "aaa" and leaves
    // "ba".
    ASSERT_TRUE(test::waitUntil([&] { return !lit().empty() && !e.searchWorkPending(); }));
    EXPECT_EQ(lit(), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}})) << "matches at 0 and 1";
    e.clickToolsReplace();
    auto alert = frontAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Replace All");
    EXPECT_EQ(alert->message(), "Replace all 1 occurances?");
    ASSERT_TRUE(platform::Driver().answer("Replace"));
    ASSERT_TRUE(test::waitUntil([&] { return e.theText()->text() == "ba"; }));
    EXPECT_TRUE(e.dirty());
    EXPECT_TRUE(lit().empty()) << "the replaced text is coloured afresh";
    // No match still asks, with 0; an empty replacement is not told apart here.
    UserDefaults::standard().setObject("zz", kEditorFindTextKey);
    UserDefaults::standard().setObject("", kEditorReplaceTextKey);
    e.clickToolsReplace();
    ASSERT_NE(frontAlert(), nullptr);
    EXPECT_EQ(frontAlert()->message(), "Replace all 0 occurances?");
}

TEST_F(EditFileViewSearchTest, ALaterHighlightClearsEarlierOnesAlsoOnTheLastCharacter) {
    auto& e = open("a.html", "aab");
    // Index 2 is the last character of "aab". The clearing before the second highlight must reach
    // the very end of the text, or {2, 1} would still be lit beside {0, 1}.
    e.hilightAndShowRange({2, 1});
    settle();
    EXPECT_EQ(lit(), (std::vector<std::pair<std::size_t, std::size_t>>{{2, 1}}));
    e.hilightAndShowRange({0, 1});
    settle();
    EXPECT_EQ(lit(), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}}));
}

TEST_F(EditFileViewSearchTest, TheHighlightIsDroppedWhenTheTextChangedMeanwhile) {
    auto& e = open("a.html", "abc");
    e.hilightAndShowRange({1, 1});
    // The text changes before the pending highlight is applied. The range {1, 1} was meant for
    // "abc" and would light an unrelated character of "typed".
    e.theText()->setText("typed");
    settle();
    EXPECT_TRUE(lit().empty());
    EXPECT_EQ(e.theText()->text(), "typed");
}

TEST_F(EditFileViewSearchTest, PopupAsksBeforeDeletingEveryOccurrence) {
    auto& e = open("a.html", "a-a");
    e.clickFindReplace();
    ASSERT_NE(e.findReplace, nullptr);
    e.findReplace->textFind->setText("a");
    // A blank replacement gets its own warning on this path, where the tools command asks its
    // usual question. The text must still be "a-a" until the warning is answered.
    e.findReplace->textReplace->setText("");
    e.findReplace->clickReplaceAll();
    auto alert = frontAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "\"Replace With Text\" is Blank");
    EXPECT_EQ(alert->message(), "All occurances of \"a\" will be deleted from the document!");
    EXPECT_EQ(e.theText()->text(), "a-a");
    ASSERT_TRUE(platform::Driver().answer("Replace"));  // in the cancel position
    ASSERT_TRUE(test::waitUntil([&] { return e.theText()->text() == "-"; }));
}

TEST_F(EditFileViewSearchTest, GoToLineOnAFileWithoutAFinalLineBreak) {
    auto& e = open("a.html", "a\nbc");
    e.clickDoGotoLine2(2);
    settle();
    EXPECT_EQ(selection(), (NSRange{2, 2})) << "the whole last line";
    EXPECT_EQ(lit(), (std::vector<std::pair<std::size_t, std::size_t>>{{2, 2}}));
    // Here the selection is read without settle(), so clickDoGotoLine2() has to set it before it
    // returns; only the highlight may come later.
    e.clickDoGotoLine2(3);
    EXPECT_EQ(selection(), (NSRange{3, 1})) << "beyond: the last character";
    e.clickDoGotoLine2(0);
    EXPECT_EQ(selection(), (NSRange{3, 1})) << "line 0 selects nothing new";
}

TEST_F(EditFileViewSearchTest, TheGoToPromptTakesALineNumber) {
    auto& e = open("a.html", "a\nbc\nd");
    platform::Driver driver;
    e.clickGotoLine();
    ASSERT_TRUE(driver.type("field 1", "2")) << driver.lastError();
    ASSERT_TRUE(driver.pressReturn()) << driver.lastError();
    ASSERT_TRUE(test::waitUntil([&] { return selection() == NSRange{2, 2}; }));
    EXPECT_EQ(nav->topViewController(), &e);
}

TEST_F(EditFileViewSearchTest, KeyRowsTypeInPlaceAndKeepThePasteboard) {
    auto& board = platform::UIPasteboard::generalPasteboard();
    auto picture = platform::UIImage::make(2, 2, std::vector<uint32_t>(4, 0xff000000u));
    board.setImage(picture);
    for (const char* colourCoding : {"1", "0"}) {
        SCOPED_TRACE(colourCoding);
        UserDefaults::standard().setObject(colourCoding, kUseRichTextEditorKey);
        auto& e = open("k.html", "ab");
        e.theText()->setSelectedRange16({1, 0});
        platform::UIButton tab;
        // The button's tag tells the editor which key it is: 9 types a tab at the caret, between a
        // and b.
        tab.setTag(9);
        e.clickCustomButton(&tab);
        EXPECT_EQ(e.theText()->text(), "a\tb");
        EXPECT_EQ(board.image(), picture);
        // The count of 1 comes from setImage() above. Inserting the key's text by way of the
        // pasteboard would raise it and lose the user's picture. It stays 1 in the second pass
        // too.
        EXPECT_EQ(board.changeCount(), 1);
        platform::UIButton shift;
        shift.setTag(EditFileKeyboard::kShiftTag);
        e.clickCustomButton(&shift);
        const auto played = platform::SystemSounds::played();
        ASSERT_EQ(played.size(), 2u);
        EXPECT_EQ(fs::path(played[0].path).filename(), "keypress.aif");
        EXPECT_EQ(fs::path(played[1].path).filename(), "shift.aif");
        EXPECT_EQ(e.theText()->text(), "a\tb") << "shift types nothing";
        // Clears the list so that the next pass again finds exactly two sounds. The settle() after
        // it lets this editor's work end before open() replaces it.
        platform::SystemSounds::resetForTesting();
        settle();
    }
}

TEST_F(EditFileViewSearchTest, AHardwareKeyboardDropsTheKeyRowAtTheNextNotification) {
    UserDefaults::standard().setObject("1", kWebKeyboardKey);
    auto& e = open("k.html", "ab");
    ASSERT_NE(e.theText()->inputAccessoryView(), nullptr);
    ASSERT_TRUE(e.theText()->tap());
    EXPECT_NE(e.theText()->inputAccessoryView(), nullptr) << "a software keyboard keeps the row";
    // Giving up first responder makes the second tap bring the keyboard up afresh, which is when
    // the editor gets to drop the row.
    e.theText()->resignFirstResponder();
    platform::UIKeyboard::shared().setHardwareKeyboardAttached(true);
    ASSERT_TRUE(e.theText()->tap());
    EXPECT_EQ(e.theText()->inputAccessoryView(), nullptr);
    EXPECT_TRUE(e.keyRows->accessoryView->isHidden());
}

TEST_F(EditFileViewSearchTest, TwoShakesWithin0_4SecondsRunOneSearch) {
    auto& e = open("s.html", "ab ab ab ab");
    e.findString = "ab";
    e.theText()->setSelectedRange16({0, 0});
    auto& accelerometer = platform::UIAccelerometer::sharedAccelerometer();
    ASSERT_EQ(accelerometer.delegate(), &e);
    // Sends one shake: two opposite swings 0.04 seconds apart, then a sample at rest. The time
    // stamps are passed in, so the 0.4 second limit is tested without waiting.
    auto shakeAt = [&](double t) {
        accelerometer.inject({2.2, 2.0, -1.0, t});
        accelerometer.inject({-2.2, -2.0, -1.0, t + 0.04});
        accelerometer.inject({0, 0, -1.0, t + 0.08});
        settle();
    };
    shakeAt(100.0);
    EXPECT_EQ(selection(), (NSRange{3, 2}));
    shakeAt(100.3);
    EXPECT_EQ(selection(), (NSRange{3, 2})) << "the second shake came too soon";
    // A full second after the first shake the search runs again and moves from 3 to 6. Had the
    // shake at 100.3 counted, the selection would already have moved on.
    shakeAt(101.0);
    EXPECT_EQ(selection(), (NSRange{6, 2}));
}

TEST_F(EditFileViewSearchTest, ADoubleTapWithTheKeyboardUpHidesIt) {
    auto& e = open("d.html", "ab");
    ASSERT_TRUE(e.theText()->tap());
    ASSERT_TRUE(platform::UIKeyboard::shared().isVisible());
    e.touchesEnded(2);
    ASSERT_TRUE(test::waitUntil([&] { return !platform::UIKeyboard::shared().isVisible(); }));
    EXPECT_FALSE(e.theText()->isFirstResponder());
    // With the keyboard down, a single tap followed by its double brings it up again, so the same
    // gesture works both ways.
    e.touchesEnded(1);
    e.touchesEnded(2);
    ASSERT_TRUE(test::waitUntil([&] { return platform::UIKeyboard::shared().isVisible(); }));
}

}  // namespace
}  // namespace tw
