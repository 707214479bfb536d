#include "engine/fx/CCRibbon.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccSupport.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/gles/GL.h"

// ------------------------------------------------------------------ segment

void CCRibbonSegment::reset() {
    end = 0;
    begin = 0;
    finished = false;
}

std::string CCRibbonSegment::description() const {
    char text[96];
    std::snprintf(text, sizeof text, "<%s = %08X | end = %i, begin = %i>", className(),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), static_cast<int>(end),
                  static_cast<int>(begin));
    return text;
}

void CCRibbonSegment::draw(float curTime, float fadeTime, ccColor4B color) {
    if (begin >= kCCRibbonSegmentPoints) {
        finished = true;
        return;
    }
    if (curTime != 0) {
        glEnableClientState(GL_COLOR_ARRAY);
        for (uint32_t i = begin; i < end; ++i) {
            uint8_t* c = &colors[i * 8];
            c[0] = c[4] = color.r;
            c[1] = c[5] = color.g;
            c[2] = c[6] = color.b;
            const float age = curTime - creationTime[i];
            // A fade time of 0 fades a point as soon as it has any age.
            const float alive = fadeTime > 0 ? age / fadeTime : (age > 0 ? 2.0f : 0.0f);
            if (alive > 1) {
                ++begin;
                c[3] = c[7] = 0;
            } else {
                c[3] = c[7] = static_cast<uint8_t>(255 - alive * 255);
            }
        }
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, &colors[begin * 8]);
    } else {
        glColor4ub(color.r, color.g, color.b, color.a);
    }
    if (begin >= end) return;
    glVertexPointer(3, GL_FLOAT, 0, &verts[begin * 6]);
    glTexCoordPointer(2, GL_FLOAT, 0, &coords[begin * 4]);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>((end - begin) * 2));
}

// ------------------------------------------------------------------- ribbon

CCRibbon* CCRibbon::ribbonWithWidth(float width, const std::string& image, float length, ccColor4B color, float fade) {
    return pf::createWith<CCRibbon>([&](CCRibbon* r) { return r->initWithWidth(width, image, length, color, fade); });
}

bool CCRibbon::initWithWidth(float width, const std::string& image, float length, ccColor4B color, float fade) {
    segments_.clear();
    deletedSegments_.clear();
    segments_.push_back(pf::make<CCRibbonSegment>());
    textureLength_ = length > 0 ? length : 1;
    color_ = color;
    fadeTime_ = fade;
    lastLocation_ = CGPointZero;
    lastWidth_ = width / 2;
    texVPos_ = 0;
    curTime_ = 0;
    pastFirstPoint_ = false;
    blendFunc_ = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    setTexture(CCTextureCache::sharedTextureCache()->addImage(image));
    if (texture_) texture_->setTexParameters({GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT});
    return true;
}

void CCRibbon::setTexture(CCTexture2D* texture) {
    texture_ = texture;
    if (texture) setContentSizeInPixels(texture->contentSizeInPixels());
}

CGPoint CCRibbon::rotatePoint(CGPoint vec, float rotation) {
    const float c = cosf(rotation), s = sinf(rotation);
    return {vec.x * c - vec.y * s, vec.x * s + vec.y * c};
}

float CCRibbon::sideOfLine(CGPoint p, CGPoint l1, CGPoint l2) {
    return (p.y - l1.y) * (l1.x - l2.x) - (p.x - l1.x) * (l1.y - l2.y);
}

void CCRibbon::update(float delta) {
    curTime_ += delta;
    delta_ = delta;
}

void CCRibbon::addPointAt(CGPoint location, float width) {
    const float scale = ccContentScaleFactor();
    location = CGPointMake(location.x * scale, location.y * scale);
    width = width * 0.5f;
    if (!pastFirstPoint_) {
        lastWidth_ = width;
        lastLocation_ = location;
        pastFirstPoint_ = true;
        return;
    }
    const CGPoint sub = {lastLocation_.x - location.x, lastLocation_.y - location.y};
    const float r = atan2f(sub.y, sub.x) + static_cast<float>(M_PI_2);
    const CGPoint a = rotatePoint(CGPointMake(-width, 0), r), b = rotatePoint(CGPointMake(width, 0), r);
    const CGPoint p1 = {a.x + location.x, a.y + location.y};
    const CGPoint p2 = {b.x + location.x, b.y + location.y};
    const float len = ccPointLength(sub);
    const float v = texVPos_ + len / textureLength_;

    pf::Ref<CCRibbonSegment> seg = segments_.back();
    for (auto it = segments_.begin(); it != segments_.end();) {
        if ((*it)->finished && *it != seg) {
            deletedSegments_.push_back(*it);
            it = segments_.erase(it);
        } else {
            ++it;
        }
    }
    if (seg->end >= kCCRibbonSegmentPoints) {
        pf::Ref<CCRibbonSegment> next;
        if (!deletedSegments_.empty()) {
            next = deletedSegments_.front();
            deletedSegments_.erase(deletedSegments_.begin());
            next->reset();
        } else {
            next = pf::make<CCRibbonSegment>();
        }
        // The new segment starts with the last point of the full one: no gap.
        const uint32_t last = kCCRibbonSegmentPoints - 1;
        next->creationTime[0] = seg->creationTime[last];
        std::memcpy(next->verts, &seg->verts[last * 6], 6 * sizeof(float));
        std::memcpy(next->coords, &seg->coords[last * 4], 4 * sizeof(float));
        next->end = 1;
        segments_.push_back(next);
        seg = next;
    }
    if (seg->end == 0) {
        const CGPoint la = rotatePoint(CGPointMake(-lastWidth_, 0), r);
        const CGPoint lb = rotatePoint(CGPointMake(lastWidth_, 0), r);
        seg->creationTime[0] = curTime_ - delta_;
        const float first[6] = {la.x + lastLocation_.x, la.y + lastLocation_.y, 0,
                                lb.x + lastLocation_.x, lb.y + lastLocation_.y, 0};
        std::memcpy(seg->verts, first, sizeof first);
        const float tex[4] = {0, texVPos_, 1, texVPos_};
        std::memcpy(seg->coords, tex, sizeof tex);
        seg->end = 1;
    }
    const uint32_t i = seg->end;
    seg->creationTime[i] = curTime_;
    const float verts[6] = {p1.x, p1.y, 0, p2.x, p2.y, 0};
    std::memcpy(&seg->verts[i * 6], verts, sizeof verts);
    const float tex[4] = {0, v, 1, v};
    std::memcpy(&seg->coords[i * 4], tex, sizeof tex);
    seg->end++;

    texVPos_ = v;
    lastLocation_ = location;
    lastPoint1_ = p1;
    lastPoint2_ = p2;
    lastWidth_ = width;
}

void CCRibbon::draw() {
    CCNode::draw();
    if (segments_.empty()) return;
    glDisableClientState(GL_COLOR_ARRAY);
    glBindTexture(GL_TEXTURE_2D, texture_ ? texture_->name() : 0);
    const bool newBlend = blendFunc_.src != CC_BLEND_SRC || blendFunc_.dst != CC_BLEND_DST;
    if (newBlend) glBlendFunc(blendFunc_.src, blendFunc_.dst);
    for (const pf::Ref<CCRibbonSegment>& seg : segments_) seg->draw(curTime_, fadeTime_, color_);
    if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);
    glEnableClientState(GL_COLOR_ARRAY);
}

// ------------------------------------------------------------ motion streak

CCMotionStreak* CCMotionStreak::streakWithFade(float fade, float seg, const std::string& image, float width,
                                               float length, ccColor4B color) {
    return pf::createWith<CCMotionStreak>(
        [&](CCMotionStreak* s) { return s->initWithFade(fade, seg, image, width, length, color); });
}

bool CCMotionStreak::initWithFade(float fade, float seg, const std::string& image, float width, float length,
                                  ccColor4B color) {
    segThreshold_ = seg;
    width_ = width;
    lastLocation_ = CGPointZero;
    ribbon_ = CCRibbon::ribbonWithWidth(width_, image, length, color, fade);
    if (!ribbon_) return false;
    addChild(ribbon_);
    scheduleUpdate();
    return true;
}

void CCMotionStreak::update(float delta) {
    const CGPoint location = convertToWorldSpace(CGPointZero);
    ribbon_->setPosition(CGPointMake(-location.x, -location.y));
    const float len = ccPointLength(CGPointMake(lastLocation_.x - location.x, lastLocation_.y - location.y));
    if (len > segThreshold_) {
        ribbon_->addPointAt(location, width_);
        lastLocation_ = location;
    }
    ribbon_->update(delta);
}
