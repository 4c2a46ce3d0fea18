#include "editors/SettingsColorScheme.h"

#include <gtest/gtest.h>

#include "_SharedCode/SettingsKeys.h"
#include "editors/SchemePalette.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UINavigationController.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"
#include "support/UiTest.h"

namespace tw {
namespace {

using platform::UIColor;
using platform::UserDefaults;

class SettingsColorSchemeTest : public test::SandboxTest {
protected:
    void SetUp() override {
        test::SandboxTest::SetUp();
        ui.SetUpForSandbox();
    }
    void TearDown() override {
        ui.TearDownForSandbox();
        test::SandboxTest::TearDown();
    }
    // The chooser pushed over a root screen and drawn.
    void showChooser() {
        chooser = std::make_shared<SettingsColorScheme>();
        nav = std::make_shared<platform::UINavigationController>(std::make_shared<platform::UIViewController>());
        ui.show(nav);
        nav->pushViewController(chooser, false);
        platform::Driver().render();
    }
    std::string stored() { return UserDefaults::standard().stringForKey(kColorSchemeKey); }
    // The coloured preview the row's cell shows.
    const std::vector<platform::AttributedRun>& preview(int row) {
        auto* cell = chooser->tableView->cellForRowAtIndexPath({0, row});
        EXPECT_NE(cell, nullptr);
        return cell->textLabel().attributedRuns();
    }
    // The colour of the preview's text at a UTF-16 index.
    UIColor colourAt(int row, std::size_t index) {
        for (const auto& run : preview(row))
            if (index >= run.location && index < run.location + run.length) return *run.color;
        return {};
    }

    struct Ui : test::UiTest {
        void SetUpForSandbox() { SetUp(); }
        void TearDownForSandbox() { TearDown(); }
        void TestBody() override {}
        using test::UiTest::show;
    } ui;
    test::RecordingAppServices app;
    std::shared_ptr<SettingsColorScheme> chooser;
    std::shared_ptr<platform::UINavigationController> nav;
};

TEST_F(SettingsColorSchemeTest, PreviewTemplateNamesEachScheme) {
    EXPECT_EQ(SettingsColorScheme::previewText(4),
              "Colorblind\n  <html>Colorblind</html>\n  <script src=\"Colorblind.js\" />\n  <style>\n"
              "    #clrblind { color: #bbb; }\n  </style>\n  <body onLoad=\"var s = Colorblind();\">\n  <?php\n"
              "  if ($c==\"Colorblind\") {\n    //Colorblind Scheme\n    echo(\"Colorblind\");");
    EXPECT_NE(SettingsColorScheme::previewText(1).find("#cream {"), std::string::npos);
}

TEST_F(SettingsColorSchemeTest, EachPreviewInItsOwnSchemeAndTheStoredOneUnchanged) {
    UserDefaults::standard().setObject("2", kColorSchemeKey);
    showChooser();
    EXPECT_EQ(stored(), "2");
    // "<html>" on the second line starts at index 2 + name length + 1.
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        const std::size_t tagAt = std::string(SettingsColorScheme::schemeName(row)).size() + 3;
        EXPECT_EQ(colourAt(row, tagAt), schemeColor(ScanRole::tag, row));
        EXPECT_EQ(colourAt(row, 0), schemeColor(ScanRole::base, row));
        auto* cell = chooser->tableView->cellForRowAtIndexPath({0, row});
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->backgroundColor(), backgroundTextColorScheme(row));
    }
    // The name is bold, the rest in the preview's own fonts.
    EXPECT_EQ(preview(3).front().font->fontName(), "Courier-Bold");
    EXPECT_EQ(currentColorScheme(), 2);
}

// This build reports system version 6.1: rows 220 points high with the glowing check images,
// and the console shows each row's coloured preview.
TEST_F(SettingsColorSchemeTest, RowsFollowTheSystemVersionAndShowTheirColours) {
    UserDefaults::standard().setObject("2", kColorSchemeKey);
    showChooser();
    EXPECT_EQ(chooser->heightForRowAtIndexPath(chooser->tableView.get(), {0, 1}), 220);
    EXPECT_STREQ(SettingsColorScheme::checkImageName(true), "checkmark-glow.png");
    EXPECT_STREQ(SettingsColorScheme::checkImageName(false), "checkmark-glow-blank.png");
    const std::string screen = platform::Driver().render();
    EXPECT_NE(screen.find("  1. Default\\n  <html>Default</html>\\n"), std::string::npos) << screen;  // a row is one line
    EXPECT_NE(screen.find("run 10,6 \"<html>\" colour #800000 font Courier 14"), std::string::npos) << screen;
}

TEST_F(SettingsColorSchemeTest, DrawingWithNoSchemeStoredStoresZero) {
    ASSERT_EQ(stored(), "");
    showChooser();
    EXPECT_EQ(stored(), "0");
}

TEST_F(SettingsColorSchemeTest, DarkIsWhiteOnBlackWithRedStringsAndColourblindTellsByFont) {
    showChooser();
    // Dark: line 9 holds "Dark" in double quotes, a PHP string.
    const std::string dark = SettingsColorScheme::previewText(3);
    const std::size_t quote = dark.find("\"Dark\")");
    EXPECT_EQ(colourAt(3, quote + 1), UIColor(1, 0, 0));
    EXPECT_EQ(colourAt(3, 0), UIColor(1, 1, 1));
    EXPECT_EQ(backgroundTextColorScheme(3), UIColor(0, 0, 0));
    // Colourblind: tags and strings are the same dark grey, one bold, the other italic.
    const std::string blind = SettingsColorScheme::previewText(4);
    const std::size_t tag = blind.find("<html>");
    const std::size_t string = blind.find("\"Colorblind\")");
    EXPECT_EQ(colourAt(4, tag), colourAt(4, string + 1));
    auto fontAt = [&](std::size_t index) {
        for (const auto& run : preview(4))
            if (index >= run.location && index < run.location + run.length) return run.font->fontName();
        return std::string();
    };
    EXPECT_EQ(fontAt(tag), "Courier-Bold");
    EXPECT_EQ(fontAt(string + 1), "Courier-Oblique");
}

TEST_F(SettingsColorSchemeTest, ChoosingStoresPopsAndRecoloursEvenTheSameScheme) {
    UserDefaults::standard().setObject("1", kColorSchemeKey);
    showChooser();
    platform::Driver driver;
    // The driver counts rows from 1: the second row is scheme 1, the one already chosen.
    ASSERT_TRUE(driver.tap("row 2")) << driver.lastError();
    EXPECT_EQ(stored(), "1");
    EXPECT_EQ(app.count("fixEditViewersColorScheme"), 1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    showChooser();
    ASSERT_TRUE(platform::Driver().tap("row 4"));
    EXPECT_EQ(stored(), "3");
    EXPECT_EQ(app.count("fixEditViewersColorScheme"), 2);
}

}  // namespace
}  // namespace tw
