/*
 * Turns a JSON emitter description into a checked property list and a texture drawing, then writes
 * them as one plist and two PNGs. parseParticle() reads the file and derives the name from it, and
 * parseParticleText() does the checking and fills the ParticleSpec. writeParticle() takes that
 * spec and does no further checks. The spec's name ties the output files together, and it also
 * reaches the plist as the texture's file name.
 */
#include "tools/bundler/ParticleSpec.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/Foundation.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/PngFile.h"
#include "support/json/TextJSON.h"
#include "tools/bundler/AtlasBuilder.h"
#include "tools/bundler/SpecReader.h"

namespace bundler {

namespace {

// Plain numbers, written under the same key.
constexpr const char* kNumberKeys[] = {"maxParticles",
                                       "duration",
                                       "particleLifespan",
                                       "particleLifespanVariance",
                                       "angle",
                                       "angleVariance",
                                       "blendFuncSource",
                                       "blendFuncDestination",
                                       "startParticleSize",
                                       "startParticleSizeVariance",
                                       "finishParticleSize",
                                       "finishParticleSizeVariance",
                                       "sourcePositionx",
                                       "sourcePositiony",
                                       "sourcePositionVariancex",
                                       "sourcePositionVariancey",
                                       "rotationStart",
                                       "rotationStartVariance",
                                       "rotationEnd",
                                       "rotationEndVariance",
                                       "emitterType",
                                       "gravityx",
                                       "gravityy",
                                       "speed",
                                       "speedVariance",
                                       "radialAcceleration",
                                       "radialAccelVariance",
                                       "tangentialAcceleration",
                                       "tangentialAccelVariance",
                                       "maxRadius",
                                       "maxRadiusVariance",
                                       "minRadius",
                                       "rotatePerSecond",
                                       "rotatePerSecondVariance"};
// [r, g, b, a] from 0 to 1, written as "<key>Red", "<key>Green", "<key>Blue", "<key>Alpha".
constexpr const char* kColorKeys[] = {"startColor", "startColorVariance", "finishColor", "finishColorVariance"};
// Without these the emitter makes nothing.
constexpr const char* kRequired[] = {"maxParticles", "particleLifespan", "duration", "emitterType"};

// The array size is deduced from the table passed in, so keys can be added to a table without
// keeping a count. The match is exact, including case.
template <size_t N>
bool listed(const std::string& key, const char* const (&keys)[N]) {
    for (const char* k : keys)
        if (key == k) return true;
    return false;
}

}  // namespace

// Accepts direct children of the folder only: "particles/fire.json" passes,
// "particles/old/fire.json" does not.
bool isParticleSource(const std::string& rel) {
    const std::filesystem::path p(rel);
    return p.parent_path() == "particles" && p.extension() == ".json";
}

// `name` becomes the base of the output names, while `displayName` serves the messages. A key in
// none of the tables is an error, so a misspelt one cannot silently drop out of the effect.
ParticleSpec parseParticleText(const std::string& text, const std::string& name, const std::string& displayName,
                               Fonts& fonts) {
    SpecReader r(displayName);
    pf::AutoreleasePool pool;
    const pf::Dictionary* top = r.topObject(text);

    ParticleSpec spec;
    spec.name = name;
    spec.source = displayName;
    spec.values = pf::make<pf::Dictionary>();
    for (auto entry : *top) {
        const std::string key = static_cast<pf::String*>(entry.key)->str();
        // The messages below do not name the key themselves, so the place is opened here and held
        // in a variable for the whole iteration.
        auto place = r.at("\"" + key + "\"");
        // The texture is a drawing, not a value to copy; it is parsed after the loop, once the
        // required keys are known to be present.
        if (key == "texture") continue;
        if (listed(key, kNumberKeys)) {
            const double v = r.numberValue(entry.value, "the value");
            // These two are a count and a mode, so 2.5 and -1 are both refused. The other numbers
            // may be fractional or negative.
            if ((key == "maxParticles" || key == "emitterType") && (v != std::floor(v) || v < 0))
                r.fail("must be a whole number of 0 or more");
            if (key == "emitterType" && v > 1) r.fail("must be 0 (gravity) or 1 (radius)");
            spec.values->setObject(pf::Number::numberWithDouble(v), key);
        } else if (listed(key, kColorKeys)) {
            // One colour becomes four entries: "startColor": [1, 0.5, 0, 1] gives startColorRed 1,
            // startColorGreen 0.5, startColorBlue 0 and startColorAlpha 1.
            const pf::Array* a = r.array(entry.value, "the colour");
            if (a->count() != 4) r.fail("a colour is [r, g, b, a]");
            const char* parts[] = {"Red", "Green", "Blue", "Alpha"};
            for (size_t i = 0; i < 4; ++i) {
                const double v = r.numberValue(a->objectAtIndex(i), "each component");
                if (v < 0 || v > 1) r.fail("components run from 0 to 1");
                spec.values->setObject(pf::Number::numberWithDouble(v), key + parts[i]);
            }
        } else {
            r.fail("unknown key");
        }
    }
    // Other keys may be left out. No default is filled in for them, so they are simply absent from
    // the plist.
    for (const char* key : kRequired)
        if (!r.has(top, key)) r.fail(std::string("\"") + key + "\" is missing");
    if (!r.has(top, "texture")) r.fail("\"texture\" is missing");
    // The frame gets the name of the scale 1 image that writeParticle() writes. The same string
    // goes into the list as "textureFileName", so the plist and the PNG must be renamed together.
    spec.texture = parseDrawing(r.dict(top->objectForKey("texture"), "\"texture\""), name + ".png",
                                displayName + ": \"texture\"", fonts);
    spec.values->setObject(pf::String::create(spec.texture.name), "textureFileName");
    return spec;
}

ParticleSpec parseParticle(const std::string& path, const std::string& displayName, Fonts& fonts) {
    // The stem drops both folder and extension: "assets/particles/fire.json" gives "fire".
    return parseParticleText(readSpecFile(path, displayName), std::filesystem::path(path).stem().string(), displayName,
                             fonts);
}

// These names are built separately from those in writeParticle(), so a change to one must be made
// in the other.
std::vector<std::string> particleOutputs(const ParticleSpec& spec) {
    return {spec.name + ".plist", spec.name + ".png", spec.name + "-hd.png"};
}

void writeParticle(const ParticleSpec& spec, const std::string& dir, Fonts& fonts) {
    pf::AutoreleasePool pool;
    // Both images are drawn afresh from the same description, at scale 2 for "-hd" and at scale 1,
    // rather than one being resized from the other. They are written before the plist, so a
    // failure there leaves the PNGs in place.
    for (const auto& [scale, file] : {std::pair{2, spec.name + "-hd.png"}, std::pair{1, spec.name + ".png"}})
        if (!pf::writePNG(pf::path::appendingPathComponent(dir, file), renderFrame(spec.texture, scale, fonts)))
            throw BundleError(spec.source + ": cannot write " + file);
    // Stays null if the writer reports no reason; the message then falls back to "unknown error".
    pf::Error* error = nullptr;
    const std::string plist = pf::path::appendingPathComponent(dir, spec.name + ".plist");
    if (!pf::writePropertyListToFile(spec.values.get(), plist, pf::PropertyListFormat::XML, &error))
        throw BundleError(spec.source + ": cannot write " + plist + ": " +
                          (error ? error->localizedDescription() : std::string("unknown error")));
}

}  // namespace bundler
