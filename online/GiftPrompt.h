// Opens the store's gift page for the game, so that a player can buy it for a
// friend: giftApp, from the result screen's gift button and the YES answer of
// the gift popup. It also counts uses per bundle version like the rating
// prompt and can show an alert of its own (due from the first counted use on);
// the game does not use that path.
#pragma once

#include <string>

#include "online/StorePrompt.h"

class GiftPrompt : public StorePrompt {
public:
    PF_CLASS(GiftPrompt)
    static const Keys kKeys;

    static GiftPrompt* sharedInstance();

    static void appLaunched(bool canPrompt);
    static void appLaunched() { appLaunched(true); }
    static void appEnteredForeground(bool canPrompt) { appLaunched(canPrompt); }
    static void userDidSignificantEvent(bool canPrompt);
    static void appWillResignActive();
    // Marks the version gifted and opens the gift page, every time.
    static void giftApp();

    // https://<store purchase host>/WebObjects/MZFinance.woa/wa/giftSongsWizard?gift=1&salableAdamId=<id>&...
    static std::string giftLink();

    void incrementAndGift(bool canPrompt) { countAndPrompt(false, canPrompt); }
    void incrementSignificantEventAndGift(bool canPrompt) { countAndPrompt(true, canPrompt); }
    // "Gift <name>": No, Thanks (0) / Gift <name> (1) / Remind me later (2).
    void showGiftingAlert();
    void hideGiftingAlert() { hideAlert(giftingAlert_.get()); }

    pf::AlertView* giftingAlert() const { return giftingAlert_.get(); }
    void setGiftingAlert(pf::AlertView* alert) { giftingAlert_ = alert; }

protected:
    void showPrompt() override { showGiftingAlert(); }
    void openPage() override { giftApp(); }

private:
    GiftPrompt();
    pf::Ref<pf::AlertView> giftingAlert_;
};
