#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "_SharedCode/EditDataViewController.h"
#include "_SharedCode/SettingsItem.h"
#include "_SharedCode/SettingsManagerView.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

namespace tw {

class TCPServer;

// Build settings: the page that lists the maker's applications, and the version shown in About.
inline constexpr const char* kAllOurAppsURL = "http://www.tidewater-app.example/apps.php";
inline constexpr const char* kVersionText = "3.2.1";

// What the settings screen asks of the application: the sharing servers it starts and stops and
// whose addresses it shows, the lock set-up and log screens it opens, and the open editors and
// file lists it refreshes. The application delegate fills them; an empty one does nothing.
struct SettingsScreenServices {
    std::function<void()> startWebServer, stopWebServer, startFTPServer, stopFTPServer;
    std::function<TCPServer*()> webServerListener, ftpServerListener;
    std::function<std::string()> bonjourPhoneName;
    std::function<platform::UIViewControllerPtr()> makeSetupLockViewer, makeLogViewController;
    std::function<bool()> lockPasswordIsSet;
    std::function<void()> fixEditViewers;
    // The "Folder Extra Info" choice changed: the open file lists draw their rows again.
    std::function<void()> redrawFileLists;
};

// The root screen of the Settings tab: nine sections of preferences, each written to the
// settings store at once; the Sharing rows also start and stop the Wi-Fi sharing servers.
class SettingsViewController : public platform::UIViewController,
                               public platform::UITableViewDataSource,
                               public platform::UITableViewDelegate {
public:
    explicit SettingsViewController(SettingsScreenServices services = {});
    ~SettingsViewController() override;

    // The text encodings of the three encoding rows: list entry, stored code, short name.
    struct Encoding {
        const char* entry;
        int code;
        const char* shortName;
    };
    static const std::vector<Encoding>& encodingTable();
    static std::vector<std::string> encodingDataItems();
    static int selectedToEncodingCode(int index);        // 0 outside the table
    static int encodingToSelected(int code);             // 0 for an unknown code
    static std::string selectedToDisplayEncoding(int code);  // "" for an unknown code
    // The coloured runs of the "Text Color Coding" label: none unless longer than 16 characters.
    static std::vector<AttributedText::Run> colorCodingRuns(const std::string& label);
    // The user's first preferred language ("en" when nothing says otherwise).
    static std::string firstPreferredLanguage();

    // A row as drawn: its label and value, and its switch's key for a switch row.
    struct Row {
        std::string label;
        std::string value;
        std::string switchKey{};  // empty on rows without a switch
        bool disclosure = false;
        bool twoLines = false;  // the smaller font of two-line labels
        bool address = false;   // a sharing address row: blue, no value
    };
    Row rowAt(int section, int row) const;
    void reloadTableView();
    const std::shared_ptr<platform::UITableView>& tableView() const { return tableView_; }
    platform::UISwitch* switchFor(const std::string& key) const;
    std::string plusBonjour(int port) const;
    std::string plusBonjourText(int port) const;

    // Actions
    void showHelp(const std::string& anchor);
    void clickedLog();
    void showNextSettings();
    void changedSwitch(const std::string& key, platform::UISwitch* sender);

    // Lifecycle
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

    // Table
    int numberOfSectionsInTableView(platform::UITableView* table) override { return 9; }
    int numberOfRowsInSection(platform::UITableView* table, int section) override;
    platform::UIViewPtr viewForHeaderInSection(platform::UITableView* table, int section) override;
    platform::UITableViewCellPtr cellForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    std::optional<platform::NSIndexPath> willSelectRowAtIndexPath(platform::UITableView* table,
                                                                  platform::NSIndexPath path) override;
    void didSelectRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;

private:
    std::shared_ptr<EditDataViewController> listEditor(const std::string& title, const std::string& label,
                                                       const std::vector<std::string>& entries, int selected,
                                                       const std::string& key, bool encodingCodes);
    std::shared_ptr<EditDataViewController> textEditor(const std::string& title, const std::string& label,
                                                       const std::string& text,
                                                       std::function<void(const std::string&)> store);
    void push(const platform::UIViewControllerPtr& screen);
    std::string addressRow(TCPServer* listener, bool text) const;
    // A phone below system 7 shows the status bar, hidden elsewhere, while Settings is up.
    bool showsStatusBar() const;
    void showStatusBar();
    void moveNavigationView(double y);
    bool switchIsOn(const std::string& key) const;

    SettingsScreenServices services_;
    std::shared_ptr<platform::UITableView> tableView_;
    std::map<std::string, std::shared_ptr<platform::UISwitch>> switches_;  // one per switch row, made on first use
    std::shared_ptr<SettingsManagerView> moreSettings_;
};

}  // namespace tw
