// Asks the player, at most once in a while, to rate the game in the store. A
// use is one visit of the result screen (appLaunched(true)); once the version
// has been used on 16 visits over at least 2 days, with no "later" answer in
// the last 2 days, and the player has neither rated nor declined this version,
// the generic popup of type 0 shows over the result screen: YES opens the
// review page (rateIt), NO asks again later (laterRate).
#pragma once

#include <string>

#include "online/StorePrompt.h"

class RatePrompt : public StorePrompt {
public:
    PF_CLASS(RatePrompt)
    static constexpr double kDaysSeconds = 172800;  // 2 days
    static constexpr long kUses = 16;
    static constexpr long kSignificantEvents = 0;
    static const Keys kKeys;

    // The shared object; made on first use, when it starts to hide its alert
    // whenever the application resigns active.
    static RatePrompt* sharedInstance();

    // Each counts on a new thread; a prompt, when due and allowed, follows on
    // the main thread.
    static void appLaunched(bool canPrompt);
    static void appLaunched() { appLaunched(true); }
    static void appEnteredForeground(bool canPrompt) { appLaunched(canPrompt); }
    static void userDidSignificantEvent(bool canPrompt);
    static void appWillResignActive();

    // Marks the version rated and opens the review page.
    static void rateApp();
    // The popup's YES and NO answers.
    static void rateIt() { rateApp(); }
    static void laterRate();
    static void notRate();

    // itms-apps://<store host>/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=<id>
    static std::string reviewLink();

    void incrementAndRate(bool canPrompt) { countAndPrompt(false, canPrompt); }
    void incrementSignificantEventAndRate(bool canPrompt) { countAndPrompt(true, canPrompt); }
    // The generic popup of type 0 over the result screen while that screen is
    // shown (the answer comes too late otherwise, and is dropped).
    void showRatingAlert();
    void hideRatingAlert() { hideAlert(ratingAlert_.get()); }

    pf::AlertView* ratingAlert() const { return ratingAlert_.get(); }
    void setRatingAlert(pf::AlertView* alert) { ratingAlert_ = alert; }

protected:
    void showPrompt() override { showRatingAlert(); }
    void openPage() override { rateApp(); }

private:
    RatePrompt();
    pf::Ref<pf::AlertView> ratingAlert_;
};
