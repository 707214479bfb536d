// A course theme's frames (V15StageRes) and the scrolling background (V15BG).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "framework/V15BaseObj.h"

class CCSpriteFrame;
class V15CCSprite;

// Holds the frames of one theme and keeps its two atlases registered while it lives. The frame
// pointers are borrowed, so they are good only as long as the frame cache keeps those frames.
class V15StageRes : public pf::Object {
public:
    PF_CLASS(V15StageRes)

    enum Slot {
        // The value is the index into kSuffixes and resArray_, so a new slot needs a suffix at the
        // same place.
        kBack,
        kFloor,
        kPitJump,
        kSpike,
        kSpike2,
        kSlide,
        kSlide2,
        kHook,
        kHook2,
        kJump,
        kSlow,
        kFast,
        kFastStart,
        kFastEnd,
        kFloor2,
        // Count of the slots, sizing both arrays; it has to stay last.
        kSlots
    };
    static const char* const kSuffixes[kSlots];

    V15StageRes() = default;
    ~V15StageRes() override;
    // Theme "tm%02d" of the number; autoreleased.
    static V15StageRes* stageResByNum(int number);
    static std::string themeName(int number);
    // The image files of the theme's atlases, as initRes loads them.
    static void addThemeImages(int number, std::vector<std::string>& images);
    static V15StageRes* stageRes(const std::string& name);
    void initResByNum(int number);
    // Loads the theme atlases and fills the frame slots.
    void initRes(const std::string& name);

    // The range check comes first, so a bad index such as -1 or 15 is answered with false and does
    // not read the array.
    bool isHaveRes(int slot) const { return slot >= 0 && slot < kSlots && resArray_[static_cast<size_t>(slot)]; }
    CCSpriteFrame* res(int slot) const { return isHaveRes(slot) ? resArray_[static_cast<size_t>(slot)] : nullptr; }
    CCSpriteFrame* getBackRes() const { return res(kBack); }
    CCSpriteFrame* getFloorRes() const { return res(kFloor); }
    CCSpriteFrame* getPitJumpRes() const { return res(kPitJump); }
    // One of the two looks at random when the theme has both.
    CCSpriteFrame* getSpikeRes() const { return pickLook(kSpike, kSpike2); }
    CCSpriteFrame* getSlideRes() const { return res(kSlide); }
    CCSpriteFrame* getLargeSlideRes() const { return res(kSlide2); }
    CCSpriteFrame* getHookRes() const { return pickLook(kHook, kHook2); }
    CCSpriteFrame* getJumpRes() const { return res(kJump); }
    CCSpriteFrame* getSlowRes() const { return res(kSlow); }
    CCSpriteFrame* getFastRes() const { return res(kFast); }
    CCSpriteFrame* getFastStartRes() const { return res(kFastStart); }
    CCSpriteFrame* getFastEndRes() const { return res(kFastEnd); }
    CCSpriteFrame* getFloor2Res() const { return res(kFloor2); }
    const std::string& modName() const { return modName_; }

private:
    CCSpriteFrame* pickLook(int first, int second) const;

    std::string modName_;
    std::string secondAtlas_;
    std::array<CCSpriteFrame*, kSlots> resArray_{};  // the frame cache owns them
    // Set once initRes has registered the atlases; the destructor and a repeated initRes
    // unregister only when it is set.
    bool loaded_ = false;
};

// Fading and scrolling are separate: update handles time, updateOffsetX handles the camera, and a
// caller has to drive both.
class V15BG : public V15SpriteObj {
public:
    PF_CLASS(V15BG)
    static constexpr float kScreenWidth = 480;

    V15BG();
    ~V15BG() override;

    void setRes(CCSpriteFrame* frame, float scale);
    // Uses the start offset, rate and rotate flag as they stand at the call, so a changed setting
    // shows at the next call.
    void updateOffsetX(float cameraX);
    void update(float dt) override;
    void setCurrentOpacity(float opacity);
    void loadAni();

    float rateMoveX() const { return rateMoveX_; }
    void setRateMoveX(float r) { rateMoveX_ = r; }
    float rateMoveY() const { return rateMoveY_; }
    void setRateMoveY(float r) { rateMoveY_ = r; }
    int targetOpacity() const { return targetOpacity_; }
    void setTargetOpacity(int o) { targetOpacity_ = o; }
    float currentOpacity() const { return currentOpacity_; }
    float changeOpacityRate() const { return changeOpacityRate_; }
    void setChangeOpacityRate(float r) { changeOpacityRate_ = r; }
    float startOffsetX() const { return startOffsetX_; }
    void setStartOffsetX(float x) { startOffsetX_ = x; }
    float offsetX() const { return offsetX_; }
    // Stores the value without moving a sprite; the next updateOffsetX replaces it.
    void setOffsetX(float x) { offsetX_ = x; }
    bool isRotate() const { return isRotate_; }
    void setIsRotate(bool on) { isRotate_ = on; }
    float sizeWidth() const { return sizeWidth_; }
    // Replaces the period computed by setRes, until setRes runs again.
    void setSizeWidth(float w) { sizeWidth_ = w; }
    V15CCSprite* secondBG() const { return secondBG_; }
    // The screen places the background itself; the object passes leave it.
    void updateDrawPos() override {}

private:
    float rateMoveX_ = 1;
    float rateMoveY_ = 1;
    // Stays 0 until setRes or the setter gives a width; updateOffsetX skips its wrap for 0.
    float sizeWidth_ = 0;
    float offsetX_ = 0;
    float startOffsetX_ = 0;
    int targetOpacity_ = 255;
    float currentOpacity_ = 0;
    // Opacity units per second of dt: at 200, going from 0 to 255 takes 1.275 seconds.
    float changeOpacityRate_ = 200;
    // When false, updateOffsetX limits the offset to sizeWidth_ - kScreenWidth.
    bool isRotate_ = false;
    // Set by loadAni; the destructor then drops the plist data, and update also steps the base
    // class.
    bool isLoadAni_ = false;
    pf::Ref<V15CCSprite> secondBG_;
};
