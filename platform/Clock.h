#pragma once

#include <chrono>
#include <functional>

namespace tw::platform {

// The one clock behind every timer and every now(). Real by default; tests switch to a
// manual clock whose advance() fires the timers that fall due, so minute-long intervals
// are tested in microseconds.
class Clock {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    static TimePoint now();
    static std::chrono::system_clock::time_point wallNow();
    static double secondsSince(TimePoint start);
    // now() in seconds from an arbitrary start: for intervals, never for dates.
    static double nowSeconds();

    // Freezes time at the current instant; advance() moves it.
    static void useManual();
    static void useReal();
    static bool isManual();
    static void advance(double seconds);
    // Sets the manual wall clock forward or back (a user changing the date); steady time and
    // timers do not move.
    static void shiftWallClock(double seconds);

    // Run loops subscribe so a manual advance can wake their due timers.
    using Listener = std::function<void()>;
    static int addAdvanceListener(Listener fn);
    static void removeAdvanceListener(int id);
};

Clock::Duration secondsToDuration(double seconds);

}  // namespace tw::platform
