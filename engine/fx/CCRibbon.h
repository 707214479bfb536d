// A textured band through a sequence of points, fading out behind the newest
// one; points are kept in segments of 50 that are recycled once faded. The
// motion streak follows its own world position and feeds a ribbon.
#pragma once

#include <string>
#include <vector>

#include "engine/core/base/CCProtocols.h"
#include "engine/core/base/ccTypes.h"
#include "engine/core/nodes/CCNode.h"
#include "engine/core/textures/CCTexture2D.h"

inline constexpr uint32_t kCCRibbonSegmentPoints = 50;

class CCRibbonSegment : public pf::Object {
public:
    PF_CLASS(CCRibbonSegment)
    CCRibbonSegment() { reset(); }
    void reset();
    // "<Class = ADDRESS | end = n, begin = n>".
    std::string description() const override;
    void draw(float curTime, float fadeTime, ccColor4B color);

    float verts[kCCRibbonSegmentPoints * 6] = {};
    float coords[kCCRibbonSegmentPoints * 4] = {};
    uint8_t colors[kCCRibbonSegmentPoints * 8] = {};
    float creationTime[kCCRibbonSegmentPoints] = {};
    bool finished = false;
    uint32_t end = 0;
    uint32_t begin = 0;
};

class CCRibbon : public CCNode, public CCTextureProtocol {
public:
    PF_CLASS(CCRibbon)
    CCRibbon() = default;
    static CCRibbon* ribbonWithWidth(float width, const std::string& image, float length, ccColor4B color, float fade);
    bool initWithWidth(float width, const std::string& image, float length, ccColor4B color, float fade);

    // A point in points.
    void addPointAt(CGPoint location, float width);
    void update(float delta) override;
    void draw() override;
    static CGPoint rotatePoint(CGPoint vec, float rotation);
    static float sideOfLine(CGPoint p, CGPoint l1, CGPoint l2);

    CCTexture2D* texture() const override { return texture_; }
    // Also sets the content size in pixels to the texture's.
    void setTexture(CCTexture2D* texture) override;
    ccBlendFunc blendFunc() const override { return blendFunc_; }
    void setBlendFunc(ccBlendFunc b) override { blendFunc_ = b; }
    ccColor4B color() const { return color_; }
    void setColor(ccColor4B c) { color_ = c; }
    float textureLength() const { return textureLength_; }
    void setTextureLength(float l) { textureLength_ = l; }

    const std::vector<pf::Ref<CCRibbonSegment>>& segments() const { return segments_; }
    const std::vector<pf::Ref<CCRibbonSegment>>& deletedSegments() const { return deletedSegments_; }

private:
    std::vector<pf::Ref<CCRibbonSegment>> segments_;
    std::vector<pf::Ref<CCRibbonSegment>> deletedSegments_;
    CGPoint lastPoint1_{}, lastPoint2_{}, lastLocation_{};
    float texVPos_ = 0, curTime_ = 0, fadeTime_ = 0, delta_ = 0, lastWidth_ = 0;
    bool pastFirstPoint_ = false;
    pf::Ref<CCTexture2D> texture_;
    float textureLength_ = 1;
    ccColor4B color_{255, 255, 255, 255};
    ccBlendFunc blendFunc_{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
};

class CCMotionStreak : public CCNode, public CCTextureProtocol {
public:
    PF_CLASS(CCMotionStreak)
    CCMotionStreak() = default;
    static CCMotionStreak* streakWithFade(float fade, float seg, const std::string& image, float width, float length,
                                          ccColor4B color);
    bool initWithFade(float fade, float seg, const std::string& image, float width, float length, ccColor4B color);
    // Scheduled every frame: adds a point once the node moved farther than the threshold.
    void update(float delta) override;

    CCRibbon* ribbon() const { return ribbon_; }
    CCTexture2D* texture() const override { return ribbon_->texture(); }
    void setTexture(CCTexture2D* texture) override { ribbon_->setTexture(texture); }
    ccBlendFunc blendFunc() const override { return ribbon_->blendFunc(); }
    void setBlendFunc(ccBlendFunc b) override { ribbon_->setBlendFunc(b); }

private:
    CCRibbon* ribbon_ = nullptr;  // a child
    float segThreshold_ = 0;
    float width_ = 0;
    CGPoint lastLocation_{};
};
