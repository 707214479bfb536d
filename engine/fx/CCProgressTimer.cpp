/*
 * Draws a sprite's texture partly revealed, as a radial sweep or a growing bar. setPercentage
 * clamps its value and calls updateProgress, which lets updateRadial or updateBar place vertices
 * in texture coordinates through setVertex; draw then sends vertexData_ to GL. Changing the sprite
 * or the type empties that array, and nothing is drawn until updateProgress fills it again. The
 * two actions at the end animate a timer by calling setPercentage on each update.
 */
#include "engine/fx/CCProgressTimer.h"

#include <cfloat>
#include <cmath>

#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccSupport.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureCache.h"
#include "engine/fx/CCActionGrid.h"
#include "platform/gles/GL.h"

namespace {

bool isRadial(int32_t type) { return type == kCCProgressTimerTypeRadialCCW || type == kCCProgressTimerTypeRadialCW; }

// Multiplies per component; used to scale unit-square points to the part of the texture the image
// occupies.
CGPoint mul(CGPoint a, CGPoint b) { return {a.x * b.x, a.y * b.y}; }

}  // namespace

CCProgressTimer::~CCProgressTimer() = default;

CCProgressTimer* CCProgressTimer::progressWithFile(const std::string& file) {
    return pf::createWith<CCProgressTimer>([&](CCProgressTimer* p) { return p->initWithFile(file); });
}

CCProgressTimer* CCProgressTimer::progressWithTexture(CCTexture2D* texture) {
    return pf::createWith<CCProgressTimer>([&](CCProgressTimer* p) { return p->initWithTexture(texture); });
}

bool CCProgressTimer::initWithFile(const std::string& file) {
    return initWithTexture(CCTextureCache::sharedTextureCache()->addImage(file));
}

bool CCProgressTimer::initWithTexture(CCTexture2D* texture) {
    sprite_ = CCSprite::spriteWithTexture(texture);
    if (!sprite_) return false;
    // Set directly, not through setPercentage, so no vertices exist until the first change of
    // percentage.
    percentage_ = 0;
    vertexData_.clear();
    // The anchor is also the centre of the radial sweep, so this default turns it around the
    // middle of the image.
    setAnchorPoint(CGPointMake(0.5f, 0.5f));
    setContentSize(sprite_->contentSize());
    setType(kCCProgressTimerTypeRadialCCW);
    return true;
}

void CCProgressTimer::setPercentage(float percentage) {
    // Compares before clamping, so 150 on a full timer gets past this test, is clamped to 100 and
    // updates the same shape again.
    if (percentage_ == percentage) return;
    percentage_ = ccClampFloat(percentage, 0, 100);
    updateProgress();
}

void CCProgressTimer::setSprite(CCSprite* sprite) {
    if (sprite_ == sprite) return;
    sprite_ = sprite;
    vertexData_.clear();
}

void CCProgressTimer::setType(int32_t type) {
    if (type == type_) return;
    // Needed because the update methods reuse what they find: updateBar sets its fixed corners
    // only when the array is empty, and updateRadial rebuilds only when the count differs. A
    // radial shape can have four vertices just like a bar, so leftovers would be taken for valid
    // ones.
    vertexData_.clear();
    type_ = type;
}

void CCProgressTimer::updateProgress() {
    // Relies on these two constants being the lowest and highest of the bar types.
    if (type_ >= kCCProgressTimerTypeHorizontalBarLR && type_ <= kCCProgressTimerTypeVerticalBarTB)
        updateBar();
    else if (isRadial(type_))
        updateRadial();
}

CGPoint CCProgressTimer::vertexFromTexCoord(CGPoint tc) const {
    CCTexture2D* texture = sprite_ ? sprite_->texture() : nullptr;
    if (!texture || texture->maxS() == 0 || texture->maxT() == 0) return CGPointZero;
    const CGSize size = texture->contentSizeInPixels();
    // Texture t runs downwards and node y upwards, hence the 1 minus. For a 100 x 50 image with
    // maxS = maxT = 0.78125, the point (0.390625, 0) becomes (50, 50), the middle of the top edge.
    return {size.width * tc.x / texture->maxS(), size.height * (1 - tc.y / texture->maxT())};
}

CGPoint CCProgressTimer::boundaryTexCoord(int index) const {
    if (index < 0 || index > 3) return CGPointZero;
    // Holds four corners as bit pairs. Clockwise reads from the low end: (1,0), (1,1), (0,1),
    // (0,0), from top right round to top left. Counterclockwise reads from the high end and gets
    // the same corners in reverse, starting at top left.
    constexpr unsigned kBits = 0x1E;
    if (type_ == kCCProgressTimerTypeRadialCW)
        return {float((kBits >> (2 * index + 1)) & 1), float((kBits >> (2 * index)) & 1)};
    if (type_ == kCCProgressTimerTypeRadialCCW)
        return {float((kBits >> (7 - 2 * index)) & 1), float((kBits >> (6 - 2 * index)) & 1)};
    return CGPointZero;
}

void CCProgressTimer::setVertex(size_t index, CGPoint tc, bool flip) {
    CCTexture2D* texture = sprite_ ? sprite_->texture() : nullptr;
    ccV2F_C4B_T2F& v = vertexData_[index];
    v.u = tc.x;
    v.v = tc.y;
    // Takes the unflipped coordinate, so a flip mirrors the picture but not the direction of
    // progress. With flipX and maxS = 1, tc.x = 0.25 samples at 0.75 yet stays a quarter of the
    // way across.
    const CGPoint p = vertexFromTexCoord(tc);
    v.x = p.x;
    v.y = p.y;
    if (flip && texture) {
        if (sprite_->flipX()) v.u = texture->maxS() - v.u;
        if (sprite_->flipY()) v.v = texture->maxT() - v.v;
    }
}

// Builds a triangle fan: the centre, the top middle, the corners already swept past, and last the
// point where the sweep meets the border. index counts those corners, so at 50 percent clockwise
// it is 2 and the fan has five vertices.
void CCProgressTimer::updateRadial() {
    CCTexture2D* texture = sprite_ ? sprite_->texture() : nullptr;
    if (!texture) return;
    const CGPoint tMax = {texture->maxS(), texture->maxT()};
    const CGPoint mid = mul(anchorPoint_, tMax);
    const float alpha = percentage_ / 100.0f;
    // With t pointing down, a positive angle looks clockwise, so 25 percent clockwise turns by a
    // quarter circle to the right. Counterclockwise uses the remainder: three quarters clockwise
    // ends at the left.
    const float angle = 2.0f * ccPi * (type_ == kCCProgressTimerTypeRadialCW ? alpha : 1.0f - alpha);
    const CGPoint topMid = {mid.x, 0};
    const CGPoint percentagePt = ccPointRotateAbout(topMid, mid, angle);

    int index = 0;
    CGPoint hit = topMid;
    // Empty and full are handled apart because the ray points at the top middle in both cases, and
    // an intersection couldn't tell them from each other. Full yields seven vertices, closing at
    // the top middle.
    if (alpha == 0.0f) {
        index = 0;
    } else if (alpha == 1.0f) {
        index = 4;
    } else {
        float minT = FLT_MAX;
        // Tests five edges because the top one is split where the sweep starts: edge 0 is the half
        // it enters first, edge 4 the half it reaches last.
        for (int i = 0; i <= 4; ++i) {
            CGPoint a = mul(boundaryTexCoord(i % 4), tMax);
            CGPoint b = mul(boundaryTexCoord((i + 3) % 4), tMax);
            if (i == 0) b = ccPointLerp(a, b, 0.5f);
            if (i == 4) a = ccPointLerp(a, b, 0.5f);
            float s = 0, t = 0;
            if (!ccSegmentIntersect(a, b, mid, percentagePt, &s, &t)) continue;
            // Both halves lie on the same line, so only the range of s can tell which one was hit.
            if ((i == 0 || i == 4) && !(s >= 0 && s <= 1)) continue;
            // t measures along the ray from the centre. Negative values lie behind it, and the
            // smallest of the others is the border reached first.
            if (t >= 0 && t < minT) {
                minT = t;
                index = i;
            }
        }
        hit = {mid.x + (percentagePt.x - mid.x) * minT, mid.y + (percentagePt.y - mid.y) * minT};
    }

    const size_t count = static_cast<size_t>(index) + 3;
    bool sameCount = vertexData_.size() == count;
    if (!sameCount) {
        vertexData_.assign(count, ccV2F_C4B_T2F{});
        updateColor();
        setVertex(0, mid, true);
        setVertex(1, topMid, true);
        for (int i = 0; i < index; ++i) setVertex(static_cast<size_t>(i) + 2, mul(boundaryTexCoord(i), tMax), true);
    }
    // Runs on every update. While the sweep stays on one edge the count is unchanged, and this is
    // the only vertex that has to move.
    setVertex(count - 1, hit, true);
}

void CCProgressTimer::updateBar() {
    CCTexture2D* texture = sprite_ ? sprite_->texture() : nullptr;
    if (!texture) return;
    const float maxS = texture->maxS(), maxT = texture->maxT();
    const float alpha = percentage_ / 100.0f;
    if (vertexData_.empty()) {
        vertexData_.assign(4, ccV2F_C4B_T2F{});
        switch (type_) {
            case kCCProgressTimerTypeHorizontalBarLR: setVertex(0, {0, 0}, true), setVertex(1, {0, maxT}, true); break;
            case kCCProgressTimerTypeHorizontalBarRL:
                setVertex(2, {maxS, maxT}, true), setVertex(3, {maxS, 0}, true);
                break;
            case kCCProgressTimerTypeVerticalBarBT:
                setVertex(1, {0, maxT}, true), setVertex(3, {maxS, maxT}, true);
                break;
            default: setVertex(0, {0, 0}, true), setVertex(2, {maxS, 0}, true); break;
        }
        updateColor();
    }
    switch (type_) {
        case kCCProgressTimerTypeHorizontalBarLR:
            setVertex(3, {maxS * alpha, maxT}, true), setVertex(2, {maxS * alpha, 0}, true);
            break;
        case kCCProgressTimerTypeHorizontalBarRL:
            setVertex(1, {maxS * (1 - alpha), 0}, true), setVertex(0, {maxS * (1 - alpha), maxT}, true);
            break;
        case kCCProgressTimerTypeVerticalBarBT:
            setVertex(0, {0, maxT * (1 - alpha)}, true), setVertex(2, {maxS, maxT * (1 - alpha)}, true);
            break;
        // Only the top to bottom type arrives here, since updateProgress lets no other value
        // through.
        default: setVertex(1, {0, maxT * alpha}, true), setVertex(3, {maxS, maxT * alpha}, true); break;
    }
}

void CCProgressTimer::updateColor() {
    if (vertexData_.empty() || !sprite_) return;
    const ccColor3B c = sprite_->color();
    const uint8_t op = sprite_->opacity();
    uint8_t r = c.r, g = c.g, b = c.b;
    // Premultiplied textures need the tint scaled by opacity as well: a channel of 200 at opacity
    // 128 becomes 100. The product is computed as int, so it doesn't overflow a byte.
    if (sprite_->texture() && sprite_->texture()->hasPremultipliedAlpha()) {
        r = static_cast<uint8_t>(r * op / 255);
        g = static_cast<uint8_t>(g * op / 255);
        b = static_cast<uint8_t>(b * op / 255);
    }
    for (ccV2F_C4B_T2F& v : vertexData_) v.r = r, v.g = g, v.b = b, v.a = op;
}

void CCProgressTimer::draw() {
    CCNode::draw();
    if (vertexData_.empty() || !sprite_) return;
    const ccBlendFunc blend = sprite_->blendFunc();
    const bool newBlend = blend.src != CC_BLEND_SRC || blend.dst != CC_BLEND_DST;
    // Changed only when the sprite differs from the default, and put back after drawing, because
    // other nodes count on the default being in force.
    if (newBlend) glBlendFunc(blend.src, blend.dst);
    glBindTexture(GL_TEXTURE_2D, sprite_->texture() ? sprite_->texture()->name() : 0);
    const GLsizei stride = sizeof(ccV2F_C4B_T2F);
    const auto* base = reinterpret_cast<const uint8_t*>(vertexData_.data());
    // The pointers lead straight into vertexData_, so the vector must not be resized before
    // glDrawArrays has read it.
    glVertexPointer(2, GL_FLOAT, stride, base + offsetof(ccV2F_C4B_T2F, x));
    glTexCoordPointer(2, GL_FLOAT, stride, base + offsetof(ccV2F_C4B_T2F, u));
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, base + offsetof(ccV2F_C4B_T2F, r));
    glDrawArrays(isRadial(type_) ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(vertexData_.size()));
    if (newBlend) glBlendFunc(CC_BLEND_SRC, CC_BLEND_DST);
}

// ------------------------------------------------------------------- actions

CCProgressTo* CCProgressTo::actionWithDuration(float duration, float percent) {
    return pf::autoreleased<CCProgressTo>(duration, percent);
}

// Leaves out from_, which startWithTarget reads afresh from whichever timer the copy runs on.
pf::Object* CCProgressTo::copy() const { return ccfxTagged(new CCProgressTo(duration_, to_), tag_); }

void CCProgressTo::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    auto* timer = dynamic_cast<CCProgressTimer*>(target);
    from_ = timer ? timer->percentage() : 0.0f;
    // A full timer starts over: going to 50 from 100 runs upwards from 0 instead of downwards.
    if (from_ == 100.0f) from_ = 0;
}

void CCProgressTo::update(float t) {
    // A target that isn't a progress timer is ignored. From 40 to 100, t = 0.5 sets 70.
    if (auto* timer = dynamic_cast<CCProgressTimer*>(target_)) timer->setPercentage(from_ + (to_ - from_) * t);
}

CCProgressFromTo* CCProgressFromTo::actionWithDuration(float duration, float from, float to) {
    return pf::autoreleased<CCProgressFromTo>(duration, from, to);
}

pf::Object* CCProgressFromTo::copy() const { return ccfxTagged(new CCProgressFromTo(duration_, from_, to_), tag_); }

CCActionInterval* CCProgressFromTo::reverse() const {
    // Swaps the ends, so 20 to 80 becomes 80 to 20 over the same duration.
    return pf::autoreleased<CCProgressFromTo>(duration_, to_, from_);
}

void CCProgressFromTo::update(float t) {
    // Interpolates between the two given ends, in either direction: from 80 to 20, t = 0.25 gives
    // 65.
    if (auto* timer = dynamic_cast<CCProgressTimer*>(target_)) timer->setPercentage(from_ + (to_ - from_) * t);
}
