#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tw::platform {

// The system log: diagnostics go to stderr unless a test or the console installs a sink.
void logLine(std::string_view line);

using LogSink = std::function<void(const std::string&)>;
// Installs a sink for the whole process and returns the previous one.
LogSink setLogSink(LogSink sink);

}  // namespace tw::platform
