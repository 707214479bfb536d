/*
 * Draws a tier and a source from percentage rates, then looks for a matching entry in the game
 * state's collection. runRullet() drives the steps: rates, tier, source, pick, and finally the
 * bookkeeping for a win or a jelly bean. Owned entries stay among the candidates; hitting one
 * switches to a fixed search for a missing entry. The last result is shared by all roulettes,
 * while the rates and partial results belong to the instance.
 */
#include "framework/state/CollectionRuller.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "framework/state/CollectionEntry.h"
#include "framework/state/ParsMgr.h"
#include "framework/state/globalData.h"

namespace {

int gLastItem = -1;

// A static inside a function is built on first use, so the source can be set even while other
// globals are still being initialized.
std::function<uint32_t()>& randomSource() {
    static std::function<uint32_t()> source;
    return source;
}

uint32_t draw() { return randomSource() ? randomSource()() : arc4random(); }

int draw100() { return static_cast<int>(draw() % 100); }

}  // namespace

CollectionRuller::CollectionRuller() { gLastItem = -1; }

void CollectionRuller::setRandomSource(std::function<uint32_t()> source) { randomSource() = std::move(source); }

int CollectionRuller::getItem() { return gLastItem; }
void CollectionRuller::setItem(int item) { gLastItem = item; }

int CollectionRuller::runRullet() {
    // The rates must be loaded before both calculations. Random values are used in the order tier,
    // source, candidate, which a scripted source has to follow.
    getDropRate();
    tierResult_ = calcTierRate();
    stageResult_ = calcStageRate();
    selectStage_ = globalData::sharedClass()->selectStage();
    const int result = findCollectionItem();

    globalData* gd = globalData::sharedClass();
    if (result == -1) {
        growUpCollectionJellyBean();
        // Counts the jelly beans since the last win; a won item sets it back to 0.
        gd->setThxForJellyNumber(gd->thxForJellyNumber() + 1);
    } else {
        gd->setThxForJellyNumber(0);
    }
    item_ = result;
    gLastItem = result;
    return result;
}

void CollectionRuller::getDropRate() {
    difficult_ = 0;
    pf::Array* table = ParsMgr::sharedInstance()->getParsDict("CollectionRate");
    auto rate = [&](const char* column) {
        // A missing table or row reads as null, which intValue() turns into a rate of 0.
        return JSONParser::intValue(JSONParser::getValueWithKey(table, column, difficult_));
    };
    tier1DropRate_ = rate("tier1");
    tier2DropRate_ = rate("tier2");
    tier3DropRate_ = rate("tier3");
    etcDropRate_ = rate("etc");
    ownStageDropRate_ = rate("stage");
    wholeStageDropRate_ = rate("whole");
    jellybeanDropRate_ = rate("jellybean");
}

// One draw from 0 to 99 is cut into bands, tier 3 lowest. With rates 60, 30 and 10 for tiers 1, 2
// and 3, draws 0-10 give tier 3, 11-40 tier 2 and 41-99 tier 1. The final 0 needs rates adding up
// to more than 100: with 60, 40 and 10, draws 41-50 end there.
int CollectionRuller::calcTierRate() const {
    const int r = draw100();
    if (r <= tier3DropRate_) return 3;
    if (r <= 100 - tier1DropRate_) return 2;
    if (r > tier3DropRate_ + tier2DropRate_) return 1;
    return 0;
}

// The bands run upwards in the order etc, stage, whole, jelly bean. With 10, 40, 30 and 20, draws
// 0-10 give 1, 11-50 give 2, 51-80 give 3 and 81-99 give 4.
int CollectionRuller::calcStageRate() const {
    const int r = draw100();
    const int e = etcDropRate_, s = ownStageDropRate_, w = wholeStageDropRate_, j = jellybeanDropRate_;
    if (r <= 100 - s - w - j) return 1;
    if (r > e && r <= 100 - w - j) return 2;
    if (r > s + e && r <= 100 - j) return 3;
    if (r > s + e + w) return 4;
    return 0;
}

int CollectionRuller::findCollectionItem() {
    pf::Dictionary* collection = globalData::sharedClass()->collectionDataDict();
    const int stage = globalData::sharedClass()->selectStage();
    if (stageResult_ == 1) stageResult_ = 2;  // "etc" draws from the run's own stage
    // A jelly bean or an undecided source ends here, before a candidate is drawn.
    if (stageResult_ != 2 && stageResult_ != 3) return -1;

    std::vector<int> candidates;
    if (collection) {
        for (auto entry : *collection) {
            const int entryStage = CollectionEntry::intAt(entry.value, CollectionEntry::kStage);
            const bool qualifies = stageResult_ == 3 ? entryStage == 0 : entryStage == stage;
            if (qualifies && CollectionEntry::intAt(entry.value, CollectionEntry::kTier) == tierResult_)
                candidates.push_back(CollectionEntry::intAt(entry.value, CollectionEntry::kNumber));
        }
    }
    int result = -1;
    // With no candidates the random source is not called, and the division by zero in the
    // remainder is avoided.
    if (!candidates.empty()) result = candidates[draw() % candidates.size()];
    // Passing -1 asks for a replacement. If that finds nothing either, the result stays -1 and
    // runRullet() gives a jelly bean.
    if (isDuplicateItem(result)) result = checkThxForTooManyJellyBean(-1);
    if (result != -1) placeItem(result);
    gLastItem = result;
    return result;
}

bool CollectionRuller::isDuplicateItem(int item) const {
    if (item == -1) return false;
    pf::Dictionary* collection = globalData::sharedClass()->collectionDataDict();
    pf::Object* entry = collection ? collection->objectForKey(CollectionEntry::key(item)) : nullptr;
    return CollectionEntry::boolAt(entry, CollectionEntry::kOwned);
}

int CollectionRuller::checkThxForTooManyJellyBean(int status) const {
    globalData* gd = globalData::sharedClass();
    // A status other than -1 is handed back untouched, and a negative jelly counter switches the
    // search off.
    if (status != -1 || gd->thxForJellyNumber() < 0) return status;
    pf::Dictionary* collection = gd->collectionDataDict();
    if (!collection) return -1;

    std::vector<pf::Object*> entries;
    for (auto entry : *collection) entries.push_back(entry.value);
    // Ties keep item-number order.
    std::stable_sort(entries.begin(), entries.end(), [](pf::Object* a, pf::Object* b) {
        return CollectionEntry::intAt(a, CollectionEntry::kNumber) <
               CollectionEntry::intAt(b, CollectionEntry::kNumber);
    });
    // Stable sorts run from the least to the most important key, so their order matters. Item 7
    // (tier 3, stage 2), item 9 (tier 3, stage 0) and item 1 (tier 2, stage 0) end up as 9, 7, 1.
    std::stable_sort(entries.begin(), entries.end(), [](pf::Object* a, pf::Object* b) {
        return CollectionEntry::intAt(a, CollectionEntry::kStage) < CollectionEntry::intAt(b, CollectionEntry::kStage);
    });
    std::stable_sort(entries.begin(), entries.end(), [](pf::Object* a, pf::Object* b) {
        return CollectionEntry::intAt(a, CollectionEntry::kTier) > CollectionEntry::intAt(b, CollectionEntry::kTier);
    });
    for (pf::Object* entry : entries) {
        const int stage = CollectionEntry::intAt(entry, CollectionEntry::kStage);
        if (!CollectionEntry::boolAt(entry, CollectionEntry::kOwned) && (stage == 0 || stage == gd->selectStage()))
            return CollectionEntry::intAt(entry, CollectionEntry::kNumber);
    }
    return -1;
}

// Marks the entry inside the game state's own collection, under a two-digit key such as
// "collection07" for item 7.
void CollectionRuller::placeItem(int item) {
    pf::Dictionary* collection = globalData::sharedClass()->collectionDataDict();
    if (collection)
        CollectionEntry::setBoolAt(collection->objectForKey(CollectionEntry::key(item)), CollectionEntry::kOwned, true);
}

void CollectionRuller::growUpCollectionJellyBean() {
    globalData* gd = globalData::sharedClass();
    gd->setCollectionJellyBean(gd->collectionJellyBean() + 1);
}
