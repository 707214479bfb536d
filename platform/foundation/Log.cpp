/*
 * Formats log lines and hands them to a replaceable sink, or to stderr when none is set. logf
 * builds the text and passes it to logLine, which shares one mutex with setLogSink, so the sink
 * can't be swapped while a line is being written. loggableURL is plain string work and touches
 * none of that state.
 */
#include "platform/foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace pf {

namespace {
// Never destroyed: destructors of other statics log while the program exits.
std::mutex& sinkMutex() {
    static auto* m = new std::mutex;
    return *m;
}
LogSink& sink() {
    static auto* s = new LogSink;
    return *s;
}
}  // namespace

void logLine(const std::string& line) {
    // The mutex is not recursive and stays held while the sink runs, so a sink must not log or
    // call setLogSink itself.
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (sink()) {
        sink()(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void logf(const char* fmt, ...) {
    char stackBuf[512];
    va_list ap;
    va_start(ap, fmt);
    // The first vsnprintf uses up ap; a second pass over the arguments needs its own copy.
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(stackBuf, sizeof stackBuf, fmt, ap);
    va_end(ap);
    std::string line;
    if (n < 0) {
        line = fmt;
    } else if (static_cast<size_t>(n) < sizeof stackBuf) {
        line.assign(stackBuf, static_cast<size_t>(n));
    } else {
        // n leaves out the terminating zero, which vsnprintf still writes, so the string gets one
        // byte more and is then cut back.
        line.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(line.data(), line.size(), fmt, ap2);
        line.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    // Lines passed in with their own trailing newline are printed once.
    while (!line.empty() && line.back() == '\n') line.pop_back();
    logLine(line);
}

LogSink setLogSink(LogSink s) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    LogSink old = std::move(sink());
    sink() = std::move(s);
    return old;
}

std::string loggableURL(std::string_view url) {
    const size_t cut = url.find_first_of("?#");
    std::string shown(url.substr(0, cut));
    if (cut != std::string_view::npos) shown += std::string(1, url[cut]) + "...";
    // A user name and password before the host go as well.
    const size_t scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const size_t host = scheme + 3;
        // Only the part before the first slash is searched, so an "@" in the path stays; the last
        // "@" counts, so a password holding one goes whole.
        const size_t at = shown.substr(0, shown.find('/', host)).rfind('@');
        if (at != std::string::npos && at >= host) shown.replace(host, at - host, "...");
    }
    return shown;
}

}  // namespace pf
