/*
 * Turns a folder of assets into a bundle folder: spec files are parsed and rendered into outputs,
 * and files that need no processing are copied. buildBundle lists the assets once, then handles
 * atlases, particles, sounds, scenes, patterns, plain copies and fonts in that order. Each output
 * name passes through one shared table of claims, which stops two makers of one file and at the
 * end becomes the stamp that tells the next run what has gone stale. Generated files are skipped
 * by comparing file times, copies by comparing content. An exception in any of these steps leaves
 * the old stamp in place.
 */
#include "tools/bundler/Bundler.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "platform/foundation/PropertyList.h"
#include "tools/bundler/AtlasBuilder.h"
#include "tools/bundler/AtlasSpec.h"
#include "tools/bundler/CourseCheck.h"
#include "tools/bundler/ParticleSpec.h"
#include "tools/bundler/PatternSpec.h"
#include "tools/bundler/SceneSpec.h"
#include "tools/bundler/SoundSpec.h"
#include "tools/bundler/SpecReader.h"

namespace fs = std::filesystem;

namespace bundler {

namespace {

// The parent must be exactly "atlases", so "atlases/a.json" matches while "atlases/old/a.json"
// does not. The sound and scene tests below work the same way.
bool isAtlasSource(const std::string& rel) {
    const fs::path p(rel);
    return p.parent_path() == "atlases" && p.extension() == ".json";
}

bool isSoundSource(const std::string& rel) {
    const fs::path p(rel);
    return p.parent_path() == "sounds" && p.extension() == ".json";
}

bool isSceneSource(const std::string& rel) {
    const fs::path p(rel);
    return p.parent_path() == "scenes" && p.extension() == ".json";
}

bool sameContent(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // A missing target counts as different, and comparing sizes first avoids reading both files
    // when their lengths already differ.
    if (!fs::exists(b, ec) || fs::file_size(a, ec) != fs::file_size(b, ec)) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::stringstream sa, sb;
    sa << fa.rdbuf();
    sb << fb.rdbuf();
    return sa.str() == sb.str();
}

// Copies unless the target already holds the same bytes.
void copyIfChanged(const fs::path& from, const fs::path& to, const std::string& what) {
    if (sameContent(from, to)) return;
    std::error_code ec;
    // The result is not looked at here: if the folder could not be made, the copy below fails and
    // reports it.
    fs::create_directories(to.parent_path(), ec);
    // The bytes go to a neighbour of the target and are then renamed over it, so an interrupted
    // copy cannot leave a half-written target that has a fresh time.
    const fs::path tmp = to.string() + ".tmp";
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(tmp, to, ec);
    if (ec) throw BundleError(what + ": cannot copy to " + to.string() + ": " + ec.message());
}

// Writes the bytes unless the target already holds them.
void writeIfChanged(const std::string& bytes, const fs::path& to, const std::string& what) {
    std::error_code ec;
    if (fs::exists(to, ec)) {
        std::ifstream in(to, std::ios::binary);
        std::stringstream now;
        now << in.rdbuf();
        if (now.str() == bytes) return;
    }
    fs::create_directories(to.parent_path(), ec);
    const fs::path tmp = to.string() + ".tmp";
    {
        // The inner block closes the stream before the rename, so the file is complete and no
        // longer open when it takes its final name.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out.flush()) throw BundleError(what + ": cannot write " + tmp.string());
    }
    fs::rename(tmp, to, ec);
    if (ec) throw BundleError(what + ": cannot write " + to.string() + ": " + ec.message());
}

// The application's property list with the given strings set in it.
std::string infoPlistWith(const fs::path& source, const std::string& rel,
                          const std::vector<std::pair<std::string, std::string>>& info) {
    pf::AutoreleasePool pool;
    pf::Error* error = nullptr;
    auto* dict = pf::cast<pf::Dictionary>(pf::propertyListFromFile(source.string(), &error));
    if (!dict) throw BundleError(rel + ": not a property list holding a dictionary");
    // The strings are set in the loaded dictionary only; the source file keeps its own values.
    for (const auto& [key, value] : info) dict->setObject(pf::String::create(value), key);
    pf::Data* data = pf::dataFromPropertyList(dict, pf::PropertyListFormat::XML, &error);
    if (!data) throw BundleError(rel + ": cannot be written back");
    // The result is a copy of the bytes, so it stays valid after the pool and the objects made
    // here are gone.
    return std::string(reinterpret_cast<const char*>(data->bytes()), data->length());
}

// True when each output exists and is at least as new as the newest input. Equal times count as
// current: an input and an output both written at 10:00 need no work, an output from 9:59 does. An
// input or output whose time cannot be read makes the answer false, so the work is redone.
bool upToDate(const std::vector<fs::path>& outputs, const std::vector<fs::path>& inputs) {
    std::error_code ec;
    fs::file_time_type newestInput = fs::file_time_type::min();
    for (const fs::path& in : inputs) {
        const auto t = fs::last_write_time(in, ec);
        if (ec) return false;
        newestInput = std::max(newestInput, t);
    }
    for (const fs::path& out : outputs) {
        const auto t = fs::last_write_time(out, ec);
        if (ec || t < newestInput) return false;
    }
    return true;
}

// A stamp that does not exist yet gives an empty list, so a first run removes nothing.
std::vector<std::string> readStamp(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

std::string bundlePathForAsset(const std::string& relativePath) {
    const fs::path p(relativePath);
    // A leading dot in a folder name or the file name hides the asset, at whatever depth it
    // stands.
    for (const fs::path& part : p)
        if (part.string().starts_with(".")) return {};
    const bool notes = !p.has_parent_path() && p.extension() == ".md";  // README.md, RUN_ART.md
    if (notes || isAtlasSource(relativePath) || isSoundSource(relativePath) || isSceneSource(relativePath) ||
        isPatternSource(relativePath) || isParticleSource(relativePath))
        return {};
    // Only the first path element is dropped, so "data/maps/a.txt" becomes "maps/a.txt" while
    // "maps/data/a.txt" stays as it is.
    auto it = p.begin();
    if (it != p.end() && *it == "data") {
        fs::path rest;
        for (++it; it != p.end(); ++it) rest /= *it;
        return rest.string();
    }
    return relativePath;
}

void buildBundle(const BundleOptions& options, std::ostream& log) {
    const fs::path assets(options.assetsDir);
    const fs::path out(options.outDir);
    // The assets folder and the fonts are checked before the output folder is created, so a wrong
    // setting leaves nothing behind.
    if (!fs::is_directory(assets)) throw BundleError(options.assetsDir + ": not a folder");
    // A missing font is found before any work is done, with what to install.
    for (const BundleOptions::Font& font : options.fonts) {
        if (fs::is_regular_file(font.path)) continue;
        std::string message = "font file " + font.path + " not found";
        if (!font.package.empty())
            message += ": install the Debian package " + font.package + " (scripts/deps.sh installs it)";
        throw BundleError(message);
    }
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) throw BundleError(options.outDir + ": cannot be created: " + ec.message());

    std::vector<std::string> files;  // relative to assets, sorted
    for (auto it = fs::recursive_directory_iterator(assets); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) files.push_back(fs::relative(it->path(), assets).generic_string());
    // Directory iteration has no fixed order. Sorting makes the order of the log, of the pattern
    // sources and of the makers named in a clash the same on each run.
    std::sort(files.begin(), files.end());

    // Every file made, with the asset that makes it, to catch two makers of one file.
    std::map<std::string, std::string> made;
    // The first maker stays in the table and the second one throws, so a clash stops the build
    // before the second maker writes over the file.
    auto claim = [&](const std::string& output, const std::string& maker) {
        auto [it, added] = made.emplace(output, maker);
        if (!added) throw BundleError(maker + ": makes \"" + output + "\", which " + it->second + " makes too");
    };

    // Claims the outputs of one source and remakes them when they are older
    // than it (or the tool).
    auto refresh = [&](const std::string& rel, const std::vector<std::string>& names,
                       const std::function<void()>& write) {
        std::vector<fs::path> outputs;
        for (const std::string& name : names) {
            // Claimed even when nothing needs remaking; an unclaimed name would be deleted as
            // stale at the end.
            claim(name, rel);
            outputs.push_back(out / name);
        }
        std::vector<fs::path> inputs{assets / rel};
        if (!options.toolFile.empty()) inputs.emplace_back(options.toolFile);
        // Without a tool file its age cannot be compared, so the outputs are then written on each
        // run.
        if (options.toolFile.empty() || !upToDate(outputs, inputs)) write();
    };

    Fonts fonts;
    for (const std::string& rel : files) {
        if (!isAtlasSource(rel)) continue;
        // Parsed on each run, even when the outputs are current, because the names to claim come
        // from the parsed spec.
        const AtlasSpec atlas = parseAtlas((assets / rel).string(), rel, fonts);
        // refresh calls the function before it returns, so capturing the loop's locals by
        // reference is fine; it must not be kept for later.
        refresh(rel, atlasOutputs(atlas), [&] {
            writeAtlas(atlas, out.string(), fonts);
            log << "bundle: atlas " << atlas.name << " (" << atlas.frames.size() << " frames)\n";
        });
    }

    for (const std::string& rel : files) {
        if (!isParticleSource(rel)) continue;
        const ParticleSpec particle = parseParticle((assets / rel).string(), rel, fonts);
        refresh(rel, particleOutputs(particle), [&] {
            writeParticle(particle, out.string(), fonts);
            log << "bundle: particles " << particle.name << "\n";
        });
    }

    for (const std::string& rel : files) {
        if (!isSoundSource(rel)) continue;
        const SoundSheet sheet = parseSounds((assets / rel).string(), rel);
        // One sheet makes several files, and they are judged together: if one is missing or old,
        // all of them are written again.
        std::vector<std::string> names;
        for (const SoundSpec& sound : sheet.sounds) names.push_back(sound.file);
        refresh(rel, names, [&] {
            for (const SoundSpec& sound : sheet.sounds) writeSound(sound, out.string(), rel);
            log << "bundle: sounds " << rel << " (" << sheet.sounds.size() << " files)\n";
        });
    }

    for (const std::string& rel : files) {
        if (!isSceneSource(rel)) continue;
        const std::string name = sceneOutputName(rel);
        refresh(rel, {name}, [&] {
            writeScene((assets / rel).string(), rel, (out / name).string());
            log << "bundle: scene " << name << "\n";
        });
    }

    std::vector<std::pair<std::string, std::string>> sources;  // all pattern files make one set
    for (const std::string& rel : files)
        if (isPatternSource(rel)) sources.emplace_back((assets / rel).string(), rel);
    if (!sources.empty()) {
        const PatternSet set = parsePatterns(sources);
        std::vector<fs::path> outputs, inputs;
        for (const std::string& name : patternOutputs()) {
            // The outputs come from all pattern files together, so the folder stands as their
            // maker in a clash message.
            claim(name, "patterns/");
            outputs.push_back(out / name);
        }
        for (const auto& source : sources) inputs.emplace_back(source.first);
        // The module and stage tables choose the patterns and set their speeds.
        const fs::path moduleInfo = assets / "data/ModuleInfo.txt", stageData = assets / "data/StageData.txt";
        const fs::path rainbow = assets / "data/Rainbow_Setting.txt";
        const bool haveTables = fs::is_regular_file(moduleInfo) && fs::is_regular_file(stageData);
        // The rainbow table adds to the other two and means nothing without them, so it counts
        // only when both are there.
        const bool haveRainbow = haveTables && fs::is_regular_file(rainbow);
        if (haveTables) {
            inputs.push_back(moduleInfo);
            inputs.push_back(stageData);
        }
        if (haveRainbow) inputs.push_back(rainbow);
        if (!options.toolFile.empty()) inputs.emplace_back(options.toolFile);
        if (options.toolFile.empty() || !upToDate(outputs, inputs)) {
            if (haveTables) {
                const CourseTables tables = parseCourseTables(
                    readSpecFile(moduleInfo.string(), "data/ModuleInfo.txt"),
                    readSpecFile(stageData.string(), "data/StageData.txt"),
                    haveRainbow ? readSpecFile(rainbow.string(), "data/Rainbow_Setting.txt") : std::string());
                // The check comes before writePatterns. A course that cannot be passed throws
                // here, the outputs stay out of date, and the next run checks again instead of
                // skipping.
                checkCourses(set, &tables, log);
            } else {
                checkCourses(set, nullptr, log);
            }
            writePatterns(set, out.string());
            log << "bundle: patterns (" << set.platforms.size() << " platform, " << set.jellies.size() << " jelly)\n";
        }
    }

    for (const std::string& rel : files) {
        const std::string target = bundlePathForAsset(rel);
        if (target.empty()) continue;
        // Dropping "data/" can make two assets meet: "a.txt" and "data/a.txt" both go to "a.txt",
        // and the second one throws here.
        claim(target, rel);
        // The edited list differs from its source, so the target is compared with the finished
        // bytes rather than with the asset.
        if (target == "Info.plist" && !options.info.empty())
            writeIfChanged(infoPlistWith(assets / rel, rel, options.info), out / target, rel);
        else
            copyIfChanged(assets / rel, out / target, rel);
    }

    for (const BundleOptions::Font& font : options.fonts) {
        // Only the file name is kept, so two fonts of the same name from different folders clash
        // in claim.
        const std::string target = "fonts/" + fs::path(font.path).filename().string();
        claim(target, font.path);
        copyIfChanged(font.path, out / target, font.path);
    }

    // Without a stamp there is no record of earlier runs, so nothing is removed and no list is
    // written.
    if (options.stampFile.empty()) return;
    // Files made last time and not now are stale.
    for (const std::string& old : readStamp(options.stampFile)) {
        if (made.count(old)) continue;
        fs::remove(out / old, ec);
        log << "bundle: removed " << old << "\n";
    }
    // Written last, and from the claims rather than from the files rewritten, so outputs that were
    // already current stay on the list.
    std::ofstream stamp(options.stampFile, std::ios::trunc);
    for (const auto& [name, maker] : made) stamp << name << "\n";
    if (!stamp.flush()) throw BundleError(options.stampFile + ": cannot be written");
}

}  // namespace bundler
