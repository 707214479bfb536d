// Whether a course can be run: a model of the hero's moves (jump, slide, hook,
// jump pad, slow and fast strips) and of the platforms' contact rules, searched
// frame by frame for a way through a row of tiles. Every platform pattern of
// the set is checked at the speed of each module that can pick it, and so is
// every pair of patterns that can meet with an obstacle at the seam.
#pragma once

#include <array>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tools/bundler/PatternSpec.h"

namespace bundler {

// What the hero can do at one game speed, in course points and real seconds.
struct HeroReach {
    double speed = 1;
    double apex = 0;            // height of a jump
    double airTime = 0;         // seconds from take-off to landing
    double jumpLength = 0;      // ground covered by a jump
    double hookLow = 0;         // a hook catches only above this height
    double hookReach = 0;       // ... and within this distance of the hook
    double hookCarry = 0;       // ground covered from a catch to landing
    double slideHeight = 0;     // the hero's height while sliding
    double obstacleHeight = 0;  // bottom of a slide obstacle
};
HeroReach heroReach(double speed);

// Stage type of the course generator: 0 for the first hero's stage (tile codes
// 1 and 3 put a spike on the floor), -1 otherwise (they open a pit).
struct CourseVerdict {
    bool passable = true;
    int tile = -1;         // tile where the farthest try ended
    std::string obstacle;  // what ended it
    double x = 0;          // course x of that end, tile 0 at 0
};
// Tiles of codes '0'-'9', 'A'-'E', with plain floor before and after.
CourseVerdict checkTiles(const std::string& tiles, int stageType, double speed);

// The rows of "ModuleInfo" and "StageData" that choose patterns.
struct ModuleRow {
    int id = 0;  // row number, from 1
    double speed = 1;
    int theme = 0;
    std::array<double, 25> kinds{};  // named pattern kinds
    std::array<int, 50> archive{};   // numbered archive patterns
};
struct CourseTables {
    std::vector<ModuleRow> modules;
    std::map<int, std::vector<int>> stageTypes;  // module id -> stage types that play it
    // Extra speed a rainbow run may add on top of its modules' own ("Max_Speed"),
    // and the modules the rainbow stage plays.
    double rainbowExtra = 0;
    std::set<int> rainbowModules;
};
// Parses the table texts ("Rainbow_Setting" may be empty: no extra speed);
// throws BundleError naming the table.
CourseTables parseCourseTables(const std::string& moduleInfo, const std::string& stageData,
                               const std::string& rainbowSetting = "");

// A pattern a module can lay: its tiles, how messages name it, and its
// archive number (-1 for a built-in pattern).
struct PickedPattern {
    std::string tiles, name;
    int archive = -1;
};
// Every pattern the module's weights can pick, once per way of picking it.
std::vector<PickedPattern> modulePatterns(const ModuleRow& m, const PatternSet& set);

// Checks every pattern of `set` (and the built-in patterns the modules pick);
// throws BundleError naming the pattern, the speed and the place that cannot be
// passed. Without tables every pattern is checked at speed 1.
void checkCourses(const PatternSet& set, const CourseTables* tables, std::ostream& log);

}  // namespace bundler
