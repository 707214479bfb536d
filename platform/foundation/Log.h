// Logging to stderr, the platform log. Tests can capture lines with LogCapture.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pf {

void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logLine(const std::string& line);

// Replaces the log sink (nullptr restores stderr). Returns the previous sink.
using LogSink = std::function<void(const std::string&)>;
LogSink setLogSink(LogSink sink);

// An address as the log may show it: without its query, fragment and user
// name and password, which may carry tokens ("https://u:p@h/p?access_token=x"
// -> "https://...@h/p?...").
std::string loggableURL(std::string_view url);

}  // namespace pf
