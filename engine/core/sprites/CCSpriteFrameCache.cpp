/*
 * Turns sprite-sheet dictionaries into CCSpriteFrame objects and finds them again by name. The
 * file overloads read a sheet, load its texture where none was given, and end in
 * addSpriteFramesWithDictionary, which alone knows the sheet layouts. Frames sit in spriteFrames_
 * under their own names, while spriteFramesAliases_ maps an alias to a frame name and not to a
 * frame, so a lookup by alias takes two steps. A sheet that cannot be read leaves the cache
 * unchanged.
 */
#include "engine/core/sprites/CCSpriteFrameCache.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/base/CCFileUtils.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Shared.h"

namespace {

pf::SharedInstance<CCSpriteFrameCache> gSharedCCSpriteFrameCache;

// Sheet values may be numbers or numeric strings; anything else reads as 0.
float floatOf(const pf::Dictionary* d, const char* key) {
    pf::Object* o = d->objectForKey(key);
    if (auto* n = pf::cast<pf::Number>(o)) return n->floatValue();
    if (auto* s = pf::cast<pf::String>(o)) return s->floatValue();
    return 0.0f;
}

// Takes the value itself and not a dictionary and key, unlike its neighbours. A missing "format"
// reads as 0, which selects format 0.
int intOf(const pf::Object* o) {
    if (auto* n = pf::cast<const pf::Number>(o)) return n->intValue();
    if (auto* s = pf::cast<const pf::String>(o)) return s->intValue();
    return 0;
}

bool boolOf(const pf::Dictionary* d, const char* key) {
    pf::Object* o = d->objectForKey(key);
    if (auto* n = pf::cast<pf::Number>(o)) return n->boolValue();
    if (auto* s = pf::cast<pf::String>(o)) return s->boolValue();
    return false;
}

std::string stringOf(const pf::Dictionary* d, const char* key) {
    if (auto* s = pf::cast<pf::String>(d->objectForKey(key))) return s->str();
    return {};
}

}  // namespace

CCSpriteFrameCache* CCSpriteFrameCache::sharedSpriteFrameCache() { return gSharedCCSpriteFrameCache.get(); }

void CCSpriteFrameCache::purgeSharedSpriteFrameCache() { gSharedCCSpriteFrameCache.purge(); }

CCSpriteFrameCache::CCSpriteFrameCache()
    : spriteFrames_(pf::make<pf::Dictionary>()), spriteFramesAliases_(pf::make<pf::Dictionary>()) {}

void CCSpriteFrameCache::addSpriteFramesWithDictionary(const pf::Dictionary* dictionary, CCTexture2D* texture) {
    if (!dictionary) return;
    const pf::Dictionary* metadata = dictionary->dictionaryForKey("metadata");
    const pf::Dictionary* frames = dictionary->dictionaryForKey("frames");
    // This check and the format check both come before the loop, so a refused sheet registers no
    // frames at all.
    if (!frames) {
        ccLog("CCSpriteFrameCache: the sheet has no \"frames\" dictionary");
        return;
    }
    const int format = metadata ? intOf(metadata->objectForKey("format")) : 0;
    if (format < 0 || format > 3) {
        ccLog("CCSpriteFrameCache: unsupported sheet format %d", format);
        return;
    }
    for (auto entry : *frames) {
        auto* name = pf::cast<pf::String>(entry.key);
        auto* f = pf::cast<pf::Dictionary>(entry.value);
        // One malformed entry is passed over and the rest of the sheet still loads.
        if (!name || !f) continue;
        CGRect rect{};
        bool rotated = false;
        CGPoint offset{};
        CGSize original{};
        switch (format) {
            case 0:
                rect = CGRectMake(floatOf(f, "x"), floatOf(f, "y"), floatOf(f, "width"), floatOf(f, "height"));
                offset = CGPointMake(floatOf(f, "offsetX"), floatOf(f, "offsetY"));
                // The original size is read as integers and loses its sign: an "originalWidth" of
                // -64 gives 64.
                original = CGSizeMake(static_cast<float>(std::abs(intOf(f->objectForKey("originalWidth")))),
                                      static_cast<float>(std::abs(intOf(f->objectForKey("originalHeight")))));
                break;
            case 1:
            case 2:
                rect = CGRectFromString(stringOf(f, "frame"));
                // Format 1 shares this branch but ignores a "rotated" entry; only format 2 reads
                // it.
                rotated = format == 2 && boolOf(f, "rotated");
                offset = CGPointFromString(stringOf(f, "offset"));
                original = CGSizeFromString(stringOf(f, "sourceSize"));
                break;
            case 3: {
                const CGSize size = CGSizeFromString(stringOf(f, "spriteSize"));
                const CGRect textureRect = CGRectFromString(stringOf(f, "textureRect"));
                // Only the origin of "textureRect" is used and the size comes from "spriteSize":
                // {{2,4},{30,50}} with {28,48} gives the rect (2, 4, 28, 48).
                rect = CGRectMake(textureRect.origin.x, textureRect.origin.y, size.width, size.height);
                rotated = boolOf(f, "textureRotated");
                offset = CGPointFromString(stringOf(f, "spriteOffset"));
                original = CGSizeFromString(stringOf(f, "spriteSourceSize"));
                if (const pf::Array* aliases = f->arrayForKey("aliases")) {
                    // The alias is the key and the frame's name the value. A frame later stored
                    // under the same name is therefore found through its old aliases too.
                    for (pf::Object* a : *aliases)
                        if (auto* alias = pf::cast<pf::String>(a)) spriteFramesAliases_->setObject(name, alias);
                }
                break;
            }
        }
        auto* frame = new CCSpriteFrame();
        // The sheet's numbers are taken as pixels; this initialiser derives the points from them.
        frame->initWithTexture(texture, rect, rotated, offset, original);
        spriteFrames_->setObject(frame, name);
        // Drops the reference from new, which leaves the dictionary as the holder. Without it the
        // count would never fall to 1 and removeUnusedSpriteFrames would keep the frame for ever.
        frame->release();
    }
}

void CCSpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, CCTexture2D* texture) {
    const std::string path = CCFileUtils::fullPathFromRelativePath(plist);
    pf::Dictionary* dict = pf::Dictionary::dictionaryWithContentsOfFile(path);
    if (!dict) {
        ccLog("CCSpriteFrameCache: cannot read the sheet %s", plist.c_str());
        return;
    }
    addSpriteFramesWithDictionary(dict, texture);
}

void CCSpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFile) {
    // The texture is loaded before the sheet is read, so a missing image ends the call with no
    // frames added.
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(textureFile);
    if (!texture) {
        ccLog("CCSpriteFrameCache: cannot load the texture %s", textureFile.c_str());
        return;
    }
    addSpriteFramesWithFile(plist, texture);
}

void CCSpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
    const std::string path = CCFileUtils::fullPathFromRelativePath(plist);
    pf::Dictionary* dict = pf::Dictionary::dictionaryWithContentsOfFile(path);
    if (!dict) {
        ccLog("CCSpriteFrameCache: cannot read the sheet %s", plist.c_str());
        return;
    }
    std::string texturePath;
    if (const pf::Dictionary* metadata = dict->dictionaryForKey("metadata"))
        texturePath = stringOf(metadata, "textureFileName");
    if (!texturePath.empty()) {
        // Built from the name as passed in, not from the resolved path: "art/ui.plist" naming
        // "ui.png" gives "art/ui.png". Without a name in the metadata, the sheet's own path with
        // "png" gives the same here.
        texturePath = pf::path::appendingPathComponent(pf::path::deletingLastPathComponent(plist), texturePath);
    } else {
        texturePath = pf::path::appendingPathExtension(pf::path::deletingPathExtension(plist), "png");
    }
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(texturePath);
    if (!texture) {
        ccLog("CCSpriteFrameCache: cannot load the texture %s of %s", texturePath.c_str(), plist.c_str());
        return;
    }
    // A scale-1 image standing in for the sheet's scale-2 one goes with the
    // scale-1 frame list beside it.
    const std::string loaded = CCTextureCache::sharedTextureCache()->fileForKey(texturePath);
    // Works from the file the texture cache reports as loaded. If the sheet resolved to a
    // high-resolution "ui" list but the image came from plain "ui.png", paired is "ui.plist"; it
    // differs from path, yet both match once the suffix is stripped, so the plain list is used. An
    // empty report from the cache skips the step.
    const std::string paired = loaded.empty() ? "" : pf::path::deletingPathExtension(loaded) + ".plist";
    if (!paired.empty() && paired != path && ccStripHighResSuffix(paired) == ccStripHighResSuffix(path)) {
        // When the paired list cannot be read, the frames of the first sheet are used after all.
        if (pf::Dictionary* standard = pf::Dictionary::dictionaryWithContentsOfFile(paired)) dict = standard;
    }
    addSpriteFramesWithDictionary(dict, texture);
}

void CCSpriteFrameCache::addSpriteFrame(CCSpriteFrame* frame, const std::string& name) {
    if (!frame) return;
    spriteFrames_->setObject(frame, name);
}

CCSpriteFrame* CCSpriteFrameCache::spriteFrameByName(const std::string& name) const {
    // The unchecked cast relies on spriteFrames_ holding nothing but CCSpriteFrame objects, which
    // both places that fill it keep to. Any new code that stores into it must do the same. A
    // frame's own name wins over an equal alias.
    if (auto* frame = static_cast<CCSpriteFrame*>(spriteFrames_->objectForKey(name))) return frame;
    if (auto* key = pf::cast<pf::String>(spriteFramesAliases_->objectForKey(name)))
        return static_cast<CCSpriteFrame*>(spriteFrames_->objectForKey(key));
    return nullptr;
}

CCSprite* CCSpriteFrameCache::createSpriteWithFrameName(const std::string& name) const {
    CCSpriteFrame* frame = spriteFrameByName(name);
    return frame ? CCSprite::spriteWithSpriteFrame(frame) : nullptr;
}

void CCSpriteFrameCache::removeSpriteFrames() {
    spriteFrames_->removeAllObjects();
    spriteFramesAliases_->removeAllObjects();
}

void CCSpriteFrameCache::removeUnusedSpriteFrames() {
    // The keys are gathered first and removed afterwards, because removing entries during the loop
    // would change the dictionary being walked. The Ref keeps each key alive until its removal is
    // done.
    std::vector<pf::Ref<pf::Object>> keys;
    for (auto entry : *spriteFrames_)
        if (entry.value->retainCount() == 1) keys.emplace_back(entry.key);
    for (const auto& k : keys) spriteFrames_->removeObjectForKey(k.get());
}

void CCSpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
    if (name.empty()) return;
    // With "b" as an alias of "a", removing "b" drops the frame "a" and the alias "b". Other
    // aliases of "a" remain and find nothing until a frame named "a" is added again.
    if (auto* key = pf::cast<pf::String>(spriteFramesAliases_->objectForKey(name))) {
        pf::Ref<pf::String> frameName(key);
        spriteFrames_->removeObjectForKey(frameName.get());
        spriteFramesAliases_->removeObjectForKey(name);
    } else {
        spriteFrames_->removeObjectForKey(name);
    }
}

// The file is read again to learn which names to remove, so it must still be readable; if not, a
// line is logged and the frames stay.
void CCSpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist) {
    pf::Dictionary* dict = pf::Dictionary::dictionaryWithContentsOfFile(CCFileUtils::fullPathFromRelativePath(plist));
    if (!dict) {
        ccLog("CCSpriteFrameCache: cannot read the sheet %s", plist.c_str());
        return;
    }
    removeSpriteFramesFromDictionary(dict);
}

void CCSpriteFrameCache::removeSpriteFramesFromDictionary(const pf::Dictionary* dictionary) {
    if (!dictionary) return;
    const pf::Dictionary* frames = dictionary->dictionaryForKey("frames");
    if (!frames) return;
    // Goes by name alone, whichever sheet a frame came from: a frame of the same name added from
    // elsewhere is removed too. The walk is over the sheet's dictionary and the removal is from
    // the cache's, so no list of keys is needed.
    for (auto entry : *frames) spriteFrames_->removeObjectForKey(entry.key);
}

// Textures are compared by pointer, so null matches the frames that have no texture. The keys are
// collected before removal for the same reason as in removeUnusedSpriteFrames.
void CCSpriteFrameCache::removeSpriteFramesFromTexture(CCTexture2D* texture) {
    std::vector<pf::Ref<pf::Object>> keys;
    for (auto entry : *spriteFrames_)
        if (static_cast<CCSpriteFrame*>(entry.value)->texture() == texture) keys.emplace_back(entry.key);
    for (const auto& k : keys) spriteFrames_->removeObjectForKey(k.get());
}

std::string CCSpriteFrameCache::description() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "<%s = %08" PRIXPTR " | num of sprite frames =  %zu>", className(),
                  reinterpret_cast<uintptr_t>(this), spriteFrames_->count());
    return buf;
}
