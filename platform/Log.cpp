/*
 * Sends each line to the installed sink, or to stderr when there is none.
 */
#include "platform/Log.h"

#include <cstdio>
#include <mutex>

namespace tw::platform {
namespace {
std::mutex gMutex;  // guards gSink
LogSink gSink;
}  // namespace

void logLine(std::string_view line) {
    std::string text(line);
    std::lock_guard lock(gMutex);
    if (gSink) {
        // Called with gMutex held, so a sink must not log or replace itself.
        gSink(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(gMutex);
    std::swap(gSink, sink);
    return sink;
}

}  // namespace tw::platform
