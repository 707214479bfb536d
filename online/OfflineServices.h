// The promotion board's stand-in until its client is built: each call is
// logged and recorded and answers as an offline service would, with nothing
// reachable, so the callers' "closed" paths run. Also what the social
// clients' sign-in states reach and the store links.
#pragma once

#include <string>
#include <vector>

#include "engine/core/nodes/CCLayer.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

namespace offline {
// Every call so far, as "Class method args" (tests read and clear it).
std::vector<std::string>& calls();
void record(const std::string& call);
}  // namespace offline

// The promotion board's delegate.
class DUVGeneralDelegate {
public:
    virtual ~DUVGeneralDelegate() = default;
    virtual void duvViewWillClose() {}
};

class DUVLib : public pf::Object {
public:
    PF_CLASS(DUVLib)
    explicit DUVLib(long appId);
    void setServerType(int type);
    // Offline the board cannot load: the delegate hears it close on the next run-loop turn.
    void requestDUVViewWithDelegate(DUVGeneralDelegate* delegate);
    static void releaseAllStaticVariables();

private:
    long appId_;
    int serverType_ = 0;
};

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
}  // namespace storelinks
