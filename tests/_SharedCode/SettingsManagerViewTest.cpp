/*
 * Drives settings screens through taps and typing, then compares what the rows show with what the
 * defaults hold. A test builds rows with the SettingsItem factories, adds them under a section,
 * shows the screen and reads the keys back through setting(). Sections must be added before their
 * rows, and a stored value that a row should show at first is set before the screen is pushed.
 * Link rows are tried against small HTTP servers on loopback, so redirects are really followed
 * without leaving the machine.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "FormScreenTest.h"
#include "_SharedCode/HelpViewController.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/SettingsManagerView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIPopoverController.h"

namespace tw::test {
namespace {

using platform::NSIndexPath;
using T = SettingsItem;

// A one-connection-at-a-time HTTP server on loopback that answers every request with a redirect
// to the address it was given, for as long as it lives.
class RedirectServer {
public:
    // Port 0 in the zeroed address lets the system choose a free port, and getsockname reads back
    // which one, so several servers can run side by side. The thread starts last because serve()
    // uses the listening socket.
    explicit RedirectServer(std::string location) : location_(std::move(location)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the flag is set first, then shutdown wakes an accept that is still
    // waiting, so serve() returns and the join can finish. Without the join, destroying a running
    // std::thread would end the program.
    ~RedirectServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int requests() const { return requests_; }

private:
    // Runs on the server's own thread until accept fails or the stop flag is seen. A connection
    // gets one read and one reply, then is closed, so a client following a redirect has to connect
    // again.
    void serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            // A client that connects and sends nothing is closed without being counted, so
            // requests() counts requests rather than connections.
            if (n > 0) {
                ++requests_;
                // Holds the request as received, not just the path, which is why the comparison
                // below includes the method "GET".
                const std::string path(buf, static_cast<std::size_t>(n));
                const std::string reply =
                    path.rfind("GET /final", 0) == 0
                        ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"
                        : "HTTP/1.1 302 Found\r\nLocation: " + location_ + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(c);
        }
    }
    std::string location_;
    int fd_ = -1;
    int port_ = 0;
    // Both this flag and the request count are shared between the server thread and the test
    // thread, hence the atomics.
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

class SettingsManagerViewTest : public FormScreenTest {
protected:
    // Builds the screen without showing it, so a test can add sections and rows first and then
    // call push().
    std::shared_ptr<SettingsManagerView> screen(bool pushed = true) {
        auto s = std::make_shared<SettingsManagerView>();
        s->titleMsg = "Options";
        s->isPushedOnNavigation = pushed;
        return s;
    }
    // Sections and rows count from 0 here but from 1 in the driver's names: {0, 1} is "row 1.2". A
    // row without a cell gives a marker text instead of a null dereference, so the comparison
    // fails readably.
    std::string rowText(SettingsManagerView& s, int section, int row) {
        auto* cell = s.tableView()->cellForRowAtIndexPath({section, row});
        return cell ? cell->rowText() : "(no row)";
    }
    platform::UIViewController* top() const { return nav->topViewController(); }
};

// Takes one row of each of six kinds through the same cycle: what it shows with no stored value,
// an action by the user, then the string found under its key.
TEST_F(SettingsManagerViewTest, EachKindOfRowWritesItsKeyTheWayItStoresValues) {
    auto s = screen();
    s->addSection("One");
    auto sw = T::settingSwitchNamed("Switch", "kSwitch");
    auto list = T::settingListNamed("List", {"Nothing", "Date", "Permissions"}, {"Long 0", "Long 1", "Long 2"}, true,
                                    "kList");
    auto slider = T::settingSliderNamed("Slider", "kSlider", 0, 2);
    auto inlineText = T::settingInlineTextNamed("Port", "Number of port", "kInline");
    auto text = T::settingTextNamed("Name", "type a name", "kText");
    auto password = T::settingPasswordNamed("Password", "kPass");
    // The order in this list fixes the row numbers used below, from the switch as row 1.1 to the
    // password as row 1.6.
    for (auto& row : {sw, list, slider, inlineText, text, password}) s->addSetting(row);
    push(s);

    // An absent key: switch off, first entry, empty value, no asterisks.
    EXPECT_EQ(rowText(*s, 0, 0), "Switch | (off)");
    EXPECT_EQ(rowText(*s, 0, 1), "List | Nothing");
    EXPECT_EQ(rowText(*s, 0, 5), "Password");
    EXPECT_EQ(inlineText->textField->traits().keyboardType, platform::UIKeyboardType::NumbersAndPunctuation);

    ASSERT_TRUE(driver.tap("row 1.1 switch"));
    EXPECT_EQ(setting("kSwitch"), "1");
    ASSERT_TRUE(driver.tap("row 1.1 switch"));
    EXPECT_EQ(setting("kSwitch"), "0");

    // The list shows its long entries and stores the index of the pick.
    ASSERT_TRUE(driver.tap("row 1.2"));
    ASSERT_NE(driver.render().find("Long 2"), std::string::npos) << driver.render();
    ASSERT_TRUE(driver.tap("Long 2"));
    // The third entry has index 2, so "2" is stored; the row then shows the short name at that
    // index, "Permissions", and not the "Long 2" that was tapped.
    EXPECT_EQ(setting("kList"), "2");
    // Goes back only if the pick has not already closed the list, so the test holds for either
    // behaviour.
    if (!onTop(s)) driver.back();
    EXPECT_EQ(rowText(*s, 0, 1), "List | Permissions");

    slider->slider->slideTo(0.25f);
    // The value is stored as given, with six decimals. It is not scaled by the slider's range of 0
    // to 2, where a quarter of the way would be 0.5.
    EXPECT_EQ(setting("kSlider"), "0.250000");

    // Every keystroke is stored, not only the last text.
    ASSERT_TRUE(inlineText->textField->typeText("2"));
    EXPECT_EQ(setting("kInline"), "2");
    ASSERT_TRUE(inlineText->textField->typeText("21"));
    EXPECT_EQ(setting("kInline"), "21");

    ASSERT_TRUE(driver.tap("row 1.5"));
    // Text and password rows are edited on a screen of their own, so the test goes back before it
    // reads the key and the row.
    ASSERT_TRUE(driver.typeIntoEditedField("alice"));
    ASSERT_TRUE(driver.back());
    EXPECT_EQ(setting("kText"), "alice");
    EXPECT_EQ(rowText(*s, 0, 4), "Name | alice");

    ASSERT_TRUE(driver.tap("row 1.6"));
    ASSERT_TRUE(driver.typeIntoEditedField("s3cret"));
    ASSERT_TRUE(driver.back());
    EXPECT_NE(setting("kPass"), "s3cret");
    // The stored form is compared by unscrambling it, which ties this row to the scrambler's own
    // tests.
    EXPECT_EQ(myDecryptString1(setting("kPass")), "s3cret");
    // Seven asterisks stand for a password of six characters, so the row does not show its real
    // length.
    EXPECT_EQ(rowText(*s, 0, 5), "Password | *******");
}

TEST_F(SettingsManagerViewTest, AnAttributedPushLabelKeepsItsRunsAndAnInlineFieldClearsWhileEdited) {
    auto s = screen();
    s->addSection("One");
    // The run starts at character 3 and covers 3 characters, which is the word "Pro" in "Go Pro
    // now".
    AttributedText label{"Go Pro now", {{3, 3, platform::UIColor::redColor()}}};
    s->addSetting(T::settingPushViewLabel(label, std::make_shared<platform::UIViewController>()));
    auto inlineText = T::settingInlineTextNamed("Find", "Find text", "kFind");
    s->addSetting(inlineText);
    push(s);
    auto* cell = s->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(cell);
    // The label is found by its tag in the cell's content view; the cast gives null if another
    // kind of view carries that tag.
    auto* name = dynamic_cast<platform::UILabel*>(cell->contentView().viewWithTag(1));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Go Pro now");
    ASSERT_EQ(name->attributedRuns().size(), 1u);
    EXPECT_EQ(name->attributedRuns()[0].location, 3u);
    EXPECT_EQ(name->attributedRuns()[0].length, 3u);
    EXPECT_TRUE(name->attributedRuns()[0].color == platform::UIColor::redColor());
    EXPECT_EQ(inlineText->textField->clearButtonMode(), platform::UITextFieldViewMode::WhileEditing);

    // A tap on the inline row gives its field the keyboard instead of selecting the row; the
    // clear button shows while the field is edited and holds text, and empties the key.
    ASSERT_TRUE(driver.tap("row 1.2")) << driver.lastError();
    EXPECT_TRUE(inlineText->textField->isFirstResponder());
    EXPECT_TRUE(s->tableView()->indexPathsForSelectedRows().empty());
    EXPECT_NE(driver.render().find("  1.2. Find | {Find text} (editing)\n"), std::string::npos) << driver.render();
    ASSERT_TRUE(driver.typeIntoEditedField("abc"));
    EXPECT_EQ(setting("kFind"), "abc");
    EXPECT_NE(driver.render().find("  1.2. Find | {abc} (editing) [Clear text]\n"), std::string::npos) << driver.render();
    ASSERT_TRUE(driver.tap("Clear text")) << driver.lastError();
    // Clearing is stored like typing is: the key becomes empty while the field keeps the keyboard.
    EXPECT_EQ(setting("kFind"), "");
    EXPECT_TRUE(inlineText->textField->isFirstResponder());
    // The keyboard's return key ends the editing: the clear button goes with it.
    ASSERT_TRUE(driver.typeIntoEditedField("x"));
    ASSERT_TRUE(inlineText->textField->pressReturn());
    EXPECT_NE(driver.render().find("  1.2. Find | {x}\n"), std::string::npos) << driver.render();
}

// Two titled sections are followed by four untitled ones on a phone, making 6, and by seven on a
// tablet, making 9. The rows go to the section added last, so "A" has none and "B" has two.
TEST_F(SettingsManagerViewTest, SectionsPastTheTitlesAreEmptyFourOnAPhoneSevenOnATablet) {
    struct Case {
        bool tablet;
        int sections;
    };
    for (const Case& c : {Case{false, 6}, Case{true, 9}}) {
        // The global is set before the screen is built, so the section count is taken for the
        // right kind of device.
        iPAD = c.tablet;
        auto s = screen();
        s->addSection("A");
        s->addSection("B");
        s->addSetting(T::settingSwitchNamed("Only", "k"));
        s->addSetting(T::settingInfoLabelNamed("Info", "value"));
        // Asking for the view is enough to have the table built; the screen need not be pushed.
        s->view();
        EXPECT_EQ(s->tableView()->numberOfSections(), c.sections);
        EXPECT_EQ(s->tableView()->numberOfRowsInSection(0), 0);
        EXPECT_EQ(s->tableView()->numberOfRowsInSection(1), 2);
        EXPECT_EQ(s->tableView()->numberOfRowsInSection(c.sections - 1), 0);
        // Index 5 lies past the two titles and within the table on both devices, as 6 sections end
        // at index 5.
        EXPECT_EQ(s->titleForHeaderInSection(s->tableView().get(), 5), "");
    }
    // The flag is global, so it is put back before more screens are made.
    iPAD = false;
    // A row added before any section goes nowhere.
    auto s = screen();
    s->addSetting(T::settingSwitchNamed("Lost", "k"));
    EXPECT_TRUE(s->sectionData().empty());
}

// The message function runs when the switch is turned on, and the row grows from 44 to 66 to hold
// its text. Turning it off restores the height without asking again, so the counter stays at 1.
TEST_F(SettingsManagerViewTest, SwitchWithMessageGrowsWhileOnAndAnUnindexedListCannotOpen) {
    int asked = 0;
    auto s = screen();
    s->addSection("S");
    s->addSetting(T::settingSwitchNamed("Warn", "kWarn", [&] {
        ++asked;
        return std::string("Careful now");
    }));
    s->addSetting(T::settingListNamed("Fixed", {"a", "b"}, false, "kFixed"));
    // Text that is no index is stored before the push, to show that a list not marked as indexed
    // displays it as it stands.
    globalUserDefaults->setObject("whatever stored", "kFixed");
    push(s);
    auto* table = s->tableView().get();
    EXPECT_EQ(table->heightOfRow({0, 0}), 44);
    EXPECT_EQ(rowText(*s, 0, 0), "Warn | (off)");
    ASSERT_TRUE(driver.tap("row 1.1 switch"));
    EXPECT_EQ(setting("kWarn"), "1");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(table->heightOfRow({0, 0}), 66);
    EXPECT_EQ(rowText(*s, 0, 0), "Warn | Careful now | (on)");
    ASSERT_TRUE(driver.tap("row 1.1 switch"));
    EXPECT_EQ(setting("kWarn"), "0");
    EXPECT_EQ(table->heightOfRow({0, 0}), 44);
    EXPECT_EQ(asked, 1);

    // Not indexed: shows the stored text and opens nothing.
    EXPECT_EQ(rowText(*s, 0, 1), "Fixed | whatever stored");
    // The result of the tap is ignored on purpose: what counts is that the settings screen is
    // still on top afterwards.
    driver.tap("row 1.2");
    EXPECT_TRUE(onTop(s));
}

// One list collects the calls of three screens, so its size runs on: 1 after the popover's Done, 2
// after the pushed screen's Done, and still 2 after Cancel.
TEST_F(SettingsManagerViewTest, DoneCallsItsTargetAndCancelNever) {
    std::vector<SettingsManagerView*> told;
    // In a popover: Done dismisses it, then tells the target.
    iPAD = true;
    auto s = screen(false);
    s->isModal = true;
    s->whenDoneTarget([&](SettingsManagerView* v) { told.push_back(v); });
    auto holder = std::make_shared<platform::UINavigationController>(s);
    auto popover = std::make_shared<platform::UIPopoverController>(holder);
    // The screen needs to know its popover for Done to dismiss it. The link can be set only once
    // the popover exists, which in turn needs the navigation controller that holds the screen.
    s->popoverParent = popover;
    push(std::make_shared<JournalScreen>("Base", &journal));
    popover->presentFromRect({0, 0, 10, 10}, nav->view().get(), 0, false);
    driver.settle();
    ASSERT_TRUE(popover->isPopoverVisible());
    ASSERT_TRUE(driver.tap("Done"));
    EXPECT_FALSE(popover->isPopoverVisible());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], s.get());
    EXPECT_TRUE(s->closed());
    iPAD = false;

    // Pushed with a screen to go back to: Done pops straight there; Cancel pops one and tells nobody.
    auto root = top();
    auto middle = std::make_shared<JournalScreen>("Middle", &journal);
    nav->pushViewController(middle, false);
    auto done = screen();
    done->isModal = true;
    // Naming the root as the place to return to makes Done skip "Middle", which a plain pop would
    // have stopped at.
    done->vcParentDone = root->sharedSelf();
    done->whenDoneTarget([&](SettingsManagerView* v) { told.push_back(v); });
    nav->pushViewController(done, false);
    driver.settle();
    ASSERT_TRUE(driver.tap("Done"));
    driver.settle();
    EXPECT_EQ(top(), root);
    EXPECT_EQ(told.size(), 2u);

    nav->pushViewController(middle, false);
    auto cancel = screen();
    cancel->includeCancel = true;
    cancel->whenDoneTarget([&](SettingsManagerView* v) { told.push_back(v); });
    nav->pushViewController(cancel, false);
    driver.settle();
    ASSERT_TRUE(driver.tap("Cancel"));
    driver.settle();
    // Cancel ignores the done target and goes back one screen, to "Middle", not to the root.
    EXPECT_EQ(top(), middle.get());
    EXPECT_EQ(told.size(), 2u);
}

// Follows three links through their redirects. The ones ending at a file or an app address must
// open nothing, and the one ending at a web address opens that final address.
TEST_F(SettingsManagerViewTest, ReferralLinksOpenOnlyWhereTheyLeadOverTheWeb) {
    RedirectServer toFile("file:///etc/passwd");
    RedirectServer toApp("itms-apps://itunes.example/app/id1");
    // The location can be empty because this server is asked just for "/final", which it answers
    // with 200 instead of a redirect.
    RedirectServer toWeb("");
    RedirectServer toWebFinal(toWeb.url("/final"));
    auto s = screen();
    s->addSection("Links");
    s->addSetting(T::settingInfoURLNamed("File", "t", toFile.url("/r")));
    s->addSetting(T::settingInfoURLNamed("App", "t", toApp.url("/r")));
    s->addSetting(T::settingInfoURLNamed("Web", "t", toWebFinal.url("/r")));
    push(s);
    auto& app = platform::UIApplication::sharedApplication();

    // No prefixes set: a plain link, shown in the page viewer.
    ASSERT_TRUE(driver.tap("row 1.3"));
    EXPECT_TRUE(dynamic_cast<HelpViewController*>(top()));
    driver.back();
    EXPECT_TRUE(app.openedURLs().empty());

    // The prefix stops before the port, so it matches the links of all the servers whatever ports
    // they were given.
    globalUserDefaults->setObject("http://127.0.0.1:", kReferralLinkPrefixesKey);
    ASSERT_TRUE(driver.tap("row 1.1"));
    EXPECT_TRUE(onTop(s));
    // The request is made after the tap has returned, so the test waits until the server has
    // counted it before going on.
    ASSERT_TRUE(waitUntil([&] { return toFile.requests() == 1; }, 10));
    ASSERT_TRUE(driver.tap("row 1.2"));
    ASSERT_TRUE(waitUntil([&] { return toApp.requests() == 1; }, 10)) << toApp.requests();
    // The condition is never true, so this always waits the half second. It gives an unwanted
    // opening time to happen before the list is checked for being empty.
    waitUntil([] { return false; }, 0.5);
    EXPECT_TRUE(app.openedURLs().empty());

    ASSERT_TRUE(driver.tap("row 1.3"));
    ASSERT_TRUE(waitUntil([&] { return !app.openedURLs().empty(); }, 10));
    // The address opened is the one the redirect led to, not the "/r" link stored in the row.
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{toWeb.url("/final")});
}

}  // namespace
}  // namespace tw::test
