#include "social/Facebook.h"

#include "platform/foundation/Log.h"

void Facebook::extendAccessTokenIfNeeded() { pf::logf("stand-in: Facebook extendAccessTokenIfNeeded"); }

bool Facebook::handleOpenURL(const std::string& url) {
    pf::logf("stand-in: Facebook handleOpenURL %s", url.c_str());
    return false;
}
