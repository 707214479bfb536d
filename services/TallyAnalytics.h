// The analytics service client as the application shell sees it. Until the
// analytics client is built this stand-in only records and logs the call.
#pragma once

#include <string>

class TallyAnalytics {
public:
    static void startSession(const std::string& applicationKey);
    // The key of the last started session ("" when none; tests).
    static const std::string& startedKey();
};
