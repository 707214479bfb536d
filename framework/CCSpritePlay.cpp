/*
 * Runs animations from the shared V15AniMgr on a sprite, once, a set number of times or endlessly.
 * The overloads pass down to the longest playanimation, while playAnimationLoopCnt builds its own
 * action; both get the animate action from prepare. Actions already running on the sprite are not
 * stopped here, so a caller switching animations must stop the old one first.
 */
#include "framework/CCSpritePlay.h"

#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCAnimate.h"
#include "engine/core/actions/CCRepeatForever.h"
#include "engine/core/sprites/CCAnimation.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "framework/V15AniMgr.h"

namespace {

// Shows the animation's first frame and answers an animate action for it, or
// nullptr when there is nothing to play.
CCAnimate* prepare(CCSprite* sprite, const std::string& name, int index) {
    if (!sprite) return nullptr;
    CCAnimation* animation = V15AniMgr::sharedV15AniMgr()->getAnimation(name, index);
    // The empty check must precede the read of frame 0 below.
    if (!animation || animation->frames()->count() == 0) return nullptr;
    sprite->setDisplayFrame(static_cast<CCSpriteFrame*>(animation->frames()->objectAtIndex(0)));
    // False leaves the sprite on the last frame instead of restoring the earlier one.
    return CCAnimate::actionWithAnimation(animation, false);
}

}  // namespace

void playAnimation(CCSprite* sprite, const std::string& name, int index) { playAnimation(sprite, name, index, false); }

void playAnimation(CCSprite* sprite, const std::string& name, int index, bool looping) {
    playanimation(sprite, name, index, looping, nullptr, {}, nullptr);
}

void playanimation(CCSprite* sprite, const std::string& name, int index, bool looping, pf::Object* target,
                   pf::SEL_CallFuncO callback) {
    playanimation(sprite, name, index, looping, target, callback, nullptr);
}

void playanimation(CCSprite* sprite, const std::string& name, int index, bool looping, pf::Object* target,
                   pf::SEL_CallFuncO callback, pf::Object* parameter) {
    CCAnimate* animate = prepare(sprite, name, index);
    // With nothing to play the callback is not called either, so don't rely on it for required
    // steps.
    if (!animate) return;
    // Looping is tested first: an endless action has no end, so target and callback are ignored.
    if (looping) {
        sprite->runAction(CCRepeatForever::actionWithAction(animate));
        return;
    }
    if (target && callback) {
        CCFiniteTimeAction* call =
            parameter ? static_cast<CCFiniteTimeAction*>(CCCallFuncO::actionWithTarget(target, callback, parameter))
                      : CCCallFuncN::actionWithTarget(target, callback);
        sprite->runAction(CCSequence::actionOne(animate, call));
        return;
    }
    sprite->runAction(animate);
}

void playAnimationLoopCnt(CCSprite* sprite, const std::string& name, int index, int count) {
    CCAnimate* animate = prepare(sprite, name, index);
    if (!animate) return;
    // Testing before the cast matters: -1 as uint32_t would be 4294967295 repeats.
    if (count <= 1)
        sprite->runAction(animate);
    else
        sprite->runAction(CCRepeat::actionWithAction(animate, static_cast<uint32_t>(count)));
}
