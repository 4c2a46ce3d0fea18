/*
 * Builds a one-section table in which the row number is also the scheme number. Each cell fills
 * the template with its scheme's name, has it coloured by the scanner, sets the leading name in
 * bold and adds the check image. Choosing a row stores its number first, then pops the screen,
 * moves the check and has the open editors colour again. The user default is the state shared with
 * the rest of the program.
 */
#include "editors/SettingsColorScheme.h"

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/SettingsKeys.h"
#include "editors/MyScanner.h"
#include "editors/SchemePalette.h"
#include "platform/Localize.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UINavigationController.h"

namespace tw {

using namespace platform;

namespace {

// In scheme number order, since the row indexes this array and is also stored as the scheme.
const char* const kNames[SettingsColorScheme::kSchemeCount] = {"Default", "Cream", "Smoke", "Dark", "Colorblind"};

const char* const kTemplate =
    "NAME\n"
    "  <html>NAME</html>\n"
    "  <script src=\"NAME.js\" />\n"
    "  <style>\n"
    "    #name { color: #bbb; }\n"
    "  </style>\n"
    "  <body onLoad=\"var s = NAME();\">\n"
    "  <?php\n"
    "  if ($c==\"NAME\") {\n"
    "    //NAME Scheme\n"
    "    echo(\"NAME\");";

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text, so a replacement that contains the searched word
    // is not replaced again. The searched word must not be empty, or the loop would find a match
    // at every position without end.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// The font over [0, length): runs there are cut at its end and take the font.
void setFontOverStart(StyledText& styled, std::size_t length, const UIFont& font) {
    // Built as a new list because one run can become two. With length 5, a run at 0 of 8 units
    // becomes 0 to 5 in the new font and 5 to 8 in its old one; a run starting at 5 or later is
    // copied unchanged.
    std::vector<TextStyleRun> runs;
    for (const auto& run : styled.runs) {
        if (run.location >= length) {
            runs.push_back(run);
            continue;
        }
        TextStyleRun head = run;
        head.length = std::min(run.length, length - run.location);
        // Only the font changes; the rest of the run's style is copied from the original.
        head.font = font;
        runs.push_back(head);
        if (run.location + run.length > length) {
            TextStyleRun tail = run;
            tail.location = length;
            tail.length = run.location + run.length - length;
            runs.push_back(tail);
        }
    }
    styled.runs = std::move(runs);
}

}  // namespace

const char* SettingsColorScheme::schemeName(int row) { return row >= 0 && row < kSchemeCount ? kNames[row] : ""; }

std::string SettingsColorScheme::previewText(int row) {
    const std::string name = schemeName(row);
    // The colorblind scheme uses a shorter word for the lowercase places; the others use their own
    // name in lowercase.
    std::string lower = row == static_cast<int>(ColorScheme::colorblind) ? std::string("clrblind") : name;
    if (row != static_cast<int>(ColorScheme::colorblind))
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string text = kTemplate;
    // The search is case sensitive, so the two passes fill different places: for row 1 the first
    // gives Cream.js and the second #cream.
    replaceAll(text, "NAME", name);
    replaceAll(text, "name", lower);
    return text;
}

void SettingsColorScheme::viewDidLoad() {
    setTitle(L("Color Scheme"));
    tableView = std::make_shared<UITableView>(view()->bounds());
    tableView->setDataSource(this);
    tableView->setDelegate(this);
    view()->addSubview(tableView);
}

void SettingsColorScheme::viewWillAppear(bool animated) {
    if (auto* nav = navigationController()) nav->setToolbarHidden(true, true);
    setToolbarItems({});
    tableView->setFrame(view()->bounds());
    // Set before the reload, because the data source methods answer from these two values.
    nSections = 1;
    schemesSection = 0;
    tableView->reloadData();
}

void SettingsColorScheme::viewDidAppear(bool animated) { tableView->setFrame(view()->bounds()); }

int SettingsColorScheme::numberOfRowsInSection(UITableView* table, int section) {
    return section == schemesSection ? kSchemeCount : 0;
}

UITableViewCellPtr SettingsColorScheme::cellForRowAtIndexPath(UITableView* table, NSIndexPath path) {
    auto cell = table->dequeueReusableCellWithIdentifier("SettingsColorScheme");
    // A reused cell may come from another row, so everything that depends on the row is set again
    // below.
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "SettingsColorScheme");
    const int row = path.row;
    auto& settings = UserDefaults::standard();
    const int saved = currentColorScheme();
    // Each preview is coloured in its own scheme, handed to the scanner: the stored scheme is
    // never rewritten for it, so editors colouring meanwhile keep theirs.
    StyledText styled =
        MyScanner(previewText(row), "html", *UIFont::fontWithName("Courier", 14), row).attributedString();
    // The template begins with the scheme name, so its length marks the part to embolden. The
    // names are plain ASCII, which makes their byte count equal to the UTF-16 units the runs are
    // measured in.
    setFontOverStart(styled, std::string(schemeName(row)).size(), *UIFont::fontWithName("Courier-Bold", 14));
    cell->textLabel().setFont(*UIFont::fontWithName("Courier", 12));
    cell->textLabel().setNumberOfLines(15);
    cell->textLabel().setAttributedText(styled);
    cell->setBackgroundColor(backgroundTextColorScheme(row));
    // What was read is stored back, so a missing setting becomes "0".
    settings.setObject(std::to_string(saved), kColorSchemeKey);
    setCheckImage(*cell, row, saved);
    cell->setAccessoryType(UITableViewCellAccessoryType::None);
    return cell;
}

double SettingsColorScheme::heightForRowAtIndexPath(UITableView*, NSIndexPath) {
    return osVersionIsAtLeast(7.0f) ? 200 : 220;
}

const char* SettingsColorScheme::checkImageName(bool checked) {
    if (osVersionIsAtLeast(7.0f)) return checked ? "checkmark.png" : "checkmark-blank.png";
    return checked ? "checkmark-glow.png" : "checkmark-glow-blank.png";
}

void SettingsColorScheme::setCheckImage(UITableViewCell& cell, int row, int chosen) {
    // An unchosen row gets the blank image instead of none, so a reused cell loses an earlier
    // check.
    cell.imageView().setImage(UIImage::imageNamed(checkImageName(row == chosen)));
}

void SettingsColorScheme::didSelectRowAtIndexPath(UITableView* table, NSIndexPath path) {
    table->deselectRowAtIndexPath(path, true);
    // Stored before the editors are told to colour again, and before any cell is rebuilt, since
    // both can depend on the stored number.
    UserDefaults::standard().setObject(std::to_string(path.row), kColorSchemeKey);
    // Kept alive past the pop: the table's cells still get their check below.
    auto self = sharedSelf();
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
    // Rows for which the table returns no cell are skipped; they read the stored choice when they
    // are next built.
    for (int row = 0; row < kSchemeCount; ++row)
        if (auto* cell = table->cellForRowAtIndexPath({schemesSection, row})) setCheckImage(*cell, row, path.row);
    // Also when the scheme did not change: every open editor colours again.
    appServices().fixEditViewersColorScheme();
}

}  // namespace tw
