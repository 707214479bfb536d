// The Facebook client as the application shell sees it. Until the social clients
// are built this stand-in only logs; the real client replaces this file.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Object.h"

// Told when a session begins or ends.
class FBSessionDelegate {
public:
    virtual ~FBSessionDelegate() = default;
    virtual void fbDidLogin() {}
    virtual void fbDidLogout() {}
};

class Facebook : public pf::Object {
public:
    PF_CLASS(Facebook)
    // A session is valid while an access token is held.
    bool isSessionValid() const { return !accessToken_.empty(); }
    const std::string& accessToken() const { return accessToken_; }
    // Takes a token as a finished sign-in gives it; the delegate hears fbDidLogin.
    void setAccessToken(const std::string& token);
    // Starts a sign-in asking for the permissions. Offline no dialog can load,
    // so no session begins and nothing changes.
    void authorize(const std::vector<std::string>& permissions);
    // Drops the session; the delegate hears fbDidLogout.
    void logout();
    FBSessionDelegate* sessionDelegate() const { return sessionDelegate_; }
    void setSessionDelegate(FBSessionDelegate* d) { sessionDelegate_ = d; }  // not retained
    // Asks the client to extend its access token when needed.
    void extendAccessTokenIfNeeded();
    // Completes a sign-in returning through the application's URL scheme.
    bool handleOpenURL(const std::string& url);

private:
    std::string accessToken_;
    FBSessionDelegate* sessionDelegate_ = nullptr;
};
