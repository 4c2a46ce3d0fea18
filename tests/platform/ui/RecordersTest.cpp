#include <gtest/gtest.h>

#include "platform/ui/UIApplication.h"
#include "platform/ui/UIDocumentInteractionController.h"
#include "platform/ui/UIPrintInteractionController.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using platform::UIApplication;
using platform::UIDocumentInteractionController;
using platform::UIPrintInteractionController;

// Resets the shared state on both sides of a test, so that neither an earlier test nor this one
// leaks schemes or records into another. Delivered copies go into the test's own scratch folder.
class RecordersTest : public ::testing::Test {
protected:
    void SetUp() override {
        UIApplication::resetForTesting();
        UIDocumentInteractionController::setDeliveryFolder(scratch / "delivered");
    }
    void TearDown() override { UIApplication::resetForTesting(); }
    ScratchDir scratch{"recorders"};
};

TEST_F(RecordersTest, CanOpenURLOnlyForInstalledSchemes) {
    UIApplication& app = UIApplication::sharedApplication();
    EXPECT_FALSE(app.canOpenURL("tidewater7://isInstalled/"));
    // Installed in mixed case, asked for below in lower and upper case and removed in lower case:
    // the case of a scheme does not matter in any of these calls.
    app.installURLScheme("Tidewater7");
    const struct {
        const char* url;
        bool opens;
    } cases[] = {
        {"tidewater7://isInstalled/", true},
        {"TIDEWATER7://x", true},
        {"tidewaterpro7://isInstalled/", false},
        {"tidewater7", false},  // no scheme separator
        {"://x", false},
        {"", false},
    };
    // Everything before "://" is compared as a whole, so "tidewaterpro7" does not pass for
    // "tidewater7", and a URL with no separator or with nothing before it is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(app.canOpenURL(c.url), c.opens);
    }
    app.removeURLScheme("tidewater7");
    EXPECT_FALSE(app.canOpenURL("tidewater7://isInstalled/"));
    app.installURLScheme("tidewater7");
    UIApplication::resetForTesting();
    // The reset must forget installed schemes too; the application object is fetched again here
    // instead of using the earlier reference.
    EXPECT_FALSE(UIApplication::sharedApplication().canOpenURL("tidewater7://isInstalled/"));
}

TEST_F(RecordersTest, PrintableURLsArePDFsAndPictures) {
    const struct {
        const char* url;
        bool printable;
    } cases[] = {
        {"file:///d/manual.pdf", true}, {"file:///d/MANUAL.PDF", true}, {"file:///d/a.jpeg", true},
        {"file:///d/a.png", true},      {"file:///d/notes.txt", false}, {"file:///d/archive.zip", false},
        {"file:///d/pdf", false},       {"file:///d/.pdf", false},      {"file:///d.pdf/readme", false},
    };
    // What counts is the extension of the last path component, in either case. "/d/pdf" has no
    // dot, "/d/.pdf" is a name that merely starts with one, and in "/d.pdf/readme" the dot belongs
    // to the folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(UIPrintInteractionController::canPrintURL(c.url), c.printable);
    }
}

TEST_F(RecordersTest, PrintRecordsTheJobOnlyWhenPrintingIsAvailable) {
    auto& printer = UIPrintInteractionController::sharedPrintController();
    printer.setPrintingItem("file:///d/manual.pdf");
    bool completed = false;
    // The completion block has run by the time the call returns, so the flag is checked without
    // pumping the loop.
    EXPECT_TRUE(printer.presentFromRect({}, nullptr, true, [&](UIPrintInteractionController&, bool done) { completed = done; }));
    EXPECT_TRUE(completed);
    UIPrintInteractionController::setPrintingAvailable(false);
    EXPECT_FALSE(UIPrintInteractionController::isPrintingAvailable());
    // The item is still set from above, so only the missing printer can be the reason for the
    // refusal.
    EXPECT_FALSE(printer.presentAnimated(true));
    // Still the one job from before: the refused attempt left no record. The size is asserted
    // because the next lines index the list.
    ASSERT_EQ(UIPrintInteractionController::jobs().size(), 1u);
    EXPECT_EQ(UIPrintInteractionController::jobs()[0].item, "file:///d/manual.pdf");
    EXPECT_TRUE(UIPrintInteractionController::jobs()[0].fromRect);
}

// Logs menu and hand-over events in the order in which they arrive, with the application's name on
// the two sending events, so that a test can compare the whole sequence.
struct OpenInJournal : platform::UIDocumentInteractionControllerDelegate {
    void documentInteractionControllerWillPresentOpenInMenu(UIDocumentInteractionController*) override {
        events.push_back("present");
    }
    void documentInteractionControllerDidDismissOpenInMenu(UIDocumentInteractionController*) override {
        events.push_back("dismiss");
    }
    void willBeginSendingToApplication(UIDocumentInteractionController*, const std::string& app) override {
        events.push_back("begin " + app);
    }
    // Deletes the source as soon as the hand-over ends, so a test that reads the delivered content
    // afterwards can only get it from a separate copy.
    void didEndSendingToApplication(UIDocumentInteractionController* c, const std::string& app) override {
        events.push_back("end " + app);
        // The sender may remove its file once it was handed over: the copy must stay.
        fs::remove(c->filePath());
    }
    std::vector<std::string> events;
};

TEST_F(RecordersTest, OpenInShowsNoMenuWithoutAHandlerForTheType) {
    writeFile(scratch / "a.txt", "text");
    auto controller = UIDocumentInteractionController::interactionControllerWithURL("file://" + (scratch / "a.txt").string());
    ASSERT_TRUE(controller);
    OpenInJournal journal;
    controller->setDelegate(&journal);
    // Refused twice for different reasons: here no handler exists at all, and below the only one
    // takes zip files, not txt.
    EXPECT_FALSE(controller->presentOpenInMenuFromRect({}, nullptr, true));
    UIDocumentInteractionController::registerHandler("zip", "Archiver");
    EXPECT_FALSE(controller->presentOpenInMenuFromRect({}, nullptr, true));
    // Gives a wrongly queued hand-over the chance to run, so that the empty lists below mean
    // something.
    pumpMain();
    EXPECT_TRUE(journal.events.empty());
    EXPECT_TRUE(UIDocumentInteractionController::deliveries().empty());
    EXPECT_FALSE(UIDocumentInteractionController::interactionControllerWithURL("http://h/a.txt"));
    EXPECT_FALSE(UIDocumentInteractionController::interactionControllerWithURL("file://"));
}

TEST_F(RecordersTest, OpenInHandsTheFileToTheHandlerOfItsTypeAndKeepsACopy) {
    // The type is matched without regard to case, so "ZIP" serves x.zip, and "*" serves every
    // type. A zip file therefore has two handlers and a txt file one.
    UIDocumentInteractionController::registerHandler("ZIP", "Tidewater 7");
    UIDocumentInteractionController::registerHandler("*", "Files");
    EXPECT_EQ(UIDocumentInteractionController::handlersForPath("/d/x.zip"),
              (std::vector<std::string>{"Tidewater 7", "Files"}));
    EXPECT_EQ(UIDocumentInteractionController::handlersForPath("/d/x.txt"), (std::vector<std::string>{"Files"}));
    const fs::path file = scratch / "Transition.zip";
    writeFile(file, "PK archive");
    auto controller = UIDocumentInteractionController::interactionControllerWithURL("file://" + file.string());
    OpenInJournal journal;
    controller->setDelegate(&journal);
    ASSERT_TRUE(controller->presentOpenInMenuFromBarButtonItem(nullptr, true));
    EXPECT_TRUE(controller->isMenuVisible());
    EXPECT_EQ(journal.events, (std::vector<std::string>{"present"}));  // the hand-over waits for the loop
    // Waits for the loop to carry out the hand-over; the menu stays visible until then.
    ASSERT_TRUE(waitUntil([&] { return !controller->isMenuVisible(); }));
    // The first handler in the list gets the file, and the menu's dismissal is reported only after
    // the sending has ended.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"present", "begin Tidewater 7", "end Tidewater 7", "dismiss"}));
    ASSERT_EQ(UIDocumentInteractionController::deliveries().size(), 1u);
    const auto& delivery = UIDocumentInteractionController::deliveries()[0];
    EXPECT_EQ(delivery.url, "file://" + file.string());
    EXPECT_EQ(delivery.application, "Tidewater 7");
    // The source is already gone, removed by the journal when the sending ended, so this content
    // comes from the delivered copy.
    EXPECT_EQ(readFile(delivery.copy), "PK archive");
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(RecordersTest, ADismissedMenuHandsNothingOver) {
    UIDocumentInteractionController::registerHandler("pdf", "Reader");
    writeFile(scratch / "m.pdf", "%PDF");
    auto controller = UIDocumentInteractionController::interactionControllerWithURL("file://" + (scratch / "m.pdf").string());
    ASSERT_TRUE(controller->presentOpenInMenuFromRect({}, nullptr, true));
    // Dismissed before the loop has turned, while the hand-over is still pending: the dismissal
    // has to cancel it, and pumping the loop shows that it did.
    controller->dismissMenuAnimated(true);
    pumpMain();
    EXPECT_TRUE(UIDocumentInteractionController::deliveries().empty());
}

}  // namespace
}  // namespace tw::test
