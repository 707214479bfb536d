/*
 * Supplies the rating side of the store prompt: its saved keys, thresholds, popup and review link,
 * while the counting is left to the StorePrompt base. The static calls that count a use or record
 * an answer go through one shared instance, made on demand.
 */
#include "online/ui/RatePrompt.h"

#include "framework/V15ETMgr.h"
#include "framework/V15EventTarget.h"
#include "framework/popupET.h"
#include "online/StoreLinks.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Shared.h"

namespace {
pf::SharedInstance<RatePrompt> gSharedRatePrompt;
constexpr const char* kStoreHost = "store.kl.example";
}  // namespace

// Filled by position, so the order must follow the members of Keys.
const StorePrompt::Keys RatePrompt::kKeys = {
    "kRatePromptCurrentVersion",        "kRatePromptFirstUseDate",        "kRatePromptUseCount",
    "kRatePromptSignificantEventCount", "kRatePromptRatedCurrentVersion", "kRatePromptDeclinedToRate",
    "kRatePromptReminderRequestDate",
};

RatePrompt::RatePrompt() : StorePrompt(kKeys, Rules{kDaysSeconds, kUses, kSignificantEvents, kDaysSeconds, true}) {}

RatePrompt* RatePrompt::sharedInstance() {
    return gSharedRatePrompt.get([] {
        // Registered where the instance is made, so ordinary calls do not add the handler again.
        hideOnResignActive(&RatePrompt::appWillResignActive);
        return new RatePrompt();
    });
}

void RatePrompt::appLaunched(bool canPrompt) { sharedInstance()->countAndPromptOnNewThread(false, canPrompt); }

void RatePrompt::userDidSignificantEvent(bool canPrompt) {
    sharedInstance()->countAndPromptOnNewThread(true, canPrompt);
}

void RatePrompt::appWillResignActive() { sharedInstance()->hideRatingAlert(); }

std::string RatePrompt::reviewLink() {
    return pf::format("itms-apps://%s/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=%d",
                      kStoreHost, static_cast<int>(storelinks::kAppStoreId));
}

void RatePrompt::rateApp() {
    // The answer is recorded first, since opening the link can take the player out of the
    // application.
    sharedInstance()->markDoneForCurrentVersion();
    openLink(reviewLink());
}

void RatePrompt::laterRate() { sharedInstance()->remindLater(); }
void RatePrompt::notRate() { sharedInstance()->markDeclined(); }

void RatePrompt::showRatingAlert() {
    // Counting runs on another thread, so the result screen may have left the tree before this is
    // reached.
    V15EventTarget* result = V15ETMgr::sharedMgr()->getET(kETResult);
    if (!result || !result->parent()) {
        pf::logf("RatePrompt :: the result screen has closed; no prompt");
        return;
    }
    popupET::makeET(0)->show(0, result);
}
