/*
 * Writes small sprite sheets and animation descriptions to disk and returns the engine's and
 * framework's singletons to a fresh state. The two writers build property lists in memory and save
 * them as XML; a failed write throws, so a test stops in its setup and not later on a missing
 * file. The GL fixture purges once its base has set up and again before its base tears down, so
 * that no cached texture or manager passes from one test to another.
 */
#include "tests/framework/FrameworkFixtures.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "engine/core/actions/CCActionManager.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/sprites/CCAnimationCache.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "engine/core/textures/CCTextureCache.h"
#include "framework/V15AniMgr.h"
#include "framework/V15Util.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/PngFile.h"

namespace klfw {

// An empty frame list still gives a valid picture, one white frame in size, with an empty frame
// dictionary beside it.
void writeAtlas(const std::string& dir, const std::string& base, const std::vector<std::string>& frames, int w, int h,
                const std::string& suffix) {
    // The property list objects made below are temporary and go with this pool on return.
    pf::AutoreleasePool pool;
    const int n = static_cast<int>(frames.size());
    pf::RGBAImage image;
    image.width = w * (n ? n : 1);
    image.height = h;
    // Everything starts at 255, which leaves the alpha opaque, since the loop below sets just red,
    // green and blue.
    image.pixels.assign(static_cast<size_t>(image.width * image.height * 4), 255);
    for (int i = 0; i < n; ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Frames stand side by side, so frame i begins i * w pixels into each row. With
                // two frames of 4 x 4, the pixel (2, 1) of frame 1 is number 1 * 8 + 4 + 2 = 14,
                // at byte 56.
                uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + i * w + x) * 4];
                // Grey 40 for the first frame, 80 for the second and so on up to 240 for the
                // sixth; the seventh wraps round to 24.
                p[0] = p[1] = p[2] = static_cast<uint8_t>(40 * (i + 1));
            }
    if (!pf::writePNG(dir + "/" + base + suffix + ".png", image)) throw std::runtime_error("writePNG failed");

    pf::Dictionary* frameDict = pf::Dictionary::create();
    for (int i = 0; i < n; ++i) {
        pf::Dictionary* f = pf::Dictionary::create();
        // The second of two 4 x 4 frames gets "{{4,0},{4,4}}". With no offset, no rotation and a
        // source size equal to the frame, it counts as untrimmed.
        f->setObject(pf::String::stringWithFormat("{{%d,0},{%d,%d}}", i * w, w, h), "frame");
        f->setObject(pf::String::create("{0,0}"), "offset");
        f->setObject(pf::Number::numberWithBool(false), "rotated");
        f->setObject(pf::String::stringWithFormat("{%d,%d}", w, h), "sourceSize");
        frameDict->setObject(f, frames[static_cast<size_t>(i)]);
    }
    pf::Dictionary* metadata = pf::Dictionary::create();
    // Tells cocos2d's frame cache how to read the keys used above: frame, offset, rotated and
    // sourceSize belong to this format.
    metadata->setObject(pf::Number::numberWithInt(2), "format");
    pf::Dictionary* sheet = pf::Dictionary::create();
    sheet->setObject(frameDict, "frames");
    sheet->setObject(metadata, "metadata");
    if (!pf::writePropertyListToFile(sheet, dir + "/" + base + suffix + ".plist", pf::PropertyListFormat::XML))
        throw std::runtime_error("writePropertyListToFile failed");
}

void writeAniInfo(const std::string& path, const std::string& name, const std::vector<std::string>& frameList,
                  const std::vector<AnimationSpec>& animations) {
    pf::AutoreleasePool pool;
    pf::Array* names = pf::Array::create();
    for (const auto& f : frameList) names->addObject(pf::String::create(f));
    pf::Array* list = pf::Array::create();
    // Animations keep the order of the argument, and each picks its frames by number, not by name.
    for (const auto& a : animations) {
        pf::Array* picks = pf::Array::create();
        for (int i : a.frameList) picks->addObject(pf::Number::numberWithInt(i));
        pf::Dictionary* entry = pf::Dictionary::create();
        entry->setObject(pf::Number::numberWithFloat(a.fps), "FPS");
        entry->setObject(picks, "FrameList");
        list->addObject(entry);
    }
    pf::Dictionary* root = pf::Dictionary::create();
    root->setObject(pf::String::create(name), "name");
    root->setObject(names, "framelist");
    root->setObject(list, "animationlist");
    if (!pf::writePropertyListToFile(root, path, pf::PropertyListFormat::XML))
        throw std::runtime_error("writePropertyListToFile failed");
}

// The framework's managers go before the engine caches they use, and textures go last because
// sprite frames hold on to them. The content scale is global too, so a test that raised it to 2
// must not pass that on.
void purgeCaches() {
    V15AniMgr::purgeSharedV15AniMgr();
    V15Util::purgeSharedClass();
    CCActionManager::purgeSharedManager();
    CCScheduler::purgeSharedScheduler();
    CCSpriteFrameCache::purgeSharedSpriteFrameCache();
    CCAnimationCache::purgeSharedAnimationCache();
    CCTextureCache::purgeSharedTextureCache();
    ccSetContentScaleFactor(1);
}

void FrameworkGLTest::SetUp() {
    kl::GLTest::SetUp();
    purgeCaches();
}

void FrameworkGLTest::TearDown() {
    // Textures are deleted while their context is still current.
    purgeCaches();
    kl::GLTest::TearDown();
}

}  // namespace klfw
