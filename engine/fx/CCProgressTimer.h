// A node that shows part of a sprite's image by a percentage: a radial wipe
// about the anchor point from 12 o'clock, or a bar growing from one edge. Its
// vertices are rebuilt only when the percentage changes. The sprite is not a
// child; only its texture, colour, opacity, flips and blend function are used.
#pragma once

#include <string>
#include <vector>

#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/nodes/CCNode.h"

class CCSprite;
class CCTexture2D;

enum CCProgressTimerType {
    kCCProgressTimerTypeRadialCCW = 0,
    kCCProgressTimerTypeRadialCW = 1,
    kCCProgressTimerTypeHorizontalBarLR = 2,
    kCCProgressTimerTypeHorizontalBarRL = 3,
    kCCProgressTimerTypeVerticalBarBT = 4,
    kCCProgressTimerTypeVerticalBarTB = 5,
};

// Position (pixels of the node), colour, texture coordinate: 20 bytes.
struct ccV2F_C4B_T2F {
    float x, y;
    uint8_t r, g, b, a;
    float u, v;
};

class CCProgressTimer : public CCNode {
public:
    PF_CLASS(CCProgressTimer)
    CCProgressTimer() = default;
    ~CCProgressTimer() override;

    static CCProgressTimer* progressWithFile(const std::string& file);
    static CCProgressTimer* progressWithTexture(CCTexture2D* texture);
    bool initWithFile(const std::string& file);
    bool initWithTexture(CCTexture2D* texture);

    int32_t type() const { return type_; }
    // Discards the vertices when the type changes; rebuilt at the next percentage.
    void setType(int32_t type);
    float percentage() const { return percentage_; }
    // Clamped to 0..100; an equal value does nothing.
    void setPercentage(float percentage);
    CCSprite* sprite() const { return sprite_; }
    void setSprite(CCSprite* sprite);

    void draw() override;

    const std::vector<ccV2F_C4B_T2F>& vertexData() const { return vertexData_; }
    CGPoint vertexFromTexCoord(CGPoint texCoord) const;
    CGPoint boundaryTexCoord(int index) const;

private:
    void updateProgress();
    void updateRadial();
    void updateBar();
    void updateColor();
    void setVertex(size_t index, CGPoint texCoord, bool flip);

    int32_t type_ = kCCProgressTimerTypeRadialCCW;
    float percentage_ = 0.0f;
    pf::Ref<CCSprite> sprite_;
    std::vector<ccV2F_C4B_T2F> vertexData_;
};

// Animates a timer's percentage from its current value (0 when it stands at 100).
class CCProgressTo : public CCActionInterval {
public:
    PF_CLASS(CCProgressTo)
    CCProgressTo(float duration, float percent) : CCActionInterval(duration), to_(percent) {}
    static CCProgressTo* actionWithDuration(float duration, float percent);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
    void update(float t) override;

private:
    float to_;
    float from_ = 0.0f;
};

class CCProgressFromTo : public CCActionInterval {
public:
    PF_CLASS(CCProgressFromTo)
    CCProgressFromTo(float duration, float from, float to) : CCActionInterval(duration), to_(to), from_(from) {}
    static CCProgressFromTo* actionWithDuration(float duration, float from, float to);
    pf::Object* copy() const override;
    CCActionInterval* reverse() const override;
    void update(float t) override;
    float from() const { return from_; }
    float to() const { return to_; }

private:
    float to_;
    float from_;
};
