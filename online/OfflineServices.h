// Stand-ins for the online services the menus reach before their clients are
// built: the interstitial-ad wrapper, the promotion board, the rating and gift prompts, the tweet sheet and the like
// page. Each call is logged and recorded; each answers as an offline service would, with nothing reachable, so the
// callers' "closed" paths run.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Object.h"

namespace offline {
// Every call so far, as "Class method args" (tests read and clear it).
std::vector<std::string>& calls();
void record(const std::string& call);
}  // namespace offline

class CrossBannerCtr {
public:
    // Asks for an interstitial; offline, none arrives.
    static void Show();
    // An interstitial still loading is not shown.
    static void setNoDisplay();
};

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

class RatePrompt {
public:
    static void appLaunched(bool canPrompt);
};

class GiftPrompt {
public:
    static void giftApp();
};

class TwitterHelper {
public:
    static void presentSendTweetSheet(int newHighScore);
};

class LikeViewController : public pf::Object {
public:
    PF_CLASS(LikeViewController)
    void show();
};

// The product's store identifier and the short store links.
namespace storelinks {
inline constexpr long kAppStoreId = 100000001;
inline constexpr const char* kSequel = "https://kl.example/sequel";
inline constexpr const char* kPaidEdition = "https://kl.example/paid";
}  // namespace storelinks
