/*
 * Turns animation descriptions into named records and, on demand, into engine animations. Reading
 * a description resolves its frame indexes to sprite frames and registers one record per entry;
 * getAnimation builds an engine animation from a record and leaves it in the engine's cache, which
 * it asks first from then on. The same names therefore live in two stores. Removal by name and
 * removeAll clear both, while removeAniData and removeUnused drop only records. An atlas has to be
 * loaded before its description is read, because frames are looked up by name.
 */
#include "framework/V15AniMgr.h"

#include <cmath>

#include "engine/core/sprites/CCAnimation.h"
#include "engine/core/sprites/CCAnimationCache.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "framework/V15Util.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Shared.h"

namespace {

pf::SharedInstance<V15AniMgr> gSharedV15AniMgr;

// Accepts a value stored as a number or as text; a missing value or another type gives 0.
float floatOf(const pf::Object* o) {
    if (auto* n = dynamic_cast<const pf::Number*>(o)) return n->floatValue();
    if (auto* s = dynamic_cast<const pf::String*>(o)) return s->floatValue();
    return 0;
}

// The description's base name and animation list; false when the file is not one.
bool readDescription(const std::string& plist, std::string& name, pf::Array*& frameNames, pf::Array*& animations) {
    pf::Object* root = pf::propertyListFromFile(V15Util::getFullPath(plist));
    auto* dict = dynamic_cast<pf::Dictionary*>(root);
    pf::String* base = dict ? dict->stringForKey("name") : nullptr;
    // Only a missing name counts as failure here; callers check the two lists for null themselves.
    if (!base) {
        pf::logf("V15AniMgr: cannot read animation description %s", plist.c_str());
        return false;
    }
    name = base->str();
    frameNames = dict->arrayForKey("framelist");
    animations = dict->arrayForKey("animationlist");
    return true;
}

}  // namespace

// --- V15AniData ---

V15AniData::V15AniData() : listSpriteFrame_(pf::make<pf::Array>()) {}

bool V15AniData::initArray(const pf::Array* frames, float fpms) {
    // Emptied first so that a second call replaces the frames; the array passed in must therefore
    // not be this record's own list.
    listSpriteFrame_->removeAllObjects();
    if (frames) listSpriteFrame_->addObjectsFromArray(frames);
    framePerS_ = fpms;
    return true;
}

bool V15AniData::initFrame(CCSpriteFrame* frame, float width, float fpms) {
    listSpriteFrame_->removeAllObjects();
    framePerS_ = fpms;
    // Written as a negation so that a NaN width is turned away too.
    if (!frame || !(width > 0)) return true;
    const CGRect r = frame->rect();
    // Rounds up: a frame 100 wide cut at 30 gives 4 slices, at offsets 0, 30, 60 and 90. The last
    // one reaches to 120, past the frame, which does not happen when the width divides evenly.
    const int slices = static_cast<int>(std::ceil(r.size.width / width));
    for (int i = 0; i < slices; ++i) {
        const CGRect slice = CGRectMake(r.origin.x + width * static_cast<float>(i), r.origin.y, width, r.size.height);
        listSpriteFrame_->addObject(CCSpriteFrame::frameWithTexture(frame->texture(), slice));
    }
    return true;
}

V15AniData* V15AniData::AniDataArray(const pf::Array* frames, float fpms) {
    auto* d = new V15AniData();
    d->initArray(frames, fpms);
    return pf::autoreleaseNew(d);
}

V15AniData* V15AniData::AniDataFrame(CCSpriteFrame* frame, float width, float fpms) {
    auto* d = new V15AniData();
    d->initFrame(frame, width, fpms);
    return pf::autoreleaseNew(d);
}

CCSpriteFrame* V15AniData::getFrame(int index) const {
    if (index < 0 || index >= getTotalFrame()) return nullptr;
    // The cast is unchecked, here and in getAnimation, so arrays given to initArray must hold
    // nothing but sprite frames.
    return static_cast<CCSpriteFrame*>(listSpriteFrame_->objectAtIndex(static_cast<size_t>(index)));
}

// --- V15AniMgr ---

V15AniMgr* V15AniMgr::sharedV15AniMgr() {
    return gSharedV15AniMgr.get([] { return new V15AniMgr(); });
}

void V15AniMgr::purgeSharedV15AniMgr() { gSharedV15AniMgr.purge(); }

// Any instance does this, not just the shared one, so destroying a separately made manager also
// empties the engine's cache.
V15AniMgr::~V15AniMgr() { CCAnimationCache::purgeSharedAnimationCache(); }

// Nothing separates the two parts, so a base name ending in a digit can collide: "walk1" with 2
// and "walk" with 12 both give "walk12".
std::string V15AniMgr::indexedName(const std::string& name, int index) { return name + std::to_string(index); }

void V15AniMgr::makeAniDataAtFile(const std::string& atlas) { makeAniDataAtFile(atlas, atlas + "_aniinfo.plist"); }

void V15AniMgr::makeAniDataAtFile(const std::string& atlas, const std::string& plist) {
    V15Util::addAtlasSprite(atlas);
    makeAniDataOnlyPlist(plist);
}

void V15AniMgr::makeAniDataOnlyPlist(const std::string& plist) {
    std::string name;
    pf::Array* frameNames = nullptr;
    pf::Array* animations = nullptr;
    if (!readDescription(plist, name, frameNames, animations) || !animations) return;
    int k = 0;
    // Each entry gets a record, even one that is malformed or has no usable frames. That keeps k
    // equal to the position in the list, which deleteAniDataOnlyPlist counts on.
    for (pf::Object* entry : *animations) {
        auto* animation = dynamic_cast<pf::Dictionary*>(entry);
        pf::Array* picks = animation ? animation->arrayForKey("FrameList") : nullptr;
        pf::Array* frames = pf::Array::create();
        // Picks may repeat, and those that cannot be resolved are left out: with three frame
        // names, a list of 0, 0, 5 gives the first frame twice and logs the 5.
        for (size_t p = 0; picks && frameNames && p < picks->count(); ++p) {
            auto* index = dynamic_cast<pf::Number*>(picks->objectAtIndex(p));
            if (!index) continue;
            const long i = index->integerValue();
            // The sign is tested before the cast, as a negative index would turn into a huge
            // unsigned one.
            auto* frameName = i >= 0 && static_cast<size_t>(i) < frameNames->count()
                                  ? dynamic_cast<pf::String*>(frameNames->objectAtIndex(static_cast<size_t>(i)))
                                  : nullptr;
            CCSpriteFrame* frame = frameName ? V15Util::getFrame(frameName->str()) : nullptr;
            if (!frame) {
                pf::logf("V15AniMgr: %s: no frame for index %ld", plist.c_str(), i);
                continue;
            }
            frames->addObject(frame);
        }
        const float fps = animation ? floatOf(animation->objectForKey("FPS")) : 0;
        addAniData(V15AniData::AniDataArray(frames, fps), indexedName(name, k));
        ++k;
    }
}

void V15AniMgr::deleteAniDataAtFile(const std::string& atlas) { deleteAniDataAtFile(atlas, atlas + "_aniinfo.plist"); }

void V15AniMgr::deleteAniDataAtFile(const std::string& atlas, const std::string& plist) {
    V15Util::delAtlasSprite(atlas);
    deleteAniDataOnlyPlist(plist);
}

void V15AniMgr::deleteAniDataOnlyPlist(const std::string& plist) {
    std::string name;
    pf::Array* frameNames = nullptr;
    pf::Array* animations = nullptr;
    // The file is read again to learn the names, so it must still be readable and list as many
    // animations as when it was loaded. If it cannot be read, the records stay, even though
    // deleteAniDataAtFile has already dropped the atlas reference.
    if (!readDescription(plist, name, frameNames, animations) || !animations) return;
    for (size_t k = 0; k < animations->count(); ++k) removeAniDataWithName(indexedName(name, static_cast<int>(k)));
}

void V15AniMgr::addAniData(V15AniData* data, const std::string& name) {
    // An engine animation already cached under this name is left alone, and getAnimation keeps
    // returning it until it is removed from the cache.
    if (data) listAniData_[name] = data;
}

V15AniData* V15AniMgr::getAniData(const std::string& name) const {
    auto it = listAniData_.find(name);
    return it == listAniData_.end() ? nullptr : it->second.get();
}

V15AniData* V15AniMgr::getAniData(const std::string& name, int index) const {
    return getAniData(indexedName(name, index));
}

CCAnimation* V15AniMgr::getAnimation(const std::string& name) {
    CCAnimationCache* cache = CCAnimationCache::sharedAnimationCache();
    // The cache is asked before the records, so an animation outlives a record removed by
    // removeAniData or removeUnused.
    if (CCAnimation* cached = cache->animationByName(name)) return cached;
    V15AniData* data = getAniData(name);
    if (!data) return nullptr;
    CCAnimation* animation = CCAnimation::animation();
    for (pf::Object* frame : *data->listSpriteFrame()) animation->addFrame(static_cast<CCSpriteFrame*>(frame));
    // The delay is copied when the animation is built; a later setFramePerS on the record does not
    // reach it.
    animation->setDelay(data->framePerS());
    cache->addAnimation(animation, name);
    return animation;
}

CCAnimation* V15AniMgr::getAnimation(const std::string& name, int index) {
    return getAnimation(index < 0 ? name : indexedName(name, index));
}

void V15AniMgr::removeAniDataWithName(const std::string& name) {
    listAniData_.erase(name);
    CCAnimationCache::sharedAnimationCache()->removeAnimationByName(name);
}

bool V15AniMgr::removeAniData(V15AniData* data) {
    for (auto it = listAniData_.begin(); it != listAniData_.end(); ++it) {
        // Compares identity, not content, and stops at the first match, so a record registered
        // under two names keeps the other one.
        if (it->second.get() == data) {
            listAniData_.erase(it);
            return true;
        }
    }
    return false;
}

void V15AniMgr::removeAll() {
    listAniData_.clear();
    CCAnimationCache::purgeSharedAnimationCache();
}

void V15AniMgr::removeUnused() {
    for (auto it = listAniData_.begin(); it != listAniData_.end();) {
        // A count of 1 is the map's own reference. Erasing returns the next position, as the
        // erased iterator can no longer be advanced.
        if (it->second->retainCount() == 1)
            it = listAniData_.erase(it);
        else
            ++it;
    }
}
