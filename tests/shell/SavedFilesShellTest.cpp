/*
 * Drives the Saved Files tab through the whole shell: which folder it answers for, which editor an
 * edit opens, and where its menus, pickers, mail, Open In and print appear on a tablet and a
 * phone. The first two tests mostly call the controllers directly. The presentation tests tap
 * labels through a driver, then have front() put whatever is showing into words and compare that
 * with an expected phrase. Much of what front() reads sits behind static calls, so leftovers have
 * to be cleared between launches.
 */
#include <gtest/gtest.h>

#include "localfiles/LocalFolderViewController.h"
#include "platform/Sandbox.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/ui/Driver.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIDocumentInteractionController.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIPrintInteractionController.h"
#include "platform/ui/UIWindow.h"
#include "shell/MySplitView.h"
#include "shell/ShellFixture.h"
#include "support/RecordingServices.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

class SavedFilesShellTest : public ShellTest {};

TEST_F(SavedFilesShellTest, TheSavedFilesTabIsTheFolderScreenAndAnswersForTheTopFolder) {
    launch(false);
    advance(1);
    auto* files = delegate->navigationControllerFiles();
    auto* root = dynamic_cast<LocalFolderViewController*>(files->topViewController());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->shellScreenKind(), ShellScreen::Kind::SavedFiles);
    delegate->tabBarController()->setSelectedIndex(1);
    pumpMain();
    EXPECT_EQ(root->title(), "Saved Files");
    EXPECT_EQ(localFileServices().currentFolderOfTopSavedFiles().value_or(""), platform::Sandbox::savedFiles().string());
    // Written once the screen is already up, so its list has to be read again before the file can
    // show.
    writeFile(platform::Sandbox::savedFiles() / "arrived.txt", "a");
    localFileServices().loadFolderDataOfTopSavedFiles();
    ASSERT_FALSE(root->folderItems().empty());
    EXPECT_EQ(root->folderItems().back()->name().value_or(""), "arrived.txt");
}

TEST_F(SavedFilesShellTest, EditingNotesOfAnotherFolderOpensASecondEditor) {
    launch(true);
    advance(1);
    RecordingFileViewerServices viewers;
    const fs::path files = platform::Sandbox::savedFiles();
    writeFile(files / "a" / "notes.txt", "a");
    writeFile(files / "b" / "notes.txt", "b");
    auto editorOfA = std::make_shared<FakeEditor>("notes.txt");
    // Both files are called notes.txt, so the saved path is what tells this editor from one for b.
    editorOfA->savedPath = (files / "a" / "notes.txt").string();
    delegate->showSavedFileTab(editorOfA.get(), "notes.txt");
    // Counted with a's tab already in, so the one extra tab expected at the end is b's.
    const std::size_t tabs = delegate->splitRightControllers().size();
    delegate->tabBarController()->setSelectedIndex(1);

    // b goes first, so a new editor has been opened since a's; the edit of a then has to bring a's
    // tab forward for the last check to hold.
    for (const char* folder : {"b", "a"}) {
        SCOPED_TRACE(folder);
        auto screen = std::make_shared<LocalFolderViewController>(std::string("Files/") + folder);
        delegate->navigationControllerFiles()->pushViewController(screen, false);
        pumpMain();
        // Each folder was given a single file, so row 0 is its notes.txt; the next check confirms
        // the choice before clickEdit acts on it.
        ASSERT_TRUE(screen->tableView()->tapRow({0, 0}));
        ASSERT_EQ(screen->chosenName().value_or(""), "notes.txt");
        screen->clickEdit();
    }
    // b's file got its own editor, newest first; a's already had one, whose tab came forward.
    EXPECT_EQ(viewers.count("edit "), 1);
    // With one edit call in total, and that one for b's path, the edit of a made none.
    EXPECT_EQ(viewers.count("edit " + (files / "b" / "notes.txt").string()), 1);
    EXPECT_EQ(delegate->splitRightControllers().size(), tabs + 1);
    EXPECT_EQ(delegate->getCurTabViewControllerRight(), editorOfA.get());
}

// Where a tablet shows what the Saved Files screen puts in front: own menus in popovers from the
// tapped bar item or row, system sheets from the menu button, the library picker in a popover,
// the camera and the mail composer over the split view, Open In and print from the row. A phone
// shows the same screens full size over its tab bar.
class SavedFilesPresentationTest : public ShellTest {
protected:
    // These calls are static, so what they hold is not tied to the fixture object. They run before
    // the base class takes the shell down.
    void TearDown() override {
        platform::MFMailComposeViewController::setCanSendMailForTesting(std::nullopt);
        platform::UIActionSheet::dismissAllForTesting();
        platform::UIDocumentInteractionController::resetForTesting();
        platform::UIPrintInteractionController::resetForTesting();
        ShellTest::TearDown();
    }
    // Null when the screen on top of the Files stack is of another kind; from() tests for that
    // before it asks for the table.
    LocalFolderViewController* top() {
        return dynamic_cast<LocalFolderViewController*>(delegate->navigationControllerFiles()->topViewController());
    }
    // A row menu's popover points at the row's rectangle in the table's content (search bar and
    // headers included); Open In is told the row's place counted in rows.
    std::string from(const platform::PresentationAnchor& anchor, bool inTableContent = false) {
        if (anchor.item) return "from " + anchor.item->label();
        if (top() && anchor.view == top()->tableView()) {
            // Whole rows of 44 from the top, counted from 1: y = 132 gives 132 / 44 + 1, row 4,
            // and the cast drops any remainder.
            if (!inTableContent) return "from row " + std::to_string(static_cast<int>(anchor.rect.origin.y / 44) + 1);
            // Here the table finds the row itself, since a search bar or header above the rows
            // would upset a division by 44. The probe is the vertical middle of the rectangle,
            // just inside the left edge, and index 1 reads as row 2.
            const auto row = top()->tableView()->indexPathForRowAtPoint(
                {1, anchor.rect.origin.y + anchor.rect.size.height / 2});
            return row ? "from row " + std::to_string(row->row + 1) : "from no row";
        }
        // The first test keeps an anchor without a view from matching a window that is null as
        // well.
        if (anchor.view && anchor.view == delegate->window()) return "over the whole window";
        return "from elsewhere";
    }
    // What is in front now, in words; Open In and print are told by what they recorded.
    std::string front() {
        // The order decides the answer when several things are present. Popovers come first, so
        // the sheet phrases rely on a sheet's own popover not being in this list. Open In and
        // print come last because they are records of past calls, not something on screen that
        // goes away when dismissed.
        if (auto popovers = platform::UIPopoverController::shownPopovers(); !popovers.empty()) {
            const auto& p = *popovers.front();
            std::string text = "popover " + from(p.anchor(), true);
            text += p.anchor().arrows == platform::UIPopoverArrowDirectionAny ? ", any arrow" : ", some arrows";
            if (!p.passthroughViews().empty()) text += ", pass-through";
            // Only the image picker has its size told, as in "picker 320x480"; the phrases for
            // menu popovers carry none.
            if (dynamic_cast<platform::UIImagePickerController*>(p.contentViewController().get()))
                text += ", picker " + std::to_string(static_cast<int>(p.popoverContentSize().width)) + "x" +
                        std::to_string(static_cast<int>(p.popoverContentSize().height));
            return text;
        }
        if (auto sheets = platform::UIActionSheet::shownSheets(); !sheets.empty())
            return "sheet \"" + sheets.front()->title() + "\"" + (sheets.front()->inPopover() ? " in a popover " : " ") +
                   from(sheets.front()->anchor());
        auto root = delegate->window()->rootViewController();
        // Only what the root controller itself presents is looked at. The root's type then tells
        // the tablet's split view from the phone's tab bar.
        if (auto shown = root->presentedViewController()) {
            std::string what = dynamic_cast<platform::MFMailComposeViewController*>(shown.get()) ? "composer"
                               : dynamic_cast<platform::UIImagePickerController*>(shown.get()) ? "picker"
                                                                                               : "screen";
            return what + (dynamic_cast<MySplitView*>(root.get()) ? " over the split view" : " over the tab bar") +
                   (shown->modalPresentationStyle() == platform::UIModalPresentationStyle::FormSheet ? ", form sheet" : "");
        }
        if (!platform::UIDocumentInteractionController::deliveries().empty())
            return "Open In " + from(platform::UIDocumentInteractionController::deliveries().back().anchor);
        if (!platform::UIPrintInteractionController::jobs().empty())
            return platform::UIPrintInteractionController::jobs().back().fromRect ? "print from a rectangle" : "print";
        return "nothing";
    }
};

TEST_F(SavedFilesPresentationTest, MenusPickersMailOpenInAndPrintShowWhereEachDeviceShowsThem) {
    // The taps are labels pressed in order, starting from the Saved Files tab of a fresh launch,
    // so each case spells out its whole path. The expected texts must match front() to the letter.
    struct Case {
        const char* name;
        std::vector<const char*> taps;
        const char* tablet;
        const char* phone;  // nullptr: the phone's own menus slide up in place (not told here)
    };
    const Case cases[] = {
        {"folder commands", {"Menu"}, "popover from Menu, any arrow", nullptr},
        {"file menu", {"a.txt Menu"}, "popover from row 2, any arrow", nullptr},
        {"multi-select menu", {"Multi-Select", "a.txt", "Actions for Selected Files"},
         "popover from Actions for Selected Files, any arrow", nullptr},
        {"Documents view folder commands", {"Shared with iTunes", "Menu"},
         "sheet \"Folder Commands\" in a popover from Menu", "sheet \"Folder Commands\" over the whole window"},
        {"upload options", {"Shared with iTunes", "Menu", "Upload..."},
         "sheet \"Upload Options\" in a popover from Menu", "sheet \"Upload Options\" over the whole window"},
        {"picture source", {"Menu", "Import\nPhoto/Video"},
         "sheet \"Picture/Video Importing\" in a popover from Menu", nullptr},
        {"library picker", {"Menu", "Import\nPhoto/Video", "Select from Library"},
         "popover from Menu, any arrow, picker 320x480", "picker over the tab bar"},
        {"camera", {"Menu", "Import\nPhoto/Video", "Use Camera"}, "picker over the split view", "picker over the tab bar"},
        {"mail", {"a.txt Menu", "Email"}, "composer over the split view, form sheet", "composer over the tab bar"},
        {"Open In", {"m.pdf Menu", "Open In..."}, "Open In from row 4", "Open In from row 4"},
        {"print", {"m.pdf Menu", "Print"}, "print from a rectangle", "print"},
        {"transition archive", {"Menu", "Transfer\nSaved Files"}, "Open In from Menu", "Open In from Menu"},
    };
    for (const bool tablet : {true, false}) {
        for (const auto& c : cases) {
            const char* expected = tablet ? c.tablet : c.phone;
            // Four of the twelve cases have no phone text, so the two loops launch the app 12 + 8
            // = 20 times.
            if (!expected) continue;
            SCOPED_TRACE(std::string(c.name) + (tablet ? " on a tablet" : " on a phone"));
            writeFile(platform::Sandbox::savedFiles() / "a.txt", "a");
            writeFile(platform::Sandbox::savedFiles() / "m.pdf", "%PDF");
            launch(tablet);
            advance(1.1);
            platform::UIApplication::sharedApplication().installURLScheme("tidewaterpro7");
            // Deliveries left by an earlier case would be read as this one's result. front() looks
            // at them before print jobs, so after the Open In case the print case would read "Open
            // In from row 4".
            platform::UIDocumentInteractionController::resetForTesting();
            platform::UIDocumentInteractionController::registerHandler("*", "Reader");
            platform::UIPrintInteractionController::resetForTesting();
            // Fixed answers, so that the mail, camera and library paths do not hang on what the
            // platform layer would report by itself.
            platform::MFMailComposeViewController::setCanSendMailForTesting(true);
            platform::UIImagePickerController::setSourcesAvailable(true, true);
            platform::Driver driver;
            ASSERT_TRUE(driver.selectTab("Saved Files")) << driver.lastError();
            ASSERT_TRUE(driver.tap("Refresh")) << driver.lastError();
            for (const char* target : c.taps) {
                ASSERT_TRUE(driver.tap(target)) << target << ": " << driver.lastError() << "\n" << driver.render();
                advance(1);
            }
            // The transition archive is built on a worker before it is offered.
            ASSERT_TRUE(waitUntil([&] {
                // Pumping inside the poll lets work queued for the main thread run while the
                // worker finishes. The first answer other than "nothing" ends the wait, so the
                // comparison below is the real check.
                pumpMain();
                return front() != "nothing";
            }));
            // A wrong phrase marks only its own case and the loop goes on, whereas a failed tap
            // above ends the whole test.
            EXPECT_EQ(front(), expected);
            // front() puts a shown popover ahead of everything else, so one left open would be
            // taken for the next case's result.
            platform::UIPopoverController::dismissAllForTesting();
            platform::UIActionSheet::dismissAllForTesting();
        }
    }
}

// The photo library's mail composer shows as the Saved Files one does: over the split view as a
// form sheet on a tablet, full size over the tab bar on a phone.
TEST_F(SavedFilesPresentationTest, PhotoLibraryMailShowsAsSavedFilesMailDoes) {
    for (const bool tablet : {true, false}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        // The 64 values are one for each pixel of the 8 x 8 picture. Its folder, Trip, is the
        // label tapped below.
        writeFile(platform::Sandbox::home() / "PhotoLibrary" / "Trip" / "a.jpg",
                  *platform::ImageCodec::encodeJPEG(8, 8, std::vector<uint32_t>(64, 0xFF3366CCu), 0.9));
        launch(tablet);
        advance(1.1);
        platform::MFMailComposeViewController::setCanSendMailForTesting(true);
        platform::Driver driver;
        ASSERT_TRUE(driver.selectTab("Saved Files")) << driver.lastError();
        ASSERT_TRUE(driver.tap("Refresh")) << driver.lastError();
        for (const char* target : {"Photo Library", "Trip"}) {
            // The tap is itself the condition: it is tried again until the label can be pressed,
            // and the first success ends the wait, so each target is pressed once.
            ASSERT_TRUE(waitUntil([&] {
                pumpMain();
                return driver.tap(target);
            })) << target << ": " << driver.lastError() << "\n" << driver.render();
            advance(1);
        }
        ASSERT_TRUE(waitUntil([&] {
            pumpMain();
            return driver.tap("row 1 button");
        })) << driver.lastError() << "\n" << driver.render();
        advance(1);
        // The menu's entry, not the toolbar button of the same label behind it.
        bool tapped = false;
        // The empty path picks out the menu's entry, and the tapped flag keeps the loop from
        // acting on a further match.
        for (const auto& target : driver.targets())
            if (!tapped && target.label == "Email" && target.path.empty()) tapped = target.act();
        ASSERT_TRUE(tapped) << driver.render();
        // The menu's popover would be reported ahead of the composer while it is still shown, so
        // this waits for a text that begins with "composer", which is what rfind at position 0
        // tests, and not for the first answer as the test above does.
        ASSERT_TRUE(waitUntil([&] {
            pumpMain();
            return front().rfind("composer", 0) == 0;
        })) << front();
        EXPECT_EQ(front(), tablet ? "composer over the split view, form sheet" : "composer over the tab bar");
        platform::UIPopoverController::dismissAllForTesting();
    }
}

}  // namespace
}  // namespace tw::test
