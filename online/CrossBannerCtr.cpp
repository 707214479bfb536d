/*
 * Decides when an interstitial may be requested and displayed. Show passes its checks, then starts
 * the client and a load; the client answers through the delegate methods, where isActive_ and
 * isLoad_ follow the request until idle clears both. setNoDisplay takes effect only when the
 * client asks whether to display, so it has to come after the Show it is meant for.
 */
#include "online/CrossBannerCtr.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Shared.h"
#include "platform/gles/DeviceModel.h"

namespace {
pf::SharedInstance<CrossBannerCtr> gSharedCrossBannerCtr;

void log(const char* text) { pf::logf("CrossBannerCtr :: %s", text); }
}  // namespace

CrossBannerCtr* CrossBannerCtr::sharedClass() { return gSharedCrossBannerCtr.get(); }

void CrossBannerCtr::purgeSharedClass() {
    // The client holds its delegate: let go of it first.
    if (CrossBannerCtr* c = gSharedCrossBannerCtr.peek(); c && c->target_ && c->target_->delegate() == c)
        c->target_->setDelegate(nullptr);
    gSharedCrossBannerCtr.purge();
}

CrossBannerCtr::CrossBannerCtr() {
    target_ = CrossBanner::sharedCrossBanner();
    target_->setAppId(kAppId);
    target_->setAppSignature(kAppSignature);
    target_->setDelegate(this);
}

CrossBannerCtr::~CrossBannerCtr() = default;

void CrossBannerCtr::Show() {
    log("Show");
    if (!isShow_ || !pf::deviceModel().ads) return;
    if (pf::systemVersion() < 4.0f) return;
    target_->install();
    target_->loadInterstitial();
    // Lifts a block left by an earlier setNoDisplay, which would otherwise hold back this
    // interstitial as well.
    isSetNoDisplay_ = false;
}

void CrossBannerCtr::playReserve() {
    if (!isShow_ || !isReserve_) return;
    // Dropped before Show, so a reservation is used once, even if Show then stops at its own
    // checks. While isShow_ is off the reservation stays.
    isReserve_ = false;
    Show();
}

void CrossBannerCtr::setNoDisplay() {
    isSetNoDisplay_ = true;
    log("Set no display");
}

void CrossBannerCtr::alertViewClickedButtonAtIndex(pf::AlertView*, int) { isShow_ = true; }

bool CrossBannerCtr::shouldRequestInterstitial() {
    log("CH request");
    isActive_ = true;
    return true;
}

bool CrossBannerCtr::shouldDisplayInterstitial(CBView*) {
    log("CH Display");
    isLoad_ = true;
    return !isSetNoDisplay_;
}

void CrossBannerCtr::idle(const char* text) {
    log(text);
    isActive_ = false;
    isLoad_ = false;
}

void CrossBannerCtr::didReturnWithNoInterstitial() { idle("CH No"); }
void CrossBannerCtr::didDismissInterstitial(CBView*) { idle("CH Dismiss"); }
void CrossBannerCtr::didCloseInterstitial(CBView*) { idle("CH Close"); }
void CrossBannerCtr::didClickInterstitial(CBView*) { idle("CH click"); }
