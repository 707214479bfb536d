// Stand-ins for the online services the menus reach before their clients are
// built: the interstitial-ad wrapper, the rating and gift prompts, the tweet sheet and the like
// page. Each call is logged and recorded; each answers as an offline service would, with nothing reachable, so the
// callers' "closed" paths run.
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

class CrossBannerCtr {
public:
    // Asks for an interstitial; offline, none arrives.
    static void Show();
    // An interstitial still loading is not shown.
    static void setNoDisplay();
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
    // The sign-in of older systems goes through the tweet sheet with score -1.
    static void presentSendTweetSheetOnViewController(pf::Object* viewController, int newHighScore);
};

// The system's tweet composer: it can send once an account is set up in the
// system settings. Offline stand-in: no account unless one is set.
class TweetComposer {
public:
    static bool canSendTweet();
    static void setAccountAvailable(bool on);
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

// The tweet screen's controller, as far as the settings screen uses it.
class TwitterViewController : public pf::Object {
public:
    PF_CLASS(TwitterViewController)
    // Forgets the stored sign-in ("authData", "TwitterState") and shows it.
    void logout();
};

class LikeViewController : public pf::Object {
public:
    PF_CLASS(LikeViewController)
    void show();
};

// The screen under the sequel's landing popup: touches off while it shows.
class ksLandingPopupProtocol {
public:
    virtual ~ksLandingPopupProtocol() = default;
    virtual void popupLandingPage() = 0;
    virtual void unPopupLandingPage() = 0;
};

// The sequel's landing popup until its own client is built: an empty layer
// that records how it was opened, tells its delegate at once, and closes.
class LandingpagePopup : public CCLayer {
public:
    PF_CLASS(LandingpagePopup)
    static LandingpagePopup* popupWithDelegate(ksLandingPopupProtocol* delegate, CGPoint scrollviewPoint,
                                               int previewPage, int currentStage);
    // Leaves its parent and tells the delegate unPopupLandingPage.
    void closePopup();
    int previewPage() const { return previewPage_; }
    int stage() const { return stage_; }

private:
    ksLandingPopupProtocol* delegate_ = nullptr;  // not retained
    int previewPage_ = -1;
    int stage_ = 0;
};

// The product's store identifier and the short store links.
namespace storelinks {
inline constexpr long kAppStoreId = 100000001;
inline constexpr const char* kSequel = "https://kl.example/sequel";
inline constexpr const char* kPaidEdition = "https://kl.example/paid";
}  // namespace storelinks
