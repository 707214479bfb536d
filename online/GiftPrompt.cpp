/*
 * Adds gifting to StorePrompt: the counting calls go through one shared instance, which can show
 * the gift alert, while giftApp marks the current version done and then opens the gift link. The
 * shared instance is made on first use, and its resign-active hook, which hides an open alert, is
 * registered at that moment.
 */
#include "online/GiftPrompt.h"

#include "online/StoreLinks.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Shared.h"

namespace {
pf::SharedInstance<GiftPrompt> gSharedGiftPrompt;
constexpr const char* kPurchaseHost = "buy.kl.example";
}  // namespace

const StorePrompt::Keys GiftPrompt::kKeys = {
    "kGiftPromptCurrentVersion",        "kGiftPromptFirstUseDate",         "kGiftPromptUseCount",
    "kGiftPromptSignificantEventCount", "kGiftPromptGiftedCurrentVersion", "kGiftPromptDeclinedToGift",
    "kGiftPromptReminderRequestDate",
};

GiftPrompt::GiftPrompt() : StorePrompt(kKeys, Rules{0, 1, 0, 0, false}) {}

GiftPrompt* GiftPrompt::sharedInstance() {
    // The hook is registered inside the maker, so it goes in once with the instance; placed
    // outside, it would be registered again on each sharedInstance call.
    return gSharedGiftPrompt.get([] {
        hideOnResignActive(&GiftPrompt::appWillResignActive);
        return new GiftPrompt();
    });
}

void GiftPrompt::appLaunched(bool canPrompt) { sharedInstance()->countAndPromptOnNewThread(false, canPrompt); }

void GiftPrompt::userDidSignificantEvent(bool canPrompt) {
    sharedInstance()->countAndPromptOnNewThread(true, canPrompt);
}

void GiftPrompt::appWillResignActive() { sharedInstance()->hideGiftingAlert(); }

std::string GiftPrompt::giftLink() {
    return pf::format(
        "https://%s/WebObjects/MZFinance.woa/wa/"
        "giftSongsWizard?gift=1&salableAdamId=%d&productType=C&pricingParameter=STDQ",
        kPurchaseHost, static_cast<int>(storelinks::kAppStoreId));
}

void GiftPrompt::giftApp() {
    sharedInstance()->markDoneForCurrentVersion();
    openLink(giftLink());
}

// The title doubles as the label of button 1: a bundle named Moon shows "Gift Moon" in both
// places.
void GiftPrompt::showGiftingAlert() {
    const std::string name = bundleName();
    const std::string title = pf::format("Gift %s", name.c_str());
    const std::string message = pf::format(
        "Share %s with a friend! Gift %s through the App Store. Simply scroll to the bottom and tap \"Gift This "
        "App\"\nThanks for your support!",
        name.c_str(), name.c_str());
    setGiftingAlert(pf::AlertView::show(title, message, "No, Thanks", {title, "Remind me later"}, this));
}
