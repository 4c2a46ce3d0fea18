/*
 * Provides a fixture and two ready-made screens for user-interface tests. A test creates a screen,
 * hands it to show() and then reads what happened from plain vectors: JournalScreen appends its
 * callbacks to a journal that several screens can share, which gives their relative order, while
 * ListScreen keeps its rows and the texts tapped.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

namespace tw::test {

// A screen that writes each lifecycle callback, with its title, into a shared journal.
class JournalScreen : public platform::UIViewController {
public:
    // The journal is borrowed, not owned: it must outlive the screen, as callbacks write through
    // the pointer without a check.
    JournalScreen(std::string name, std::vector<std::string>* journal) : journal_(journal) { setTitle(std::move(name)); }
    void viewDidLoad() override { note("load"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    void willRotateToInterfaceOrientation(int o, double) override { note("willRotate " + std::to_string(o)); }
    void didRotateFromInterfaceOrientation(int o) override { note("didRotate " + std::to_string(o)); }
    bool shouldAutorotateToInterfaceOrientation(int) override { return allowRotation; }
    bool allowRotation = true;

private:
    // The title is read at each call, so a later setTitle() changes the prefix of the entries that
    // follow.
    void note(const std::string& what) { journal_->push_back(title() + " " + what); }
    std::vector<std::string>* journal_;
};

// A table screen over a list of texts.
class ListScreen : public platform::UIViewController, public platform::UITableViewDataSource,
                   public platform::UITableViewDelegate {
public:
    explicit ListScreen(std::string name, std::vector<std::string> rows = {}) : rows(std::move(rows)) { setTitle(std::move(name)); }
    void viewDidLoad() override {
        table = std::make_shared<platform::UITableView>(view()->bounds());
        // The table gets this screen as a plain pointer for both roles, so it must not call back
        // once the screen is gone.
        table->setDataSource(this);
        table->setDelegate(this);
        view()->addSubview(table);
    }
    int numberOfRowsInSection(platform::UITableView*, int) override { return static_cast<int>(rows.size()); }
    platform::UITableViewCellPtr cellForRowAtIndexPath(platform::UITableView* t, platform::NSIndexPath p) override {
        // A reused cell may still show another row's text, so the text is set below for new and
        // reused cells alike.
        auto cell = t->dequeueReusableCellWithIdentifier("Row");
        if (!cell) cell = std::make_shared<platform::UITableViewCell>(platform::UITableViewCellStyle::Default, "Row");
        cell->textLabel().setText(rows[static_cast<std::size_t>(p.row)]);
        return cell;
    }
    void didSelectRowAtIndexPath(platform::UITableView*, platform::NSIndexPath p) override {
        // Keeps the text and not the row number, so the entry stays right after rows are deleted.
        tapped.push_back(rows[static_cast<std::size_t>(p.row)]);
    }
    void commitEditingStyle(platform::UITableView* t, platform::UITableViewCellEditingStyle, platform::NSIndexPath p) override {
        // The row leaves the data before the table is told, so a table that asks for the count
        // during the deletion gets the new one: 3 rows become 2.
        rows.erase(rows.begin() + p.row);
        t->deleteRowsAtIndexPaths({p}, platform::UITableViewRowAnimation::Fade);
    }

    std::vector<std::string> rows;
    std::vector<std::string> tapped;
    std::shared_ptr<platform::UITableView> table;
};

// Every test gets a fresh application state, a phone and a window of its own.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Shows the screen as the window's root.
    void show(platform::UIViewControllerPtr root);

    std::shared_ptr<platform::UIWindow> window;
    std::vector<std::string> journal;
};

}  // namespace tw::test
