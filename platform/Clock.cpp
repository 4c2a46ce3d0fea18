/*
 * Serves steady and wall time either from the system clocks or from a pair of frozen time points
 * that callers move by hand. One mutex covers the mode, the time points and the listener table.
 * Moving time with advance() or going back to real time also calls the listeners, so that waiting
 * loops look at the clock again.
 */
#include "platform/Clock.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace tw::platform {
namespace {

std::mutex gMutex;  // guards the manual state and the listeners
bool gManual = false;
std::chrono::steady_clock::time_point gManualSteady;
std::chrono::system_clock::time_point gManualWall;
std::map<int, Clock::Listener> gListeners;
int gNextListener = 1;

}  // namespace

Clock::Duration secondsToDuration(double seconds) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
}

Clock::TimePoint Clock::now() {
    std::lock_guard lock(gMutex);
    return gManual ? gManualSteady : std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point Clock::wallNow() {
    std::lock_guard lock(gMutex);
    return gManual ? gManualWall : std::chrono::system_clock::now();
}

double Clock::nowSeconds() { return std::chrono::duration<double>(now().time_since_epoch()).count(); }

double Clock::secondsSince(TimePoint start) {
    return std::chrono::duration<double>(now() - start).count();
}

void Clock::useManual() {
    std::lock_guard lock(gMutex);
    // A second call keeps the manual time already reached instead of resetting it to the system
    // clocks.
    if (gManual) return;
    gManualSteady = std::chrono::steady_clock::now();
    gManualWall = std::chrono::system_clock::now();
    gManual = true;
}

void Clock::useReal() {
    std::vector<Listener> wake;
    {
        std::lock_guard lock(gMutex);
        gManual = false;
        for (auto& [id, fn] : gListeners) wake.push_back(fn);
    }
    for (auto& fn : wake) fn();
}

bool Clock::isManual() {
    std::lock_guard lock(gMutex);
    return gManual;
}

void Clock::advance(double seconds) {
    // Listeners are copied under the lock and called after its release: the mutex is not
    // recursive, so one that called now() while it was held would deadlock.
    std::vector<Listener> wake;
    {
        std::lock_guard lock(gMutex);
        if (!gManual) return;
        auto d = secondsToDuration(seconds);
        gManualSteady += d;
        gManualWall += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
        for (auto& [id, fn] : gListeners) wake.push_back(fn);
    }
    for (auto& fn : wake) fn();
}

void Clock::shiftWallClock(double seconds) {
    std::lock_guard lock(gMutex);
    if (!gManual) return;
    gManualWall += std::chrono::duration_cast<std::chrono::system_clock::duration>(secondsToDuration(seconds));
}

int Clock::addAdvanceListener(Listener fn) {
    std::lock_guard lock(gMutex);
    // Ids count up from 1 and the map is ordered by id, so listeners run in the order they were
    // added.
    int id = gNextListener++;
    gListeners[id] = std::move(fn);
    return id;
}

void Clock::removeAdvanceListener(int id) {
    std::lock_guard lock(gMutex);
    gListeners.erase(id);
}

}  // namespace tw::platform
