// Captures log lines for the lifetime of the object.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Log.h"

// Installs a sink that appends each line it receives to `lines`, and puts the previous sink back
// on destruction. The sink holds `this`, so copying is barred, and nested captures must end in
// reverse order.
class LogCapture {
public:
    LogCapture() : previous_(pf::setLogSink([this](const std::string& line) { lines.push_back(line); })) {}
    ~LogCapture() { pf::setLogSink(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool contains(std::string_view text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    std::vector<std::string> lines;

private:
    pf::LogSink previous_;
};
