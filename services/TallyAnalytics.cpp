/*
 * Keeps the key of the latest session start in a file-local string, which a further start
 * overwrites.
 */
#include "services/TallyAnalytics.h"

#include "platform/foundation/Log.h"

namespace {
std::string gStartedKey;
}

void TallyAnalytics::startSession(const std::string& applicationKey) {
    gStartedKey = applicationKey;
    pf::logf("stand-in: TallyAnalytics startSession %s", applicationKey.c_str());
}

const std::string& TallyAnalytics::startedKey() { return gStartedKey; }
