// A sprite that steps the frames of a V15AniMgr animation from the time its
// owner hands it each tick.
#pragma once

#include <string>

#include "engine/core/sprites/CCSprite.h"
#include "framework/V15AniMgr.h"

class V15CCSprite : public CCSprite {
public:
    PF_CLASS(V15CCSprite)

    V15CCSprite() = default;

    // A plain sprite with no animation set.
    bool init() override;
    // A sprite playing the animation of that name.
    bool initAniData(const std::string& name, bool loop);
    static V15CCSprite* makeSprite(const std::string& name, bool loop);

    // Takes the shared manager's record of the name and shows its frame 0.
    void setAniData(const std::string& name, bool loop);
    bool isSetAniData() const { return aniData_ != nullptr; }
    // No animation, frame 0, no time played, time per frame 0.
    void clearAniData();
    // Adds the elapsed time and advances at most one frame: when the time per
    // frame is 0 or the time played passes the end of the current frame. At the
    // end a looping sprite starts again from frame 0; another one ends on its
    // last frame (its frame index then equals the frame count).
    void updateAniData(float dt);
    // Frame 0, not ended, no time played, time per frame 0.
    void restart();
    // Keeps the time already spent in the current frame.
    void setFramePerS(float seconds);
    // Shows the current frame.
    void updateFrame();
    // For subclasses.
    virtual void excute() {}

    const std::string& aniTag() const { return aniTag_; }
    V15AniData* aniData() const { return aniData_; }
    bool isLoop() const { return isLoop_; }
    bool isEnd() const { return isEnd_; }
    int currentFrameCount() const { return currentFrameCount_; }
    float framePerS() const { return framePerS_; }
    float playedS() const { return playedS_; }

protected:
    std::string aniTag_;
    pf::Ref<V15AniData> aniData_;
    bool isLoop_ = false;
    bool isEnd_ = false;
    int currentFrameCount_ = 0;
    float framePerS_ = 0;
    float playedS_ = 0;
};
