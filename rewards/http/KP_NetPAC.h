// Proxy auto-configuration scripts: their text and the answer of their
// FindProxyForURL, run in an embedded JavaScript interpreter within a time and
// a memory limit.
#pragma once

#include <cstddef>
#include <string>

namespace kp::pac {

// Longest script read from a file or downloaded.
inline constexpr size_t kMaxScriptBytes = 1u << 20;
// What one run of a script may take (processor time, and memory); a script past
// either limit answers no proxy.
inline constexpr double kTimeLimitSeconds = 1.0;
// The most a run may take by the wall clock, however little processor time it
// was given: a script past it answers no proxy too.
inline constexpr double kWallLimitSeconds = 10.0;
inline constexpr size_t kMemoryLimitBytes = 16u << 20;

struct Proxy {
    std::string type;  // "HTTP", "HTTPS" or "SOCKS"
    std::string host;
    int port = 0;
};

// Script bytes as text: UTF-8, else read as ISO Latin-1.
std::string scriptText(const std::string& bytes);

// The first proxy the script's FindProxyForURL(url, host) names; false for
// "DIRECT", an error, an answer that names no proxy, or a script that runs
// past the limits or past kWallLimitSeconds (it runs in a child process that
// is then ended).
bool findProxy(const std::string& script, const std::string& url, const std::string& host, Proxy* out,
               double timeLimitSeconds = kTimeLimitSeconds, size_t memoryLimitBytes = kMemoryLimitBytes);

}  // namespace kp::pac
