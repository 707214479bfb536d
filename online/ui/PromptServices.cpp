/*
 * Forwards the generic popup's answers to the static prompts and the shared log, through one
 * stateless object built when shared() is first called.
 */
#include "online/ui/PromptServices.h"

#include "online/GiftPrompt.h"
#include "online/ui/RatePrompt.h"
#include "online/V15Analytics.h"

PromptServices* PromptServices::shared() {
    static PromptServices services;
    return &services;
}

void PromptServices::rateIt() { RatePrompt::rateIt(); }
void PromptServices::laterRate() { RatePrompt::laterRate(); }
void PromptServices::giftApp() { GiftPrompt::giftApp(); }
void PromptServices::sendLogSendPresent() { V15Analytics::sharedClass()->sendLogSendPresent(); }
