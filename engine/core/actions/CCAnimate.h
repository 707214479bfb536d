// Plays a CCAnimation on a sprite by switching its display frame as time passes.
// Targets that are not sprites are left alone.
#pragma once

#include "engine/core/actions/CCActionInterval.h"

class CCAnimation;
class CCSpriteFrame;

class CCAnimate : public CCActionInterval {
public:
    PF_CLASS(CCAnimate)

    // Lasts the number of frames times the animation's delay; an animation
    // without frames (or none) does nothing and lasts 0 s.
    explicit CCAnimate(CCAnimation* animation, bool restoreOriginalFrame = true);
    CCAnimate(float duration, CCAnimation* animation, bool restoreOriginalFrame);

    // Restores the original frame when stopped.
    static CCAnimate* actionWithAnimation(CCAnimation* animation);
    static CCAnimate* actionWithAnimation(CCAnimation* animation, bool restoreOriginalFrame);
    static CCAnimate* actionWithDuration(float duration, CCAnimation* animation, bool restoreOriginalFrame);

    // The same duration, animation object and restore flag.
    pf::Object* copy() const override;
    // Remembers the sprite's displayed frame when restoring.
    void startWithTarget(CCNode* target) override;
    // Shows the frame from before the start again, when restoring.
    void stop() override;
    // Frame floor(t * n), within 0..n-1, unless it is already displayed.
    void update(float t) override;
    // Copies of the frames in reverse order, same delay, duration and restore flag.
    CCActionInterval* reverse() const override;

    CCAnimation* animation() const { return animation_; }
    void setAnimation(CCAnimation* animation) { animation_ = animation; }

private:
    pf::Ref<CCAnimation> animation_;
    pf::Ref<CCSpriteFrame> origFrame_;
    bool restoreOriginalFrame_;
};
