#include "social/Facebook.h"

#include "platform/foundation/Log.h"

void Facebook::extendAccessTokenIfNeeded() { pf::logf("stand-in: Facebook extendAccessTokenIfNeeded"); }

bool Facebook::handleOpenURL(const std::string& url) {
    pf::logf("stand-in: Facebook handleOpenURL %s", url.c_str());
    return false;
}

void Facebook::setAccessToken(const std::string& token) {
    accessToken_ = token;
    if (!token.empty() && sessionDelegate_) sessionDelegate_->fbDidLogin();
}

void Facebook::authorize(const std::vector<std::string>& permissions) {
    std::string list;
    for (const std::string& p : permissions) list += (list.empty() ? "" : ",") + p;
    pf::logf("stand-in: Facebook authorize %s", list.c_str());
}

void Facebook::logout() {
    pf::logf("stand-in: Facebook logout");
    accessToken_.clear();
    if (sessionDelegate_) sessionDelegate_->fbDidLogout();
}
