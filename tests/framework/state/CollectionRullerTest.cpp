// The collection roulette's draws with a scripted random source: the tier and
// stage-outcome ranges that the rate table's percentages make.
#include <gtest/gtest.h>

#include <deque>

#include "framework/state/CollectionRuller.h"
#include "framework/state/ParsMgr.h"
#include "framework/state/globalData.h"
#include "tests/framework/state/GameStateFixtures.h"

namespace {

class Roulette : public klgs::GameStateTest {
protected:
    void SetUp() override {
        GameStateTest::SetUp();
        klgs::writeCollection(bundle(), {{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 0, 1}, {5, 0, 3}, {6, 2, 1}});
        reload();
        CollectionRuller::setRandomSource([this] {
            uint32_t r = draws.empty() ? 0 : draws.front();
            if (!draws.empty()) draws.pop_front();
            return r;
        });
    }
    void TearDown() override {
        CollectionRuller::setRandomSource({});
        GameStateTest::TearDown();
    }
    void rates(int t1, int t2, int t3, int etc, int stage, int whole, int jelly) {
        klgs::writeTable(bundle(), "CollectionRate",
                         {"{\"tier1\": " + std::to_string(t1) + ", \"tier2\": " + std::to_string(t2) +
                          ", \"tier3\": " + std::to_string(t3) + ", \"etc\": " + std::to_string(etc) +
                          ", \"stage\": " + std::to_string(stage) + ", \"whole\": " + std::to_string(whole) +
                          ", \"jellybean\": " + std::to_string(jelly) + "}"});
    }
    // One roulette whose tier draw is `tierR` and stage draw `stageR`.
    pf::Ref<CollectionRuller> spin(uint32_t tierR, uint32_t stageR) {
        draws = {tierR, stageR, 0};
        pf::Ref<CollectionRuller> r = pf::make<CollectionRuller>();
        r->runRullet();
        return r;
    }
    std::deque<uint32_t> draws;
};

TEST_F(Roulette, TierRangesFollowThePercentages) {
    rates(60, 30, 10, 0, 50, 20, 30);
    globalData::sharedClass()->setSelectStage(1);
    struct Case {
        uint32_t r;
        int tier;
    };
    // tier3 10, tier2 30, tier1 60: 0..10 (eleven values) tier 3, 11..40 tier 2, 41..99 tier 1.
    for (Case c : {Case{0, 3}, {10, 3}, {11, 2}, {40, 2}, {41, 1}, {99, 1}, {199, 1}})
        EXPECT_EQ(spin(c.r, 99)->tierResult(), c.tier) << c.r;
}

TEST_F(Roulette, StageRangesFollowThePercentagesAndEtcDrawsFromTheOwnStage) {
    rates(60, 30, 10, 0, 50, 20, 30);
    globalData* gd = globalData::sharedClass();
    gd->setSelectStage(1);
    // An etc draw (on a collection with nothing owned yet) becomes an own-stage draw: stage 1's tier-1 entry is item 1.
    pf::Ref<CollectionRuller> etc = spin(99, 0);
    EXPECT_EQ(etc->stageResult(), 2);
    EXPECT_EQ(CollectionRuller::getItem(), 1);
    struct Case {
        uint32_t r;
        int outcome;
    };
    // etc 0, stage 50, whole 20, jellybean 30: 0 etc, 1..50 own stage, 51..70 whole, 71..99 jelly bean.
    // The etc draw is turned into an own-stage draw by the search, so it reads back as 2.
    for (Case c : {Case{0, 2}, {1, 2}, {50, 2}, {51, 3}, {70, 3}, {71, 4}, {99, 4}})
        EXPECT_EQ(spin(50, c.r)->stageResult(), c.outcome) << c.r;
}

TEST_F(Roulette, RatesThatDoNotAddUpShiftTheRangesWithoutFailing) {
    rates(80, 80, 80, 0, 0, 0, 0);  // the tiers sum past 100, the outcomes to nothing
    globalData* gd = globalData::sharedClass();
    gd->setSelectStage(1);
    const int beans = gd->collectionJellyBean();
    pf::Ref<CollectionRuller> r = spin(90, 50);
    EXPECT_EQ(r->tierResult(), 0);  // no tier: only reached when the tiers exceed 100
    EXPECT_EQ(CollectionRuller::getItem(), -1);
    EXPECT_EQ(gd->collectionJellyBean(), beans + 1);
}

}  // namespace
