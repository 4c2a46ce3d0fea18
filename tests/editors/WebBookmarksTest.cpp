#include <gtest/gtest.h>

#include "editors/WebScreensFixture.h"
#include "editors/MySearchView.h"
#include "editors/WwwBookmarkView.h"
#include "platform/PropertyList.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"

namespace tw::test {
namespace {

using Entry = WwwBookmarkView::Entry;

// The page that opened the list: Return on its field is recorded.
struct PageField : platform::UITextFieldDelegate {
    bool textFieldShouldReturn(platform::UITextField* field) override {
        returned.push_back(field->text());
        return true;
    }
    std::vector<std::string> returned;
};

class WebBookmarksTest : public WebScreensTest {
protected:
    void SetUp() override {
        WebScreensTest::SetUp();
        field = std::make_shared<platform::UITextField>();
        field->setDelegate(&page);
        web = std::make_shared<platform::UIWebView>();
    }
    void TearDown() override {
        field->setDelegate(nullptr);
        WebScreensTest::TearDown();
    }
    std::shared_ptr<WwwBookmarkView> openRoot() {
        list = std::make_shared<WwwBookmarkView>("", field, web, nullptr, nullptr);
        nav = std::make_shared<platform::UINavigationController>(list);
        show(nav);
        return list;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Entry& e : list->bookmarks()) out.push_back(e.at("Name"));
        return out;
    }
    std::vector<std::string> storedNames(const std::string& folder = "") const {
        std::vector<std::string> out;
        for (const Entry& e : WwwBookmarkView::storedFolder(folder).value_or(std::vector<Entry>{})) out.push_back(e.at("Name"));
        return out;
    }
    PageField page;
    std::shared_ptr<platform::UITextField> field;
    std::shared_ptr<platform::UIWebView> web;
    std::shared_ptr<WwwBookmarkView> list;
    std::shared_ptr<platform::UINavigationController> nav;
};

TEST_F(WebBookmarksTest, BuiltInsAreStoredOnceAndNeverRefilled) {
    useDevice(false);
    openRoot();
    EXPECT_EQ(names(), (std::vector<std::string>{"Skylark Help", "More of Our Apps"}));
    EXPECT_EQ(list->bookmarks()[0].at("URL"), std::string("http://") + kProductWebSiteHost + "/sk-help-ios.php?device=iphone");
    EXPECT_EQ(list->bookmarks()[0].count("NewTab"), 0u);
    EXPECT_EQ(list->bookmarks()[1].at("URL"),
              "http://www.app-chart.example/search.php?show=author&authorid=410000000&price=any&embed=1&showgraphs=0&showranks=0"
              "&iphone=1");
    // stored as a list of dictionaries that Python's plistlib reads
    std::string read = commandOutput(
        "python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
        "sys.stdout.write(\"|\".join(e[\"Name\"] for e in d[\"WwwBookmarks-\"]))' '" +
        platform::UserDefaults::standardPath().string() + "'");
    EXPECT_EQ(read, "Skylark Help|More of Our Apps");

    list->commitEditingStyle(list->tableView(), platform::UITableViewCellEditingStyle::Delete, {0, 0});
    list->commitEditingStyle(list->tableView(), platform::UITableViewCellEditingStyle::Delete, {0, 0});
    EXPECT_TRUE(storedNames().empty());
    openRoot();
    EXPECT_TRUE(names().empty());
}

TEST_F(WebBookmarksTest, TheHelpEntryOpensInANewTabOnTheTabletAndInPlaceOnThePhone) {
    useDevice(true);
    openRoot();
    ASSERT_EQ(list->bookmarks()[0].at("NewTab"), "1");
    std::string help = list->bookmarks()[0].at("URL");
    EXPECT_EQ(help, std::string("http://") + kProductWebSiteHost + "/sk-help-ios.php?device=ipad");
    EXPECT_EQ(list->bookmarks()[1].at("URL").find("iphone=1"), std::string::npos);
    list->didSelectRowAtIndexPath(list->tableView(), {0, 0});
    EXPECT_EQ(shell.calls(), (std::vector<std::string>{"newSkylarkTab " + help}));
    EXPECT_TRUE(page.returned.empty());

    store().removeObjectForKey("WwwBookmarks-");
    useDevice(false);
    openRoot();
    list->didSelectRowAtIndexPath(list->tableView(), {0, 0});
    EXPECT_EQ(page.returned, (std::vector<std::string>{std::string("http://") + kProductWebSiteHost +
                                                        "/sk-help-ios.php?device=iphone"}));
    EXPECT_EQ(shell.calls().size(), 1u);
}

TEST_F(WebBookmarksTest, AddingThePageStoresItsHostAndAsksForItsIcon) {
    store().setProperty(platform::PropertyValue::array(), "WwwBookmarks-");
    auto png = platform::UIImage::make(2, 2, {0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0xffffffffu})->pngData();
    SiteIcons::shared().setColorIcon("example.com", *png);
    field->setText("example.com/a");
    openRoot();
    list->doAddCurrent("Example");
    list->doAddCurrent("");  // an empty name adds nothing
    auto stored = WwwBookmarkView::storedFolder("");
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ((*stored)[0], (Entry{{"URL", "example.com/a"}, {"Server", "example.com"}, {"Name", "Example"}}));
    EXPECT_EQ(store().stringForKey("NeedIcon-example.com"), "1");
    auto icon = store().propertyForKey("icon-example.com");
    ASSERT_TRUE(icon && icon->asData());
    EXPECT_EQ(*icon->asData(), *png);

    // a login typed into the address stays out of the bookmark
    field->setText("http://me:pw@example.org/x");
    list->doAddCurrent("Other");
    EXPECT_EQ(WwwBookmarkView::storedFolder("")->at(1).at("URL"), "http://example.org/x");
}

TEST_F(WebBookmarksTest, FoldersGoOnTopBookmarksAtTheBottomAndMovesKeepTheDropPlace) {
    store().setProperty(platform::PropertyValue::array(), "WwwBookmarks-");
    openRoot();
    field->setText("one.example");
    list->doAddCurrent("One");
    list->doAddBookmarkFolder("Folder A");
    field->setText("two.example");
    list->doAddCurrent("Two");
    list->doAddBookmarkFolder("Folder B");
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Folder B", "Folder A", "One", "Two"}));
    EXPECT_EQ(list->bookmarks()[0].at("Key"), "2");
    EXPECT_EQ(store().stringForKey(kWwwBookmarkKeysKey), "2");

    list->moveRowAtIndexPath(list->tableView(), {0, 0}, {0, 3});
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Folder A", "One", "Two", "Folder B"}));

    // A folder opens its own list, stored under its key.
    list->didSelectRowAtIndexPath(list->tableView(), {0, 0});
    driver.settle();
    auto* sub = dynamic_cast<WwwBookmarkView*>(nav->topViewController());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->bookmarkKey(), "WwwBookmarks-1");
    EXPECT_TRUE(sub->bookmarks().empty());
}

// A bookmark row shows its name over its host with the host's stored icon; a folder row only its
// name in the larger label; the suggestions under the address field use the same row.
TEST_F(WebBookmarksTest, RowsAreTheTaggedSixtySixPointLayout) {
    store().setProperty(platform::PropertyValue::array(), "WwwBookmarks-");
    auto png = platform::UIImage::make(2, 2, {0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0xffffffffu})->pngData();
    store().setProperty(platform::PropertyValue::data(*png), "icon-example.com");
    openRoot();
    field->setText("example.com/a");
    list->doAddCurrent("Example");
    list->doAddBookmarkFolder("Folder A");
    auto* table = list->tableView();
    EXPECT_EQ(table->rowHeight(), 66);
    struct Case {
        int row;
        const char* shown;  // the row as the console shows it
        bool folder;
    };
    for (const Case& c : {Case{0, "Folder A", true}, Case{1, "Example | example.com", false}}) {
        SCOPED_TRACE(c.shown);
        auto* cell = table->cellForRowAtIndexPath({0, c.row});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->frame().height(), 66);
        EXPECT_EQ(cell->rowText(), c.shown);
        auto* title = dynamic_cast<platform::UILabel*>(cell->contentView().viewWithTag(2));
        auto* folderName = dynamic_cast<platform::UILabel*>(cell->contentView().viewWithTag(4));
        auto* icon = dynamic_cast<platform::UIImageView*>(cell->contentView().viewWithTag(1));
        ASSERT_TRUE(title && folderName && icon);
        EXPECT_EQ(title->frame(), (platform::Rect{40, 0, 260, 32}));
        EXPECT_EQ(folderName->isHidden(), !c.folder);
        EXPECT_EQ(icon->frame(), (platform::Rect{10, 10, 24, 24}));
        ASSERT_TRUE(icon->image());
        if (!c.folder) EXPECT_EQ(icon->image()->pixelWidth(), 2);
        EXPECT_EQ(cell->accessoryType() == platform::UITableViewCellAccessoryType::DisclosureIndicator, c.folder);
    }
    MySearchView suggestions;
    suggestions.view();
    suggestions.changedSearchText("");
    EXPECT_EQ(suggestions.tableView()->rowHeight(), 66);
}

TEST_F(WebBookmarksTest, ChoosingARowWhileEditingDoesNothing) {
    openRoot();
    list->clickEdit();
    list->didSelectRowAtIndexPath(list->tableView(), {0, 1});
    EXPECT_TRUE(page.returned.empty());
    list->clickDone();
    list->didSelectRowAtIndexPath(list->tableView(), {0, 1});
    EXPECT_EQ(page.returned.size(), 1u);
}

}  // namespace
}  // namespace tw::test
