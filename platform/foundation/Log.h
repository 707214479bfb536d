// Logging to stderr, the platform log. Tests can capture lines with LogCapture.
#pragma once

#include <functional>
#include <string>

namespace pf {

void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logLine(const std::string& line);

// Replaces the log sink (nullptr restores stderr). Returns the previous sink.
using LogSink = std::function<void(const std::string&)>;
LogSink setLogSink(LogSink sink);

}  // namespace pf
