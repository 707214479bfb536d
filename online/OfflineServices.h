// What the social clients' sign-in states reach (the settings screen while it
// is open), the store links, and the record of calls that offline paths keep
// for tests.
#pragma once

#include <string>
#include <vector>

#include "engine/core/nodes/CCLayer.h"
#include "online/DUVLib.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

namespace offline {
// Every call so far, as "Class method args" (tests read and clear it).
std::vector<std::string>& calls();
void record(const std::string& call);
}  // namespace offline

// What the sign-in state of the social services reaches: the settings screen
// (index 10), only while it is open.
class SocialStateListener {
public:
    virtual ~SocialStateListener() = default;
    // "login" shows the Facebook sign-in button, "logout" the signed-in mark.
    virtual void setLogin_FaceBook() = 0;
    virtual void setLogout_FaceBook() = 0;
    // Here the names follow the state: "login" means signed in.
    virtual void setLogin_Twitter() = 0;
    virtual void setLogout_Twitter() = 0;
    // The settings screen while it is open, else nullptr.
    static SocialStateListener* openSettings();
};

// The product's store identifier and the short store links.
namespace storelinks {
inline constexpr long kAppStoreId = 100000001;
inline constexpr const char* kSequel = "https://kl.example/sequel";
inline constexpr const char* kPaidEdition = "https://kl.example/paid";
inline constexpr const char* kTolv = "https://kl.example/tolv";
inline constexpr const char* kNork = "https://kl.example/nork";
}  // namespace storelinks
