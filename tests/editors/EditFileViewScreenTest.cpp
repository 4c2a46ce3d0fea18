#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "_SharedCode/Globals.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/MyRevealViewController.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/SettingsManagerView.h"
#include "_SharedCode/ShowWorking.h"
#include "editors/EditFileView.h"
#include "editors/FindReplaceView.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIInterfaceOrientation.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UIWindow.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using platform::NSRange;
using platform::Sandbox;
using platform::UserDefaults;

bool shows(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

// The editor on screen as the application shows it: on a phone pushed on a tab's stack inside
// the slide-out container, on a tablet alone in a file tab's container.
class EditorScreenTest : public test::SandboxTest {
protected:
    void SetUp() override {
        test::SandboxTest::SetUp();
        platform::UIApplication::resetForTesting();
        platform::UIPopoverController::dismissAllForTesting();
        window = std::make_shared<platform::UIWindow>();
    }
    void TearDown() override {
        platform::RunLoop::main().runPending();
        // An overlay a failed test left up goes before the next test looks for one.
        ShowWorking::sharedManager().stopWorking();
        platform::Clock::advance(1);
        platform::RunLoop::main().runPending();
        platform::UIAlertView::dismissAllForTesting();
        platform::UIApplication::resetForTesting();
        platform::UIPopoverController::dismissAllForTesting();
        platform::Clock::useReal();
        window.reset();
        iPAD = false;
        test::SandboxTest::TearDown();
    }
    fs::path savedFile(const std::string& name, const std::string& bytes) {
        const fs::path file = Sandbox::savedFiles() / name;
        test::writeFile(file, bytes);
        return file;
    }
    std::shared_ptr<EditFileView> openOnPhone(const fs::path& file) {
        auto editor = pushOnPhone(file);
        driver.settle();
        return editor;
    }
    // Pushed, the main loop not run yet; the stack's own toolbar shown first when asked.
    std::shared_ptr<EditFileView> pushOnPhone(const fs::path& file, bool stackToolbar = false) {
        auto editor = makeEditor(file);
        reveal = std::make_shared<MyRevealViewController>(
            std::make_shared<platform::UINavigationController>(std::make_shared<platform::UIViewController>()));
        window->setRootViewController(reveal);
        window->makeKeyAndVisible();
        if (stackToolbar) reveal->setToolbarHidden(false, false);
        reveal->pushViewController(editor, false);
        return editor;
    }
    std::shared_ptr<EditFileView> openOnTablet(const fs::path& file, bool readOnly = false) {
        iPAD = true;
        auto editor = makeEditor(file);
        editor->fReadOnly = readOnly;
        reveal = std::make_shared<MyRevealViewController>(editor);
        window->setRootViewController(reveal);
        window->makeKeyAndVisible();
        driver.settle();
        return editor;
    }
    std::shared_ptr<EditFileView> makeEditor(const fs::path& file) {
        auto editor = std::make_shared<EditFileView>(file.string());
        editor->textFileName_ = file.filename().string();
        editor->editingSavedFile = true;
        editor->editingSavedFilePath_ = file.string();
        return editor;
    }
    std::string run(const std::string& command) { return console.run(command); }
    // The tablet's toolbar has no such items; the actions still come from a bar button item.
    std::string sendFromItem(EditFileView& editor, const std::string& title) {
        items.push_back(platform::UIBarButtonItem::withTitle(title, platform::UIBarButtonItemStyle::Bordered, {}));
        auto* item = items.back().get();
        if (title == "Find") editor.clickFindReplace(item);
        else if (title == "Encoding") editor.clickEncoding(item);
        else editor.clickGotoLine(item);
        driver.settle();
        return run("show");
    }
    std::vector<std::shared_ptr<platform::UIBarButtonItem>> items;

    std::shared_ptr<platform::UIWindow> window;
    std::shared_ptr<MyRevealViewController> reveal;
    platform::Driver driver{nullptr};
    platform::CommandInterpreter console{driver};
    test::RecordingAppServices app;
    test::RecordingLocalFileServices savedFiles;
};

TEST_F(EditorScreenTest, ATapIntoTheTextClosesTheOpenToolsPanelWithoutAKeyboard) {
    auto editor = openOnPhone(savedFile("notes.txt", "hello"));
    ASSERT_TRUE(editor->toolsPanel());
    std::string screen = run("swipe left");
    ASSERT_TRUE(reveal->isShowingBackView()) << screen;
    EXPECT_TRUE(editor->isShowingTools());
    for (const char* part : {"-- Find & Replace --", "-- GoTo Line --", "-- Text Coloring --", "-- Encoding --",
                             "Text Encoding", "[Replace All]", "[Update Colors]"})
        EXPECT_TRUE(shows(screen, part)) << part << "\n" << screen;
    // The phone's Save item gives way to the tools button while the panel is out.
    EXPECT_FALSE(shows(screen, "[Save]")) << screen;

    screen = run("tap text");
    EXPECT_FALSE(reveal->isShowingBackView());
    EXPECT_FALSE(editor->isShowingTools());
    EXPECT_FALSE(editor->theText()->isFirstResponder());
    EXPECT_FALSE(shows(screen, "(editing)")) << screen;
    EXPECT_TRUE(shows(screen, "[Save]")) << screen;
    EXPECT_FALSE(editor->dirty());

    // With the panel closed the same tap starts editing.
    screen = run("tap text");
    EXPECT_TRUE(shows(screen, "\"hello\" (editing)")) << screen;
    run("swipe left");
    EXPECT_FALSE(editor->theText()->isFirstResponder());
    screen = run("swipe right");
    EXPECT_FALSE(reveal->isShowingBackView()) << screen;
    // The title bar's tools button opens and closes the panel too.
    EXPECT_TRUE(shows(screen, "[notes.txt]")) << screen;
    run("tap Tools");
    EXPECT_TRUE(reveal->isShowingBackView());
    run("tap Tools");
    EXPECT_FALSE(reveal->isShowingBackView());
    // Closed, the editor takes its panel with it: the tab's container outlives the editor.
    run("tap Cancel");
    run("answer Yes, Discard");  // editing began: the editor counts as changed
    EXPECT_EQ(reveal->viewControllers().size(), 1u);
    EXPECT_FALSE(reveal->backViewController());
}

TEST_F(EditorScreenTest, TheSwipeTipShowsOnTheFirstTwoOpeningsOnly) {
    platform::Clock::useManual();
    const fs::path file = savedFile("a.txt", "text");
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        auto editor = openOnPhone(file);
        EXPECT_FALSE(shows(driver.render(), "Swipe to Show Settings"));
        driver.advance(1.1);
        EXPECT_EQ(shows(driver.render(), "Swipe to Show Settings"), opening <= 2);
        EXPECT_EQ(UserDefaults::standard().stringForKey(kShownSwipeTooltipKey), std::to_string(opening));
        driver.advance(30);  // the bubble fades before the next opening
    }
}

TEST_F(EditorScreenTest, TheBaseFontFollowsDefaultFontSizeWithFourAsTheSystemSize) {
    UserDefaults::standard().setObject("1", kUseRichTextEditorKey);
    struct Case {
        const char* setting;
        const char* font;
    };
    // The system size is 14; Courier with "DefaultFont" 1.
    const Case cases[] = {{"0", "font DejaVuSans 12"}, {"1", "font DejaVuSans 14"}, {"2", "font DejaVuSans 17"},
                          {"3", "font DejaVuSans 22"}, {"4", "font DejaVuSans 14"}};
    const fs::path file = savedFile("page.html", "<p>hi</p>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        UserDefaults::standard().setObject(c.setting, kDefaultFontSizeKey);
        auto editor = openOnPhone(file);
        ASSERT_TRUE(test::waitUntil([&] { return !editor->theText()->styleRuns().empty(); }));
        const std::string screen = run("select 0");
        // Coloured as HTML: the tags and the text between them, all in the base font.
        EXPECT_TRUE(shows(screen, "run 0,3 \"<p>\" colour #800000 " + std::string(c.font))) << screen;
        EXPECT_TRUE(shows(screen, "run 3,2 \"hi\" colour #000000 " + std::string(c.font))) << screen;
        EXPECT_TRUE(shows(screen, "run 5,4 \"</p>\" colour #800000 " + std::string(c.font))) << screen;
    }
    // Without colour coding the view's own font takes the size.
    UserDefaults::standard().setObject("0", kUseRichTextEditorKey);
    UserDefaults::standard().setObject("4", kDefaultFontSizeKey);
    UserDefaults::standard().setObject("1", kDefaultFontKey);
    auto plain = openOnPhone(file);
    ASSERT_TRUE(plain->theText()->font());
    EXPECT_EQ(plain->theText()->font()->pointSize(), 14);
    EXPECT_EQ(plain->theText()->font()->fontName(), "Courier");
}

TEST_F(EditorScreenTest, AFileWhoseColouringWasCutShortOpensUncoloured) {
    UserDefaults::standard().setObject("1", kUseRichTextEditorKey);
    const fs::path file = savedFile("style.css", "a { color: red }");
    UserDefaults::standard().setObject("1", "crash-" + file.string());
    auto editor = openOnPhone(file);
    std::string screen = run("select 2");
    EXPECT_TRUE(shows(screen, "text: \"a { color: red }\"")) << screen;
    EXPECT_TRUE(shows(screen, "selection 2,0")) << screen;
    EXPECT_FALSE(shows(screen, "run ")) << screen;
    EXPECT_EQ(UserDefaults::standard().stringForKey("crash-" + file.string()), "1");
}

TEST_F(EditorScreenTest, TypedTextSurvivesATabletFontSizeChangeWithSelectionAndDirtyFlag) {
    UserDefaults::standard().setObject("1", kUseRichTextEditorKey);
    auto editor = openOnTablet(savedFile("app.js", "var a;"));
    ASSERT_TRUE(test::waitUntil([&] { return editor->theText()->text() == "var a;"; }));
    run("select 6");
    run("type field 1 = \xF0\x9F\x98\x80" "b");  // an emoji: two units in the selection below
    ASSERT_TRUE(editor->dirty());
    run("select 4,4");
    // The settings screen changed the font size: every editor tab is displayed again.
    UserDefaults::standard().setObject("3", kDefaultFontSizeKey);
    editor->changeColorScheme();
    ASSERT_TRUE(test::waitUntil([&] {
        const auto& runs = editor->theText()->styleRuns();
        return !runs.empty() && runs.front().font && runs.front().font->pointSize() == 22;
    }));
    const std::string screen = run("show");
    EXPECT_EQ(editor->theText()->text(), "var a;\xF0\x9F\x98\x80" "b");
    EXPECT_TRUE(shows(screen, "selection 4,4 \"a;\xF0\x9F\x98\x80\"")) << screen;
    // Coloured as script: the keyword and the rest, typed text included, in the new size.
    EXPECT_TRUE(shows(screen, "run 0,3 \"var\" colour #000099 font DejaVuSans 22")) << screen;
    EXPECT_TRUE(shows(screen, "run 3,6 \" a;\xF0\x9F\x98\x80" "b\" colour #000000 font DejaVuSans 22")) << screen;
    EXPECT_TRUE(editor->dirty());
}

TEST_F(EditorScreenTest, TheTabletToolbarResizesClosesOpensToolsAndSaves) {
    auto editor = openOnTablet(savedFile("index.html", "<p>x</p>"));
    std::string screen = run("show");
    for (const char* item : {"[Resize Screen]", "[Close File]", "[index.html]", "[Tools]", "[Save]"})
        EXPECT_TRUE(shows(screen, item)) << item << "\n" << screen;
    EXPECT_EQ(editor->theText()->frame().origin.y, 44);
    run("tap Resize Screen");
    EXPECT_EQ(app.count("clickedSplitViewResize"), 1);
    run("tap Tools");
    EXPECT_TRUE(reveal->isShowingBackView());
    EXPECT_TRUE(shows(run("show"), "-- Find & Replace --"));
    run("tap Tools");
    EXPECT_FALSE(reveal->isShowingBackView());
    run("type field 1 = <b>");
    run("tap Save");
    EXPECT_EQ(test::readFile(Sandbox::savedFiles() / "index.html"), "<b><p>x</p>");
}

TEST_F(EditorScreenTest, AReadOnlyFileHasTheTabletSaveItemOff) {
    auto editor = openOnTablet(savedFile("ro.txt", "fixed"), true);
    EXPECT_TRUE(shows(run("show"), "[Save (off)]"));
}

TEST_F(EditorScreenTest, UpdateColorsColoursWhatWasTypedAndClosesThePanel) {
    UserDefaults::standard().setObject("1", kUseRichTextEditorKey);
    auto editor = openOnPhone(savedFile("t.css", "a{}"));
    ASSERT_TRUE(test::waitUntil([&] { return editor->theText()->text() == "a{}"; }));
    run("select 3");
    run("type field 1 = b{}");
    run("swipe left");
    ASSERT_TRUE(reveal->isShowingBackView());
    run("tap Update Colors");
    EXPECT_FALSE(reveal->isShowingBackView());
    ASSERT_TRUE(test::waitUntil([&] {
        return UserDefaults::standard().stringForKey("crash-" + (Sandbox::savedFiles() / "t.css").string()).empty();
    }));
    EXPECT_EQ(editor->theText()->text(), "a{}b{}");
    ASSERT_EQ(editor->theText()->styleRuns().size(), 1u);
    EXPECT_EQ(editor->theText()->styleRuns().front().length, 6u);
    EXPECT_TRUE(editor->dirty());
}

TEST_F(EditorScreenTest, ThePanelsEncodingChooserReloadsTheFileWhenLeft) {
    UserDefaults::standard().setObject("5", kDefaultEncodingKey);
    // "café" in Latin-1, which Windows-1252 reads alike; "€" only in Windows-1252 (0x80).
    auto editor = openOnPhone(savedFile("latin.txt", "caf\xE9 \x80"));
    EXPECT_EQ(editor->encodingState().useEncoding, 5u);
    std::string screen = run("swipe left");
    EXPECT_TRUE(shows(screen, "Text Encoding | ISO-8859-1 >")) << screen;
    screen = run("tap row 4.1");
    EXPECT_TRUE(shows(screen, "Reload File Using Encoding...")) << screen;
    run("tap WinLatin 1 (Win-1252)");
    EXPECT_EQ(editor->encodingState().useEncoding, 5u);  // counted when the list is left
    screen = run("back");
    EXPECT_EQ(editor->encodingState().useEncoding, 12u);
    EXPECT_EQ(editor->theText()->text(), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_TRUE(shows(screen, "Win-1252")) << screen;
}

// Another encoding would throw typed text away: the editor's discard question comes first, and
// only "Yes, Discard" reloads.
TEST_F(EditorScreenTest, AnotherEncodingAsksBeforeUnsavedTypingIsThrownAway) {
    UserDefaults::standard().setObject("5", kDefaultEncodingKey);
    auto editor = openOnPhone(savedFile("latin.txt", "caf\xE9 \x80"));
    run("tap text");
    run("type field 1 = typed ");
    ASSERT_TRUE(editor->dirty());
    const std::string typed = editor->theText()->text();
    for (const char* answer : {"No", "Yes, Discard"}) {
        SCOPED_TRACE(answer);
        run("swipe left");
        run("tap row 4.1");
        run("tap WinLatin 1 (Win-1252)");
        std::string screen = run("back");
        EXPECT_TRUE(shows(screen, "== alert \"Cancel Editing?\": Cancel editing the file and discard all changes?")) << screen;
        EXPECT_TRUE(shows(screen, "[No] [Yes, Discard]")) << screen;
        EXPECT_EQ(editor->theText()->text(), typed);
        screen = run(std::string("answer ") + answer);
        if (answer == std::string("No")) {
            EXPECT_EQ(editor->encodingState().useEncoding, 5u);
            EXPECT_EQ(editor->theText()->text(), typed);
            EXPECT_TRUE(editor->dirty());
            EXPECT_TRUE(shows(screen, "Text Encoding | ISO-8859-1 >")) << screen;
        } else {
            EXPECT_EQ(editor->encodingState().useEncoding, 12u);
            EXPECT_EQ(editor->theText()->text(), "caf\xC3\xA9 \xE2\x82\xAC");
            EXPECT_FALSE(editor->dirty());
            EXPECT_TRUE(shows(screen, "Win-1252")) << screen;
        }
    }
}

// The reload in another encoding shows the text again with the selection it had, after the
// discard question as without it.
TEST_F(EditorScreenTest, AnEncodingReloadKeepsTheSelection) {
    UserDefaults::standard().setObject("5", kDefaultEncodingKey);
    auto editor = openOnPhone(savedFile("latin.txt", "caf\xE9 \x80 and more text\n"));
    for (bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "after typing" : "unchanged");
        if (typed) {
            run("tap text");
            run("type field 1 = typed ");
        }
        ASSERT_EQ(editor->dirty(), typed);
        run("select 5,2");
        run("swipe left");
        run("tap row 4.1");
        run(typed ? "tap Latin 1 (ISO-8859-1)" : "tap WinLatin 1 (Win-1252)");
        std::string screen = run("back");
        if (typed) screen = run("answer Yes, Discard");
        EXPECT_EQ(editor->encodingState().useEncoding, typed ? 5u : 12u);
        EXPECT_FALSE(editor->dirty());
        EXPECT_EQ(editor->theText()->selectedRange16(), (platform::NSRange{5, 2}));
        EXPECT_TRUE(shows(screen, "selection 5,2")) << screen;
    }
}

// Cancel takes the busy overlay away, also while it asks whether to discard.
TEST_F(EditorScreenTest, CancelHidesTheBusyOverlay) {
    auto editor = openOnPhone(savedFile("notes.txt", "hello"));
    run("tap text");
    run("type field 1 = more ");
    ASSERT_TRUE(editor->dirty());
    ShowWorking::sharedManager().startWorking();
    ASSERT_NE(ShowWorking::sharedManager().working(), nullptr);
    const std::string screen = run("tap Cancel");
    EXPECT_EQ(ShowWorking::sharedManager().working(), nullptr);
    EXPECT_TRUE(shows(screen, "== alert \"Cancel Editing?\"")) << screen;
    run("answer No");
    EXPECT_EQ(ShowWorking::sharedManager().working(), nullptr);
}

// The tools panel's buttons carry white titles on their blue-grey button pictures.
TEST_F(EditorScreenTest, ThePanelButtonsHaveWhiteTitles) {
    auto editor = openOnPhone(savedFile("notes.txt", "hello"));
    std::vector<platform::UIButton*> buttons;
    std::function<void(platform::UIView*)> walk = [&](platform::UIView* v) {
        if (auto* b = dynamic_cast<platform::UIButton*>(v); b && b->tag() == 999) buttons.push_back(b);
        for (auto& c : v->subviews()) walk(c.get());
    };
    run("swipe left");
    walk(window.get());
    ASSERT_FALSE(buttons.empty());
    for (auto* b : buttons) {
        SCOPED_TRACE(b->currentTitle());
        auto colour = b->titleColorForState(platform::UIControlStateNormal);
        ASSERT_TRUE(colour);
        EXPECT_EQ(colour->red(), 1.0);
        EXPECT_EQ(colour->green(), 1.0);
        EXPECT_EQ(colour->blue(), 1.0);
        EXPECT_TRUE(b->backgroundImageForState(platform::UIControlStateNormal));
    }
}

// On a tablet the find, encoding and go-to actions open their screens in popovers of their own
// sizes from the item that sent them.
TEST_F(EditorScreenTest, TheTabletsFindEncodingAndGoToItemsOpenPopoversFromThemselves) {
    auto editor = openOnTablet(savedFile("t.txt", "text"));
    const struct {
        const char* item;
        double width, height;
        const char* shows;
    } cases[] = {
        {"Find", 320, 280, "Find"},
        {"Encoding", 320, 480, "Reload File Using Encoding..."},
        {"Go To Line", 320, 120, "Goto Line Number..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const std::string screen = sendFromItem(*editor, c.item);
        EXPECT_TRUE(shows(screen, c.shows)) << screen;
        auto shown = platform::UIPopoverController::shownPopovers();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.front()->popoverContentSize().width, c.width);
        EXPECT_EQ(shown.front()->popoverContentSize().height, c.height);
        ASSERT_NE(shown.front()->anchor().item, nullptr);
        EXPECT_EQ(shown.front()->anchor().item->title(), c.item);
        EXPECT_EQ(shown.front()->anchor().arrows, platform::UIPopoverArrowDirectionAny);
        shown.clear();
        run("outside");
        EXPECT_TRUE(platform::UIPopoverController::shownPopovers().empty());
    }
    EXPECT_EQ(editor->theText()->text(), "text");
}

// The tablet's find popup: no Cancel (a tap outside closes it), the screens' background and the
// text-input font in both fields.
TEST_F(EditorScreenTest, TheTabletsFindPopupHasNoCancelAndTheApplicationsLook) {
    InitGlobals();
    auto editor = openOnTablet(savedFile("t.txt", "text"));
    const std::string screen = sendFromItem(*editor, "Find");
    EXPECT_TRUE(shows(screen, "[Replace All] [Find All] [Next] [Prev]")) << screen;
    EXPECT_FALSE(shows(screen, "[Cancel] [Replace All]")) << screen;
    ASSERT_TRUE(editor->findReplace);
    EXPECT_EQ(editor->findReplace->view()->backgroundColor(), myBackgroundColor());
    ASSERT_TRUE(myTextInputFont);
    for (const auto& field : {editor->findReplace->textFind, editor->findReplace->textReplace})
        EXPECT_TRUE(field->font() && *field->font() == *myTextInputFont);
}

// On a tablet the encoding action shows the chooser in a popover from the sending item: a tapped
// row reloads the file at once and closes it; closing it untouched keeps the text; a code the
// bytes are not valid in is refused once, the text kept.
TEST_F(EditorScreenTest, TheTabletsEncodingPopoverReloadsOnATapAndLeavesTheTextWhenDismissed) {
    UserDefaults::standard().setObject("5", kDefaultEncodingKey);
    auto editor = openOnTablet(savedFile("latin.txt", "caf\xE9 \x80"));
    auto shownText = [&](const std::string& text) {
        return test::waitUntil([&] {
            driver.settle();
            return editor->theText()->text() == text;
        });
    };
    ASSERT_TRUE(shownText("caf\xC3\xA9 \xC2\x80"));

    std::string screen = sendFromItem(*editor, "Encoding");
    EXPECT_TRUE(shows(screen, "Reload File Using Encoding...")) << screen;
    auto shown = platform::UIPopoverController::shownPopovers();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front()->popoverContentSize().width, 320);
    EXPECT_EQ(shown.front()->popoverContentSize().height, 480);
    ASSERT_NE(shown.front()->anchor().item, nullptr);
    EXPECT_EQ(shown.front()->anchor().item->title(), "Encoding");
    EXPECT_EQ(shown.front()->anchor().arrows, platform::UIPopoverArrowDirectionAny);
    shown.clear();
    run("tap WinLatin 1 (Win-1252)");
    EXPECT_EQ(editor->encodingState().useEncoding, 12u);
    EXPECT_TRUE(platform::UIPopoverController::shownPopovers().empty());
    ASSERT_TRUE(shownText("caf\xC3\xA9 \xE2\x82\xAC"));
    EXPECT_FALSE(editor->dirty());

    run("select 0");
    run("type field 1 = typed ");
    ASSERT_TRUE(editor->dirty());
    sendFromItem(*editor, "Encoding");
    ASSERT_EQ(platform::UIPopoverController::shownPopovers().size(), 1u);
    run("outside");
    EXPECT_TRUE(platform::UIPopoverController::shownPopovers().empty());
    EXPECT_EQ(editor->encodingState().useEncoding, 12u);
    EXPECT_EQ(editor->theText()->text(), "typed caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_TRUE(editor->dirty());

    sendFromItem(*editor, "Encoding");
    run("tap Unicode (UTF-8)");
    EXPECT_TRUE(platform::UIPopoverController::shownPopovers().empty());
    EXPECT_EQ(platform::UIAlertView::shownAlerts().size(), 1u);
    EXPECT_EQ(editor->encodingState().useEncoding, 12u);
    EXPECT_EQ(editor->theText()->text(), "typed caf\xC3\xA9 \xE2\x82\xAC");
}

TEST_F(EditorScreenTest, SpellCheckingFollowsTheSetting) {
    const fs::path file = savedFile("s.txt", "teh");
    for (const auto& [setting, on] : {std::pair{"0", false}, std::pair{"1", true}}) {
        UserDefaults::standard().setObject(setting, kSpellCheckerKey);
        auto editor = openOnPhone(file);
        EXPECT_EQ(editor->theText()->traits().autocorrection, on) << setting;
    }
}

TEST_F(EditorScreenTest, RotationOnAPhoneGivesTheTextTheScreenAndBack) {
    auto editor = openOnPhone(savedFile("r.txt", "text"));
    const platform::Rect portraitText = editor->theText()->frame();
    EXPECT_FALSE(editor->shouldAutorotateToInterfaceOrientation(platform::UIInterfaceOrientationLandscapeLeft));
    app.allowLandscape = true;
    EXPECT_TRUE(editor->shouldAutorotateToInterfaceOrientation(platform::UIInterfaceOrientationLandscapeLeft));
    const double long_ = platform::UIViewController::screenBounds().height();
    struct Case {
        bool keyboard;
        double landscapeHeight;
        double portraitHeight;
    };
    for (const Case c : {Case{false, 320, portraitText.height()}, Case{true, 158, 222}}) {
        SCOPED_TRACE(c.keyboard);
        if (c.keyboard) run("tap text");
        editor->newOrientation(platform::UIInterfaceOrientationLandscapeLeft);
        EXPECT_EQ(editor->view()->frame(), (platform::Rect{0, 0, long_, 320}));
        EXPECT_EQ(editor->theText()->frame(), (platform::Rect{0, 0, long_, c.landscapeHeight}));
        editor->newOrientation(platform::UIInterfaceOrientationPortrait);
        EXPECT_EQ(editor->theText()->frame().height(), c.portraitHeight);
        EXPECT_EQ(editor->theText()->frame().width(), portraitText.width());
    }
    editor->resized({0, 0, 500, 300});
    EXPECT_EQ(editor->theText()->frame(), (platform::Rect{0, 0, 500, 300}));
}

bool busy() { return ShowWorking::sharedManager().working() != nullptr; }

TEST_F(EditorScreenTest, TheBusyOverlayCoversTheColouringAndFadesWhenTheTextIsIn) {
    platform::Clock::useManual();
    UserDefaults::standard().setObject("1", kUseRichTextEditorKey);
    auto editor = pushOnPhone(savedFile("page.html", "<p>hi</p>"));
    // The main loop has not run: the colouring's result cannot be in yet.
    ASSERT_TRUE(busy());
    EXPECT_TRUE(shows(driver.render(), "(busy)")) << driver.render();
    EXPECT_EQ(editor->theText()->text(), "processing...");
    ASSERT_TRUE(test::waitUntil([&] {
        driver.settle();
        return !busy();
    }));
    // Gone only with the coloured text in.
    EXPECT_EQ(editor->theText()->text(), "<p>hi</p>");
    EXPECT_FALSE(editor->theText()->styleRuns().empty());
    // Out of sight at once, it fades for half a second before it leaves the window.
    EXPECT_FALSE(shows(driver.render(), "(busy)")) << driver.render();
    const std::size_t withOverlay = window->subviews().size();
    driver.advance(0.4);
    EXPECT_EQ(window->subviews().size(), withOverlay);
    driver.advance(0.2);
    EXPECT_EQ(window->subviews().size(), withOverlay - 1);
}

TEST_F(EditorScreenTest, TheBusyOverlayStaysThroughReplaceAllUntilTheNewTextIsShown) {
    struct Case {
        const char* colourCoding;
        bool coloured;
    };
    for (const Case c : {Case{"1", true}, Case{"0", false}}) {
        SCOPED_TRACE(c.colourCoding);
        UserDefaults::standard().setObject(c.colourCoding, kUseRichTextEditorKey);
        auto editor = openOnPhone(savedFile("r.html", "<b>old</b> old"));
        ASSERT_TRUE(test::waitUntil([&] {
            driver.settle();
            return !busy() && editor->theText()->text() == "<b>old</b> old";
        }));
        UserDefaults::standard().setObject("old", kEditorFindTextKey);
        UserDefaults::standard().setObject("new", kEditorReplaceTextKey);
        run("swipe left");
        run("tap Replace All");
        auto alerts = platform::UIAlertView::shownAlerts();
        ASSERT_EQ(alerts.size(), 1u) << driver.render();
        EXPECT_EQ(alerts.front()->message(), "Replace all 2 occurances?");
        // Pressed without running the main loop: the replacing has just begun.
        ASSERT_TRUE(alerts.front()->pressButton("Replace"));
        EXPECT_TRUE(busy());
        EXPECT_TRUE(shows(driver.render(), "(busy)"));
        // The first moment the overlay is gone, the replaced text is what shows, coloured
        // when colour coding is on.
        ASSERT_TRUE(test::waitUntil([&] {
            driver.settle();
            return !busy();
        }));
        EXPECT_EQ(editor->theText()->text(), "<b>new</b> new");
        EXPECT_EQ(editor->theText()->styleRuns().size() > 1, c.coloured);
        EXPECT_TRUE(editor->dirty());
        driver.advance(1);
    }
}

TEST_F(EditorScreenTest, ThePhoneTitleBarsKeyboardButtonShowsAndHidesTheKeyboard) {
    auto editor = openOnPhone(savedFile("k.txt", "text"));
    auto imageIs = [&](const char* name) {
        const auto shown = editor->keyboardItem() ? editor->keyboardItem()->image() : nullptr;
        const auto expected = platform::UIImage::imageNamed(name);
        return shown && expected && shown->pixels() == expected->pixels();
    };
    std::string screen = run("show");
    EXPECT_TRUE(shows(screen, "toolbar: [Keyboard] [k.txt] [Tools]")) << screen;
    EXPECT_TRUE(imageIs("788-keyboard-up.png"));

    screen = run("tap Keyboard");
    EXPECT_TRUE(shows(screen, "text: \"text\" (editing)")) << screen;
    EXPECT_TRUE(editor->fKeyboardShown);
    EXPECT_TRUE(imageIs("788-keyboard-down.png"));
    screen = run("tap Keyboard");
    EXPECT_FALSE(shows(screen, "(editing)")) << screen;
    EXPECT_FALSE(editor->fKeyboardShown);
    EXPECT_TRUE(imageIs("788-keyboard-up.png"));

    // Editing begun from the text turns the button too; the panel's swipe ends it.
    run("tap text");
    EXPECT_TRUE(imageIs("788-keyboard-down.png"));
    run("swipe left");
    EXPECT_TRUE(imageIs("788-keyboard-up.png"));
    // With the panel out the button closes it and no keyboard comes up.
    screen = run("tap Keyboard");
    EXPECT_FALSE(reveal->isShowingBackView());
    EXPECT_FALSE(shows(screen, "(editing)")) << screen;
    EXPECT_FALSE(editor->fKeyboardShown);
    EXPECT_TRUE(imageIs("788-keyboard-up.png"));
}

TEST_F(EditorScreenTest, ThePhoneBottomToolbarFindsEncodesGoesToALineAndRecolours) {
    UserDefaults::standard().setObject("1", kUseRichTextEditorKey);
    auto editor = pushOnPhone(savedFile("bar.html", "one\ntwo caf\xE9\nthree"), true);
    ASSERT_TRUE(test::waitUntil([&] {
        driver.settle();
        return !busy() && !editor->theText()->styleRuns().empty();
    }));
    std::string screen = run("show");
    EXPECT_TRUE(shows(screen, "toolbar: [Find] [Encoding] [Go To Line] [Color]\n")) << screen;
    // The editor's own toolbar stands in for the stack's, and the text ends where it begins.
    EXPECT_TRUE(reveal->isToolbarHidden());
    ASSERT_TRUE(editor->bottomToolbar());
    EXPECT_EQ(editor->theText()->frame().maxY(), editor->bottomToolbar()->frame().origin.y);
    EXPECT_EQ(editor->bottomToolbar()->frame().maxY(), editor->view()->bounds().maxY());

    screen = run("tap Find");
    EXPECT_TRUE(shows(screen, "== modal \"Find\"")) << screen;
    editor->hideFindReplace();
    driver.settle();

    // Line 2 highlighted as a whole.
    screen = run("tap Go To Line");
    EXPECT_TRUE(shows(screen, "Goto Line Number...")) << screen;
    run("type field 1 = 2");
    run("back");
    ASSERT_TRUE(test::waitUntil([&] {
        driver.settle();
        return !busy() && editor->theText()->selectedRange16().location == 4;
    }));
    EXPECT_EQ(editor->theText()->selectedRange16().length, 8u);

    // "é" of Latin-1 read again as Windows-1252 once the list is left.
    const uint32_t before = editor->encodingState().useEncoding;
    screen = run("tap Encoding");
    EXPECT_TRUE(shows(screen, "Reload File Using Encoding...")) << screen;
    run("tap WinLatin 1 (Win-1252)");
    run("back");
    EXPECT_NE(before, 12u);
    EXPECT_EQ(editor->encodingState().useEncoding, 12u);
    ASSERT_TRUE(test::waitUntil([&] {
        driver.settle();
        return !busy() && editor->theText()->text() == "one\ntwo caf\xC3\xA9\nthree";
    }));

    // "Color" colours what was typed.
    run("select 0");
    run("type field 1 = <i>");
    run("tap Color");
    ASSERT_TRUE(test::waitUntil([&] {
        driver.settle();
        return !busy() && !editor->theText()->styleRuns().empty() && editor->theText()->styleRuns().front().length == 3;
    }));
    EXPECT_EQ(editor->theText()->text(), "<i>one\ntwo caf\xC3\xA9\nthree");
    // Landscape gives the text the whole screen: the toolbar goes, and comes back in portrait.
    editor->newOrientation(platform::UIInterfaceOrientationLandscapeLeft);
    EXPECT_TRUE(editor->bottomToolbar()->isHidden());
    editor->newOrientation(platform::UIInterfaceOrientationPortrait);
    EXPECT_FALSE(editor->bottomToolbar()->isHidden());
}

TEST_F(EditorScreenTest, WithoutColourCodingTheColorItemIsOff) {
    UserDefaults::standard().setObject("0", kUseRichTextEditorKey);
    openOnPhone(savedFile("p.txt", "plain"));
    const std::string screen = run("show");
    EXPECT_TRUE(shows(screen, "toolbar: [Find] [Encoding] [Go To Line] [Color (off)]\n")) << screen;
}

TEST_F(EditorScreenTest, EnableColorButtonTurnsTheColorItemOnFromAWorkerThread) {
    UserDefaults::standard().setObject("0", kUseRichTextEditorKey);
    auto editor = openOnPhone(savedFile("p.txt", "plain"));
    ASSERT_TRUE(editor->recolorItem());
    ASSERT_FALSE(editor->recolorItem()->isEnabled());
    std::thread worker([&] { editor->enableColorButton(); });
    worker.join();
    // The item changes on the main loop only.
    EXPECT_FALSE(editor->recolorItem()->isEnabled());
    driver.settle();
    EXPECT_TRUE(editor->recolorItem()->isEnabled());
    EXPECT_TRUE(shows(run("show"), "toolbar: [Find] [Encoding] [Go To Line] [Color]\n"));
}

// At the console the return key types a line break into the text being edited.
TEST_F(EditorScreenTest, ReturnAtTheConsoleTypesALineBreakIntoTheEditedText) {
    UserDefaults::standard().setObject("0", kUseRichTextEditorKey);
    auto editor = openOnPhone(savedFile("lines.txt", "one"));
    EXPECT_NE(run("return").find("error:"), std::string::npos);  // nothing is being edited yet
    ASSERT_TRUE(editor->theText()->tap());
    editor->theText()->setSelectedRange16({3, 0});
    const std::string screen = run("return");
    EXPECT_EQ(screen.find("error:"), std::string::npos) << screen;
    run("type two");
    EXPECT_EQ(editor->theText()->text(), "one\ntwo");
    EXPECT_TRUE(editor->dirty());
}

// At the console the extra keys show above the keyboard while the text is edited, type their
// character when tapped, and hide and come back with their own keys.
TEST_F(EditorScreenTest, TheExtraKeysShowAndTypeAtTheConsole) {
    UserDefaults::standard().setObject("0", kUseRichTextEditorKey);
    UserDefaults::standard().setObject("1", kWebKeyboardKey);
    platform::UIKeyboard::resetForTesting();  // an earlier test may leave it up
    auto editor = openOnPhone(savedFile("keys.txt", "ab"));
    EXPECT_EQ(run("show").find("keys above the keyboard:"), std::string::npos);
    run("tap Keyboard");
    editor->theText()->setSelectedRange16({1, 0});
    std::string screen = run("show");
    EXPECT_NE(screen.find("keys above the keyboard:\n  [tab]\n  [[]\n"), std::string::npos) << screen;
    screen = run("tap $");
    EXPECT_EQ(screen.find("error:"), std::string::npos) << screen;
    EXPECT_EQ(editor->theText()->text(), "a$b");
    screen = run("tap hide");
    EXPECT_EQ(screen.find("keys above the keyboard:"), std::string::npos) << screen;
    screen = run("tap keys");
    EXPECT_NE(screen.find("keys above the keyboard:"), std::string::npos) << screen;
}

// The phone's wide key row is centred over the text view; hiding the keys gives the text their
// height and showing them again takes it back.
TEST_F(EditorScreenTest, ThePhoneKeyRowIsCentredAndHidingItResizesTheText) {
    UserDefaults::standard().setObject("0", kUseRichTextEditorKey);
    UserDefaults::standard().setObject("1", kWebKeyboardKey);
    platform::UIKeyboard::resetForTesting();
    auto editor = openOnPhone(savedFile("keys.txt", "ab"));
    run("tap Keyboard");
    const double withKeys = editor->theText()->frame().size.height;
    const double keys = editor->keyRows->accessoryView->frame().size.height;
    EXPECT_EQ(editor->keyRows->keyboard2horiz->center().x, editor->theText()->frame().size.width / 2);
    run("tap hide");
    EXPECT_EQ(editor->theText()->frame().size.height, withKeys + keys);
    run("tap keys");
    EXPECT_EQ(editor->theText()->frame().size.height, withKeys);
}

// On a tablet the key row follows a rotation: the landscape set, then the portrait one again.
TEST_F(EditorScreenTest, ATabletRotationSwitchesTheKeyRows) {
    UserDefaults::standard().setObject("0", kUseRichTextEditorKey);
    UserDefaults::standard().setObject("1", kWebKeyboardKey);
    auto editor = openOnTablet(savedFile("keys.txt", "ab"));
    auto& rows = *editor->keyRows;
    ASSERT_FALSE(rows.keyboard1->isHidden());
    run("rotate landscape");
    EXPECT_TRUE(rows.keyboard1->isHidden());
    EXPECT_FALSE(rows.keyboard1horiz->isHidden());
    run("rotate portrait");
    EXPECT_FALSE(rows.keyboard1->isHidden());
    EXPECT_TRUE(rows.keyboard1horiz->isHidden());
}

TEST_F(EditorScreenTest, EnableColorButtonAfterTheEditorIsGoneDoesNothing) {
    UserDefaults::standard().setObject("0", kUseRichTextEditorKey);
    auto editor = openOnPhone(savedFile("gone.txt", "x"));
    ASSERT_TRUE(editor->recolorItem());
    // The item outlives the editor in its toolbar's hands.
    const std::vector<platform::UIBarButtonItemPtr> items = editor->bottomToolbar()->items();
    platform::UIBarButtonItem* item = editor->recolorItem();
    ASSERT_FALSE(item->isEnabled());
    std::thread worker([&] { editor->enableColorButton(); });
    worker.join();
    reveal->popViewControllerAnimated(false);
    std::weak_ptr<EditFileView> gone = editor;
    editor.reset();
    ASSERT_TRUE(gone.expired());
    // The posted call finds no editor: the item stays off and the screen shows nothing new.
    driver.settle();
    EXPECT_FALSE(item->isEnabled());
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(platform::UIAlertView::frontAlert());
}

// Something (the keyboard, a relayout) left the phone's toolbar and text out of place; a go to
// line and a highlight put the toolbar back at the bottom and the text above it.
TEST_F(EditorScreenTest, GoToLineAndHighlightingPutThePhoneToolbarBackAtTheBottom) {
    struct Case {
        const char* colourCoding;
        bool findAll;
        long long line = 2;  // when not finding
    };
    // Line 0 selects nothing and lays out as the others.
    for (const Case c : {Case{"0", false}, Case{"1", false}, Case{"1", true}, Case{"0", false, 0}}) {
        SCOPED_TRACE(std::string(c.colourCoding) + (c.findAll ? " find all" : " go to line ") + std::to_string(c.line));
        UserDefaults::standard().setObject(c.colourCoding, kUseRichTextEditorKey);
        auto editor = openOnPhone(savedFile("lines.html", "one\ntwo\nthree two"));
        ASSERT_TRUE(test::waitUntil([&] {
            driver.settle();
            return !busy() && editor->theText()->text() == "one\ntwo\nthree two";
        }));
        const platform::Rect b = editor->view()->bounds();
        ASSERT_TRUE(editor->bottomToolbar());
        editor->bottomToolbar()->setFrame({0, 0, b.width(), 44});
        editor->theText()->setFrame({0, 100, b.width(), 50});
        if (c.findAll) {
            editor->findString = "two";
            editor->doFindAll2();
        } else {
            editor->clickDoGotoLine2(c.line);
        }
        ASSERT_TRUE(test::waitUntil([&] {
            driver.settle();
            return !busy() && !editor->searchWorkPending();
        }));
        EXPECT_EQ(editor->bottomToolbar()->frame().origin.y, b.maxY() - 44);
        EXPECT_EQ(editor->bottomToolbar()->frame().size.height, 44);
        EXPECT_EQ(editor->bottomToolbar()->frame().size.width, b.width());
        EXPECT_EQ(editor->theText()->frame().origin.y, 0);
        EXPECT_EQ(editor->theText()->frame().maxY(), b.maxY() - 44);
    }
}

}  // namespace
}  // namespace tw
