// The game's one object in front of the interstitial-ad client: configures it
// with the game's application id and signing secret, asks it for an
// interstitial when the title starts, and keeps a late interstitial off the
// screen once the player has moved on.
#pragma once

#include "platform/foundation/Object.h"
#include "platform/ui/AlertView.h"
#include "services/ads/CrossBanner.h"

class CrossBannerCtr : public pf::Object, public CrossBannerDelegate, public pf::AlertViewDelegate {
public:
    PF_CLASS(CrossBannerCtr)
    // Issued to the game by the ad network: its id and the secret that keys
    // the request signature (never sent).
    static constexpr const char* kAppId = "4b6c3e9a1f20d5c8e7a1b2c3";
    static constexpr const char* kAppSignature = "9e1d4c7b2a5f8e3d6c9b0a1f4e7d2c5b8a3f6e9d";

    static CrossBannerCtr* sharedClass();
    static void purgeSharedClass();
    CrossBannerCtr();
    ~CrossBannerCtr() override;

    // Asks for an interstitial: only while interstitials are wanted, on a
    // model that shows them and a system of 4.0 or later.
    void Show();
    // Shows now what was put off, when interstitials are wanted.
    void playReserve();
    // The interstitial now loading is not displayed.
    void setNoDisplay();

    CrossBanner* target() const { return target_.get(); }
    bool isActive() const { return isActive_; }
    bool isLoad() const { return isLoad_; }
    bool isShow() const { return isShow_; }
    void setIsShow(bool s) { isShow_ = s; }
    bool isReserve() const { return isReserve_; }
    void setIsReserve(bool r) { isReserve_ = r; }
    bool isSetNoDisplay() const { return isSetNoDisplay_; }

    // Any button of an alert the wrapper is the delegate of.
    void alertViewClickedButtonAtIndex(pf::AlertView* alertView, int buttonIndex) override;

    bool shouldRequestInterstitial() override;
    bool shouldDisplayInterstitial(CBView* view) override;
    void didReturnWithNoInterstitial() override;
    void didDismissInterstitial(CBView* view) override;
    void didCloseInterstitial(CBView* view) override;
    void didClickInterstitial(CBView* view) override;

private:
    void idle(const char* log);
    pf::Ref<CrossBanner> target_;
    bool isActive_ = false;
    bool isLoad_ = false;
    bool isShow_ = true;
    bool isReserve_ = false;
    bool isSetNoDisplay_ = false;
};
