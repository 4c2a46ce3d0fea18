/*
 * Turns the kernel's inotify events for one folder into delayed callbacks on a run loop. The
 * constructor opens the descriptor and starts an asynchronous wait; when the descriptor becomes
 * readable the handler drains it, arms a timer if none is pending, and waits again. The timer then
 * makes the callback. All of this lives in a shared State, because handlers still queued in the
 * loop can outlast the DirectoryWatch that started them; the destructor only stops the State.
 */
#include "platform/DirectoryWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>

#include <cerrno>
#include <optional>

#include "platform/Log.h"
#include "platform/RunLoop.h"

namespace tw::platform {

namespace {

constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kContentEvents = IN_CLOSE_WRITE | IN_ATTRIB;
// IN_IGNORED and IN_UNMOUNT come from the kernel unasked, so they are tested here but are not part
// of the mask given to inotify_add_watch.
constexpr uint32_t kEndEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

struct DirectoryWatch::State : std::enable_shared_from_this<State> {
    State(RunLoop& l, Callback c, double delay, uint32_t m)
        : loop(l), changed(std::move(c)), coalesce(delay), mask(m), stream(l.context()) {}

    void wait() {
        // The handler holds a strong reference, so the State and its descriptor live until the
        // wait completes or is cancelled.
        stream.async_wait(asio::posix::stream_descriptor::wait_read,
                          [self = shared_from_this()](std::error_code ec) { self->readable(ec); });
    }

    // Drains every queued event; one report per burst.
    void readable(std::error_code ec) {
        if (stopped || ec) return;
        bool entries = false, ended = false;
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            ssize_t n = ::read(stream.native_handle(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<struct inotify_event*>(p);
                // An overflow means that events were lost, so it counts as a change.
                if (event->mask & (mask | IN_Q_OVERFLOW)) entries = true;
                if (event->mask & kEndEvents) ended = true;
                p += sizeof(struct inotify_event) + event->len;
            }
        }
        // With a delay of 0.1 s, events at 0.00, 0.03 and 0.09 give one report at 0.10, and an
        // event at 0.12 arms a new timer. A report already armed still comes after the folder has
        // gone away.
        if (entries && !timer) {
            std::weak_ptr<State> weak = shared_from_this();
            timer = loop.after(coalesce, [weak] {
                auto self = weak.lock();
                if (!self || self->stopped) return;
                self->timer.reset();
                if (self->changed) self->changed();
            });
        }
        if (ended) {
            watching = false;
            std::error_code ignored;
            stream.close(ignored);
            return;
        }
        wait();
    }

    void stop() {
        // The flag covers a handler that was already queued with success when the cancel came: it
        // still runs, sees stopped and returns.
        stopped = true;
        changed = nullptr;
        if (timer) loop.cancel(*timer);
        timer.reset();
        std::error_code ignored;
        stream.cancel(ignored);
        stream.close(ignored);
    }

    RunLoop& loop;
    Callback changed;
    double coalesce;
    uint32_t mask;
    asio::posix::stream_descriptor stream;
    std::optional<RunLoop::TimerId> timer;
    bool watching = false;
    bool stopped = false;
};

DirectoryWatch::DirectoryWatch(const std::filesystem::path& folder, Callback changed, double coalesceSeconds)
    : DirectoryWatch(folder, std::move(changed), coalesceSeconds, RunLoop::main()) {}

DirectoryWatch::DirectoryWatch(const std::filesystem::path& folder, Callback changed, double coalesceSeconds,
                               RunLoop& loop)
    : DirectoryWatch(folder, std::move(changed), coalesceSeconds, loop, false) {}

DirectoryWatch::DirectoryWatch(const std::filesystem::path& folder, Callback changed, double coalesceSeconds,
                               RunLoop& loop, bool contents)
    : state_(std::make_shared<State>(loop, std::move(changed), coalesceSeconds,
                                     contents ? kEntryEvents | kContentEvents : kEntryEvents)) {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        logLine("DirectoryWatch: inotify_init1 failed");
        return;
    }
    if (::inotify_add_watch(fd, folder.c_str(), state_->mask | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
        // A folder that cannot be watched simply never reports.
        logLine("DirectoryWatch: cannot watch " + folder.string());
        ::close(fd);
        return;
    }
    state_->stream.assign(fd);
    state_->watching = true;
    state_->wait();
}

DirectoryWatch::~DirectoryWatch() { state_->stop(); }

bool DirectoryWatch::isWatching() const { return state_->watching && !state_->stopped; }

}  // namespace tw::platform
