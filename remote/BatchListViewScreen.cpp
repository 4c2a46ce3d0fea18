/*
 * Shows the transfer queue as a table with progress in the title and a count on the tab, and lets
 * the user pause, reorder and delete jobs. cellForRowAtIndexPath fills a row and leaves weak
 * pointers to its views in the job, through which jobProgressed moves the bar without a reload.
 * Title and badge are worked out from the queue under jobs_.lock(). Deleting goes through the
 * runner first, so that a transfer is stopped before its job leaves the queue and the table
 * follows.
 */
#include <cstdio>
#include <filesystem>
#include <map>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "platform/Clock.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/PrintableText.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "protocols/SavedFilesLayout.h"
#include "remote/BatchJobRules.h"
#include "remote/BatchListView.h"

namespace tw {

using platform::logLine;
using platform::NSIndexPath;
using platform::UIColor;
using platform::UIFont;
using platform::UILabel;
using A = TransferAction;

namespace {

constexpr double kSystemFontSize = 14;
constexpr const char* kBatchCellIdentifier = "Tidewater_BatchCell";
// Negative values stay clear of the cell's own tag, which holds its row number from 0 up.
enum RowTag { kNameTag = -1, kSizeTag = -3, kIconTag = -4, kBarTag = -5, kMessageTag = -6 };

// A job's row. Its accessibility label is the job's name; the driver reads the row as a person
// sees it: name, size, message line and bar.
class BatchRowCell : public platform::UITableViewCell {
public:
    BatchRowCell() : platform::UITableViewCell(platform::UITableViewCellStyle::Default, kBatchCellIdentifier) {}
    std::string rowText() const override {
        std::string text;
        auto add = [&](const std::string& part) {
            if (!part.empty()) text += (text.empty() ? "" : " | ") + part;
        };
        for (int tag : {kNameTag, kSizeTag, kMessageTag}) {
            // The cast only allows the lookup from a const method; nothing is changed through it.
            auto* label = dynamic_cast<const UILabel*>(const_cast<BatchRowCell*>(this)->viewWithTag(tag));
            if (label && !label->isHidden()) add(label->text());
        }
        auto* bar = dynamic_cast<const platform::UIProgressView*>(const_cast<BatchRowCell*>(this)->viewWithTag(kBarTag));
        // Rounded to the nearest whole percent: a progress of 0.426 reads as "43%".
        if (bar && !bar->isHidden()) add(std::to_string(static_cast<int>(bar->progress() * 100 + 0.5)) + "%");
        return text;
    }
};

// Long text shrinks to fit the frame, but not below the minimum size given here.
std::shared_ptr<UILabel> rowLabel(platform::Rect frame, int tag, double size, double minimum) {
    auto label = std::make_shared<UILabel>(frame);
    label->setTag(tag);
    label->setFont(UIFont::systemFontOfSize(size));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(minimum);
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

// Builds the fixed 320 by 44 layout once per cell. The text is filled in later by
// cellForRowAtIndexPath, which finds each view by its tag, so a view added here needs a tag of its
// own.
platform::UITableViewCellPtr makeRow() {
    auto cell = std::make_shared<BatchRowCell>();
    cell->setFrame({0, 0, 320, 44});
    cell->setSelectionStyle(platform::UITableViewCellSelectionStyle::Gray);
    auto& content = cell->contentView();

    auto name = rowLabel({30, 4, 210, 22}, kNameTag, 18, 15);
    name->setTextAlignment(platform::NSTextAlignment::Left);
    name->setTextColor(UIColor::blackColor());
    name->setHighlightedTextColor(UIColor::blackColor());
    content.addSubview(name);

    // This frame overlaps the name's, which is why the size is aligned right and the name left.
    auto size = rowLabel({30, 6, 260, 20}, kSizeTag, 14, 12);
    size->setTextAlignment(platform::NSTextAlignment::Right);
    size->setTextColor(UIColor::blueColor());
    content.addSubview(size);

    auto icon = std::make_shared<platform::UIImageView>(platform::Rect{3, 9, 24, 24});
    icon->setTag(kIconTag);
    icon->setAlpha(0.5);
    content.addSubview(icon);

    auto bar = std::make_shared<platform::UIProgressView>(platform::UIProgressViewStyle::Default);
    bar->setFrame({30, 29, 260, 9});
    bar->setTag(kBarTag);
    // Bar and message share the strip under the name. The bar starts hidden, and jobProgressed
    // hides the message before it shows the bar.
    bar->setHidden(true);
    content.addSubview(bar);

    auto message = rowLabel({30, 28, 260, 12}, kMessageTag, 10, 8);
    message->setTextAlignment(platform::NSTextAlignment::Left);
    message->setLineBreakMode(platform::NSLineBreakMode::TruncateMiddle);
    message->setTextColor(UIColor::redColor());
    content.addSubview(message);
    return cell;
}

// Gives null both when no view has the tag and when it is of another type, so callers test the
// result. The pointer shares ownership with the row, and jobs keep only weak copies of it.
template <typename View>
std::shared_ptr<View> taggedView(platform::UITableViewCell& cell, int tag) {
    auto* view = cell.viewWithTag(tag);
    return view ? std::dynamic_pointer_cast<View>(view->shared_from_this()) : nullptr;
}

const char* iconFor(A action) {
    switch (action) {
        case A::FolderDownload:
        case A::SFTPFolderDownload: return "dirs-process.png";
        case A::MakeFolder:
        case A::SFTPMakeFolder: return "dir-mkdir.png";
        case A::Upload:
        case A::UploadUnlessSameSize:
        case A::SFTPUpload:
        case A::SFTPUploadUnlessSameSize: return "up-arrow24.png";
        // Downloads of single files end up here, over the web as well, and so does an action this
        // code doesn't know.
        default: return "down-arrow24.png";
    }
}

// Read from the bundle once: a long queue draws thousands of rows.
platform::UIImagePtr iconImage(A action) {
    static std::map<std::string, platform::UIImagePtr> loaded;
    const char* name = iconFor(action);
    // Keyed by file name, so actions with the same icon share one image. An image that failed to
    // load stays null in the map and is tried again at the next draw.
    auto& image = loaded[name];
    if (!image) image = platform::UIImage::imageNamed(name);
    return image;
}

std::string format1(const char* format, double value) {
    char text[64];
    // The format must take exactly one double. Text longer than the buffer is cut off, not written
    // past its end.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::shared_ptr<UILabel> titleLabel(platform::Rect frame, const UIFont& font) {
    auto label = std::make_shared<UILabel>(frame);
    label->setFont(font);
    label->setTextAlignment(platform::NSTextAlignment::Center);
    label->setTextColor(navigationTitleColor());
    label->setShadowColor(navigationTitleHighlightColor());
    label->setShadowOffset({0, -1});
    label->setBackgroundColor(UIColor::clearColor());
    label->setAdjustsFontSizeToFitWidth(true);
    return label;
}

}  // namespace

// Screen

void BatchListView::viewDidLoad() {
    table_ = std::make_shared<platform::UITableView>(view()->bounds());
    table_->setAutoresizingMask(platform::UIViewAutoresizingFlexibleWidth | platform::UIViewAutoresizingFlexibleHeight);
    table_->setDataSource(this);
    table_->setDelegate(this);
    view()->addSubview(table_);
    setContentSizeForViewInPopover({320, 480});
    makeTitleView();
    titleSize_.clear();
    titleSpeed_.clear();
    navigationItem().setRightBarButtonItem(platform::UIBarButtonItem::withSystemItem(
        platform::UIBarButtonSystemItemEdit, [this](platform::UIBarButtonItem*) { clickEdit(); }));
    // The screen opens with the Pause button, which also sets the bar up before the first job can
    // change it.
    setPauseButton(false);
    // Comes before the runner is scheduled, so that its first pass works on the loaded queue.
    loadDatabaseData();
    runner_->schedule();
}

// Only builds the view. showTitleDetails puts it in the navigation bar when there is something to
// show.
void BatchListView::makeTitleView() {
    myTitleView_ = std::make_shared<platform::UIView>(platform::Rect{0, 0, 180, 42});
    myTitleView_->setAutoresizingMask(platform::UIViewAutoresizingFlexibleRightMargin);
    auto first = titleLabel({0, 0, 180, 14}, UIFont::boldSystemFontOfSize(12));
    first->setMinimumFontSize(8);
    first->setText(L("Transfers"));
    first->setAutoresizingMask(platform::UIViewAutoresizingFlexibleWidth);
    first->setAlpha(0.9);
    myTitleView_->addSubview(first);
    titleDetailsLabel_ = titleLabel({0, 13, 180, 24}, UIFont::boldSystemFontOfSize(kSystemFontSize + 5));
    titleDetailsLabel_->setMinimumFontSize(kSystemFontSize);
    titleDetailsLabel_->setText("");
    myTitleView_->addSubview(titleDetailsLabel_);
}

void BatchListView::titleCleared() {
    titleSpeed_.clear();
    titleSize_.clear();
    titleDetails_.clear();
    // The label doesn't exist until makeTitleView has run, and progress may be cleared before
    // that.
    if (titleDetailsLabel_) titleDetailsLabel_->setText("");
}

void BatchListView::jobProgressed(BatchItem& job, float progress, int64_t bytes) {
    // The row's own bar moves: a reload would rebuild every row of a long queue.
    if (auto bar = job.progressBar.lock()) {
        if (progress < 0) {
            // A negative progress means that nothing is running, and it hides the bar instead of
            // drawing it empty.
            bar->setHidden(true);
        } else {
            if (auto label = job.messageLabel.lock()) label->setHidden(true);
            bar->setHidden(false);
            bar->setProgress(progress);
            bar->setNeedsDisplay();
        }
    }
    const double now = platform::Clock::nowSeconds();
    // The first report only sets the starting point, because a speed needs two. From 0 bytes at
    // second 100 to 512000 bytes at second 105, the title reads "100.0 KB/Sec", provided the
    // sample interval is under 5 seconds.
    if (job.lastTime > 0) {
        if (bytes > job.lastBytes && now - job.lastTime > timing().speedSample) {
            titleSpeed_ = format1("%0.1f KB/Sec", static_cast<double>(bytes - job.lastBytes) / (now - job.lastTime) / 1024);
            int64_t total = 0;
            {
                auto lock = jobs_.lock();
                // Adds up the full sizes of the jobs that can still run, not the bytes left to
                // send. updateSizeDisplay counts failed jobs as well.
                for (const auto& item : jobs_.items())
                    if (item->errorMsg.empty()) total += item->filesize;
            }
            titleSize_ = format1("%0.1f MB", static_cast<double>(total) / 1048576);
            titleDetails_ = titleSize_ + (!titleSize_.empty() && !titleSpeed_.empty() ? " @ " : "") + titleSpeed_;
            // The starting point moves only when a speed was taken. Reports that come too soon
            // leave it alone, so the speed is an average over at least the sample interval.
            job.lastTime = now;
            job.lastBytes = bytes;
            showTitleDetails(true);
        }
    } else {
        job.lastTime = now;
        job.lastBytes = bytes;
    }
}

void BatchListView::updateSizeDisplay() {
    int64_t total = 0;
    bool anyRunnable = false;
    {
        auto lock = jobs_.lock();
        for (const auto& item : jobs_.items()) {
            total += item->filesize;
            // Stays false for an empty queue, so the details vanish from the title once the last
            // job has gone, just as they do when only failed jobs are left.
            anyRunnable = anyRunnable || item->errorMsg.empty();
        }
    }
    // A megabyte is 1048576 bytes here: 5242880 bytes show as "5.0 MB".
    titleSize_ = format1("%0.1f MB", static_cast<double>(total) / 1048576);
    titleDetails_ = titleSize_ + (!titleSize_.empty() && !titleSpeed_.empty() ? "  " : "") + titleSpeed_;
    showTitleDetails(!isPaused() && anyRunnable);
}

void BatchListView::showTitleDetails(bool shown) {
    if (titleDetailsLabel_) titleDetailsLabel_->setText(titleDetails_);
    navigationItem().setTitle(L("Transfers"));
    // Without a title view the navigation bar falls back to the plain title set above.
    navigationItem().setTitleView(shown ? myTitleView_ : nullptr);
}

void BatchListView::setPauseButton(bool paused) {
    // clickEdit must therefore clear fEditMode_ before it calls this, or Pause would not return.
    if (fEditMode_) return;  // "Delete All" holds the place until editing ends
    platform::UIBarButtonItemPtr item;
    if (paused) {
        item = platform::UIBarButtonItem::withSystemItem(platform::UIBarButtonSystemItemPlay,
                                                         [this](platform::UIBarButtonItem*) { clickedResume(); });
        item->setStyle(platform::UIBarButtonItemStyle::Done);
    } else {
        item = platform::UIBarButtonItem::withSystemItem(platform::UIBarButtonSystemItemPause,
                                                         [this](platform::UIBarButtonItem*) { clickedPause(); });
    }
    navigationItem().setLeftBarButtonItem(item);
}

void BatchListView::viewWillAppear(bool) {
    reloadTable();
    appServices().viewUsesMyScroller(false);
}

bool BatchListView::shouldAutorotateToInterfaceOrientation(int orientation) {
    return appServices().allowLandscapeView() || orientation == platform::UIInterfaceOrientationPortrait;
}

void BatchListView::didRotateFromInterfaceOrientation(int fromOrientation) {
    appServices().didRotateFromInterfaceOrientation(fromOrientation);
}

void BatchListView::badge() {
    int count = 0;
    bool allFailed = true;
    {
        auto lock = jobs_.lock();
        count = static_cast<int>(jobs_.items().size());
        // Remains true for an empty queue too, which is why the count is tested first below.
        for (const auto& item : jobs_.items()) allFailed = allFailed && !item->errorMsg.empty();
    }
    std::optional<std::string> value;
    std::string text;
    // An empty queue leaves the value unset and takes the badge away. A paused queue with nothing
    // but failures shows "!", and any other shows its length, failed jobs included: 3 jobs give
    // "3".
    if (count == 0) {
    } else if (isPaused() && allFailed) {
        value = "!";
        text = " ! ";
    } else {
        value = std::to_string(count);
        text = " " + *value + " ";
    }
    // The tab bar shows the item of the Transfers tab's navigation stack.
    platform::UINavigationController* tab = appServices().navigationControllerBatch();
    // Falls back to the stack this screen is in when the app has no separate one for transfers.
    if (!tab) tab = navigationController();
    if (tab) tab->tabBarItem().setBadgeValue(value);
    tabBarItem().setBadgeValue(value);
    appServices().badgeSkylark(text);
}

void BatchListView::setEditing(bool editing, bool animated) {
    platform::UIViewController::setEditing(editing, animated);
    if (table_) table_->setEditing(editing, animated);
    // The button is disabled while editing was switched on this way. clickEdit drives the table
    // directly and keeps its own flag, which this method leaves unchanged.
    if (auto right = navigationItem().rightBarButtonItem()) right->setEnabled(!editing);
    reloadTable();
}

void BatchListView::clickEdit() {
    // Changed first, because the button built below and setPauseButton both go by it.
    fEditMode_ = !fEditMode_;
    if (table_) table_->setEditing(fEditMode_, true);
    navigationItem().setRightBarButtonItem(platform::UIBarButtonItem::withSystemItem(
        fEditMode_ ? platform::UIBarButtonSystemItemDone : platform::UIBarButtonSystemItemEdit,
        [this](platform::UIBarButtonItem*) { clickEdit(); }));
    // Rows drawn again: the sizes hide while editing, and the accessory follows the mode.
    reloadTable();
    if (fEditMode_) {
        navigationItem().setLeftBarButtonItem(platform::UIBarButtonItem::withTitle(
            L("Delete All"), platform::UIBarButtonItemStyle::Bordered,
            [this](platform::UIBarButtonItem*) { clickDeleteAll(); }));
    } else {
        // Pause, also while the queue is paused: pressing it pauses again and shows Play.
        setPauseButton(false);
    }
}

void BatchListView::clickDeleteAll() {
    // The number is only for the question. Answering yes removes whatever is queued by then, jobs
    // added meanwhile included.
    const int count = static_cast<int>(jobs_.count());
    std::string message = L("This will remove all %i pending items.  Continue?");
    // A translation without the placeholder is shown as it stands; replace would throw if it were
    // given npos.
    if (auto at = message.find("%i"); at != std::string::npos) message.replace(at, 2, std::to_string(count));
    auto alert = UIAlertViewBlock::alertWithTitle(L("Confirm Delete All"), message, L("Cancel"), {L("Delete All")},
                                                  [this, alive = runner_->aliveToken()](int index) {
                                                      if (alive.lock()) deleteAllAnswered(index);
                                                  });
    // Keeps the alert alive while it waits for an answer.
    deleteAll_ = alert;
    showOnMainThread(alert);
}

void BatchListView::deleteAllAnswered(int buttonIndex) {
    // Index 1 is the "Delete All" button, which follows Cancel. Any other answer leaves the queue
    // alone.
    if (buttonIndex == 1) {
        // The running transfer is stopped before the list is emptied, so it has no removed job to
        // report on.
        runner_->stopForDeleteAll();
        jobs_.removeAll();
        reloadTable();
        badge();
    }
    // Released later: the alert is still reporting this answer.
    runner_->onMain([this] { deleteAll_.reset(); });
}

// Table

void BatchListView::reloadTable() {
    if (table_) table_->reloadData();
}

int BatchListView::numberOfRowsInSection(platform::UITableView*, int) { return static_cast<int>(jobs_.count()); }

platform::UITableViewCellPtr BatchListView::cellForRowAtIndexPath(platform::UITableView* table, NSIndexPath path) {
    // Held until the row is filled, so that the list can't change between the range checks and the
    // use of its items.
    auto lock = jobs_.lock();
    const BatchItemList& items = jobs_.items();
    auto cell = table->dequeueReusableCellWithIdentifier(kBatchCellIdentifier);
    if (cell) {
        // The job the row showed before forgets it.
        const int old = cell->tag();
        if (old >= 0 && old < static_cast<int>(items.size())) {
            auto& before = items[static_cast<std::size_t>(old)];
            // The old row number may belong to another job by now, after a move or a delete. Only
            // a job that still points at this cell is cut loose; otherwise its progress would move
            // the bar of the job now shown here.
            if (before->row.lock() == cell) {
                before->row.reset();
                before->progressBar.reset();
                before->messageLabel.reset();
            }
        }
        if (auto bar = taggedView<platform::UIProgressView>(*cell, kBarTag)) bar->setHidden(true);
    } else {
        cell = makeRow();
    }
    // The queue can have shrunk since the table asked for its row count. The row then comes back
    // without a job, to be replaced by the next reload.
    if (path.row < 0 || path.row >= static_cast<int>(items.size())) return cell;
    const auto& job = items[static_cast<std::size_t>(path.row)];
    // Remembered so that the code above can find this job again when the cell is reused.
    cell->setTag(path.row);

    // A job without a file name is listed under its server.
    const std::string name = job->filename.empty() ? job->server : job->filename;
    if (auto label = taggedView<UILabel>(*cell, kNameTag)) label->setText(name);
    cell->setAccessibilityLabel(name);
    if (auto size = taggedView<UILabel>(*cell, kSizeTag)) {
        size->setText(myFileSize(static_cast<double>(job->filesize)));
        size->setHidden(table->isEditing());
    }
    auto message = taggedView<UILabel>(*cell, kMessageTag);
    job->messageLabel = message;
    if (message) {
        // Status text takes precedence over an error: a job with both shows the status in blue,
        // and the red error appears once the status is cleared.
        if (!job->statusMsg.empty() || !job->errorMsg.empty()) {
            const bool status = !job->statusMsg.empty();
            // A server's reply ends in its own line end, which the row, like the alert, leaves out.
            const std::string error = isSFTPJob(job->action, job->protocol)
                                          ? job->errorMsg
                                          : std::string(platform::withoutReplyLineEnd(job->errorMsg));
            message->setText(status ? job->statusMsg : error);
            message->setTextColor(status ? UIColor::blueColor() : UIColor::redColor());
            message->setHidden(false);
        } else {
            message->setHidden(true);
        }
    }
    auto bar = taggedView<platform::UIProgressView>(*cell, kBarTag);
    job->progressBar = bar;
    if (bar) {
        bar->setProgress(job->progress);
        // A progress of exactly 0 keeps the bar hidden, so waiting jobs show none.
        bar->setHidden(!(job->progress > 0));
    }
    if (auto icon = taggedView<platform::UIImageView>(*cell, kIconTag)) icon->setImage(iconImage(job->action));
    job->row = cell;
    // While editing, each row gets the detail button. Otherwise only a job without a server has an
    // arrow.
    cell->setAccessoryType(table->isEditing() ? platform::UITableViewCellAccessoryType::DetailDisclosureButton
                           : job->server.empty() ? platform::UITableViewCellAccessoryType::DisclosureIndicator
                                                 : platform::UITableViewCellAccessoryType::None);
    return cell;
}

std::optional<NSIndexPath> BatchListView::willSelectRowAtIndexPath(platform::UITableView*, NSIndexPath) {
    // No index path means that the tap selects nothing, so rows react only to editing.
    return std::nullopt;
}

void BatchListView::commitEditingStyle(platform::UITableView*, platform::UITableViewCellEditingStyle style,
                                       NSIndexPath path) {
    if (style == platform::UITableViewCellEditingStyle::Delete) deleteJobAtRow(path.row);
}

void BatchListView::deleteJobAtRow(int row) {
    BatchItemPtr job;
    {
        auto lock = jobs_.lock();
        if (row < 0 || row >= static_cast<int>(jobs_.items().size())) return;
        // The shared pointer keeps the job alive after it has been removed from the list below.
        job = jobs_.items()[static_cast<std::size_t>(row)];
    }
    // Only an upload's own temporary copy goes with its job: a download's file is the user's.
    if (job->cleanFileWhenDone && isUploadAction(job->action)) {
        // Limited to the tmp folder, so a job that uploads one of the user's own files leaves it
        // in place even with the flag set.
        if (auto file = localFileOfJob(*job)) removeFileInside(currentLocalRoots().tmp, *file);
    }
    const int key = job->primaryKey;
    // Comes before the removal, while the runner can still find the job by its key.
    runner_->stopForDelete(key);
    {
        auto lock = jobs_.lock();
        // A tag of -1 tells cellForRowAtIndexPath that this cell has no earlier job. Its old
        // number would now point at the job that moved up.
        if (auto cell = job->row.lock()) cell->setTag(-1);
        jobs_.remove(key);
    }
    // The table compares its row count before and after a deletion, so the job must have left the
    // queue by now.
    if (table_) table_->deleteRowsAtIndexPaths({NSIndexPath{0, row}}, platform::UITableViewRowAnimation::Fade);
    // The rows below have moved up by one, and drawing them again gives their cells the right row
    // numbers.
    reloadTable();
    badge();
}

void BatchListView::moveRowAtIndexPath(platform::UITableView*, NSIndexPath from, NSIndexPath to) {
    // Row order is also running order: the runner takes the first job without an error, so a job
    // dragged to the top is next in line.
    jobs_.move(from.row, to.row);
}

}  // namespace tw
