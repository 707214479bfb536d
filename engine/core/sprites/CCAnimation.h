// A named, ordered list of sprite frames with one delay between frames; the
// frame-animation action plays it on a sprite.
#pragma once

#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class CCSpriteFrame;
class CCTexture2D;

class CCAnimation : public pf::Object {
public:
    PF_CLASS(CCAnimation)

    // `init`: no name, delay 0, no frames.
    CCAnimation();

    // Autoreleased animations made by the initialisers below.
    static CCAnimation* animation();
    static CCAnimation* animationWithFrames(const pf::Array* frames);
    static CCAnimation* animationWithFrames(const pf::Array* frames, float delay);
    static CCAnimation* animationWithName(const std::string& name);
    static CCAnimation* animationWithName(const std::string& name, const pf::Array* frames);
    static CCAnimation* animationWithName(const std::string& name, float delay);
    static CCAnimation* animationWithName(const std::string& name, float delay, const pf::Array* frames);

    // The frames are copied into a new array of the animation's own (null: none).
    bool initWithFrames(const pf::Array* frames, float delay = 0);
    bool initWithName(const std::string& name, float delay = 0, const pf::Array* frames = nullptr);

    void addFrame(CCSpriteFrame* frame);
    // A frame of the whole image from the shared texture cache; when the image
    // cannot be loaded, a frame with no texture and a zero rectangle.
    void addFrameWithFilename(const std::string& filename);
    // A frame of `rect` (points) of the texture.
    void addFrameWithTexture(CCTexture2D* texture, CGRect rect);

    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    // Seconds between frames.
    float delay() const { return delay_; }
    void setDelay(float delay) { delay_ = delay; }
    // The frames (CCSpriteFrame), in order. Never null.
    pf::Array* frames() const { return frames_; }
    // Keeps the given array itself (null: an empty one).
    void setFrames(pf::Array* frames);

    // "<CCAnimation = ADDRESS | frames=n, delay:d>".
    std::string description() const override;

private:
    std::string name_;
    float delay_ = 0;
    pf::Ref<pf::Array> frames_;
};
