// The collection roulette after a cleared run. The first row of the table
// "CollectionRate" gives two groups of percentages: the tiers ("tier1",
// "tier2", "tier3") and the source ("etc", "stage", "whole", "jellybean").
// A draw picks a tier and a source, then one entry of that tier belonging to the
// run's stage ("stage", and "etc" likewise) or to no stage ("whole"). A pick
// already owned is replaced by the highest-tier missing entry of the run's stage
// or of no stage. The won entry is marked owned; when nothing is won the
// player gets a collection jelly bean instead. The game state is changed but
// not saved.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/foundation/Object.h"

class CollectionRuller : public pf::Object {
public:
    PF_CLASS(CollectionRuller)
    CollectionRuller();

    // The whole draw: the item number won, or -1 for a jelly bean.
    int runRullet();

    // Where the draws come from: a uniform 32-bit value per call; an empty
    // function restores the system's random source (tests script the draws).
    static void setRandomSource(std::function<uint32_t()> source);

    // The last result of any roulette; -1 while a new roulette is made.
    static int getItem();
    static void setItem(int item);

    // 0 to 4: none, etc, own stage, whole (no stage), jelly bean.
    int stageResult() const { return stageResult_; }
    // 0 to 3.
    int tierResult() const { return tierResult_; }

private:
    void getDropRate();
    int calcTierRate() const;
    int calcStageRate() const;
    int findCollectionItem();
    bool isDuplicateItem(int item) const;
    int checkThxForTooManyJellyBean(int status) const;
    void placeItem(int item);
    void growUpCollectionJellyBean();

    int item_ = -1;
    int stageResult_ = -1;
    int tierResult_ = -1;
    int selectStage_ = 0;
    int difficult_ = -1;
    int tier1DropRate_ = 0;
    int tier2DropRate_ = 0;
    int tier3DropRate_ = 0;
    int etcDropRate_ = 0;
    int ownStageDropRate_ = 0;
    int wholeStageDropRate_ = 0;
    int jellybeanDropRate_ = 0;
};
