/*
 * Simulates a table over a data source. Row counts are cached in rowCounts_, cells are made on
 * request and kept by path in cells_, and dropped cells wait in reusePool_ under their identifier.
 * Inserts and deletes adjust expectedCounts_ and the selection, and the end of the outermost
 * update compares those counts with the data source. The data source must therefore change its
 * rows before that point. The person's actions at the end check the path, ask the delegate or data
 * source, and then act.
 */
#include "platform/ui/UITableView.h"

#include "platform/ui/TouchReach.h"

#include "platform/ui/UIGestureRecognizer.h"

#include <algorithm>

#include "platform/Log.h"

namespace tw::platform {

UITableView::UITableView(Rect frame, UITableViewStyle style) : UIScrollView(frame), style_(style) {}

void UITableView::setDelegate(UITableViewDelegate* delegate) {
    delegate_ = delegate;
    // One object serves both roles, so setting the table's delegate replaces any scroll delegate
    // set before.
    setScrollDelegate(delegate);
}

void UITableView::refreshCounts() {
    rowCounts_.clear();
    // Marked before the data source is asked, so that a call back into the table for its counts
    // does not start another refresh.
    countsKnown_ = true;
    if (!dataSource_) return;
    int sections = std::max(0, dataSource_->numberOfSectionsInTableView(this));
    // A negative count is taken as 0.
    for (int s = 0; s < sections; ++s) rowCounts_.push_back(std::max(0, dataSource_->numberOfRowsInSection(this, s)));
    double h = 0;
    for (int n : rowCounts_) h += n * rowHeight_;
    setContentSize({frame().width(), h});
}

// Clears the marks on the cells but not selected_, so the selection survives and is put on the new
// cells. A cell without a reuse identifier is not pooled, just let go.
void UITableView::recycleCells() {
    for (auto& [path, cell] : cells_) {
        cell->setSelected(false);
        cell->setHighlighted(false);
        if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(cell);
        cell->removeFromSuperview();
    }
    cells_.clear();
}

void UITableView::reloadData() {
    recycleCells();
    refreshCounts();
    // The selection is kept by position: row 4 stays selected if there still is a row 4, whatever
    // it shows now.
    std::set<NSIndexPath> kept;
    for (auto& p : selected_)
        if (validRow(p)) kept.insert(p);
    selected_ = kept;
}

int UITableView::numberOfSections() {
    if (!countsKnown_) refreshCounts();
    return static_cast<int>(rowCounts_.size());
}

int UITableView::numberOfRowsInSection(int section) {
    if (!countsKnown_) refreshCounts();
    // An unknown section counts as having no rows, which is what makes validRow reject its paths.
    if (section < 0 || section >= static_cast<int>(rowCounts_.size())) return 0;
    return rowCounts_[static_cast<std::size_t>(section)];
}

bool UITableView::validRow(NSIndexPath p) { return p.row >= 0 && p.row < numberOfRowsInSection(p.section); }

// Returns the cell already made for the path, or asks the data source for one and prepares it.
// Null means a bad path, no data source or no cell from it.
UITableViewCell* UITableView::cellForRowAtIndexPath(NSIndexPath path) {
    if (auto it = cells_.find(path); it != cells_.end()) return it->second.get();
    if (!dataSource_ || !validRow(path)) return nullptr;
    UITableViewCellPtr cell = dataSource_->cellForRowAtIndexPath(this, path);
    if (!cell) return nullptr;
    cell->setSelected(selected_.count(path) > 0);
    cell->setEditing(editing_);
    cell->setFrame({0, path.row * rowHeight_, frame().width(), heightOfRow(path)});
    addSubview(cell);
    // Stored before the delegate is told, so asking for the same path in willDisplayCell finds
    // this cell instead of making another.
    cells_[path] = cell;
    if (delegate_) delegate_->willDisplayCell(this, cell.get(), path);
    return cell.get();
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell* cell) const {
    for (auto& [path, c] : cells_)
        if (c.get() == cell) return path;
    return std::nullopt;
}

// Lists every row of the table; the scroll offset plays no part.
std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() {
    std::vector<NSIndexPath> v;
    for (int s = 0; s < numberOfSections(); ++s)
        for (int r = 0; r < numberOfRowsInSection(s); ++r) v.push_back({s, r});
    return v;
}

// Creates the cells that do not exist yet, so this asks the data source for each row without one.
std::vector<UITableViewCell*> UITableView::visibleCells() {
    std::vector<UITableViewCell*> v;
    for (auto& p : indexPathsForVisibleRows())
        if (auto* c = cellForRowAtIndexPath(p)) v.push_back(c);
    return v;
}

// Null when the pool has no cell of this kind; the data source then makes its own. The cell leaves
// the pool, so it cannot be handed out twice.
UITableViewCellPtr UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = reusePool_.find(identifier);
    if (it == reusePool_.end() || it->second.empty()) return nullptr;
    UITableViewCellPtr cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

void UITableView::beginUpdates() {
    // Updates may be nested; only the outermost one takes the starting counts.
    if (updateDepth_++ == 0) {
        // Called for its effect: it loads the counts if they are not known yet.
        numberOfSections();
        expectedCounts_ = rowCounts_;
    }
}

void UITableView::endUpdates() {
    // An end without a begin is ignored.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ == 0) checkCounts(expectedCounts_);
}

// Drops all cells, reads the counts again and compares. With 3 rows and one insert, 4 are
// expected; if the data source still says 3, the selection is cleared and the mismatch is logged.
void UITableView::checkCounts(const std::vector<int>& expected) {
    recycleCells();
    refreshCounts();
    if (expected != rowCounts_) {
        // The rows no longer match what the table was told, so no selection can be trusted.
        selected_.clear();
        logLine("UITableView: the data source's row counts do not match the rows inserted and deleted; reloaded");
    }
}

void UITableView::insertRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation) {
    // Outside an update block the call opens and closes its own, so the counts are checked right
    // away.
    bool own = updateDepth_ == 0;
    if (own) beginUpdates();
    for (auto& p : paths) {
        if (p.section >= 0 && p.section < static_cast<int>(expectedCounts_.size()))
            ++expectedCounts_[static_cast<std::size_t>(p.section)];
        std::set<NSIndexPath> moved;
        for (auto s : selected_) {
            // Moves the selection along with its row. Paths are applied one by one in the given
            // order: with row 3 selected, inserting rows 1 and 2 moves it to 4 and then to 5.
            if (s.section == p.section && s.row >= p.row) ++s.row;
            moved.insert(s);
        }
        selected_ = moved;
    }
    if (own) endUpdates();
}

void UITableView::deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation) {
    bool own = updateDepth_ == 0;
    if (own) beginUpdates();
    std::vector<NSIndexPath> sorted = paths;
    // With row 5 selected, deleting rows 1 and 3 takes 3 first, giving 4, and then 1, giving 3.
    std::sort(sorted.rbegin(), sorted.rend());  // from the end, so earlier rows keep their numbers
    for (auto& p : sorted) {
        if (p.section >= 0 && p.section < static_cast<int>(expectedCounts_.size()))
            --expectedCounts_[static_cast<std::size_t>(p.section)];
        std::set<NSIndexPath> moved;
        for (auto s : selected_) {
            // A deleted row loses its selection.
            if (s == p) continue;
            if (s.section == p.section && s.row > p.row) --s.row;
            moved.insert(s);
        }
        selected_ = moved;
    }
    if (own) endUpdates();
}

// Only drops the cells; the next request for the path makes a new one from the data source. Rows
// without a cell need nothing.
void UITableView::reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation) {
    for (auto& p : paths) {
        auto it = cells_.find(p);
        if (it == cells_.end()) continue;
        auto cell = it->second;
        cells_.erase(it);
        cell->removeFromSuperview();
        if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(cell);
    }
}

void UITableView::insertSections(const std::vector<int>& sections, UITableViewRowAnimation) {
    bool own = updateDepth_ == 0;
    if (own) beginUpdates();
    for (int s : sections) {
        // A place past the end appends.
        int at = std::clamp(s, 0, static_cast<int>(expectedCounts_.size()));
        // The data source is asked about the new section, so it must already contain it.
        int rows = dataSource_ ? dataSource_->numberOfRowsInSection(this, s) : 0;
        expectedCounts_.insert(expectedCounts_.begin() + at, rows);
    }
    if (own) endUpdates();
}

void UITableView::deleteSections(const std::vector<int>& sections, UITableViewRowAnimation) {
    bool own = updateDepth_ == 0;
    if (own) beginUpdates();
    std::vector<int> sorted = sections;
    // Highest first, so that erasing one section does not shift those still to be erased: from
    // three sections, deleting 0 and 2 leaves the old section 1.
    std::sort(sorted.rbegin(), sorted.rend());
    for (int s : sorted)
        if (s >= 0 && s < static_cast<int>(expectedCounts_.size())) expectedCounts_.erase(expectedCounts_.begin() + s);
    if (own) endUpdates();
}

// Reloads the whole table, whichever sections are named.
void UITableView::reloadSections(const std::vector<int>& sections, UITableViewRowAnimation) { reloadData(); }

std::optional<NSIndexPath> UITableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    // With several rows selected this is the first in the order of the set, not the latest one
    // picked.
    return *selected_.begin();
}

// Selects from code, without asking or telling the delegate.
void UITableView::selectRowAtIndexPath(std::optional<NSIndexPath> path, bool animated, UITableViewScrollPosition position) {
    // Unless several rows may be selected while editing, the old selection goes first, so passing
    // no path or a bad one clears it.
    if (!(editing_ && multipleDuringEditing_)) {
        for (auto& p : selected_)
            if (auto it = cells_.find(p); it != cells_.end()) it->second->setSelected(false);
        selected_.clear();
    }
    if (!path || !validRow(*path)) return;
    selected_.insert(*path);
    if (auto it = cells_.find(*path); it != cells_.end()) it->second->setSelected(true, animated);
    if (position != UITableViewScrollPosition::None) scrollToRowAtIndexPath(*path, position, animated);
}

void UITableView::deselectRowAtIndexPath(NSIndexPath path, bool animated) {
    selected_.erase(path);
    if (auto it = cells_.find(path); it != cells_.end()) it->second->setSelected(false, animated);
}

void UITableView::setEditing(bool editing, bool animated) {
    editing_ = editing;
    // Both entering and leaving the editing mode start with nothing selected.
    selected_.clear();
    for (auto& [p, c] : cells_) {
        c->setSelected(false);
        c->setEditing(editing, animated);
    }
}

void UITableView::scrollToRowAtIndexPath(NSIndexPath path, UITableViewScrollPosition, bool animated) {
    // A bad path leaves the offset and lastScrolled_ unchanged.
    if (!validRow(path)) return;
    lastScrolled_ = path;
    double y = 0;
    for (int s = 0; s < path.section; ++s) y += numberOfRowsInSection(s) * rowHeight_;
    setContentOffset({0, y + path.row * rowHeight_}, animated);
}

double UITableView::heightOfRow(NSIndexPath path) {
    double h = delegate_ ? delegate_->heightForRowAtIndexPath(this, path) : -1;
    // A negative height from the delegate means the table's own row height; 0 is a real height and
    // is kept.
    return h < 0 ? rowHeight_ : h;
}

Rect UITableView::rectForRowAtIndexPath(NSIndexPath path) {
    // Stays a default Rect if the path is not a row.
    Rect found{};
    indexPathOrRect(path, nullptr, &found);
    return found;
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(Point point) {
    return indexPathOrRect(std::nullopt, &point, nullptr);
}

// One walk over the rows in their order on screen serves both questions.
std::optional<NSIndexPath> UITableView::indexPathOrRect(std::optional<NSIndexPath> wanted, const Point* point, Rect* rect) {
    // Height of a section's header or footer, with the same rule as for rows: no delegate or a
    // negative answer gives the table's own value.
    auto sectionExtra = [this](bool header, int section) {
        double h = delegate_ ? (header ? delegate_->heightForHeaderInSection(this, section)
                                       : delegate_->heightForFooterInSection(this, section))
                             : -1;
        return h < 0 ? (header ? headerHeight_ : footerHeight_) : h;
    };
    double y = headerView_ ? headerView_->frame().height() : 0;
    const int sections = numberOfSections();
    for (int s = 0; s < sections; ++s) {
        y += sectionExtra(true, s);
        const int rows = numberOfRowsInSection(s);
        for (int r = 0; r < rows; ++r) {
            const double h = heightOfRow({s, r});
            // A row owns its top edge but not its bottom one: with rows of 44 starting at 0, a
            // point at y 44 is in row 1. The point's x is not looked at.
            const bool hit = wanted ? wanted->section == s && wanted->row == r : point && point->y >= y && point->y < y + h;
            if (hit) {
                if (rect) *rect = {0, y, frame().width(), h};
                return NSIndexPath{s, r};
            }
            y += h;
        }
        y += sectionExtra(false, s);
    }
    // Reached for a path that is not a row, or a point in a header, a footer or outside the rows.
    return std::nullopt;
}

bool UITableView::hasLongPressRecognizer() const {
    for (const auto& g : gestureRecognizers())
        if (g->kind() == UIGestureKind::LongPress && g->isEnabled()) return true;
    return false;
}

bool UITableView::longPressRow(NSIndexPath path) {
    if (!validRow(path)) return false;
    // Holds the table, if it is shared, until the call returns, since the action may release it.
    auto keep = weak_from_this().lock();
    const Rect row = rectForRowAtIndexPath(path);
    for (const auto& g : gestureRecognizers())
        if (g->kind() == UIGestureKind::LongPress) {
            auto recognizer = g;  // the action may take it off the table
            // The press lands in the middle of the row, so a handler can find the row with
            // indexPathForRowAtPoint: a row at 44 with height 44 is pressed at y 66.
            return recognizer->perform({row.midX(), row.midY()});
        }
    return false;
}

// Passing null just removes the current header.
void UITableView::setTableHeaderView(UIViewPtr view) {
    if (headerView_) headerView_->removeFromSuperview();
    headerView_ = std::move(view);
    if (headerView_) addSubview(headerView_);
}

void UITableView::setTableFooterView(UIViewPtr view) {
    if (footerView_) footerView_->removeFromSuperview();
    footerView_ = std::move(view);
    if (footerView_) addSubview(footerView_);
}

// Runs a person's tap through the selection rules. Depending on the mode it toggles a row, moves
// the single selection or is refused, and the delegate can refuse too or name another row.
bool UITableView::tapRow(NSIndexPath path) {
    if (!validRow(path) || !takesTouches(*this)) return false;
    // The delegate calls below may release the table.
    auto keep = weak_from_this().lock();
    bool multi = editing_ && multipleDuringEditing_;
    if (editing_ && !multi && !allowsSelectionDuringEditing_) return false;
    if (!editing_ && !allowsSelection_) return false;
    // When several rows may be selected, tapping a selected row takes it out of the selection.
    if (multi && selected_.count(path)) {
        std::optional<NSIndexPath> p = delegate_ ? delegate_->willDeselectRowAtIndexPath(this, path) : path;
        if (!p) return false;
        deselectRowAtIndexPath(*p, false);
        if (delegate_) delegate_->didDeselectRowAtIndexPath(this, *p);
        return true;
    }
    std::optional<NSIndexPath> p = delegate_ ? delegate_->willSelectRowAtIndexPath(this, path) : path;
    if (!p) {
        // A row that gives its own field the keyboard in place of being selected has answered.
        UIView* editing = UIView::firstResponder();
        // The path is checked again because the delegate may have changed the rows in the call
        // above.
        UITableViewCell* cell = validRow(path) ? cellForRowAtIndexPath(path) : nullptr;
        return editing && cell && editing->isDescendantOf(cell);
    }
    // The delegate may have named another row, which has to exist as well.
    if (!validRow(*p)) return false;
    if (!multi)
        if (auto old = indexPathForSelectedRow(); old && *old != *p) {
            // The old row is deselected and reported before the new one is selected. Tapping the
            // row already selected skips this but still reports the selection below.
            deselectRowAtIndexPath(*old, false);
            if (delegate_) delegate_->didDeselectRowAtIndexPath(this, *old);
        }
    // Recorded before the cell is requested, so a cell made just now already starts out selected.
    selected_.insert(*p);
    if (auto* cell = cellForRowAtIndexPath(*p)) cell->setSelected(true);
    if (delegate_) delegate_->didSelectRowAtIndexPath(this, *p);
    return true;
}

// Without a delegate no one can answer the tap, so it counts as refused.
bool UITableView::tapAccessory(NSIndexPath path) {
    if (!validRow(path) || !delegate_) return false;
    delegate_->accessoryButtonTappedForRowWithIndexPath(this, path);
    return true;
}

bool UITableView::swipeToDelete(NSIndexPath path) {
    if (!validRow(path) || !dataSource_ || !dataSource_->canEditRowAtIndexPath(this, path)) return false;
    // Without a delegate, the data source's permission is enough.
    if (delegate_ && delegate_->editingStyleForRowAtIndexPath(this, path) != UITableViewCellEditingStyle::Delete) return false;
    auto keep = weak_from_this().lock();
    // The table removes nothing itself; the data source does the deletion and updates the table.
    dataSource_->commitEditingStyle(this, UITableViewCellEditingStyle::Delete, path);
    return true;
}

// Moves a row within its section, in editing mode only and if the data source allows it.
bool UITableView::moveRow(NSIndexPath from, NSIndexPath to) {
    if (!editing_ || !validRow(from) || !validRow(to) || from.section != to.section || !dataSource_ ||
        !dataSource_->canMoveRowAtIndexPath(this, from))
        return false;
    // Dropping a row where it was counts as success, and the data source is not told.
    if (from == to) return true;
    auto keep = weak_from_this().lock();
    dataSource_->moveRowAtIndexPath(this, from, to);
    // The rows between the two places shift by one: their cells are asked for again.
    selected_.clear();
    recycleCells();
    refreshCounts();
    return true;
}

}  // namespace tw::platform
