// Builds the bundle from assets/: atlases are drawn, sounds synthesized, fonts
// and every other file are copied. Work already done is kept: an atlas or a
// sound description is redone only when it (or the tool) is newer than its
// files, and a copy is rewritten only when its content changed. Files this
// tool made on an earlier run and no longer makes are removed.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace bundler {

struct BundleOptions {
    std::string assetsDir;
    std::string outDir;
    // The list of files made, kept between runs (none when empty).
    std::string stampFile;
    // Font files copied into "fonts/", each with the Debian package that
    // provides it (named when the file is missing; may be empty).
    struct Font {
        std::string path;
        std::string package;
    };
    std::vector<Font> fonts;
    // The tool's own file: atlases older than it are redrawn (none when empty).
    std::string toolFile;
    // Strings set in the bundle's "Info.plist" (the build's version and name).
    std::vector<std::pair<std::string, std::string>> info;
};

// Where an asset goes in the bundle, relative to its root: "data/X" -> "X",
// anything else keeps its path. Empty for files that are not copied: atlas,
// sound and scene descriptions ("atlases/*.json", "sounds/*.json",
// "scenes/*.json"), hidden files and the top-level README.md.
std::string bundlePathForAsset(const std::string& relativePath);

// Throws BundleError; progress goes to `log`.
void buildBundle(const BundleOptions& options, std::ostream& log);

}  // namespace bundler
