/*
 * Plays a named animation by measuring time played against a duration per frame. setAniData()
 * fetches the record and rewinds, updateAniData() moves the frame index, and updateFrame() turns
 * the index into the displayed frame. Without a record, or without a frame for the index, the
 * picture stays as it was.
 */
#include "framework/V15CCSprite.h"

#include "engine/core/sprites/CCSpriteFrame.h"

bool V15CCSprite::init() {
    if (!CCSprite::init()) return false;
    clearAniData();
    return true;
}

bool V15CCSprite::initAniData(const std::string& name, bool loop) {
    if (!init()) return false;
    setAniData(name, loop);
    return true;
}

V15CCSprite* V15CCSprite::makeSprite(const std::string& name, bool loop) {
    return create<V15CCSprite>([&](V15CCSprite* s) { return s->initAniData(name, loop); });
}

void V15CCSprite::setAniData(const std::string& name, bool loop) {
    aniData_ = V15AniMgr::sharedV15AniMgr()->getAniData(name);
    aniTag_ = name;
    isLoop_ = loop;
    currentFrameCount_ = 0;
    playedS_ = 0;
    isEnd_ = false;
    updateFrame();
    framePerS_ = aniData_ ? aniData_->framePerS() : 0;
}

void V15CCSprite::clearAniData() {
    aniData_ = nullptr;
    aniTag_.clear();
    isLoop_ = false;
    currentFrameCount_ = 0;
    playedS_ = 0;
    isEnd_ = false;
    framePerS_ = 0;
}

void V15CCSprite::updateAniData(float dt) {
    if (!aniData_ || isEnd_) return;
    playedS_ += dt;
    // playedS_ runs from the start of the round, not of the frame: at 0.1 seconds per frame, index
    // 2 lasts until playedS_ exceeds 0.3. Time left over from a long tick is caught up by later
    // calls.
    if (framePerS_ == 0 || playedS_ > framePerS_ * static_cast<float>(currentFrameCount_ + 1)) {
        currentFrameCount_ += 1;
        if (currentFrameCount_ >= aniData_->getTotalFrame()) {
            if (isLoop_) {
                currentFrameCount_ = 0;
                // Time beyond the end is discarded, so each round starts from zero.
                playedS_ = 0;
                updateFrame();
            } else {
                isEnd_ = true;
            }
        } else {
            updateFrame();
        }
    }
}

void V15CCSprite::restart() {
    currentFrameCount_ = 0;
    isEnd_ = false;
    playedS_ = 0;
    framePerS_ = 0;
    updateFrame();
}

void V15CCSprite::setFramePerS(float seconds) {
    const float index = static_cast<float>(currentFrameCount_);
    // At index 2 with 0.1 per frame and 0.25 played, 0.05 belongs to the current frame. Changing
    // to 0.2 gives 2 * 0.2 + 0.05 = 0.45.
    playedS_ = index * seconds + (playedS_ - index * framePerS_);
    framePerS_ = seconds;
}

void V15CCSprite::updateFrame() {
    if (CCSpriteFrame* frame = aniData_ ? aniData_->getFrame(currentFrameCount_) : nullptr) setDisplayFrame(frame);
}
