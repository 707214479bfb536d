/*
 * Turns the progress of an interval action into an index in the animation's frame list and shows
 * that frame on the sprite. startWithTarget saves the displayed frame if restoring is on, update
 * switches frames, and stop puts the saved one back. The animation object is shared with copies,
 * whereas reverse builds a new one from copied frames.
 */
#include "engine/core/actions/CCAnimate.h"

#include "engine/core/sprites/CCAnimation.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "platform/foundation/Value.h"

namespace {

// Six frames with a delay of 0.1 give 0.6 s.
float framesDuration(const CCAnimation* animation) {
    return animation ? static_cast<float>(animation->frames()->count()) * animation->delay() : 0.0f;
}

}  // namespace

CCAnimate::CCAnimate(CCAnimation* animation, bool restoreOriginalFrame)
    : CCAnimate(framesDuration(animation), animation, restoreOriginalFrame) {}

CCAnimate::CCAnimate(float duration, CCAnimation* animation, bool restoreOriginalFrame)
    : CCActionInterval(duration), animation_(animation), restoreOriginalFrame_(restoreOriginalFrame) {}

CCAnimate* CCAnimate::actionWithAnimation(CCAnimation* animation) { return pf::autoreleased<CCAnimate>(animation); }

CCAnimate* CCAnimate::actionWithAnimation(CCAnimation* animation, bool restoreOriginalFrame) {
    return pf::autoreleased<CCAnimate>(animation, restoreOriginalFrame);
}

CCAnimate* CCAnimate::actionWithDuration(float duration, CCAnimation* animation, bool restoreOriginalFrame) {
    return pf::autoreleased<CCAnimate>(duration, animation, restoreOriginalFrame);
}

pf::Object* CCAnimate::copy() const {
    auto* copy = new CCAnimate(duration_, animation_, restoreOriginalFrame_);
    copy->setTag(tag_);
    return copy;
}

// The saved frame is cleared first, so restarting on a target that is not a sprite keeps no frame
// from an earlier run.
void CCAnimate::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    origFrame_ = nullptr;
    auto* sprite = dynamic_cast<CCSprite*>(target);
    if (restoreOriginalFrame_ && sprite) origFrame_ = sprite->displayedFrame();
}

// The saved frame goes back before the base class stops the action, while target_ still names the
// sprite.
void CCAnimate::stop() {
    auto* sprite = dynamic_cast<CCSprite*>(target_);
    if (restoreOriginalFrame_ && sprite && origFrame_) sprite->setDisplayFrame(origFrame_);
    CCActionInterval::stop();
}

// The frame count is read on each call, so frames added during a run share the unchanged duration.
void CCAnimate::update(float t) {
    auto* sprite = dynamic_cast<CCSprite*>(target_);
    if (!sprite || !animation_) return;
    pf::Array* frames = animation_->frames();
    const size_t n = frames->count();
    if (n == 0) return;
    // Held within the frames, whatever an ease makes of t.
    const float position = t * static_cast<float>(n);
    // With four frames, t = 0.6 gives position 2.4 and index 2, while t = 1 gives 4 and is held at
    // 3. A negative t from an overshooting ease stays at 0; the comparison comes before the cast
    // because a negative float has no valid size_t value.
    size_t index = 0;
    if (position >= static_cast<float>(n)) {
        index = n - 1;
    } else if (position > 0.0f) {
        index = static_cast<size_t>(position);
    }
    auto* frame = pf::cast<CCSpriteFrame>(frames->objectAtIndex(index));
    if (frame && !sprite->isFrameDisplayed(frame)) sprite->setDisplayFrame(frame);
}

CCActionInterval* CCAnimate::reverse() const {
    pf::Array* reversed = pf::Array::create();
    float delay = 0.0f;
    if (animation_) {
        delay = animation_->delay();
        pf::Array* frames = animation_->frames();
        // Testing before decrementing lets the unsigned index reach 0 without wrapping: three
        // frames give 2, 1, 0, and an empty list skips the loop.
        for (size_t i = frames->count(); i-- > 0;) {
            pf::Object* frame = frames->objectAtIndex(i);
            // adopt takes over the reference that copy() returns, leaving the array as the owner
            // of the new frame.
            reversed->addObject(pf::Ref<pf::Object>::adopt(frame->copy()));
        }
    }
    return actionWithDuration(duration_, CCAnimation::animationWithFrames(reversed, delay), restoreOriginalFrame_);
}
