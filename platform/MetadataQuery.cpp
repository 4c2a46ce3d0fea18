/*
 * Keeps a sorted list of a folder's regular files and tells an observer when it is renewed.
 * start() sets up a directory watch, a repeating timer and a first scan posted to the loop; the
 * watch and the timer both lead to State::rescan(), which replaces the results and then notifies.
 * Those callbacks hold only weak pointers to the shared State, so they do nothing once the query
 * is gone. Disabling updates turns rescans into one pending flag that enableUpdates() redeems.
 */
#include "platform/MetadataQuery.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "platform/DirectoryWatch.h"
#include "platform/RunLoop.h"

namespace fs = std::filesystem;

namespace tw::platform {
namespace {

// Compares position by position, which works because scan() sorts by name. Lists of different
// length are unequal. The path is left out, as within one folder it follows from the name.
bool sameResult(const std::vector<MetadataItem>& a, const std::vector<MetadataItem>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const MetadataItem& x, const MetadataItem& y) {
        return x.name == y.name && x.size == y.size && x.contentChangeDate == y.contentChangeDate &&
               x.state.downloaded == y.state.downloaded && x.state.downloading == y.state.downloading &&
               x.state.percentDownloaded == y.state.percentDownloaded;
    });
}

}  // namespace

struct MetadataQuery::State : std::enable_shared_from_this<State> {
    State(fs::path s, RunLoop& l) : scope(std::move(s)), loop(l) {}

    // Moves only forward, from Idle to Live to Stopped or straight to Stopped, so a stopped query
    // cannot be started again.
    enum class Phase { Idle, Live, Stopped };

    void rescan(Notification what, bool onlyWhenChanged) {
        if (phase != Phase::Live) return;
        // However many rescans arrive while disabled, one flag stands for them all. It is set
        // before any scan, so even a timer tick with nothing new leads to an update later.
        if (disabled) {
            pendingUpdate = true;
            return;
        }
        auto next = MetadataQuery::scan(scope);
        // The timer passes true, so an unchanged folder stays quiet; the watch passes false and
        // always notifies.
        if (onlyWhenChanged && sameResult(next, results)) return;
        results = std::move(next);
        if (observer && owner) observer(*owner, what);
    }

    fs::path scope;
    RunLoop& loop;
    MetadataQuery* owner = nullptr;
    Observer observer;
    Phase phase = Phase::Idle;
    bool disabled = false;
    bool pendingUpdate = false;
    std::vector<MetadataItem> results;
    std::unique_ptr<DirectoryWatch> watch;
    std::optional<RunLoop::TimerId> rescanTimer;
};

MetadataQuery::MetadataQuery(fs::path scope) : MetadataQuery(std::move(scope), RunLoop::main()) {}

MetadataQuery::MetadataQuery(fs::path scope, RunLoop& loop) : state_(std::make_shared<State>(std::move(scope), loop)) {
    state_->owner = this;
}

// stop() cancels the watch and the timer. Clearing owner keeps a callback that still holds State
// from reaching the destroyed query.
MetadataQuery::~MetadataQuery() {
    stop();
    state_->owner = nullptr;
}

MetadataQueryTimings& MetadataQuery::timings() {
    static MetadataQueryTimings timings;
    return timings;
}

void MetadataQuery::setObserver(Observer observer) { state_->observer = std::move(observer); }

bool MetadataQuery::start() {
    if (state_->phase != State::Phase::Idle) return false;
    state_->phase = State::Phase::Live;
    std::weak_ptr<State> weak = state_;
    // The watch starts before the scan, so a change between the two still reports.
    state_->watch = std::make_unique<DirectoryWatch>(
        state_->scope,
        [weak] {
            if (auto self = weak.lock()) self->rescan(Notification::DidUpdate, false);
        },
        timings().coalesceSeconds, state_->loop, true);
    state_->rescanTimer = state_->loop.every(timings().rescanSeconds, [weak] {
        if (auto self = weak.lock()) self->rescan(Notification::DidUpdate, true);
    });
    // Posted rather than run here, so the observer is not called from inside start(). The phase is
    // checked again because stop() may come first.
    state_->loop.post([weak] {
        auto self = weak.lock();
        if (!self || self->phase != State::Phase::Live) return;
        self->results = MetadataQuery::scan(self->scope);
        if (self->observer && self->owner) self->observer(*self->owner, Notification::DidFinishGathering);
    });
    return true;
}

// Can be called repeatedly, and the destructor calls it too. The last results stay readable.
void MetadataQuery::stop() {
    if (state_->phase == State::Phase::Stopped) return;
    state_->phase = State::Phase::Stopped;
    state_->watch.reset();
    if (state_->rescanTimer) state_->loop.cancel(*state_->rescanTimer);
    state_->rescanTimer.reset();
    state_->observer = nullptr;
}

bool MetadataQuery::isStarted() const { return state_->phase == State::Phase::Live; }

void MetadataQuery::disableUpdates() { state_->disabled = true; }

void MetadataQuery::enableUpdates() {
    state_->disabled = false;
    if (!state_->pendingUpdate) return;
    state_->pendingUpdate = false;
    std::weak_ptr<State> weak = state_;
    // Posted, so the caller gets no notification from within enableUpdates(). If updates are
    // disabled again before it runs, rescan() sets the flag once more.
    state_->loop.post([weak] {
        if (auto self = weak.lock()) self->rescan(Notification::DidUpdate, false);
    });
}

std::size_t MetadataQuery::resultCount() const { return state_->results.size(); }

const MetadataItem& MetadataQuery::resultAtIndex(std::size_t index) const { return state_->results.at(index); }

const std::vector<MetadataItem>& MetadataQuery::results() const { return state_->results; }

std::vector<MetadataItem> MetadataQuery::scan(const fs::path& scope) {
    std::vector<MetadataItem> items;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, and an error part way ends the pass with
    // what was found so far.
    for (fs::directory_iterator it(scope, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        struct stat st {};
        // stat() follows symbolic links, so a link to a regular file is listed with its target's
        // size and date, while a dangling link is skipped.
        if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        MetadataItem item;
        item.name = name;
        item.path = it->path();
        item.size = static_cast<int64_t>(st.st_size);
        item.contentChangeDate = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        item.state = CloudContainer::itemState(item.path);
        items.push_back(std::move(item));
    }
    std::sort(items.begin(), items.end(), [](const MetadataItem& a, const MetadataItem& b) { return a.name < b.name; });
    return items;
}

}  // namespace tw::platform
