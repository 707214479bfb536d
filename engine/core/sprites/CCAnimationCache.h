// The registry of animations by name.
#pragma once

#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class CCAnimation;

class CCAnimationCache : public pf::Object {
public:
    PF_CLASS(CCAnimationCache)

    static CCAnimationCache* sharedAnimationCache();
    // The next sharedAnimationCache() makes a new, empty cache.
    static void purgeSharedAnimationCache();

    CCAnimationCache();

    // Replaces an animation of the same name.
    void addAnimation(CCAnimation* animation, const std::string& name);
    // An empty name does nothing.
    void removeAnimationByName(const std::string& name);
    CCAnimation* animationByName(const std::string& name) const;

    // "<CCAnimationCache = ADDRESS | num of animations =  n>".
    std::string description() const override;

private:
    pf::Ref<pf::Dictionary> animations_;
};
