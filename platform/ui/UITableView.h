#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITableViewCell.h"

namespace tw::platform {

class UITableView;

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(UITableView* table) { return 1; }
    virtual int numberOfRowsInSection(UITableView* table, int section) = 0;
    virtual UITableViewCellPtr cellForRowAtIndexPath(UITableView* table, NSIndexPath path) = 0;
    virtual std::string titleForHeaderInSection(UITableView* table, int section) { return {}; }
    virtual std::string titleForFooterInSection(UITableView* table, int section) { return {}; }
    virtual bool canEditRowAtIndexPath(UITableView* table, NSIndexPath path) { return true; }
    virtual void commitEditingStyle(UITableView* table, UITableViewCellEditingStyle style, NSIndexPath path) {}
    virtual bool canMoveRowAtIndexPath(UITableView* table, NSIndexPath path) { return false; }
    virtual void moveRowAtIndexPath(UITableView* table, NSIndexPath from, NSIndexPath to) {}
    virtual std::vector<std::string> sectionIndexTitlesForTableView(UITableView* table) { return {}; }
};

class UITableViewDelegate : public UIScrollViewDelegate {
public:
    // A negative answer means the table's own height.
    virtual double heightForRowAtIndexPath(UITableView* table, NSIndexPath path) { return -1; }
    virtual double heightForHeaderInSection(UITableView* table, int section) { return -1; }
    virtual double heightForFooterInSection(UITableView* table, int section) { return -1; }
    virtual UIViewPtr viewForHeaderInSection(UITableView* table, int section) { return nullptr; }
    virtual UIViewPtr viewForFooterInSection(UITableView* table, int section) { return nullptr; }
    // May redirect the selection to another row, or refuse it (nullopt).
    virtual std::optional<NSIndexPath> willSelectRowAtIndexPath(UITableView* table, NSIndexPath path) { return path; }
    virtual void didSelectRowAtIndexPath(UITableView* table, NSIndexPath path) {}
    virtual std::optional<NSIndexPath> willDeselectRowAtIndexPath(UITableView* table, NSIndexPath path) { return path; }
    virtual void didDeselectRowAtIndexPath(UITableView* table, NSIndexPath path) {}
    virtual void accessoryButtonTappedForRowWithIndexPath(UITableView* table, NSIndexPath path) {}
    virtual UITableViewCellEditingStyle editingStyleForRowAtIndexPath(UITableView* table, NSIndexPath path) {
        return UITableViewCellEditingStyle::Delete;
    }
    virtual void willDisplayCell(UITableView* table, UITableViewCell* cell, NSIndexPath path) {}
};

enum class UITableViewStyle { Plain, Grouped };
enum class UITableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class UITableViewScrollPosition { None, Top, Middle, Bottom };
enum class UITableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };

// A list of rows in sections. Headless, every row counts as visible: a row's cell is asked
// of the data source the first time it is needed after a reload and kept until the next
// change, so cellForRowAtIndexPath finds the cell a person would see.
class UITableView : public UIScrollView {
public:
    explicit UITableView(Rect frame = {}, UITableViewStyle style = UITableViewStyle::Plain);

    UITableViewStyle style() const { return style_; }
    UITableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(UITableViewDataSource* source) { dataSource_ = source; }
    UITableViewDelegate* delegate() const { return delegate_; }
    void setDelegate(UITableViewDelegate* delegate);

    void reloadData();
    int numberOfSections();
    int numberOfRowsInSection(int section);
    // The row's cell, asked of the data source when not made yet; none past the end.
    UITableViewCell* cellForRowAtIndexPath(NSIndexPath path);
    std::optional<NSIndexPath> indexPathForCell(const UITableViewCell* cell) const;
    std::vector<UITableViewCell*> visibleCells();
    std::vector<NSIndexPath> indexPathsForVisibleRows();
    UITableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& identifier);

    // Changes of the data source told to the table; the counts must match what the data
    // source says after the change, else the change is logged and the table reloaded.
    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation);
    void insertSections(const std::vector<int>& sections, UITableViewRowAnimation animation);
    void deleteSections(const std::vector<int>& sections, UITableViewRowAnimation animation);
    void reloadSections(const std::vector<int>& sections, UITableViewRowAnimation animation);

    // Selection (programmatic: no delegate calls)
    std::optional<NSIndexPath> indexPathForSelectedRow() const;
    std::vector<NSIndexPath> indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }
    void selectRowAtIndexPath(std::optional<NSIndexPath> path, bool animated, UITableViewScrollPosition position);
    void deselectRowAtIndexPath(NSIndexPath path, bool animated);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }
    bool allowsMultipleSelectionDuringEditing() const { return multipleDuringEditing_; }
    void setAllowsMultipleSelectionDuringEditing(bool allows) { multipleDuringEditing_ = allows; }

    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);

    void scrollToRowAtIndexPath(NSIndexPath path, UITableViewScrollPosition position, bool animated);
    std::optional<NSIndexPath> lastScrolledRow() const { return lastScrolled_; }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height) { rowHeight_ = height; }
    double heightOfRow(NSIndexPath path);
    // Where a row lies in the table's content (table header, then each section's header, rows
    // and footer), and the row at a point of it.
    Rect rectForRowAtIndexPath(NSIndexPath path);
    std::optional<NSIndexPath> indexPathForRowAtPoint(Point point);
    double sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(double height) { headerHeight_ = height; }
    double sectionFooterHeight() const { return footerHeight_; }
    void setSectionFooterHeight(double height) { footerHeight_ = height; }
    UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle style) { separatorStyle_ = style; }
    const std::optional<UIColor>& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::optional<UIColor> color) { separatorColor_ = color; }
    const UIViewPtr& tableHeaderView() const { return headerView_; }
    void setTableHeaderView(UIViewPtr view);
    const UIViewPtr& tableFooterView() const { return footerView_; }
    void setTableFooterView(UIViewPtr view);
    const UIViewPtr& backgroundView() const { return backgroundView_; }
    void setBackgroundView(UIViewPtr view) { backgroundView_ = std::move(view); }

    // A person's actions on rows (through the driver). False when nothing happened.
    bool tapRow(NSIndexPath path);
    bool tapAccessory(NSIndexPath path);
    bool swipeToDelete(NSIndexPath path);
    // A row dragged by its reorder control to another place in its section (editing only).
    bool moveRow(NSIndexPath from, NSIndexPath to);
    // A finger held on the row: the table's long-press recognizer, performed in the row.
    bool longPressRow(NSIndexPath path);
    bool hasLongPressRecognizer() const;

private:
    void refreshCounts();
    void recycleCells();
    bool validRow(NSIndexPath path);
    std::optional<NSIndexPath> indexPathOrRect(std::optional<NSIndexPath> wanted, const Point* point, Rect* rect);
    void checkCounts(const std::vector<int>& expected);

    UITableViewStyle style_;
    UITableViewDataSource* dataSource_ = nullptr;
    UITableViewDelegate* delegate_ = nullptr;
    std::vector<int> rowCounts_;
    bool countsKnown_ = false;
    std::map<NSIndexPath, UITableViewCellPtr> cells_;
    std::map<std::string, std::vector<UITableViewCellPtr>> reusePool_;
    std::set<NSIndexPath> selected_;
    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    bool multipleDuringEditing_ = false;
    bool editing_ = false;
    int updateDepth_ = 0;
    std::vector<int> expectedCounts_;
    std::optional<NSIndexPath> lastScrolled_;
    double rowHeight_ = 44;
    double headerHeight_ = 22;
    double footerHeight_ = 22;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyle::SingleLine;
    std::optional<UIColor> separatorColor_;
    UIViewPtr headerView_;
    UIViewPtr footerView_;
    UIViewPtr backgroundView_;
};

using UITableViewPtr = std::shared_ptr<UITableView>;

}  // namespace tw::platform
