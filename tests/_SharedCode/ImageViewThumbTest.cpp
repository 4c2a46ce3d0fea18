/*
 * Checks that ImageViewThumb hands a touch upward instead of using it. Views are nested as screen,
 * panel and thumb, and two TouchLog responders on the panel and the screen's view write down what
 * arrives. The test sends phases straight to the window with different responders in place, then
 * repeats the trip with a drag from the console interpreter.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "_SharedCode/ImageViewThumb.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/Driver.h"
#include "support/TestSupport.h"
#include "support/UiTest.h"

namespace tw::test {
namespace {

using platform::UITouch;
using platform::UITouchPhase;

// Writes down each phase it is handed, with the view the touch began on and where it is now.
class TouchLog : public platform::UITouchResponder {
public:
    void touchesBegan(const UITouch& t) override { note("began", t); }
    void touchesMoved(const UITouch& t) override { note("moved", t); }
    void touchesEnded(const UITouch& t) override { note("ended", t); }
    void touchesCancelled(const UITouch& t) override { note("cancelled", t); }
    std::vector<std::string> seen;
    // Used for comparison with t.view, to tell whether the touch still names the thumb after being
    // passed on.
    const platform::UIView* thumb = nullptr;

private:
    void note(const char* phase, const UITouch& t) {
        // Builds texts like "began on thumb 40,50"; the casts cut off fractions so the numbers
        // compare as plain text.
        seen.push_back(std::string(phase) + (t.view == thumb ? " on thumb " : " elsewhere ") +
                       std::to_string(static_cast<int>(t.location.x)) + "," +
                       std::to_string(static_cast<int>(t.location.y)));
    }
};

class ImageViewThumbTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        screen = std::make_shared<JournalScreen>("Pictures", &journal);
        show(screen);
        panel = std::make_shared<platform::UIView>(platform::Rect{0, 0, 300, 300});
        screen->view()->addSubview(panel);
        // Within the panel the thumb covers 10,10 to 110,110, which holds 40,50 and both ends of
        // the later drag.
        thumb = std::make_shared<ImageViewThumb>(platform::Rect{10, 10, 100, 100});
        panel->addSubview(thumb);
        parentLog.thumb = grandparentLog.thumb = thumb.get();
    }
    void TearDown() override {
        // The views were given plain pointers to the logs, which are members of this fixture, so
        // the links are cut before the logs go.
        panel->setTouchResponder(nullptr);
        screen->view()->setTouchResponder(nullptr);
        UiTest::TearDown();
    }
    std::shared_ptr<JournalScreen> screen;
    std::shared_ptr<platform::UIView> panel;
    std::shared_ptr<ImageViewThumb> thumb;
    TouchLog parentLog, grandparentLog;
};

TEST_F(ImageViewThumbTest, EveryPhaseGoesUnchangedToTheParentsResponder) {
    // With both responders set, the panel's gets the touch and the screen's gets nothing, so the
    // nearest one wins.
    const struct Case {
        UITouchPhase phase;
        bool parentFollows, grandparentFollows;
        const char* parentSees;       // "" for nothing
        const char* grandparentSees;  // "" for nothing
    } cases[] = {
        {UITouchPhase::Began, true, true, "began on thumb 40,50", ""},
        {UITouchPhase::Moved, true, false, "moved on thumb 40,50", ""},
        {UITouchPhase::Ended, true, true, "ended on thumb 40,50", ""},
        {UITouchPhase::Cancelled, true, true, "cancelled on thumb 40,50", ""},
        // A parent that follows no touches: the next view up that does gets them.
        {UITouchPhase::Began, false, true, "", "began on thumb 40,50"},
        {UITouchPhase::Cancelled, false, true, "", "cancelled on thumb 40,50"},
        // Nobody above follows touches: the phase goes nowhere.
        {UITouchPhase::Moved, false, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        parentLog.seen.clear();
        grandparentLog.seen.clear();
        panel->setTouchResponder(c.parentFollows ? &parentLog : nullptr);
        screen->view()->setTouchResponder(c.grandparentFollows ? &grandparentLog : nullptr);
        // sendTouch returns true in the last row too, where no responder is set above the thumb.
        EXPECT_TRUE(window->sendTouch(UITouch{thumb.get(), {40, 50}, {30, 40}, c.phase}));
        // An empty expected text means an empty list, not a list holding one empty string.
        EXPECT_EQ(parentLog.seen, *c.parentSees ? std::vector<std::string>{c.parentSees} : std::vector<std::string>{});
        EXPECT_EQ(grandparentLog.seen,
                  *c.grandparentSees ? std::vector<std::string>{c.grandparentSees} : std::vector<std::string>{});
    }

    // A person's drag lands on the picture and reaches the panel under it, phase by phase.
    panel->setTouchResponder(&parentLog);
    screen->view()->setTouchResponder(nullptr);
    parentLog.seen.clear();
    platform::Driver driver(window.get());
    platform::CommandInterpreter console(driver);
    const std::string text = console.run("drag 20,20 60,20");
    EXPECT_EQ(text.rfind("error:", 0), std::string::npos) << text;
    // One began and one ended leave four steps in between, whose kind is not checked.
    ASSERT_EQ(parentLog.seen.size(), 6u);
    EXPECT_EQ(parentLog.seen.front().rfind("began on thumb", 0), 0u) << parentLog.seen.front();
    EXPECT_EQ(parentLog.seen.back().rfind("ended on thumb", 0), 0u) << parentLog.seen.back();
}

}  // namespace
}  // namespace tw::test
