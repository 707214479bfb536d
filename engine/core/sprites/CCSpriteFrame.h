// A named part of a texture: a rectangle (possibly stored rotated 90 degrees),
// the offset of the trimmed image from the centre of the original one, and the
// original (untrimmed) size.
#pragma once

#include <string>

#include "engine/core/textures/CCTexture2D.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

class CCSpriteFrame : public pf::Object {
public:
    PF_CLASS(CCSpriteFrame)

    CCSpriteFrame() = default;

    // Autoreleased frames made by the initialisers below.
    static CCSpriteFrame* frameWithTexture(CCTexture2D* texture, CGRect rect);
    static CCSpriteFrame* frameWithTexture(CCTexture2D* texture, CGRect rectInPixels, bool rotated,
                                           CGPoint offsetInPixels, CGSize originalSizeInPixels);

    // Rect in points: not rotated, no offset, original size = the rect in pixels.
    bool initWithTexture(CCTexture2D* texture, CGRect rect);
    bool initWithTexture(CCTexture2D* texture, CGRect rectInPixels, bool rotated, CGPoint offsetInPixels,
                         CGSize originalSizeInPixels);

    // A new frame (count 1, owned by the caller) with the same texture and geometry.
    pf::Object* copy() const override;
    // "<CCSpriteFrame = ADDRESS | TextureName=n, Rect = (x,y,w,h)> rotated:0".
    std::string description() const override;

    // Points; setting it keeps the pixel rectangle in step, and the other way round.
    CGRect rect() const { return rect_; }
    void setRect(CGRect rect);
    CGRect rectInPixels() const { return rectInPixels_; }
    void setRectInPixels(CGRect rectInPixels);
    bool rotated() const { return rotated_; }
    void setRotated(bool rotated) { rotated_ = rotated; }
    CGPoint offsetInPixels() const { return offsetInPixels_; }
    void setOffsetInPixels(CGPoint offset) { offsetInPixels_ = offset; }
    CGSize originalSizeInPixels() const { return originalSizeInPixels_; }
    void setOriginalSizeInPixels(CGSize size) { originalSizeInPixels_ = size; }
    CCTexture2D* texture() const { return texture_; }
    void setTexture(CCTexture2D* texture);

private:
    CGRect rect_{};
    CGRect rectInPixels_{};
    bool rotated_ = false;
    CGPoint offsetInPixels_{};
    CGSize originalSizeInPixels_{};
    pf::Ref<CCTexture2D> texture_;
};
