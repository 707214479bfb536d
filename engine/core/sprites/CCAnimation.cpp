/*
 * Builds and holds an ordered list of frames with a name and a delay. The static makers allocate
 * an animation, run an initialiser and return it autoreleased, with the shorter overloads passing
 * on to the longest one. The add methods append to the array that initWithFrames or the
 * constructor made, or to one handed in through setFrames.
 */
#include "engine/core/sprites/CCAnimation.h"

#include <cinttypes>
#include <cstdio>

#include "engine/core/sprites/CCSpriteFrame.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureCache.h"

CCAnimation::CCAnimation() : frames_(pf::make<pf::Array>()) {}

namespace {

CCAnimation* made(CCAnimation* a) { return pf::autoreleaseNew(a); }

}  // namespace

CCAnimation* CCAnimation::animation() { return made(new CCAnimation()); }

CCAnimation* CCAnimation::animationWithFrames(const pf::Array* frames) { return animationWithFrames(frames, 0); }

CCAnimation* CCAnimation::animationWithFrames(const pf::Array* frames, float delay) {
    auto* a = new CCAnimation();
    a->initWithFrames(frames, delay);
    return made(a);
}

CCAnimation* CCAnimation::animationWithName(const std::string& name) { return animationWithName(name, 0, nullptr); }

CCAnimation* CCAnimation::animationWithName(const std::string& name, const pf::Array* frames) {
    return animationWithName(name, 0, frames);
}

CCAnimation* CCAnimation::animationWithName(const std::string& name, float delay) {
    return animationWithName(name, delay, nullptr);
}

CCAnimation* CCAnimation::animationWithName(const std::string& name, float delay, const pf::Array* frames) {
    auto* a = new CCAnimation();
    a->initWithName(name, delay, frames);
    return made(a);
}

bool CCAnimation::initWithFrames(const pf::Array* frames, float delay) {
    delay_ = delay;
    // A fresh array, so initialising again drops earlier frames and later changes to the caller's
    // array do not show here. The name is left alone, which lets initWithName set it first.
    frames_ = pf::make<pf::Array>();
    if (frames) frames_->addObjectsFromArray(frames);
    return true;
}

bool CCAnimation::initWithName(const std::string& name, float delay, const pf::Array* frames) {
    name_ = name;
    return initWithFrames(frames, delay);
}

void CCAnimation::addFrame(CCSpriteFrame* frame) {
    if (frame) frames_->addObject(frame);
}

void CCAnimation::addFrameWithFilename(const std::string& filename) {
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(filename);
    CGRect rect = CGRectZero;
    if (texture) rect.size = texture->contentSize();
    // Added even when the texture is null, so each call appends one frame and the indices of later
    // frames do not shift.
    frames_->addObject(CCSpriteFrame::frameWithTexture(texture, rect));
}

void CCAnimation::addFrameWithTexture(CCTexture2D* texture, CGRect rect) {
    frames_->addObject(CCSpriteFrame::frameWithTexture(texture, rect));
}

// The temporary array lives to the end of the statement, long enough for frames_ to take its own
// hold on it.
void CCAnimation::setFrames(pf::Array* frames) { frames_ = frames ? frames : pf::make<pf::Array>().get(); }

std::string CCAnimation::description() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "<%s = %08" PRIXPTR " | frames=%zu, delay:%f>", className(),
                  reinterpret_cast<uintptr_t>(this), frames_->count(), static_cast<double>(delay_));
    return buf;
}
