// The Facebook client as the application shell sees it. Until the social clients
// are built this stand-in only logs; the real client replaces this file.
#pragma once

#include <string>

#include "platform/foundation/Object.h"

class Facebook : public pf::Object {
public:
    PF_CLASS(Facebook)
    // Asks the client to extend its access token when needed.
    void extendAccessTokenIfNeeded();
    // Completes a sign-in returning through the application's URL scheme.
    bool handleOpenURL(const std::string& url);
};
