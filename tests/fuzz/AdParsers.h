// For the analytics fuzz targets: one parser of the target's own for every
// kind of ad block of the collector's reply, each kind switched on.
#pragma once

#include "services/analytics/TallyAnalytics.h"
#include "services/analytics/TallySession.h"

template <typename Parser>
void installAdParsers() {
    static Parser parsers[4];
    TallySession::setOfferRingAdParser(&parsers[0]);
    TallySession::setVideoAdParser(&parsers[1]);
    TallySession::setPromoSpotAdParser(&parsers[2]);
    TallySession::setRecallAdParser(&parsers[3]);
    TallyAnalytics::setOfferRingEnabled(true);
    TallyAnalytics::setVideoAdsEnabled(true);
    TallyAnalytics::setPromoSpotEnabled(true);
    TallyAnalytics::setRecallEnabled(true);
}
