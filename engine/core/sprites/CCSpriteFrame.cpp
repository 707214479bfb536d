/*
 * Builds sprite frames and keeps each frame's rectangle in two units, points and pixels, which
 * differ by ccContentScaleFactor(). Both factories and copy() end in the five-argument
 * initWithTexture, which sets every field; the rect-only initialiser converts its points and then
 * calls it too. setRect and setRectInPixels each recompute the other rectangle, so the pair
 * matches the scale factor at the time of the call.
 */
#include "engine/core/sprites/CCSpriteFrame.h"

#include <cinttypes>
#include <cstdio>

#include "engine/core/base/ccMacros.h"
#include "engine/core/textures/CCTexture2D.h"

namespace {

CGRect scaledRect(const CGRect& r, float f) {
    return CGRectMake(r.origin.x * f, r.origin.y * f, r.size.width * f, r.size.height * f);
}

}  // namespace

CCSpriteFrame* CCSpriteFrame::frameWithTexture(CCTexture2D* texture, CGRect rect) {
    auto* frame = new CCSpriteFrame();
    frame->initWithTexture(texture, rect);
    return pf::autoreleaseNew(frame);
}

CCSpriteFrame* CCSpriteFrame::frameWithTexture(CCTexture2D* texture, CGRect rectInPixels, bool rotated,
                                               CGPoint offsetInPixels, CGSize originalSizeInPixels) {
    auto* frame = new CCSpriteFrame();
    frame->initWithTexture(texture, rectInPixels, rotated, offsetInPixels, originalSizeInPixels);
    return pf::autoreleaseNew(frame);
}

bool CCSpriteFrame::initWithTexture(CCTexture2D* texture, CGRect rect) {
    // At a scale factor of 2, a rect of (10, 5, 20, 30) points becomes (20, 10, 40, 60) pixels and
    // the original size 40 x 60.
    const CGRect rectInPixels = scaledRect(rect, ccContentScaleFactor());
    return initWithTexture(texture, rectInPixels, false, CGPointZero, rectInPixels.size);
}

bool CCSpriteFrame::initWithTexture(CCTexture2D* texture, CGRect rectInPixels, bool rotated, CGPoint offsetInPixels,
                                    CGSize originalSizeInPixels) {
    texture_ = texture;
    // Goes through the setter so that rect_ is filled as well; assigning rectInPixels_ alone would
    // leave the points stale.
    setRectInPixels(rectInPixels);
    rotated_ = rotated;
    offsetInPixels_ = offsetInPixels;
    originalSizeInPixels_ = originalSizeInPixels;
    return true;
}

// Starts from the pixel values, so the copy's points are worked out at the current scale factor.
pf::Object* CCSpriteFrame::copy() const {
    auto* frame = new CCSpriteFrame();
    frame->initWithTexture(texture_, rectInPixels_, rotated_, offsetInPixels_, originalSizeInPixels_);
    return frame;
}

std::string CCSpriteFrame::description() const {
    char buf[192];
    std::snprintf(buf, sizeof buf, "<%s = %08" PRIXPTR " | TextureName=%u, Rect = (%.2f,%.2f,%.2f,%.2f)> rotated:%d",
                  className(), reinterpret_cast<uintptr_t>(this), texture_ ? texture_->name() : 0u, rect_.origin.x,
                  rect_.origin.y, rect_.size.width, rect_.size.height, rotated_ ? 1 : 0);
    return buf;
}

void CCSpriteFrame::setRect(CGRect rect) {
    rect_ = rect;
    rectInPixels_ = scaledRect(rect, ccContentScaleFactor());
}

void CCSpriteFrame::setRectInPixels(CGRect rectInPixels) {
    rectInPixels_ = rectInPixels;
    rect_ = scaledRect(rectInPixels, 1.0f / ccContentScaleFactor());
}

void CCSpriteFrame::setTexture(CCTexture2D* texture) { texture_ = texture; }
