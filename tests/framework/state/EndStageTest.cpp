// The end of a run: play counts, first-clear figures, best scores, unlocks, the
// collection roulette, saving and the game record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "engine/core/base/CCScheduler.h"
#include "framework/state/CollectionRuller.h"
#include "framework/state/ParsMgr.h"
#include "framework/state/V15StageData.h"
#include "framework/state/globalData.h"
#include "online/V15Analytics.h"
#include "platform/foundation/Value.h"
#include "tests/framework/state/GameStateFixtures.h"

namespace {

using klgs::Item;

// Stage 1 and the common pool hold one item of each tier; the rates always give
// a tier 1-3 and the own stage or the common pool, so a clear always wins.
const std::vector<Item> kItems = {{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 0, 1}, {5, 0, 2}, {6, 0, 3}, {7, 3, 1}};

// Plays whole runs through globalData and checks what endStage leaves in memory, in the saved
// store and in the analytics record. run() takes the steps in the order they depend on: choose the
// stage, start it, add score and time, then end it. record() splits the last request's body into
// fields. Stages are numbered from 1 but per-stage figures are read by slot from 0, so stage 3 is
// slot 2. reload() plays the part of a new launch, and gd has to be taken again from its result.
class EndStage : public klgs::GameStateTest {
protected:
    void SetUp() override {
        GameStateTest::SetUp();
        klgs::writeCollection(bundle(), kItems);
        klgs::writeTable(
            bundle(), "CollectionRate",
            {R"({"tier1": 60, "tier2": 30, "tier3": 10, "etc": 0, "stage": 50, "whole": 50, "jellybean": 0})"});
        // Loaded after the tables are written, so the new state starts from this test's items and
        // rates.
        gd = reload();
    }
    void TearDown() override {
        CCScheduler::purgeSharedScheduler();
        GameStateTest::TearDown();
    }

    // Score has to be added after playStage, which sets it back to 0. Time is added, not set, so
    // it builds up over the runs of a stage.
    void run(int stage, bool cleared, int score = 0, float seconds = 0, const V15StageDataOwner* game = nullptr) {
        gd->setSelectStage(stage);
        gd->playStage();
        gd->upGameScore(score);
        gd->addPlayTime(seconds);
        gd->endStage(cleared, game);
    }
    // The fields of the last game record.
    std::map<std::string, std::string> record() {
        std::map<std::string, std::string> fields;
        ZezHttpRequest* request = V15Analytics::sharedClass()->lastRequest();
        if (!request) return fields;
        std::string body = request->bodyString();
        size_t at = 0;
        // For "A=1&B=2" the first pass takes 0..3 and moves to 4; the second finds no '&', takes
        // the rest up to 7 and moves to 8, past the size, which ends the loop. Parts without '='
        // are skipped, and values are not decoded.
        while (at <= body.size()) {
            size_t end = body.find('&', at);
            if (end == std::string::npos) end = body.size();
            std::string pair = body.substr(at, end - at);
            size_t eq = pair.find('=');
            if (eq != std::string::npos) fields[pair.substr(0, eq)] = pair.substr(eq + 1);
            at = end + 1;
        }
        return fields;
    }

    globalData* gd = nullptr;
};

// The run is lost on stage 3, so its figures are in slot 2, and slot 3, the next stage, has to
// stay closed.
TEST_F(EndStage, ALostRunCountsOnePlayAndItsTimeButNothingElse) {
    gd->setSelectStage(3);
    gd->playStage();
    gd->setUseLife(2);
    gd->setGetLife(1);
    gd->upGameScore(500);
    gd->addPlayTime(12.75f);
    gd->endStage(false, nullptr);

    EXPECT_FALSE(gd->isCleared());
    EXPECT_EQ(gd->cntStageSelect(2), 1);
    EXPECT_FLOAT_EQ(gd->playTimeUntilClear(2), 12.75f);
    EXPECT_EQ(gd->cntUntilClear(2), 0);
    EXPECT_EQ(gd->gameScore(2), 0);  // a failed run never sets a best score
    EXPECT_FALSE(gd->isHighScore());
    EXPECT_FALSE(gd->isNewStageOpened());
    EXPECT_FALSE(gd->getMenuState(3));
    EXPECT_EQ(gd->countCollectedItem(), 0);
    EXPECT_EQ(gd->collectionJellyBean(), 0);
    EXPECT_EQ(gd->saveCount(), 1);
    // The saved key ends in the slot, 2, and not in the stage number.
    EXPECT_EQ(store().integerForKey("SaveDataPlaySelect2"), 1);

    auto r = record();
    // rfind with position 0 matches only at the start, so this checks the record's prefix.
    EXPECT_EQ(V15Analytics::sharedClass()->sentRecords().back().rfind("record 90 PID=90&", 0), 0u);
    EXPECT_EQ(r["STGID"], "3");
    EXPECT_EQ(r["PLYCNT_FC"], "0");
    EXPECT_EQ(r["PLYCNT_ACC"], "1");
    // The record carries whole seconds: 12.75 is cut to 12, while the game state keeps the
    // fraction.
    EXPECT_EQ(r["PLYTM"], "12");
    EXPECT_EQ(r["PLYTM_FC"], "12");
    EXPECT_EQ(r["LF_USED"], "2");
    EXPECT_EQ(r["BS"], "1");
    EXPECT_EQ(r["CLR_ST"], "0");
}

// Two lost runs and the clear make 3 plays and 10 + 20 + 30.5 = 60.5 seconds. The fourth run
// raises the total play count to 4 but must leave those two first-clear figures alone.
TEST_F(EndStage, TheFirstClearKeepsItsPlayCountAndTimeForGood) {
    run(1, false, 0, 10);
    run(1, false, 0, 20);
    run(1, true, 100, 30.5f);
    EXPECT_EQ(gd->cntUntilClear(0), 3);
    EXPECT_FLOAT_EQ(gd->playTimeUntilClear(0), 60.5f);
    EXPECT_TRUE(gd->isHighScore());
    run(1, true, 50, 40);
    EXPECT_EQ(gd->cntUntilClear(0), 3);
    EXPECT_FLOAT_EQ(gd->playTimeUntilClear(0), 60.5f);
    EXPECT_EQ(gd->cntStageSelect(0), 4);
    EXPECT_EQ(gd->getCntPlayStage(1), 4);
    EXPECT_EQ(gd->gameScore(0), 100);
    EXPECT_FALSE(gd->isHighScore());

    auto r = record();
    EXPECT_EQ(r["PLYCNT_FC"], "3");
    EXPECT_EQ(r["PLYCNT_ACC"], "4");
    EXPECT_EQ(r["PLYTM_FC"], "60");
    EXPECT_EQ(r["CLR_ST"], "1");

    // Kept across launches.
    gd = reload();
    EXPECT_EQ(gd->cntUntilClear(0), 3);
    EXPECT_EQ(gd->gameScore(0), 100);
}

// The rows build on each other, since the best score carries over. An equal 300 is no new best,
// 999 in a lost run is ignored, and 301 is enough.
TEST_F(EndStage, OnlyAClearAboveTheBestScoreSetsANewBest) {
    struct Case {
        bool cleared;
        int score;
        bool high;
        int best;
    };
    for (const Case& c : {Case{true, 300, true, 300}, Case{true, 300, false, 300}, Case{false, 999, false, 300},
                          Case{true, 301, true, 301}}) {
        run(2, c.cleared, c.score);
        EXPECT_EQ(gd->isHighScore(), c.high) << c.score;
        EXPECT_EQ(gd->gameScore(1), c.best) << c.score;
    }
}

// Slots 0, 1, 8 and 9 are open from the start, so clearing stage 1 opens nothing new. Stage 4 is
// the odd one: it passes over slot 4, opens slot 5 and also sets the infinity flag.
TEST_F(EndStage, AClearOpensTheNextStageOfTheChain) {
    struct Case {
        int stage;
        int opens;  // slot, -1 for none
        bool infinity;
    };
    const Case cases[] = {{1, -1, false}, {2, 2, false}, {3, 3, false},  {4, 5, true},   {5, -1, false},
                          {6, 6, false},  {7, 7, false}, {8, -1, false}, {9, -1, false}, {10, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        // Opened slots are saved, so those from the previous row must be closed in the store
        // first. The reload has to follow, because the state in memory would still hold them open.
        for (int i = 2; i < 8; ++i) store().setBool(false, "SaveDataMenuState" + std::to_string(i));
        store().setBool(false, "SaveDataInfinity");
        gd = reload();
        run(c.stage, true, 10);
        for (int i = 0; i < 10; ++i) {
            // The four slots that are open from the start, plus the one this stage opens; with -1
            // no slot matches.
            const bool open = i == 0 || i == 1 || i == 8 || i == 9 || i == c.opens;
            EXPECT_EQ(gd->getMenuState(i), open) << "slot " << i;
            EXPECT_EQ(store().boolForKey("SaveDataMenuState" + std::to_string(i)), open) << "saved slot " << i;
        }
        EXPECT_EQ(gd->isNewStageOpened(), c.opens >= 0);
        EXPECT_EQ(gd->isCanInfinity(), c.infinity);
    }
    // A lost run opens nothing.
    for (int i = 2; i < 8; ++i) store().setBool(false, "SaveDataMenuState" + std::to_string(i));
    gd = reload();
    EXPECT_TRUE(gd->isLockNext(3));
    run(3, false, 10);
    EXPECT_FALSE(gd->getMenuState(3));
    EXPECT_FALSE(gd->isNewStageOpened());
    EXPECT_FALSE(gd->isLockNext(8));  // the end of the chain
    EXPECT_FALSE(gd->isLockNext(0));  // 0 follows -1 in the table but is no stage
    EXPECT_FALSE(gd->isLockNext(-1));
}

// Three situations in turn: nothing owned, one item missing, and nothing left to win. Only the
// last gives a jelly bean.
TEST_F(EndStage, AClearDrawsACollectionItemOrAJellyBean) {
    run(1, true, 10);
    const int item = CollectionRuller::getItem();
    ASSERT_NE(item, -1);
    EXPECT_EQ(gd->countCollectedItem(), 1);
    EXPECT_EQ(gd->thxForJellyNumber(), 0);
    auto r = record();
    EXPECT_EQ(r["CL_OWN"], "1");
    // Items 1 to 3 belong to stage 1 and 4 to 6 to the common pool; the field says whether the win
    // was the stage's own.
    EXPECT_EQ(r["CL_OWN_NST"], item <= 3 ? "1" : "0");
    // The stage's and the common items only.
    EXPECT_TRUE(item >= 1 && item <= 6);

    // Every draw that hits an owned item falls back to the one still missing.
    gd->initCollectedItemToAllYES();
    // Index 1 of collection02 is item 2, now the only one not owned. Whatever tier and pool the
    // draw hits, the win must therefore be item 2, which brings the count back to 7.
    pf::cast<pf::Array>(gd->collectionDataDict()->objectForKey("collection02"))
        ->replaceObjectAtIndex(1, pf::Number::numberWithBool(false));
    run(1, true, 10);
    EXPECT_EQ(CollectionRuller::getItem(), 2);
    EXPECT_EQ(gd->countCollectedItem(), 7);

    // Nothing left to win for stage 1: a jelly bean, counted in a row.
    const int beans = gd->collectionJellyBean();
    run(1, true, 10);
    run(1, true, 10);
    EXPECT_EQ(CollectionRuller::getItem(), -1);
    EXPECT_EQ(gd->collectionJellyBean(), beans + 2);
    EXPECT_EQ(gd->thxForJellyNumber(), 2);
    EXPECT_EQ(record()["JB_OWN"], std::to_string(beans + 2));
    EXPECT_EQ(reload()->collectionJellyBean(), beans + 2);  // saved
}

// The game screen as the end of a run sees it.
class FakeGame : public V15StageDataOwner {
public:
    V15StageData* stageData() const override { return data; }
    int currentModule() const override { return module; }
    // Holds the reference that keeps the stage data alive, as stageData() hands out a plain
    // pointer.
    pf::Ref<V15StageData> data;
    // Counts from 0: index 1 means the entry "module2" of the stage table.
    int module = 0;
};

// Two independent sources meet in one record. DD_IND comes from the game's current module, while
// DD_POS and the counters come from the death log, so the two positions may differ, as they do
// here with 1 and 2.
TEST_F(EndStage, TheRecordCarriesTheEndModuleAndTheDeathLog) {
    klgs::writeTable(bundle(), "StageData",
                     {R"({"stageNum": 1, "moduleCount": 3, "startLife": 3, "maxLife": 5, "PlaySec": 60,
                          "module1": 2, "module2": 3, "module3": 1})"});
    klgs::writeTable(bundle(), "ModuleInfo",
                     {R"({"moduleTheme": 1})", R"({"moduleTheme": 2})", R"({"moduleTheme": 3})"});
    FakeGame game;
    game.data = pf::make<V15StageData>(1);
    game.module = 1;

    V15Analytics* log = V15Analytics::sharedClass();
    // The log starts at position 0: one death there, two passes to position 2, then two deaths.
    // That gives DD_CNT0 = 1, DD_CNT2 = 2 and a last position of 2.
    log->initDeadLog();
    log->deadAtModule();
    log->passModule();
    log->passModule();
    log->deadAtModule();
    log->deadAtModule();
    gd->buyHeart2();
    run(1, false, 0, 5, &game);

    auto r = record();
    EXPECT_EQ(r["DD_IND"], "3");  // the id of module index 1
    EXPECT_EQ(r["DD_POS"], "2");
    EXPECT_EQ(r["DD_CNT0"], "1");
    EXPECT_EQ(r["DD_CNT2"], "2");
    EXPECT_EQ(r["DD_CNT23"], "0");
    EXPECT_EQ(r.count("B_ID"), 0u);
    EXPECT_EQ(r["ADDHT"], "2");
    // Head, the game state's fields, the death log, then the country code when the locale has one.
    std::vector<std::string> keys;
    std::string body = log->lastRequest()->bodyString();
    for (size_t at = 0; at < body.size();) {
        // npos is larger than any size, so min turns "no further '&'" into the end of the body.
        size_t end = std::min(body.find('&', at), body.size());
        keys.push_back(body.substr(at, body.find('=', at) - at));
        at = end + 1;
    }
    std::vector<std::string> expected = {"PID",      "MAD",        "STGID",  "PLYCNT_FC", "PLYCNT_ACC", "PLYTM",
                                         "PLYTM_FC", "CL_OWN_NST", "CL_OWN", "JB_OWN",    "LF_USED",    "BS",
                                         "CLR_ST",   "ADDHT",      "DD_POS", "DD_IND"};
    // All 24 counters are sent, including those that are 0, so the number of fields does not
    // depend on the run.
    for (int d = 0; d < 24; ++d) expected.push_back("DD_CNT" + std::to_string(d));
    if (!log->countryCode().empty()) expected.push_back("CC");
    EXPECT_EQ(keys, expected);
}

TEST_F(EndStage, RunBookkeeping) {
    gd->playStage();
    for (int i = 0; i < 40; ++i) gd->upMultiplyBonus();
    // Forty raises stop at 30, the upper limit; a reset goes to 1, not 0.
    EXPECT_EQ(gd->getMultiplyBonus(), 30);
    gd->resetMultiplyBonus();
    EXPECT_EQ(gd->getMultiplyBonus(), 1);
    gd->upGameScore(2147483000);
    // 2147483000 + 2000 would be 2147485000, past the largest int, so the score stops at
    // 2147483647 and does not wrap to a negative number.
    gd->upGameScore(2000);
    EXPECT_EQ(gd->getGameScore(), 2147483647);  // saturates
    gd->playStage();
    EXPECT_EQ(gd->getGameScore(), 0);

    struct Gap {
        int from;
        char op;  // c closeEnemy, m closeEnemyAtModuleChange, a apartEnemy
        int to;
    };
    // Each call moves the gap by 40 within its own limits. closeEnemy stops at 120, so 140 gives
    // 120. closeEnemyAtModuleChange stops at 160, so 190 gives 160 and not 150. apartEnemy stops
    // at 280, so 260 gives 280 and not 300.
    const Gap gaps[] = {{160, 'm', 160}, {190, 'm', 160}, {280, 'm', 240}, {140, 'c', 120},
                        {200, 'c', 160}, {260, 'a', 280}, {120, 'a', 160}};
    for (const Gap& g : gaps) {
        gd->setDistanceEnemyToGb(g.from);
        if (g.op == 'c') gd->closeEnemy();
        if (g.op == 'm') gd->closeEnemyAtModuleChange();
        if (g.op == 'a') gd->apartEnemy();
        EXPECT_EQ(gd->distanceEnemyToGb(), g.to) << g.op << " from " << g.from;
    }
    // The enemy has arrived at a gap of 120, the same value at which closeEnemy stops; 121 is
    // still apart.
    gd->setDistanceEnemyToGb(120);
    EXPECT_TRUE(gd->isReachEnemy());
    gd->setDistanceEnemyToGb(121);
    EXPECT_FALSE(gd->isReachEnemy());
}

// Stage numbers 0 and 100 have no slot, so no per-stage count may change, whether the run is
// cleared or lost. Both runs are still saved, and the record reports the number as given.
TEST_F(EndStage, ARunWithNoStageChosenKeepsNoStatisticsButStillSavesAndReports) {
    run(0, true, 100, 3);
    run(100, false, 100, 3);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(gd->cntStageSelect(i), 0);
    EXPECT_EQ(gd->saveCount(), 2);
    EXPECT_EQ(record()["STGID"], "100");
}

}  // namespace
