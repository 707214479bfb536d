#include "online/OfflineServices.h"

#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "framework/state/globalData.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

namespace offline {
std::vector<std::string>& calls() {
    static std::vector<std::string> list;
    return list;
}
void record(const std::string& call) {
    pf::logf("offline: %s", call.c_str());
    calls().push_back(call);
}
}  // namespace offline

void CrossBannerCtr::Show() { offline::record("CrossBannerCtr Show"); }
void CrossBannerCtr::setNoDisplay() { offline::record("CrossBannerCtr setNoDisplay"); }

void RatePrompt::appLaunched(bool canPrompt) {
    offline::record(std::string("RatePrompt appLaunched ") + (canPrompt ? "YES" : "NO"));
}

void GiftPrompt::giftApp() { offline::record("GiftPrompt giftApp"); }

void TwitterHelper::presentSendTweetSheet(int newHighScore) {
    offline::record("TwitterHelper tweet " + std::to_string(newHighScore));
}

void TwitterHelper::presentSendTweetSheetOnViewController(pf::Object*, int newHighScore) {
    offline::record("TwitterHelper sheet " + std::to_string(newHighScore));
}

namespace {
bool gTweetAccount = false;
}

bool TweetComposer::canSendTweet() { return gTweetAccount; }
void TweetComposer::setAccountAvailable(bool on) { gTweetAccount = on; }

SocialStateListener* SocialStateListener::openSettings() {
    if (!globalData::sharedClass()->isSettingsOn()) return nullptr;
    return dynamic_cast<SocialStateListener*>(V15ETMgr::sharedMgr()->getET(kETSettings));
}

void TwitterViewController::logout() {
    offline::record("TwitterViewController logout");
    pf::UserDefaults& d = pf::UserDefaults::standard();
    d.removeObjectForKey("authData");
    d.setObject(pf::String::create("logout"), "TwitterState");
    d.synchronize();
    if (SocialStateListener* s = SocialStateListener::openSettings()) s->setLogout_Twitter();
}

void LikeViewController::show() { offline::record("LikeViewController show"); }

LandingpagePopup* LandingpagePopup::popupWithDelegate(ksLandingPopupProtocol* delegate, CGPoint point, int previewPage,
                                                      int currentStage) {
    auto* popup = pf::autoreleaseNew(new LandingpagePopup());
    popup->delegate_ = delegate;
    popup->previewPage_ = previewPage;
    popup->stage_ = currentStage;
    offline::record("LandingpagePopup page " + std::to_string(previewPage) + " stage " + std::to_string(currentStage) +
                    " at " + std::to_string(static_cast<int>(point.x)));
    if (delegate) delegate->popupLandingPage();
    return popup;
}

void LandingpagePopup::closePopup() {
    pf::Ref<LandingpagePopup> keep(this);
    removeFromParentAndCleanup(true);
    if (delegate_) delegate_->unPopupLandingPage();
}
