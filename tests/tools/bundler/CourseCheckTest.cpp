// The course check: the hero's reach, rows of tiles that can and cannot be
// run, the messages that name what cannot, and the authored course data.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "platform/foundation/Object.h"
#include "tests/tools/bundler/ToolTestSupport.h"
#include "tools/bundler/AtlasSpec.h"
#include "tools/bundler/CourseCheck.h"
#include "tools/bundler/PatternSpec.h"

namespace {

using namespace bundler;

TEST(CourseCheck, HeroReachFollowsTheStepsAtEverySpeed) {
    for (double speed : {1.0, 1.25, 1.7}) {
        SCOPED_TRACE(speed);
        const HeroReach r = heroReach(speed);
        EXPECT_NEAR(r.apex, 100, 1);
        // Game time runs `speed` times faster; whole frames are the error.
        EXPECT_NEAR(r.airTime, 0.5 / speed, 1.0 / 60);
        EXPECT_NEAR(r.jumpLength, 170, 2 * 340 * speed / 60);
        EXPECT_EQ(r.hookReach, 62);
        EXPECT_EQ(r.hookLow, 90);
        EXPECT_NEAR(r.hookCarry, 252, 1);
        EXPECT_LE(r.slideHeight, r.obstacleHeight);
    }
}

TEST(CourseCheck, RowsOfTilesThatCanAndCannotBeRun) {
    struct Case {
        const char* tiles;
        int stageType;
        double speed;
        int failTile;  // -1: passable
        const char* obstacle;
    } cases[] = {
        {"000000", -1, 1.0, -1, ""},
        {"000600", -1, 1.7, -1, ""},               // one spike
        {"000500", -1, 1.7, -1, ""},               // one gap
        {"002200", -1, 1.7, -1, ""},               // a long slide
        {"050506", -1, 1.3, -1, ""},               // obstacles a tile apart
        {"060660", -1, 1.3, -1, ""},               // two spikes side by side
        {"077000", -1, 1.3, -1, ""},               // a double gap under hooks
        {"0CBD00", -1, 1.3, -1, ""},               // fast strips
        {"0A0060", -1, 1.3, -1, ""},               // slow strip, then a spike
        {"090600", -1, 1.3, -1, ""},               // the pad throws over the spike
        {"010000", 0, 1.0, -1, ""},                // code 1 is a spike on the first hero's stage
        {"005500", -1, 1.0, 3, "pit"},             // a double gap is wider than a jump
        {"062000", -1, 1.0, 2, "slide obstacle"},  // no time to slide after the spike
        {"002600", -1, 1.2, 3, "spike"},           // nor to jump after the slide
        {"056000", -1, 1.0, 2, "spike"},           // nor after landing beyond the gap
        {"005050", -1, 1.0, -1, ""},
        {"000550", -1, 1.0, 4, "pit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tiles);
        const CourseVerdict v = checkTiles(c.tiles, c.stageType, c.speed);
        EXPECT_EQ(v.passable, c.failTile < 0);
        if (c.failTile < 0) continue;
        EXPECT_EQ(v.tile, c.failTile);
        EXPECT_EQ(v.obstacle, c.obstacle);
        EXPECT_NEAR(v.x, c.failTile * 104.0, 60);
    }
}

const char* kModuleInfo = R"({"ModuleInfo": [
  {"moduleTheme": 1, "GameSpeed": 1.0, "normal": 50, "Pa_0": 50},
  {"moduleTheme": 2, "GameSpeed": 1.2, "normal": 50, "Pa_0": 25, "Pa_1": 25}]})";
const char* kStageData = R"({"StageData": [
  {"stageNum": 2, "moduleCount": 2, "module1": 1, "module2": 2}]})";

PatternSet patterns(const std::string& first, const std::string& second) {
    pf::AutoreleasePool pool;
    return parsePatternTexts({{R"({"platforms": [
        {"id": 0, "tiles": ")" + first +
                                   R"(", "info": "first"},
        {"id": 1, "tiles": ")" + second +
                                   R"(", "info": "second"}]})",
                               "p.json"}});
}

std::string refusal(const PatternSet& set, bool withTables) {
    pf::AutoreleasePool pool;
    std::ostringstream log;
    try {
        if (withTables) {
            const CourseTables tables = parseCourseTables(kModuleInfo, kStageData);
            checkCourses(set, &tables, log);
        } else {
            checkCourses(set, nullptr, log);
        }
    } catch (const BundleError& e) {
        return e.what();
    }
    EXPECT_NE(log.str().find("courses passable"), std::string::npos) << log.str();
    return {};
}

TEST(CourseCheck, RefusalsNameThePatternTheSpeedAndThePlace) {
    struct Case {
        const char* first;
        const char* second;
        bool tables;
        const char* message;  // empty: accepted
    } cases[] = {
        {"000600", "050000", true, ""},
        {"000600", "005500", true,
         "course: platform pattern 1 \"second\" (005500) cannot be passed at speed 1.200 (module 2): every try "
         "ends at tile 3 (x 3"},
        // A pattern no module picks is checked on its own.
        {"005500", "000000", false,
         "course: platform pattern 0 \"first\" (005500) cannot be passed at speed 1.000: every try ends at tile 3"},
        // Each passes alone; one after the other leaves a double gap at the seam.
        {"000005", "500000", true,
         "course: platform pattern 0 \"first\" (000005) followed by platform pattern 1 \"second\" (500000) cannot be "
         "passed at speed 1.200 (module 2): every try ends at tile 0 of the second"},
        {"000006", "500000", true,
         "course: platform pattern 0 \"first\" (000006) followed by platform pattern 1 \"second\" (500000) cannot be "
         "passed at speed 1.200 (module 2): every try ends at tile 0 of the second (x 16), pit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        const std::string message = refusal(patterns(c.first, c.second), c.tables);
        if (*c.message == 0)
            EXPECT_EQ(message, "");
        else
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
}

TEST(CourseCheck, TablesThatNameMissingPatternsOrBadSpeedsAreRefused) {
    pf::AutoreleasePool pool;
    std::ostringstream log;
    const PatternSet set = patterns("000000", "000600");
    const CourseTables tables =
        parseCourseTables(R"({"ModuleInfo": [{"GameSpeed": 1.0, "Pa_7": 100}]})", R"({"StageData": []})");
    EXPECT_THROW(checkCourses(set, &tables, log), BundleError);
    EXPECT_THROW(parseCourseTables(R"({"ModuleInfo": [{"GameSpeed": 0}]})", R"({"StageData": []})"), BundleError);
    EXPECT_THROW(parseCourseTables(R"({"ModuleInfo": 3})", R"({"StageData": []})"), BundleError);
    EXPECT_THROW(parseCourseTables(R"({"ModuleInfo": []})", "not json"), BundleError);
    // A stage of more modules than the game holds, or naming a module that is not there.
    const std::string oneModule = R"({"ModuleInfo": [{"GameSpeed": 1.0, "normal": 100}]})";
    EXPECT_THROW(parseCourseTables(oneModule, R"({"StageData": [{"stageNum": 1, "moduleCount": 51}]})"), BundleError);
    try {
        parseCourseTables(oneModule,
                          R"({"StageData": [{"stageNum": 1, "moduleCount": 2, "module1": 1, "module2": 2}]})");
        ADD_FAILURE();
    } catch (const BundleError& e) {
        EXPECT_STREQ(e.what(), "StageData.txt: row 1: \"module2\" names module 2, not a row of ModuleInfo");
    }
}

// The authored data: every pattern passes, and stages 1 to 4 between them pick
// every platform kind in themes that exist.
TEST(CourseCheck, TheAuthoredCourseDataCanBeRunAndShowsEveryPlatform) {
    pf::AutoreleasePool pool;
    namespace fs = std::filesystem;
    const fs::path assets(KL_ASSETS_DIR);
    std::vector<std::pair<std::string, std::string>> sources;
    for (const auto& entry : fs::directory_iterator(assets / "patterns"))
        if (entry.path().extension() == ".json") sources.emplace_back(entry.path().string(), entry.path().string());
    const PatternSet set = parsePatterns(sources);
    const CourseTables tables = parseCourseTables(kltools::readText((assets / "data/ModuleInfo.txt").string()),
                                                  kltools::readText((assets / "data/StageData.txt").string()));
    std::ostringstream log;
    EXPECT_NO_THROW(checkCourses(set, &tables, log));

    // Every pattern places items, none where the hero cannot take it: low over
    // a gap or a spike, or above the floor of a slide.
    bool letters = false, bears = false;
    for (size_t id = 0; id < set.platforms.size(); ++id) {
        const PlatformSpec& p = set.platforms[id];
        SCOPED_TRACE("platform pattern " + std::to_string(id) + " " + p.tiles);
        EXPECT_FALSE(p.jellies.empty());
        for (int j : p.jellies) {
            const JellySpec& jelly = set.jellies.at(static_cast<size_t>(j));
            for (size_t slot = 0; slot < 24; ++slot) {
                if (jelly.types[slot] == 'X') continue;
                letters = letters || jelly.types[slot] == '3';
                bears = bears || jelly.types[slot] == '2';
                const char tile = p.tiles[slot / 4];
                const int height = jelly.heights[slot] - '0';
                const bool gap = tile == '1' || tile == '3' || tile == '5' || tile == '7';
                const bool spike = tile == '6' || tile == '8';
                EXPECT_FALSE((gap && height == 0) || (spike && height <= 1) || (tile == '2' && height > 0))
                    << "slot " << slot << " at height " << height;
            }
        }
    }
    EXPECT_TRUE(letters && bears);

    std::set<std::string> kinds;
    auto note = [&](char code, int stageType) {
        const bool spikeStage = stageType == 0;
        switch (code) {
            case '1': kinds.insert(spikeStage ? "spike" : "pit"); break;
            case '2': kinds.insert("slide"); break;
            case '3':
                kinds.insert("hook");
                kinds.insert(spikeStage ? "spike" : "pit");
                break;
            case '4': kinds.insert("hook"); break;
            case '5': kinds.insert("pit"); break;
            case '6': kinds.insert("spike"); break;
            case '7':
                kinds.insert("hook");
                kinds.insert("pit");
                break;
            case '8':
                kinds.insert("hook");
                kinds.insert("spike");
                break;
            case '9': kinds.insert("pad"); break;
            case 'A': kinds.insert("slow"); break;
            case 'B':
            case 'C':
            case 'D': kinds.insert("fast"); break;
            default: kinds.insert("floor");
        }
    };
    const int stageModules[4][2] = {{1, 4}, {5, 8}, {9, 13}, {14, 18}};
    double stageStart = 0;
    for (const auto& [first, last] : stageModules) {
        double lastSpeed = tables.modules.at(static_cast<size_t>(first - 1)).speed;
        EXPECT_GE(lastSpeed, stageStart);  // each stage starts no slower than the one before
        stageStart = lastSpeed;
        for (int module = first; module <= last; ++module) {
            SCOPED_TRACE(module);
            const auto found = tables.stageTypes.find(module);
            ASSERT_NE(found, tables.stageTypes.end());
            const ModuleRow& row = tables.modules.at(static_cast<size_t>(module - 1));
            EXPECT_GE(row.speed, lastSpeed);  // and rises gently
            EXPECT_LE(row.speed - lastSpeed, 0.05 + 1e-9);
            lastSpeed = row.speed;
            double weights = 0;
            for (double w : row.kinds) weights += w;
            for (int w : row.archive) weights += w;
            EXPECT_EQ(weights, 100);
            for (const PickedPattern& p : modulePatterns(row, set))
                for (char code : p.tiles) note(code, found->second.front());
        }
    }
    for (const ModuleRow& row : tables.modules) {
        char theme[16];
        std::snprintf(theme, sizeof theme, "tm%02d.json", row.theme);
        EXPECT_TRUE(fs::is_regular_file(assets / "atlases" / theme)) << "module " << row.id << ": " << theme;
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"fast", "floor", "hook", "pad", "pit", "slide", "slow", "spike"}));
}

}  // namespace

TEST(CourseCheck, RainbowModulesAreAlsoCheckedAtTheirTopSpeed) {
    pf::AutoreleasePool pool;
    const PatternSet set = patterns("000600", "050000");
    const std::string modules = R"({"ModuleInfo": [{"GameSpeed": 1.0, "Pa_0": 50, "Pa_1": 50},
        {"GameSpeed": 1.0, "Pa_0": 50, "Pa_1": 50}]})";
    // Module 1 is played by the rainbow stage's rows, module 2 by stage 2.
    const std::string stages = R"({"StageData": [{"stageNum": 2, "moduleCount": 1, "module1": 2},
        {"stageNum": 58, "moduleCount": 1, "module1": 1}]})";
    const std::string rainbow = R"({"Rainbow_Setting": [{"Max_Speed": 0.52}]})";
    const CourseTables tables = parseCourseTables(modules, stages, rainbow);
    EXPECT_DOUBLE_EQ(tables.rainbowExtra, 0.52);
    EXPECT_EQ(tables.rainbowModules, std::set<int>{1});
    std::ostringstream log;
    checkCourses(set, &tables, log);
    // 1.0, and 1.52 rounded up to 1.55.
    EXPECT_NE(log.str().find("speed 1.550"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("at 2 speeds"), std::string::npos) << log.str();

    // Without the setting, or with a negative limit, only the modules' own speed.
    for (const std::string& setting : {std::string(), std::string(R"({"Rainbow_Setting": [{"Max_Speed": -1}]})")}) {
        const CourseTables plain = parseCourseTables(modules, stages, setting);
        std::ostringstream out;
        checkCourses(set, &plain, out);
        EXPECT_NE(out.str().find("at 1 speeds"), std::string::npos) << out.str();
    }
    EXPECT_THROW(parseCourseTables(modules, stages, "{"), BundleError);
}
