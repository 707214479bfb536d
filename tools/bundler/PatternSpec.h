// The readable level patterns (assets/patterns/*.json) and the four keyed
// archives made from them: "JellyPattern.dat", "PlatformPattern.dat",
// "ModulePattern.dat" and "StageData.dat". All pattern files together form
// one set; assets/README.md documents the format.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bundler {

struct JellySpec {
    std::string heights;  // 24 digits '0'-'7'
    std::string types;    // 24 type codes
    std::string info;
};

struct PlatformSpec {
    std::string tiles;  // six tile codes
    std::string info;
    std::vector<int> jellies;  // indices into PatternSet::jellies
};

struct ModuleSpec {
    float gameSpeed = 1, bgSpeed = 1;
    int theme = 1;
    std::string info;
    std::vector<std::pair<int, int>> platforms;  // platform pattern, weight in percent
};

struct StageSpec {
    int stage = 0, startLife = 0, maxLife = 0, playTime = 0, hero = 0;
    std::string info;
    std::vector<int> modules;
};

// Tables indexed by record number.
struct PatternSet {
    std::vector<JellySpec> jellies;
    std::vector<PlatformSpec> platforms;
    std::vector<ModuleSpec> modules;
    std::vector<StageSpec> stages;
};

bool isPatternSource(const std::string& relativePath);
// The bundle files the set makes.
std::vector<std::string> patternOutputs();

// Reads and checks the sources (path, name used in messages). Throws BundleError.
PatternSet parsePatterns(const std::vector<std::pair<std::string, std::string>>& sources);
PatternSet parsePatternTexts(const std::vector<std::pair<std::string, std::string>>& texts);
// Writes the four archives into dir. Throws BundleError.
void writePatterns(const PatternSet& set, const std::string& dir);

}  // namespace bundler
