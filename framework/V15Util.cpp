/*
 * Reads the device facts once, when the shared instance is made, and loads and drops sprite
 * atlases by name. atlasImgs_ holds one entry for each addAtlas call and so works as a use count:
 * the first add loads the image and its frames, and the delete that takes out the last entry drops
 * them. The static functions are thin fronts for the shared instance or for the engine's caches.
 */
#include "framework/V15Util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/base/CCFileUtils.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Shared.h"
#include "platform/foundation/Value.h"
#include "platform/gles/Device.h"
#include "platform/gles/DeviceModel.h"
#include "platform/gles/DisplayLink.h"

namespace {

pf::SharedInstance<V15Util> gSharedV15Util;

// The atlas's frame dictionary at `path`; nullptr when it cannot be read.
pf::Dictionary* readFrameDictionary(const std::string& path) {
    if (path.empty() || !pf::fileExists(path)) return nullptr;
    return pf::Dictionary::dictionaryWithContentsOfFile(path);
}

}  // namespace

V15Util* V15Util::sharedClass() {
    return gSharedV15Util.get([] { return new V15Util(); });
}

void V15Util::purgeSharedClass() { gSharedV15Util.purge(); }

V15Util::V15Util() {
    const pf::DeviceFacts& facts = pf::device();
    osVersion_ = pf::systemVersion();
    // Needs both conditions, and the scale must be exactly 2: version 4.0 at scale 2 gives true,
    // while scale 1 or 3 gives false.
    isRetina_ = osVersion_ >= 4.0f && facts.contentScale == 2.0f;
    // Needed for more than the name: platformString() also sets deviceSpeed_ and
    // isUseCrossBanner_.
    platformName_ = platformString();
}

// --- Device facts. ---

bool V15Util::isRetina() { return true; }
// The value worked out in the constructor, whereas isRetina() answers true on every device.
bool V15Util::isRealRetina() { return sharedClass()->isRetina_; }
float V15Util::getVersion() { return sharedClass()->osVersion_; }
std::string V15Util::getPlatform() { return sharedClass()->platformName_; }
int V15Util::getDeviceSpeed() { return sharedClass()->deviceSpeed_; }
bool V15Util::isUseCrossBaner() { return sharedClass()->isUseCrossBanner_; }

// The raw machine model used for the lookup; getPlatform() returns the name found for it instead.
std::string V15Util::platform() const { return pf::device().machineModel; }

std::string V15Util::platformString() {
    const pf::DeviceModel model = pf::deviceModel(platform());
    deviceSpeed_ = model.speed;
    isUseCrossBanner_ = model.ads;
    return model.name;
}

// --- Atlases. ---

void V15Util::addAtlas(const std::string& name, const char* imageExtension, bool aliasing) {
    if (!isInName(name)) {
        CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(name + imageExtension);
        // The frame list matches the image loaded: a scale-1 image standing in
        // for the scale-2 one goes with the scale-1 list.
        std::string list = CCFileUtils::fullPathFromRelativePath(name + ".plist");
        const std::string image = CCTextureCache::sharedTextureCache()->fileForKey(name + imageExtension);
        if (!image.empty()) {
            // An image loaded from a/menu.png gives a/menu.plist, which replaces a different list
            // if that file exists; otherwise the first list stays.
            const std::string paired = pf::path::deletingPathExtension(image) + ".plist";
            if (paired != list && pf::fileExists(paired)) list = paired;
        }
        pf::Dictionary* frames = readFrameDictionary(list);
        // Takes effect on the load only: asking for aliasing on an atlas already listed leaves its
        // texture as it is.
        if (aliasing && texture) texture->setAliasTexParameters();
        if (!frames) pf::logf("V15Util: cannot read the frames of atlas %s", name.c_str());
        CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithDictionary(frames, texture);
    }
    // Recorded on every call, even when the frames could not be read, so each add needs its own
    // delete.
    atlasImgs_.push_back(name);
}

void V15Util::delAtlas(const std::string& name, const char* imageExtension) {
    deleteName(name);
    // Another user remains: after two adds, the first delete stops here and the second goes on to
    // drop the frames and the image. A name that was not listed goes on as well.
    if (isInName(name)) return;
    // The standard-resolution list names the same frames as the high-resolution one.
    pf::Dictionary* frames = readFrameDictionary(getFullPath(name + ".plist"));
    if (frames) CCSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFramesFromDictionary(frames);
    // The key includes the extension, which atlasImgs_ does not record, so an atlas added as JPG
    // must be deleted through delAtlasSpriteJPG().
    CCTextureCache::sharedTextureCache()->removeTextureForKey(name + imageExtension);
}

void V15Util::addAtlasSprite(const std::string& name) { sharedClass()->addAtlas(name, ".png", false); }
void V15Util::addAtlasSpriteJPG(const std::string& name) { sharedClass()->addAtlas(name, ".jpg", false); }
void V15Util::addAtlasSpriteAliasing(const std::string& name) { sharedClass()->addAtlas(name, ".png", true); }
void V15Util::delAtlasSprite(const std::string& name) { sharedClass()->delAtlas(name, ".png"); }
void V15Util::delAtlasSpriteJPG(const std::string& name) { sharedClass()->delAtlas(name, ".jpg"); }
bool V15Util::isLoadAtlasSprite(const std::string& name) { return sharedClass()->isInName(name); }

bool V15Util::isInName(const std::string& name) const {
    return std::find(atlasImgs_.begin(), atlasImgs_.end(), name) != atlasImgs_.end();
}

void V15Util::deleteName(const std::string& name) {
    auto it = std::find(atlasImgs_.begin(), atlasImgs_.end(), name);
    // Erases a single entry, not all equal ones; the use count depends on it.
    if (it != atlasImgs_.end()) atlasImgs_.erase(it);
}

// --- Images and frames. ---

CCTexture2D* V15Util::loadImageFile(const std::string& file) {
    return CCTextureCache::sharedTextureCache()->addImage(file);
}

void V15Util::delImageFile(const std::string& file) { CCTextureCache::sharedTextureCache()->removeTextureForKey(file); }

bool V15Util::isLoadImageFile(const std::string& file) {
    return CCTextureCache::sharedTextureCache()->textureForKey(file) != nullptr;
}

CCSpriteFrame* V15Util::getFrame(const std::string& name) {
    return CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(name);
}

CCSprite* V15Util::getLoadedSprite(const std::string& name) {
    // A frame already in the cache wins over an image file of the same name; the file is tried
    // only when no frame is found.
    if (CCSpriteFrame* frame = getFrame(name)) return CCSprite::spriteWithSpriteFrame(frame);
    return CCSprite::spriteWithFile(name);
}

// --- Paths. ---

std::string V15Util::getFullPath(const std::string& name) { return pf::Bundle::main().fullPath(name); }

// --- Frame interval. ---

void V15Util::applyInterval(int n) {
    // Below 5.0 nothing is recorded either, so getInterval() keeps its earlier value.
    if (osVersion_ < 5.0f) return;
    pf::DisplayLink* link = CCDirector::sharedDirector()->getDisplayLink();
    if (link) link->setFrameInterval(n);
    displayLink_ = link;
    // Stored even when there is no display link yet, so a later resetInterval() can apply it.
    cntInterval_ = n;
}

void V15Util::setInterval(int n) { sharedClass()->applyInterval(n); }
// Does not go back to a default: it applies the last recorded interval again, so after
// setInterval(2) it sets 2, on whatever display link the director has by then.
void V15Util::resetInterval() { sharedClass()->applyInterval(sharedClass()->cntInterval_); }
int V15Util::getInterval() { return sharedClass()->cntInterval_; }
