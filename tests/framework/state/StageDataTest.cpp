// Stage and module data: the row of a stage and level mode, module lengths, the
// looping stages' joined rows and relax records, per-module queries, and the
// tables shipped in the bundle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "framework/state/CollectionEntry.h"
#include "framework/state/ParsMgr.h"
#include "framework/state/V15StageData.h"
#include "framework/state/globalData.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Value.h"
#include "tests/framework/state/GameStateFixtures.h"
#include "tests/helpers/LogCapture.h"

namespace {

// Module k: theme k, speed 1 + k/100, alphabet k, wave k/10; pattern kind 0
// weighs k, kind 24 weighs 100 - k; test pattern 49 weighs k.
std::string moduleRow(int k) {
    // Module 4, for example, has speed 1.04, alphabet 4 and wave 0.4, with weights 4, 96 and 4.
    // Each value follows from k, so a query's result tells which module was read. The weights are
    // not meant to add up to 100, as those in the shipped table must.
    return pf::format(R"({"moduleTheme": %d, "GameSpeed": %g, "alphabet": %d, "GI_Wave": %g, "normal": %d,)"
                      R"( "hookhookhook2": %d, "Pa_0": 0, "Pa_49": %d})",
                      k, 1 + k / 100.0, k, k / 10.0, k, 100 - k, k);
}

std::string stageRow(int num, std::vector<int> modules, double seconds, int start = 3, int max = 5,
                     std::vector<int> relax = {}) {
    // moduleCount is taken from the list, so it agrees with the number of module columns. The
    // closing brace is added last because the optional columns are appended first.
    std::string row =
        pf::format(R"({"stageNum": %d, "moduleCount": %zu, "startLife": %d, "maxLife": %d, "PlaySec": %g)", num,
                   modules.size(), start, max, seconds);
    for (size_t i = 0; i < modules.size(); ++i) row += pf::format(R"(, "module%zu": %d)", i + 1, modules[i]);
    // Column names count from 1. With an empty list the row has no Relax columns at all, which
    // differs from having them with the value 0.
    for (size_t i = 0; i < relax.size(); ++i) row += pf::format(R"(, "Relax%zu": %d)", i + 1, relax[i]);
    return row + "}";
}

class StageData : public klgs::GameStateTest {
protected:
    void SetUp() override {
        GameStateTest::SetUp();
        std::vector<std::string> modules;
        for (int k = 1; k <= 20; ++k) modules.push_back(moduleRow(k));
        klgs::writeTable(bundle(), "ModuleInfo", modules);

        // The order matters, because stageID is the index of the row: stage 3 is row 1 and number
        // 103 is row 2 of the list, reported as 2 and 3. Stage 2 has no modules and stage 4 has
        // 60, ten over the limit; both serve the malformed-row test.
        std::vector<std::string> stages = {
            stageRow(1, {1, 2}, 120),  // the first row: the fallback
            stageRow(3, {3, 4, 5, 6}, 101),
            stageRow(103, {7, 8, 9, 10}, 120, 2, 4),
            stageRow(2, {}, 60),
            stageRow(4, std::vector<int>(60, 1), 600),
        };
        for (int n = 50; n <= 57; ++n) {
            // Two modules to a row: number 50 gets 1 and 2, 51 gets 3 and 4, and 57 gets 15 and
            // 16, so the joined course runs from 1 to 16.
            const int first = (n - 50) * 2 + 1;
            std::vector<int> relax = n == 50   ? std::vector<int>{3, 2, 0, 5, 1}
                                     : n == 51 ? std::vector<int>{0, 4, 4, 4, 4}
                                               : std::vector<int>{7, 0, 0, 0, 0};
            stages.push_back(stageRow(n, {first, first + 1}, 60, 3, 5, relax));
        }
        // One module to a row: number 58 gets module 1 and number 65, the last row of the table,
        // gets module 8.
        for (int n = 58; n <= 65; ++n) stages.push_back(stageRow(n, {n - 57}, 30));
        klgs::writeTable(bundle(), "StageData", stages);
        // Taken after the base SetUp has purged the shared state; a pointer fetched earlier would
        // be stale.
        gd = reload();
    }
    globalData* gd = nullptr;
};

TEST_F(StageData, TheRowIsTheStagePlusOneHundredTimesTheLevelMode) {
    auto easy = pf::make<V15StageData>(3);
    EXPECT_EQ(easy->stageNum(), 3);
    EXPECT_EQ(easy->stageID(), 2);  // the second row
    EXPECT_EQ(easy->cntModule(), 4);
    // The seconds per module times 0.6 give the units: 101 / 4 = 25.25, times 0.6 is 15.15,
    // rounded up to 16, and 16 times 624 is 9984.
    EXPECT_EQ(easy->sizeModule(), 16 * 624);  // 101 s over 4 modules: 15.15 units, rounded up
    EXPECT_EQ(easy->totalPlayTime(), 101);
    EXPECT_EQ(easy->getModuleID(0), 3);

    // The mode is applied when the data is built, so a new object is needed to see it: 3 + 100 * 1
    // = 103.
    gd->setLevelMode(1);
    auto normal = pf::make<V15StageData>(3);
    EXPECT_EQ(normal->stageNum(), 103);
    EXPECT_EQ(normal->stageID(), 3);
    EXPECT_EQ(normal->sizeModule(), 18 * 624);  // 120 s over 4 modules: 18 units
    EXPECT_FLOAT_EQ(normal->getTotalMapSize(), 4 * 18 * 624);
    EXPECT_EQ(normal->startLife(), 2);
    EXPECT_EQ(normal->maxLife(), 4);
    EXPECT_EQ(normal->getModuleID(3), 10);

    // A number the table lacks reads the first row.
    LogCapture log;
    // 7 + 100 = 107 is in no row. The object keeps the number asked for, but its index and modules
    // come from row 0, stage 1, whose second module is 2.
    auto missing = pf::make<V15StageData>(7);
    EXPECT_EQ(missing->stageNum(), 107);
    EXPECT_EQ(missing->stageID(), 0);
    EXPECT_EQ(missing->getModuleID(1), 2);
    EXPECT_TRUE(log.contains("stage num : 107"));
    EXPECT_TRUE(log.contains("107"));

    // The last row of the table is found too.
    auto last = pf::make<V15StageData>(10);
    // Stage 10 ends with number 65, the very last row, which a search that stops one row early
    // would miss.
    EXPECT_EQ(last->getModuleID(7), 8);
}

TEST_F(StageData, PerModuleQueries) {
    auto data = pf::make<V15StageData>(3);
    const int n = data->cntModule();
    // Modulo the module count.
    EXPECT_EQ(data->getRes(n), data->getRes(0));
    EXPECT_EQ(pf::cast<pf::Number>(data->getRes(1))->intValue(), 4);  // no resource maker: the theme number
    // Index 5 wraps to 1, which is module 4 with speed 1.04. In the same way index 7 below wraps
    // to 3, module 6, with alphabet 6.
    EXPECT_FLOAT_EQ(data->getSpeedRate(n + 1), 1.04f);
    EXPECT_FLOAT_EQ(data->getBGSpeed(2), 895.0f / (16 * 624));
    EXPECT_EQ(data->getAlphabetItemProb(n + 3), 6);
    // Without modulo: past the modules there is nothing.
    EXPECT_FLOAT_EQ(data->getGIWave(2), 0.5f);
    EXPECT_FLOAT_EQ(data->getGIWave(n), 0.0f);
    EXPECT_EQ(data->getModuleID(n), 0);
    EXPECT_EQ(data->getModuleID(-1), 0);
    EXPECT_EQ(data->getModuleID(V15StageData::kMaxModules), 0);
    EXPECT_EQ(data->getModuleEnd(0), nullptr);  // only the looping stages have module ends

    // The game's resource maker builds each module's resources from its theme.
    V15StageData::setStageResMaker(
        [](int theme) -> pf::Object* { return pf::String::create(pf::format("tm%02d", theme)); });
    auto themed = pf::make<V15StageData>(3);
    // The maker is static and would outlive this test, changing what getRes gives in the tests
    // after it.
    V15StageData::setStageResMaker(nullptr);
    // Index 5 wraps to 1, the module with theme 4. The maker is already gone, so the resource must
    // have been built together with the stage data.
    EXPECT_EQ(themed->getRes(5)->description(), "tm04");
}

TEST_F(StageData, EndingsByStage) {
    struct Case {
        int stage, eType;
        const char* tag;
        bool loop;
    };
    // Numbers 5, 6 and 8 have no row here and fall back to the first one, yet their endings differ
    // from stage 1's: the ending follows the stage asked for, not the row read.
    for (const Case& c :
         {Case{1, 0, "kk_runIntro2", true}, Case{2, 0, "stop_end10", false}, Case{3, 0, "stop_end20", false},
          Case{4, 0, "stop_end30", false}, Case{5, 0, "stop_end40", false}, Case{6, 1, "stop_end30", false},
          Case{8, 1, "stop_end30", false}, Case{10, 1, "stop_end30", false}}) {
        auto data = pf::make<V15StageData>(c.stage);
        EXPECT_EQ(data->eType(), c.eType) << c.stage;
        EXPECT_EQ(data->getEndingAniTag(), c.tag) << c.stage;
        EXPECT_EQ(data->isLoopEndingAni(), c.loop) << c.stage;
    }
    auto data = pf::make<V15StageData>(1);
    // Changes the existing object in place: stage 1 becomes number 6 and takes over the ending
    // type of the endless stages.
    data->changeInfinity();
    EXPECT_EQ(data->stageNum(), 6);
    EXPECT_EQ(data->eType(), 1);
}

TEST_F(StageData, TheLoopingStagesJoinTheirRowsWithRelaxRecords) {
    gd->setLevelMode(1);  // not applied to stages 9 and 10
    auto loop = pf::make<V15StageData>(9);
    // With the level mode applied the number would be 109. It is 50 instead, the first of the
    // eight joined rows.
    EXPECT_EQ(loop->stageNum(), 50);
    ASSERT_EQ(loop->cntModule(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(loop->getModuleID(i), i + 1) << i;
    EXPECT_EQ(loop->sizeModule(), 18 * 624);  // from row 50: 60 s over 2 modules

    // The last module of each row carries that row's relax values.
    V15ModuleEnd* first = loop->getModuleEnd(0);
    // Each module of a looping stage has a record, but module 0 is not the last of its row, so its
    // record is there and unused.
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->use());
    EXPECT_EQ(first->count(), 0);
    V15ModuleEnd* row50 = loop->getModuleEnd(1);
    ASSERT_NE(row50, nullptr);
    EXPECT_TRUE(row50->use());
    // Row 50 has the relax values 3, 2, 0, 5, 1. The count stops at the first zero, but the values
    // behind it are kept and can still be read.
    EXPECT_EQ(row50->count(), 2);  // 3, 2, then 0 ends the count
    // getRelax counts from 0, so index 3 is the column Relax4. Index 5 is past the five values and
    // gives 0.
    EXPECT_EQ(row50->getRelax(3), 5);
    EXPECT_EQ(row50->getRelax(5), 0);
    V15ModuleEnd* row51 = loop->getModuleEnd(3);
    // Row 51 starts with a zero, so the record is unused and its count is 0, although four
    // non-zero values follow.
    EXPECT_FALSE(row51->use());
    EXPECT_EQ(row51->count(), 0);
    EXPECT_EQ(row51->getRelax(1), 4);
    // Module 15 closes row 57, whose relax values are 7 and then zeros, hence a count of 1.
    EXPECT_EQ(loop->getModuleEnd(15)->count(), 1);
    EXPECT_EQ(loop->getModuleEnd(16), nullptr);

    auto rainbow = pf::make<V15StageData>(10);
    EXPECT_EQ(rainbow->stageNum(), 58);
    // Eight rows, 58 to 65, with a single module each. Every module is therefore the last of its
    // row, but without Relax columns its record stays unused.
    EXPECT_EQ(rainbow->cntModule(), 8);
    EXPECT_EQ(rainbow->getModuleID(7), 8);
    EXPECT_EQ(rainbow->getModuleEnd(7)->use(), false);  // rows without relax values
}

// Records what the platform manager is given.
struct ProbeManager : V15PlatformProbTarget {
    // The calls are kept in the order they arrive, so a test can check the sequence and the number
    // of calls as well as the values.
    std::vector<std::pair<int, float>> probs;
    std::vector<std::pair<int, int>> tests;
    void setProb(int kind, float prob) override { probs.emplace_back(kind, prob); }
    void setTestProb(int pattern, int prob) override { tests.emplace_back(pattern, prob); }
};

TEST_F(StageData, ThePlatformManagerGetsTheModulesPatternChances) {
    auto data = pf::make<V15StageData>(3);
    ProbeManager probe;
    // The index is 4 + 1 = 5, which wraps to 1: this call takes the module count modulo too.
    data->setPlatformMgrProb(&probe, data->cntModule() + 1);  // module 4
    // Every kind and every test pattern is passed on, those of weight 0 included, so a manager
    // that is used again keeps no chance from the module before.
    ASSERT_EQ(probe.probs.size(), 25u);
    ASSERT_EQ(probe.tests.size(), 50u);
    for (int k = 0; k < 25; ++k) EXPECT_EQ(probe.probs[static_cast<size_t>(k)].first, k);
    EXPECT_FLOAT_EQ(probe.probs[0].second, 4);
    // The test rows have no column for kind 5, and a missing column counts as 0.
    EXPECT_FLOAT_EQ(probe.probs[5].second, 0);
    EXPECT_FLOAT_EQ(probe.probs[24].second, 96);
    EXPECT_EQ(probe.tests[49], (std::pair<int, int>{49, 4}));
    EXPECT_EQ(probe.tests[0], (std::pair<int, int>{0, 0}));
}

TEST_F(StageData, MalformedRowsStayWithinTheModuleLimit) {
    LogCapture log;
    // The row lists 60 modules. The count is cut to the limit and the modules up to index 49
    // remain readable.
    auto big = pf::make<V15StageData>(4);
    EXPECT_EQ(big->cntModule(), V15StageData::kMaxModules);
    EXPECT_EQ(big->getModuleID(49), 1);
    EXPECT_TRUE(log.contains("more than 50 modules"));

    auto empty = pf::make<V15StageData>(2);
    EXPECT_EQ(empty->cntModule(), 0);
    // With no modules the modulo queries would divide by zero, so they have to give an empty
    // result before computing the index.
    EXPECT_EQ(empty->getRes(3), nullptr);
    EXPECT_EQ(empty->getSpeedRate(3), 0.0f);
    EXPECT_EQ(empty->getAlphabetItemProb(0), 0);
    ProbeManager probe;
    empty->setPlatformMgrProb(&probe, 0);
    EXPECT_TRUE(probe.probs.empty());

    // No tables at all: the first-row fallback of an empty table, nothing more.
    ParsMgr::sharedInstance()->removeAllParsDict();
    // Deleting the file is not enough by itself: the table parsed earlier would still come from
    // the cache, which is why that is emptied first.
    std::remove((bundle() + "/StageData.txt").c_str());
    auto none = pf::make<V15StageData>(1);
    EXPECT_EQ(none->cntModule(), 0);
}

// The tables shipped in the bundle: every stage and level mode builds a
// playable course, and the other tables hold what their readers expect.
class ShippedTables : public klgs::GameStateTest {
protected:
    void SetUp() override {
        GameStateTest::SetUp();
        pf::Bundle::setMainResourcePath("");  // the built bundle
    }
    pf::Array* table(const char* name) { return ParsMgr::sharedInstance()->getParsDict(name); }
    // Reads one cell as an integer; y selects the row.
    int cell(pf::Array* t, const std::string& key, int y) {
        return JSONParser::intValue(JSONParser::getValueWithKey(t, key, y));
    }
};

TEST_F(ShippedTables, EveryStageBuildsAPlayableCourse) {
    pf::Array* modules = table("ModuleInfo");
    pf::Array* stages = table("StageData");
    ASSERT_NE(modules, nullptr);
    ASSERT_NE(stages, nullptr);
    // The loop includes the height itself, since module numbers run from 1 up to that value, as
    // the check on getModuleID below expects.
    for (int y = 1; y <= JSONParser::getHeight(modules); ++y) {
        SCOPED_TRACE(testing::Message() << "module " << y);
        // The named pattern columns and the 50 test pattern columns share one total, so raising
        // one weight in the table means lowering another.
        float sum = 0;
        for (const char* kind : V15StageData::kPatternColumns)
            sum += JSONParser::floatValue(JSONParser::getValueWithKey(modules, kind, y));
        for (int k = 0; k < 50; ++k) sum += static_cast<float>(cell(modules, "Pa_" + std::to_string(k), y));
        EXPECT_FLOAT_EQ(sum, 100);
        EXPECT_GT(JSONParser::floatValue(JSONParser::getValueWithKey(modules, "GameSpeed", y)), 0.5f);
        const int theme = cell(modules, "moduleTheme", y);
        EXPECT_TRUE(theme >= 1 && theme <= 14) << theme;
    }

    pf::Array* rainbow = table("Rainbow_Setting");
    ASSERT_NE(rainbow, nullptr);
    const int loopStart = cell(rainbow, "Loop_Start", 1);
    // Created before the loops so that it collects the messages of all 30 builds, ten stages in
    // three modes.
    LogCapture log;
    for (int mode = 0; mode <= 2; ++mode) {
        globalData::sharedClass()->setLevelMode(mode);
        for (int stage = 1; stage <= 10; ++stage) {
            SCOPED_TRACE(testing::Message() << "stage " << stage << " mode " << mode);
            auto data = pf::make<V15StageData>(stage);
            EXPECT_GE(data->cntModule(), 1);
            EXPECT_LE(data->cntModule(), V15StageData::kMaxModules);
            EXPECT_GT(data->sizeModule(), 0);
            EXPECT_GE(data->startLife(), 1);
            // The life a stage starts with must fit below its maximum.
            EXPECT_GE(data->maxLife(), data->startLife());
            for (int i = 0; i < data->cntModule(); ++i) {
                EXPECT_GE(data->getModuleID(i), 1);
                EXPECT_LE(data->getModuleID(i), JSONParser::getHeight(modules));
            }
            if (stage == 9) {
                EXPECT_GE(data->cntModule(), 16);
            }
            if (stage == 10) {
                // Loop_Start is used as a module index here, so the course needs at least one
                // module more than that number.
                EXPECT_GE(data->cntModule(), loopStart + 1);
            }
            if (stage == 7) {
                // Stage 7 needs a wave in each module. The loop stops at cntModule because
                // getGIWave gives 0 past the end.
                for (int i = 0; i < data->cntModule(); ++i) EXPECT_GT(data->getGIWave(i), 0.0f);
            }
        }
    }
    // A missing row would go unnoticed above, since the fallback to the first row also yields a
    // playable course; only the log shows it.
    EXPECT_FALSE(log.contains("no \"StageData\" row"));
}

// Each stage plays on the courses of its own look: the universe and its endless
// run share the space theme, the challenge climbs from the canyon to the clouds.
TEST_F(ShippedTables, EveryStagePlaysInItsOwnTheme) {
    // Indexed by stage number, so the first list is an unused filler for 0. Stage 3 may mix themes
    // 3 and 4, and stages 4 and 6 both use 6.
    const std::vector<int> themes[] = {{}, {1}, {2}, {3, 4}, {6}, {5}, {6}, {11}, {12}, {9}, {10}};
    for (int mode = 0; mode <= 2; ++mode) {
        globalData::sharedClass()->setLevelMode(mode);
        for (int stage = 1; stage <= 10; ++stage) {
            auto data = pf::make<V15StageData>(stage);
            const std::vector<int>& own = themes[stage];
            for (int i = 0; i < data->cntModule(); ++i) {
                // Without a resource maker getRes gives the theme as a number. A maker left
                // installed by another test would make this cast fail.
                auto* theme = pf::cast<pf::Number>(data->getRes(i));
                ASSERT_NE(theme, nullptr);
                EXPECT_NE(std::find(own.begin(), own.end(), theme->intValue()), own.end())
                    << "stage " << stage << " mode " << mode << " module " << i << ": theme " << theme->intValue();
            }
        }
    }
}

TEST_F(ShippedTables, TheOtherTablesAndTheCollection) {
    pf::Array* gi = table("GI_Setting");
    ASSERT_NE(gi, nullptr);
    EXPECT_GE(cell(gi, "SpeedStep", 1), 1);
    EXPECT_LE(cell(gi, "SpeedStep", 1), 6);
    EXPECT_GE(cell(gi, "Al_Heart_Appear", 1), 1);
    EXPECT_GT(cell(gi, "Gage_Max", 1), 0);

    pf::Array* rate = table("CollectionRate");
    ASSERT_NE(rate, nullptr);
    // The three tiers are shares of 100 percent. The four columns checked next are a separate
    // split with its own total of 100.
    EXPECT_EQ(cell(rate, "tier1", 0) + cell(rate, "tier2", 0) + cell(rate, "tier3", 0), 100);
    EXPECT_EQ(cell(rate, "etc", 0) + cell(rate, "stage", 0) + cell(rate, "whole", 0) + cell(rate, "jellybean", 0), 100);

    ASSERT_NE(table("LifeMax_ShopEvent"), nullptr);
    EXPECT_EQ(JSONParser::getHeight(table("Sale_List")), 3);
    pf::Array* pages = table("StageSetting_INNERSPACE_Paid");
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(JSONParser::getHeight(pages), 13);

    // The store is empty in this fixture, so the collection loaded is the one shipped in the
    // bundle.
    pf::Dictionary* collection = globalData::sharedClass()->collectionDataDict();
    ASSERT_GT(collection->count(), 0u);
    // Eleven counters, for the stages 0 to 10.
    std::vector<int> perStage(11, 0);
    for (auto entry : *collection) {
        ASSERT_TRUE(CollectionEntry::isWellFormed(entry.value)) << entry.key->description();
        const int number = CollectionEntry::intAt(entry.value, CollectionEntry::kNumber);
        // The key must match the number inside the entry, because an item is looked up by a key
        // made from its number.
        EXPECT_EQ(entry.key->description(), CollectionEntry::key(number));
        const int tier = CollectionEntry::intAt(entry.value, CollectionEntry::kTier);
        EXPECT_TRUE(tier >= 1 && tier <= 3);
        const int stage = CollectionEntry::intAt(entry.value, CollectionEntry::kStage);
        // Stops the test on a bad stage, as the value is used as an index on the next line.
        ASSERT_TRUE(stage >= 0 && stage <= 10);
        ++perStage[static_cast<size_t>(stage)];
        // The shipped entries are the defaults of a new player, so an owned one would be given
        // away for free.
        EXPECT_FALSE(CollectionEntry::boolAt(entry.value, CollectionEntry::kOwned));
    }
    // Stages 6, 9 and 10 are left out: they may have items but do not need any.
    for (int stage : {0, 1, 2, 3, 4, 5, 7, 8}) EXPECT_GT(perStage[static_cast<size_t>(stage)], 0) << stage;
    for (const char* key : {"collection51", "collection52", "collection53", "collection54"})
        EXPECT_NE(collection->objectForKey(key), nullptr) << key;
}

}  // namespace
