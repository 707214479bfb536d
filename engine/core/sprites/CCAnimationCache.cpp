/*
 * Keeps one shared dictionary from names to animations, reached through sharedAnimationCache.
 * Sprites look animations up here by name when they have to show one of their frames.
 */
#include "engine/core/sprites/CCAnimationCache.h"

#include <cinttypes>
#include <cstdio>

#include "engine/core/sprites/CCAnimation.h"
#include "platform/foundation/Shared.h"

namespace {
pf::SharedInstance<CCAnimationCache> gSharedCCAnimationCache;
}

CCAnimationCache* CCAnimationCache::sharedAnimationCache() { return gSharedCCAnimationCache.get(); }

void CCAnimationCache::purgeSharedAnimationCache() { gSharedCCAnimationCache.purge(); }

CCAnimationCache::CCAnimationCache() : animations_(pf::make<pf::Dictionary>()) {}

void CCAnimationCache::addAnimation(CCAnimation* animation, const std::string& name) {
    if (!animation) return;
    // The key is the name passed in, which need not equal the animation's own name().
    animations_->setObject(animation, name);
}

void CCAnimationCache::removeAnimationByName(const std::string& name) {
    if (name.empty()) return;
    animations_->removeObjectForKey(name);
}

CCAnimation* CCAnimationCache::animationByName(const std::string& name) const {
    // The cast is unchecked; it holds because addAnimation, which takes nothing but a CCAnimation,
    // is the one place that stores into the dictionary.
    return static_cast<CCAnimation*>(animations_->objectForKey(name));
}

std::string CCAnimationCache::description() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "<%s = %08" PRIXPTR " | num of animations =  %zu>", className(),
                  reinterpret_cast<uintptr_t>(this), animations_->count());
    return buf;
}
