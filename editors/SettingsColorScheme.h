#pragma once

#include <memory>
#include <string>

#include "editors/MyDoubleTextView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

namespace tw {

// The colour-scheme chooser: the five schemes, each row a preview coloured in its own scheme,
// and the stored choice. Nothing opens it yet; it is driven from tests.
class SettingsColorScheme : public platform::UIViewController,
                            public platform::UITableViewDataSource,
                            public platform::UITableViewDelegate {
public:
    static constexpr int kSchemeCount = 5;

    SettingsColorScheme() = default;

    std::shared_ptr<platform::UITableView> tableView;
    int nSections = 1;
    int schemesSection = 0;

    // The preview of a scheme: the template with its names filled in.
    static std::string previewText(int row);
    static const char* schemeName(int row);
    // A row's check image by the system version: plain from 7.0, glowing before.
    static const char* checkImageName(bool checked);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    int numberOfSectionsInTableView(platform::UITableView* table) override { return nSections; }
    int numberOfRowsInSection(platform::UITableView* table, int section) override;
    platform::UITableViewCellPtr cellForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    // 200 points from system version 7.0, 220 before.
    double heightForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    void didSelectRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;

private:
    void setCheckImage(platform::UITableViewCell& cell, int row, int chosen);
};

}  // namespace tw
