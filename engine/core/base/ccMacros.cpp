/*
 * Formats engine log lines, on the stack when they fit and on the heap otherwise, and stores the
 * content scale factor.
 */
#include "engine/core/base/ccMacros.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/foundation/Log.h"

float ccdetail::contentScaleFactor = 1.0f;

void ccLog(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // vsnprintf uses up its va_list, so a second pass for a longer line needs this copy.
    va_copy(ap2, ap);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string line = "quillet: ";
    if (n < 0) {
        line += fmt;
    } else if (static_cast<size_t>(n) < sizeof buf) {
        line.append(buf, static_cast<size_t>(n));
    } else {
        // The extra byte holds vsnprintf's terminator; resize drops it.
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), fmt, ap2);
        big.resize(static_cast<size_t>(n));
        line += big;
    }
    va_end(ap2);
    pf::logLine(line);
}

void ccSetContentScaleFactor(float factor) { ccdetail::contentScaleFactor = factor; }
