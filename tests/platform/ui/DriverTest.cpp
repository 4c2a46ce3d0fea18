/*
 * Drives whole screens through a text driver and its command console, and compares the printed
 * screen and the state of the views with exact expectations. A typical test builds a screen, shows
 * it in the fixture's window, hands that window to a Driver and, where typed commands are wanted,
 * wraps the driver in a CommandInterpreter. The driver is given a plain pointer, so the window has
 * to be in place first. Handlers and delegates write what they receive into locals or screen
 * members, and delegates that are locals are detached before their test ends. A refused command
 * comes back as text beginning with "error:".
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "support/UiTest.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIWebView.h"
#include "platform/web/WebFetch.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

using platform::CommandInterpreter;
using platform::Driver;
using platform::UIBarButtonItem;
using platform::UIBarButtonItemStyle;

// The rows as the driver prints them, one per line, without the numbers.
std::vector<std::string> printedRows(const std::string& text) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        // The first ". " ends the number, so a name that holds one itself stays whole: "  1. a. b"
        // gives "a. b".
        auto dot = line.find(". ");
        auto first = line.find_first_not_of(' ');
        // A leading digit tells a row from other lines that may contain ". ", such as a title or
        // an alert's message. The cast is needed because isdigit is undefined for negative values,
        // which a plain char can hold for bytes outside ASCII.
        if (dot != std::string::npos && first != std::string::npos && std::isdigit(static_cast<unsigned char>(line[first])))
            rows.push_back(line.substr(dot + 2));
        start = end + 1;
    }
    return rows;
}

class DriverTest : public UiTest {};

TEST_F(DriverTest, PrintedRowsFollowTheDataSourceThroughInsertsAndDeletes) {
    auto list = std::make_shared<ListScreen>("Files", std::vector<std::string>{"a.txt", "b.txt", "c.txt"});
    show(std::make_shared<platform::UINavigationController>(list));
    Driver driver(window.get());
    EXPECT_EQ(printedRows(driver.render()), list->rows);

    list->table->tapRow({0, 2});  // selected rows move with the changes above them
    list->rows.insert(list->rows.begin(), "new folder");
    list->rows.insert(list->rows.begin() + 2, "a2.txt");
    list->table->beginUpdates();
    // The paths are positions in the list as it stands after both inserts: "new folder" is at 0
    // and "a2.txt" at 2. The selected "c.txt" moves from 2 to 4, and its star must move with it.
    list->table->insertRowsAtIndexPaths({{0, 0}, {0, 2}}, platform::UITableViewRowAnimation::Fade);
    list->table->endUpdates();
    EXPECT_EQ(printedRows(driver.render()), (std::vector<std::string>{"new folder", "a.txt", "a2.txt", "b.txt", "c.txt *"}));

    ASSERT_TRUE(driver.deleteRow("b.txt"));  // swipe-to-delete through the data source
    // Row names count from 1 and follow the current screen. With "b.txt" gone, "row 1" is "new
    // folder", so three rows are left and the star is on the last.
    ASSERT_TRUE(driver.deleteRow("row 1"));
    EXPECT_EQ(list->rows, (std::vector<std::string>{"a.txt", "a2.txt", "c.txt"}));
    EXPECT_EQ(printedRows(driver.render()), (std::vector<std::string>{"a.txt", "a2.txt", "c.txt *"}));

    // A data source that changed without telling the table is read again in full.
    list->rows.push_back("d.txt");
    // The table last knew three rows, so one delete should leave two, but the data source now has
    // four. After the full reading "a.txt" is still there, since it never left the data, and the
    // star on "c.txt" is gone.
    list->table->deleteRowsAtIndexPaths({{0, 0}}, platform::UITableViewRowAnimation::Fade);
    EXPECT_EQ(printedRows(driver.render()), (std::vector<std::string>{"a.txt", "a2.txt", "c.txt", "d.txt"}));

    ASSERT_TRUE(driver.tap("a2.txt"));
    ASSERT_TRUE(driver.tap("row 4"));
    // The first entry comes from the direct tapRow() call near the start, which reports to the
    // screen just as the driver's taps do.
    EXPECT_EQ(list->tapped, (std::vector<std::string>{"c.txt", "a2.txt", "d.txt"}));
}

// Rows with their own menu button, under a search field in the table's header.
class MenuRowsScreen : public ListScreen, public platform::UISearchBarDelegate {
public:
    MenuRowsScreen() : ListScreen("Folder", {"docs", "notes.txt"}) {}
    void viewDidLoad() override {
        ListScreen::viewDidLoad();
        auto search = std::make_shared<platform::UISearchBar>(platform::Rect{0, 0, 320, 44});
        search->setPlaceholder("Search Folder");
        search->setDelegate(this);
        table->setTableHeaderView(search);
    }
    platform::UITableViewCellPtr cellForRowAtIndexPath(platform::UITableView* t, platform::NSIndexPath p) override {
        auto cell = ListScreen::cellForRowAtIndexPath(t, p);
        // A cell that comes back from an earlier pass already holds the button under tag 5.
        // Without this check it would gain a second button and a second handler, and one tap could
        // be recorded twice.
        if (!cell->contentView().viewWithTag(5)) {
            auto more = std::make_shared<platform::UIButton>(platform::Rect{280, 0, 40, 44});
            more->setTag(5);
            more->setAccessibilityLabel("More");
            // A plain pointer is used because a shared one in the handler would close a ring of
            // cell, button, handler and cell, and none of them would be freed. The handler reads
            // the label when it is tapped, so a cell filled again for another row reports its
            // current name.
            platform::UITableViewCell* row = cell.get();  // the cell owns the button
            more->addTarget([this, row](platform::UIControl*) { menus.push_back(row->textLabel().text()); },
                            platform::UIControlEventTouchUpInside);
            cell->contentView().addSubview(more);
        }
        return cell;
    }
    void textDidChange(platform::UISearchBar*, const std::string& text) override { searched.push_back(text); }
    std::vector<std::string> menus;
    std::vector<std::string> searched;
};

TEST_F(DriverTest, RowButtonsAndTheHeaderSearchFieldAreReachable) {
    auto screen = std::make_shared<MenuRowsScreen>();
    show(std::make_shared<platform::UINavigationController>(screen));
    Driver driver(window.get());
    EXPECT_EQ(driver.render(),
              "stack: Folder\n"
              "nav: \"Folder\"\n"
              "search: {Search Folder}\n"
              "table:\n"
              "  1. docs | [More]\n"
              "  2. notes.txt | [More]\n");
    ASSERT_TRUE(driver.tap("row 2 button"));
    EXPECT_EQ(screen->menus, std::vector<std::string>{"notes.txt"});
    EXPECT_TRUE(screen->tapped.empty());  // the button is not a tap on the row
    ASSERT_TRUE(driver.type("Search Folder", "txt"));
    // The text arrives as one change holding all of "txt", not as one change per character.
    EXPECT_EQ(screen->searched, std::vector<std::string>{"txt"});
}

// A window that watches the touches it hands on.
class WatchingWindow : public platform::UIWindow {
public:
    void sendEvent(const platform::UIEvent& event) override {
        // The base class delivers the touch first; the location is noted after the handlers have
        // run.
        platform::UIWindow::sendEvent(event);
        seen.push_back(event.location);
    }
    std::vector<platform::Point> seen;
};

TEST_F(DriverTest, TapsReachViewsThroughTheWindowAndTypingGoesToTheEditedField) {
    auto watching = std::make_shared<WatchingWindow>();
    // The window is replaced before the screen is shown and before the driver takes its pointer,
    // so both work with the watching one.
    window = watching;
    auto screen = std::make_shared<JournalScreen>("Page", &journal);
    show(screen);
    auto page = std::make_shared<platform::UIView>(platform::Rect{0, 100, 320, 200});
    page->setAccessibilityLabel("Web page");
    int taps = 0;
    page->addGestureRecognizer(std::make_shared<platform::UIGestureRecognizer>(
        platform::UIGestureKind::Tap, [&](platform::UIGestureRecognizer* g) {
            ++taps;
            // The driver taps the middle of the view. The page starts at 0,100 and measures 320 by
            // 200, so its middle is 160,100 in its own coordinates and 160,200 in the window's,
            // which is what the window records below.
            EXPECT_EQ(g->locationInView(g->view()), (platform::Point{160, 100}));
        }));
    screen->view()->addSubview(page);
    auto first = std::make_shared<platform::UITextField>();
    auto second = std::make_shared<platform::UITextField>();
    second->setPlaceholder("Password");
    second->setSecureTextEntry(true);
    screen->view()->addSubview(first);
    screen->view()->addSubview(second);

    Driver driver(window.get());
    ASSERT_TRUE(driver.tap("Web page"));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(watching->seen, std::vector<platform::Point>{(platform::Point{160, 200})});
    // Tapping the field starts editing it. The command below names no field, so its text goes to
    // the one being edited and the first field stays empty.
    second->tap();
    CommandInterpreter console(driver);
    console.run("type Secret123");
    EXPECT_EQ(second->text(), "Secret123");
    EXPECT_TRUE(first->text().empty());
    // The nine characters of "Secret123" print as nine asterisks, while text() still returns the
    // real value.
    EXPECT_NE(driver.render().find("{*********} (editing)"), std::string::npos);
}

// A view that takes no touches (a screen flying away as it closes) is still shown, but nothing
// inside it answers a person: no bar item, button, switch, row, field or swipe. Taken straight,
// its button and field refuse too. Once it takes touches again, each answers.
TEST_F(DriverTest, NothingInsideAViewThatTakesNoTouchesAnswers) {
    auto screen = std::make_shared<ListScreen>("Files", std::vector<std::string>{"a.txt"});
    show(screen);
    auto panel = std::make_shared<platform::UIView>(platform::Rect{0, 0, 320, 400});
    screen->view()->addSubview(panel);
    // The table is placed inside the panel so that its rows come under the same switch as the
    // other controls.
    panel->addSubview(screen->table);
    int saves = 0, goes = 0, swipes = 0;
    auto bar = std::make_shared<platform::UIToolbar>(platform::Rect{0, 0, 320, 44});
    bar->setItems({UIBarButtonItem::withTitle("Save", UIBarButtonItemStyle::Bordered, [&](UIBarButtonItem*) { ++saves; })});
    panel->addSubview(bar);
    auto go = std::make_shared<platform::UIButton>(platform::Rect{0, 50, 80, 30});
    go->setTitle("Go", platform::UIControlStateNormal);
    go->addTarget([&](platform::UIControl*) { ++goes; }, platform::UIControlEventTouchUpInside);
    panel->addSubview(go);
    auto wrap = std::make_shared<platform::UISwitch>();
    wrap->setAccessibilityLabel("Wrap");
    panel->addSubview(wrap);
    auto name = std::make_shared<platform::UITextField>();
    name->setPlaceholder("Name");
    panel->addSubview(name);
    auto swipe = std::make_shared<platform::UIGestureRecognizer>(platform::UIGestureKind::Swipe,
                                                                 [&](platform::UIGestureRecognizer*) { ++swipes; });
    swipe->setDirection(platform::UISwipeLeft);
    panel->addGestureRecognizer(swipe);
    Driver driver(window.get());
    CommandInterpreter console(driver);
    // One command for each kind of control. The same list runs twice, first to be refused and then
    // to be answered, so the panel's flag is the only thing that differs between the passes.
    const char* const commands[] = {"tap Save", "tap Go", "tap Wrap", "tap a.txt", "type Name = x", "swipe left"};

    panel->setUserInteractionEnabled(false);
    const std::string shown = driver.render();
    for (const char* shownPart : {"[Save]", "[Go]", "Wrap (off)", "a.txt", "{Name}"})
        EXPECT_NE(shown.find(shownPart), std::string::npos) << shownPart << "\n" << shown;
    // rfind with position 0 can match only at the start, so a result of 0 means that the output
    // begins with "error:".
    for (const char* command : commands) EXPECT_EQ(console.run(command).rfind("error:", 0), 0u) << command;
    // These calls go to the views directly, past the driver, so the refusal has to come from the
    // views themselves.
    EXPECT_FALSE(go->tap());
    EXPECT_FALSE(name->tap());
    EXPECT_EQ(saves + goes + swipes, 0);
    EXPECT_FALSE(wrap->isOn());
    EXPECT_TRUE(screen->tapped.empty());
    EXPECT_EQ(name->text(), "");

    panel->setUserInteractionEnabled(true);
    for (const char* command : commands) EXPECT_EQ(console.run(command).find("error:"), std::string::npos) << command;
    // Counts of exactly 1 also show that nothing from the refused pass was stored up and delivered
    // late.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(goes, 1);
    EXPECT_EQ(swipes, 1);
    EXPECT_TRUE(wrap->isOn());
    EXPECT_EQ(screen->tapped, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(name->text(), "x");
}

// An alert takes the keyboard: the field being edited behind it gets neither text nor the return
// key, while a field of the alert itself does.
TEST_F(DriverTest, AnAlertTakesTheKeyboardFromTheFieldBeingEditedBehindIt) {
    auto screen = std::make_shared<JournalScreen>("Name", &journal);
    show(screen);
    auto name = std::make_shared<platform::UITextField>();
    int returns = 0;
    struct Returns : platform::UITextFieldDelegate {
        int* count;
        explicit Returns(int* c) : count(c) {}
        // The comma operator raises the counter first and then yields true as the result.
        bool textFieldShouldReturn(platform::UITextField*) override { return ++*count, true; }
    } delegate(&returns);
    name->setDelegate(&delegate);
    screen->view()->addSubview(name);
    // Editing has to begin before the alert opens, because the test is about a field that was
    // already taking text.
    name->tap();
    Driver driver(window.get());
    CommandInterpreter console(driver);
    platform::UIAlertView::make("No Name Entered", "", "OK")->show();
    const std::string refused =
        "error: an alert is open (\"No Name Entered\", offering [OK]: answer BUTTON); the field being edited is behind it\n";
    EXPECT_EQ(console.run("type zz"), refused);
    EXPECT_EQ(console.run("return"), refused);
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(returns, 0);
    console.run("answer OK");
    // The field is not tapped again: answering the alert is enough for text and the return key to
    // reach it once more.
    console.run("type zz");
    console.run("return");
    EXPECT_EQ(name->text(), "zz");
    EXPECT_EQ(returns, 1);

    auto ask = platform::UIAlertView::make("Rename", "", "Cancel", {"OK"});
    ask->setAlertViewStyle(platform::UIAlertViewStyle::PlainTextInput);
    ask->show();
    // Tapping the alert's own field moves editing there, so the next text goes to it and the field
    // behind keeps "zz".
    ask->textFieldAtIndex(0)->tap();
    EXPECT_EQ(console.run("type new").rfind("error:", 0), std::string::npos);
    EXPECT_EQ(ask->textFieldAtIndex(0)->text(), "new");
    EXPECT_EQ(name->text(), "zz");
    // The field belongs to the screen's view and can outlive the local delegate, so the link is
    // cut here.
    name->setDelegate(nullptr);
}

// Follows one finger and writes down each phase in the coordinates of a view it names.
class FingerLog : public platform::UITouchResponder {
public:
    // The view is only borrowed and must outlive the log. It sets the coordinates of the notes and
    // need not be the view that the responder is attached to.
    explicit FingerLog(const platform::UIView* in) : in_(in) {}
    void touchesBegan(const platform::UITouch& t) override { note("down", t); }
    void touchesMoved(const platform::UITouch& t) override { note("move", t); }
    void touchesEnded(const platform::UITouch& t) override { note("up", t); }
    std::vector<std::string> phases;

private:
    void note(const char* what, const platform::UITouch& t) {
        const platform::Point p = t.locationInView(in_), before = t.previousLocationInView(in_);
        char line[96];
        // %g prints whole numbers without decimals, so 10 appears as "10". The size passed in
        // bounds the write: a longer line would be cut, not run past the buffer.
        std::snprintf(line, sizeof line, "%s %g,%g from %g,%g", what, p.x, p.y, before.x, before.y);
        phases.push_back(line);
    }
    const platform::UIView* in_;
};

TEST_F(DriverTest, ADragGoesDownMovesAndLiftsOnTheResponderUnderTheFinger) {
    auto screen = std::make_shared<JournalScreen>("Canvas", &journal);
    show(screen);
    // The responder sits on the screen's view; the finger lands on a picture inside it.
    auto picture = std::make_shared<platform::UIImageView>(platform::Rect{20, 40, 200, 100});
    picture->setAccessibilityLabel("photo");
    picture->setImage(platform::UIImage::make(3, 2, std::vector<uint32_t>(6, 0xff000000u)));
    screen->view()->addSubview(picture);
    FingerLog log(picture.get());
    // The picture has no responder of its own, so the touch must pass up from it to the screen's
    // view to be logged at all.
    screen->view()->setTouchResponder(&log);
    Driver driver(window.get());
    CommandInterpreter console(driver);
    const std::string text = console.run("drag 30,50 70,90");
    // The picture starts at 20,40, so 30,50 is 10,10 inside it and 70,90 is 50,50. The way of 40
    // in each direction is split into four moves of 10, each starting where the one before ended.
    // The lift happens in place, so its two points are equal.
    EXPECT_EQ(log.phases, (std::vector<std::string>{"down 10,10 from 10,10", "move 20,20 from 10,10",
                                                    "move 30,30 from 20,20", "move 40,40 from 30,30",
                                                    "move 50,50 from 40,40", "up 50,50 from 50,50"}));
    // A named picture shows its pixel size.
    EXPECT_NE(text.find("photo 3x2 px"), std::string::npos) << text;

    // A view that takes no touches stops the search; so does a point outside the screen.
    log.phases.clear();
    picture->setUserInteractionEnabled(false);
    screen->view()->setUserInteractionEnabled(false);
    EXPECT_EQ(console.run("drag 30,50 70,90").rfind("error:", 0), 0u);
    EXPECT_TRUE(log.phases.empty());
    // Only the screen's view takes touches again. The picture stays off, and with the responder
    // removed a touch at the same point lands but has nothing to follow it, which gives a
    // different error from a point with no view under it. Removing the responder also detaches the
    // local log.
    screen->view()->setUserInteractionEnabled(true);
    screen->view()->setTouchResponder(nullptr);
    EXPECT_EQ(console.run("drag 30,50 70,90"), "error: nothing follows a drag there\n");
    EXPECT_EQ(console.run("drag 5000,50 70,90").rfind("error: nothing under", 0), 0u);
    EXPECT_EQ(console.run("drag 30,50").rfind("error: drag takes", 0), 0u);
}

// A slider shows its value and range; "slide" moves it by its label or place and lets go, as a
// finger does: the value changes, then the touch ends. A value past either end, a slider that is
// off and a label not shown are refused with their reason.
TEST_F(DriverTest, ASliderIsMovedByItsLabelOrPlaceWithinItsRange) {
    auto screen = std::make_shared<JournalScreen>("Sliders", &journal);
    show(screen);
    auto scale = std::make_shared<platform::UISlider>();
    scale->setAccessibilityLabel("Scale");
    // The value is set before the handlers are attached, so the event list holds only what the
    // commands cause.
    scale->setValue(1);
    std::vector<std::string> events;
    scale->addTarget([&](platform::UIControl* c) {
        // to_string writes six decimals, so 0.25 becomes "0.250000", and the first four characters
        // give "0.25".
        events.push_back("changed " + std::to_string(static_cast<platform::UISlider*>(c)->value()).substr(0, 4));
    }, platform::UIControlEventValueChanged);
    scale->addTarget([&](platform::UIControl*) { events.push_back("up"); }, platform::UIControlEventTouchUpInside);
    auto volume = std::make_shared<platform::UISlider>();
    volume->setMinimumValue(-10);
    volume->setMaximumValue(10);
    screen->view()->addSubview(scale);
    screen->view()->addSubview(volume);
    Driver driver(window.get());
    CommandInterpreter console(driver);
    EXPECT_NE(console.run("show").find("Scale slider 1 (0 to 1)\n"), std::string::npos);
    std::string text = console.run("slide Scale 0.25");
    EXPECT_NE(text.find("Scale slider 0.25 (0 to 1)\n"), std::string::npos) << text;
    EXPECT_EQ(events, (std::vector<std::string>{"changed 0.25", "up"}));
    // The last word is the value and the rest is the slider's name. This slider has no label, so
    // it is reached by its place, "slider 2", and prints as "slider" where a label would be.
    text = console.run("slide slider 2 -7.5");
    EXPECT_NE(text.find("slider slider -7.5 (-10 to 10)\n"), std::string::npos) << text;

    // Emptied so that the check at the end proves that none of the refused commands below sent an
    // event.
    events.clear();
    EXPECT_EQ(console.run("slide Scale 1.5"), "error: \"Scale\" goes from 0 to 1\n");
    // The first refusal is for a missing value, the next for a last word that is not a number.
    // Both quote back what was typed after the verb.
    EXPECT_EQ(console.run("slide Scale"), "error: slide takes \"LABEL VALUE\", not \"Scale\"\n");
    EXPECT_EQ(console.run("slide Scale half"), "error: slide takes \"LABEL VALUE\", not \"Scale half\"\n");
    EXPECT_EQ(console.run("slide Zoom 0.5"), "error: no slider \"Zoom\"; the first shown is \"Scale\"\n");
    scale->setEnabled(false);
    EXPECT_NE(console.run("show").find("Scale slider 0.25 (0 to 1) (off)\n"), std::string::npos);
    EXPECT_EQ(console.run("slide Scale 0.5"), "error: \"Scale\" is off\n");
    EXPECT_TRUE(events.empty());
    EXPECT_FLOAT_EQ(scale->value(), 0.25f);
}

// A login screen with a field, a switch, a button and a bar item that pushes a list.
class LoginScreen : public platform::UIViewController {
public:
    void viewDidLoad() override {
        setTitle("Connect");
        auto server = std::make_shared<platform::UITextField>(platform::Rect{10, 10, 300, 31});
        server->setPlaceholder("Server");
        view()->addSubview(server);
        auto save = std::make_shared<platform::UISwitch>();
        save->setAccessibilityLabel("Save Password");
        save->setOn(true);
        view()->addSubview(save);
        auto connect = std::make_shared<platform::UIButton>(platform::Rect{10, 100, 300, 44});
        connect->setTitle("Connect");
        // With an empty field the handler shows an alert and returns without pushing anything.
        // Otherwise the text becomes the title of the pushed list, and so part of the printed
        // stack and bar. The handler holds the field by shared pointer and the screen by plain
        // pointer.
        connect->addTarget([this, server](platform::UIControl*) {
            if (server->text().empty()) {
                platform::UIAlertView::make("No Server", "Please enter a server.", "OK")->show();
                return;
            }
            auto list = std::make_shared<ListScreen>(server->text(), std::vector<std::string>{"pub", "readme.txt"});
            list->setToolbarItems({UIBarButtonItem::withSystemItem(platform::UIBarButtonSystemItemRefresh),
                                   UIBarButtonItem::flexibleSpace(),
                                   UIBarButtonItem::withTitle("Sort", UIBarButtonItemStyle::Plain, {})});
            list->navigationItem().setRightBarButtonItem(UIBarButtonItem::withTitle("View", UIBarButtonItemStyle::Bordered, {}));
            navigationController()->pushViewController(list, true);
            // The toolbar is shown on the navigation controller, not on the list, so it stays
            // visible after the list is popped.
            navigationController()->setToolbarHidden(false);
        }, platform::UIControlEventTouchUpInside);
        view()->addSubview(connect);
    }
};

TEST_F(DriverTest, ScriptedScreenStackReadsAsText) {
    auto login = std::make_shared<LoginScreen>();
    auto ftp = std::make_shared<platform::UINavigationController>(login);
    ftp->tabBarItem().setTitle("FTP");
    auto queue = std::make_shared<ListScreen>("Transfers");
    auto queueNav = std::make_shared<platform::UINavigationController>(queue);
    queueNav->tabBarItem().setTitle("Transfers");
    queueNav->tabBarItem().setBadgeValue("2");
    auto tabs = std::make_shared<platform::UITabBarController>();
    // Each tab has its own navigation controller, so the stack and toolbar of one do not show up
    // in the other.
    tabs->setViewControllers({ftp, queueNav});
    show(tabs);

    Driver driver(window.get());
    CommandInterpreter console(driver);
    // The server field is still empty, so the tap opens the alert, which prints below the
    // unchanged screen.
    EXPECT_EQ(console.run("tap Connect"),
              "stack: Connect\n"
              "nav: \"Connect\"\n"
              "{Server}\n"
              "Save Password (on)\n"
              "[Connect]\n"
              "tabs: *FTP* | Transfers (2)\n"
              "== alert \"No Server\": Please enter a server.\n"
              "   [OK]\n");
    // The alert takes every tap, and the error says so and what it offers.
    EXPECT_EQ(console.run("tap Transfers"),
              "error: an alert is open (\"No Server\", offering [OK]: answer BUTTON); \"Transfers\" is behind it\n");
    EXPECT_EQ(console.run("tab Transfers"),
              "error: an alert is open (\"No Server\", offering [OK]: answer BUTTON); tab \"Transfers\" is behind it\n");
    // A name found nowhere gets its own error, so a misspelt title is not mistaken for one hidden
    // behind the alert.
    EXPECT_EQ(console.run("tap Nowhere"),
              "error: nothing to tap called \"Nowhere\"; an alert is open (\"No Server\", offering [OK]: answer BUTTON)\n");
    console.run("answer OK");
    // The part before "=" picks the field by its placeholder, so the field need not be tapped
    // first.
    console.run("type Server = ftp.example.com");
    // The flexible space takes room in the toolbar but prints nothing, so only Refresh and Sort
    // appear. The back button carries the title of the screen below.
    EXPECT_EQ(console.run("tap Connect"),
              "stack: Connect > ftp.example.com\n"
              "nav: [< Connect] \"ftp.example.com\" [View]\n"
              "table:\n"
              "  1. pub\n"
              "  2. readme.txt\n"
              "toolbar: [Refresh] [Sort]\n"
              "tabs: *FTP* | Transfers (2)\n");
    // The toolbar is still shown, but the login screen has no items for it, so its line is empty.
    // The field now prints its text in place of the placeholder.
    EXPECT_EQ(console.run("back"),
              "stack: Connect\n"
              "nav: \"Connect\"\n"
              "{ftp.example.com}\n"
              "Save Password (on)\n"
              "[Connect]\n"
              "toolbar:\n"
              "tabs: *FTP* | Transfers (2)\n");
    EXPECT_EQ(console.run("tab Transfers"),
              "stack: Transfers\n"
              "nav: \"Transfers\"\n"
              "table:\n"
              "tabs: FTP | *Transfers* (2)\n");
}


// A line typed at the console loses the blanks around a title: "tap All" reaches " All ", while
// a title that is exactly the name still wins and blanks inside a name still count.
TEST_F(DriverTest, ATitlePaddedWithBlanksIsTappedByItsWords) {
    auto list = std::make_shared<ListScreen>("Files", std::vector<std::string>{"a.txt"});
    std::vector<std::string> tapped;
    auto item = [&](const char* title) {
        // Each item records its own title, blanks included, so the list shows which item answered
        // and not merely that one did.
        return UIBarButtonItem::withTitle(title, UIBarButtonItemStyle::Bordered,
                                          [&tapped, title](UIBarButtonItem*) { tapped.push_back(title); });
    };
    list->setToolbarItems({item(" All "), item("  None  "), item("Go"), item(" Go ")});
    auto nav = std::make_shared<platform::UINavigationController>(list);
    nav->setToolbarHidden(false);
    show(nav);
    Driver driver(window.get());
    EXPECT_TRUE(driver.tap("All"));
    EXPECT_TRUE(driver.tap(" All "));
    EXPECT_TRUE(driver.tap("None"));
    EXPECT_TRUE(driver.tap("Go"));
    // Part of a word does not match, and an empty name matches nothing, even though some titles
    // contain blanks.
    EXPECT_FALSE(driver.tap("Al"));
    EXPECT_FALSE(driver.tap(""));
    // "Go" is recorded without blanks, so the exact title answered and not its padded neighbour.
    EXPECT_EQ(tapped, (std::vector<std::string>{" All ", " All ", "  None  ", "Go"}));
}

TEST_F(DriverTest, AWebViewShowsTitleAddressAndNumberedLinksToClickOrTouchLong) {
    ScratchDir site{"driver-web"};
    // The first link has markup inside its text to show that the tags are dropped, giving "To B".
    // Its relative address prints in full, resolved against the page. c.html is never written,
    // since its link is only listed and not opened.
    writeFile(site.path() / "a.html", "<title>Page A</title><a href='b.html'>To <i>B</i></a> <a href='c.html'>C</a>");
    writeFile(site.path() / "b.html", "<title>Page B</title>");
    struct Asked : platform::UIWebViewDelegate {
        bool shouldStartLoadWithRequest(platform::UIWebView*, const std::string& url, platform::UIWebViewNavigationType) override {
            urls.push_back(url);
            // Every request is recorded, but those starting with "longtap:" are refused, so a long
            // press can be observed without the page being left.
            return url.rfind("longtap:", 0) != 0;
        }
        std::vector<std::string> urls;
    } asked;
    auto screen = std::make_shared<platform::UIViewController>();
    auto web = std::make_shared<platform::UIWebView>(platform::Rect{0, 0, 320, 400});
    web->setDelegate(&asked);
    show(std::make_shared<platform::UINavigationController>(screen));
    screen->view()->addSubview(web);
    std::string a = platform::fileAddressOfPath((site.path() / "a.html").string());
    std::string b = platform::fileAddressOfPath((site.path() / "b.html").string());
    web->loadRequest(a);
    // Loading finishes later, not within loadRequest(), so the title and links can be read only
    // after this wait.
    ASSERT_TRUE(waitUntil([&] { return !web->isLoading(); }));
    Driver driver(window.get());
    CommandInterpreter console(driver);
    std::string shown = console.run("show");
    EXPECT_NE(shown.find("web: \"Page A\" <" + a + ">"), std::string::npos) << shown;
    EXPECT_NE(shown.find("link 1. To B -> " + b), std::string::npos) << shown;
    EXPECT_NE(shown.find("link 2. C -> "), std::string::npos) << shown;

    EXPECT_EQ(console.run("longpress 1").rfind("error:", 0), 0u);  // no page scripts yet
    // With this function defined in the page, the same long press that was just refused reaches
    // the delegate as a request carrying the link's address.
    web->stringByEvaluatingJavaScriptFromString("function skylarkAppleIcon() {}");
    console.run("longpress 1");
    EXPECT_EQ(asked.urls.back(), "longtap://href=" + b);
    console.run("link 1");
    // Both conditions are needed: "not loading" alone could already be true before the new load
    // begins, while the old page is still there.
    ASSERT_TRUE(waitUntil([&] { return !web->isLoading() && web->currentURL() == b; }));
    EXPECT_NE(console.run("show").find("web: \"Page B\""), std::string::npos);
    // Page B has no links, so a link number finds nothing there.
    EXPECT_EQ(console.run("link 3").rfind("error:", 0), 0u);
    web->setDelegate(nullptr);
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// Help is made from the same table the commands run from: every verb taken is listed with its
// forms, each example is a command of its own verb, and a verb not in the table is refused
// with a pointer to help.
TEST_F(DriverTest, HelpListsEveryVerbTakenWithAnExampleThatRunsAsThatVerb) {
    platform::Clock::useManual();  // "advance" moves the manual clock
    show(std::make_shared<ListScreen>("Files", std::vector<std::string>{"a.txt"}));
    Driver driver(window.get());
    CommandInterpreter console(driver);
    // A verb added from outside must appear in help and run like the built-in ones. Its form holds
    // the syntax, an example and a description, and its handler receives the text after the verb:
    // "wait a.txt" passes on "a.txt".
    console.addVerb({"wait", CommandInterpreter::groups()[0], {{"wait TEXT", "wait a.txt", "runs until TEXT shows"}}},
                    [](const std::string& rest) { return "waited for " + rest + "\n"; });
    const std::string help = console.help();
    for (const auto& command : console.commands()) {
        SCOPED_TRACE(command.verb);
        ASSERT_FALSE(command.forms.empty());
        EXPECT_NE(help.find(command.group + ":\n"), std::string::npos);
        for (const auto& form : command.forms) {
            EXPECT_NE(help.find("  " + form.form + " "), std::string::npos) << help;
            // The verb is the text up to the first blank. For an example with no blank, find gives
            // npos and substr returns the whole word.
            EXPECT_EQ(form.example.substr(0, form.example.find(' ')), command.verb);
            // The application's events are the application's tests' business.
            if (command.group == CommandInterpreter::groups().back() && command.verb != "rotate") continue;
            // The example has to be recognised, not to succeed: one that finds nothing to act on
            // in this small list passes as long as its verb is known.
            EXPECT_EQ(console.run(form.example).find("unknown command"), std::string::npos) << form.example;
        }
    }
    EXPECT_NE(help.find("  wait TEXT "), std::string::npos) << help;
    EXPECT_EQ(console.run("wait a.txt"), "waited for a.txt\n");
    // "Tap" is refused although "tap" is a verb, so upper and lower case count.
    for (const char* verb : {"frobnicate", "Tap"})
        EXPECT_EQ(console.run(std::string(verb) + " row 1"),
                  "error: unknown command \"" + std::string(verb) + "\" (help lists the commands)\n");
}

// A failed action names its real cause: a row past the end of the table, a part the row lacks.
TEST_F(DriverTest, ErrorsNameTheRowsThereAreAndThePartARowLacks) {
    show(std::make_shared<platform::UINavigationController>(
        std::make_shared<ListScreen>("Files", std::vector<std::string>{"a.txt", "b.txt", "c.txt"})));
    Driver driver(window.get());
    CommandInterpreter console(driver);
    // All seven commands are refused, so one screen serves every case and keeps its three rows
    // throughout. Whole messages are compared, so a change of wording has to be made here too.
    const struct {
        const char* command;
        const char* error;
    } cases[] = {
        {"tap row 9", "error: no row 9: the rows shown are row 1 to row 3\n"},
        {"tap row 2 switch", "error: row 2 has no switch\n"},
        {"longpress row 1", "error: row 1 cannot be held down (its table takes no long press)\n"},
        {"delete row 7", "error: no row 7: the rows shown are row 1 to row 3\n"},
        {"tab Settings", "error: no tabs are shown on this screen\n"},
        {"type notes.txt", "error: no field is shown to type into\n"},
        {"rotate sideways", "error: rotate takes portrait, landscape, right or upside, not \"sideways\"\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(console.run(c.command), c.error) << c.command;
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// Names from outside (a server's listing, an archive) reach the terminal escaped: a title stays
// one line, a row and an alert's message keep only their line breaks, and a row is still tapped
// by the name as printed.
TEST_F(DriverTest, ControlCharactersInNamesAreShownEscaped) {
    // The name mixes escape sequences, a bell and a line break, which would act on a terminal if
    // printed raw. Expected below are \033 for the escape byte, \a for the bell and \r\n as four
    // visible characters.
    const std::string hostile = "evil\x1b]0;owned\x07\x1b[2J\r\nname.txt";
    auto list = std::make_shared<ListScreen>("in \x1b[31mred", std::vector<std::string>{"plain.txt", hostile});
    show(std::make_shared<platform::UINavigationController>(list));
    Driver driver(window.get());
    auto alert = platform::UIAlertView::make("Gone \x1b[H", "Cannot open\n" + hostile, "OK");
    alert->show();
    const std::string screen = driver.render();
    for (std::size_t i = 0; i < screen.size(); ++i) {
        const auto c = static_cast<unsigned char>(screen[i]);
        // Below 0x20 only a line feed, or a carriage return right before one, is allowed. At the
        // last character compare starts at the end of the string, which is permitted and finds no
        // match. The unsigned cast keeps bytes above 0x7f from counting as negative and failing
        // the check.
        const bool lineEnd = c == '\n' || (c == '\r' && screen.compare(i + 1, 1, "\n") == 0);
        EXPECT_TRUE(c >= 0x20 || lineEnd) << static_cast<int>(c) << "\n" << screen;
    }
    EXPECT_NE(screen.find("\"in \\033[31mred\""), std::string::npos) << screen;
    // A row and an alert's texts are one line each: a line break in a name cannot start another row.
    EXPECT_NE(screen.find("  2. evil\\033]0;owned\\a\\033[2J\\r\\nname.txt\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("== alert \"Gone \\033[H\": Cannot open\\nevil\\033]0;owned\\a\\033[2J\\r\\nname.txt\n"),
              std::string::npos)
        << screen;
    // The alert has to be answered first, since it would take the tap on the row behind it.
    ASSERT_TRUE(driver.answer("OK"));
    ASSERT_TRUE(driver.tap("evil\\033]0;owned\\a\\033[2J\\r\\nname.txt"));
    // The tap used the printed form, but the screen is told the raw name, so code that acts on the
    // row gets the real one.
    EXPECT_EQ(list->tapped, std::vector<std::string>{hostile});
}

}  // namespace
}  // namespace tw::test
