// A node that owns an off-screen framebuffer with a texture as its colour
// attachment. Between begin() and end() drawing lands in the texture; a child
// sprite (flipped vertically, the rows being bottom-up) shows it in the scene,
// and the pixels can be read back as an image, PNG or JPEG data, raw RGBA bytes
// or a file. begin/end pairs must not nest.
#pragma once

#include <string>

#include "engine/core/nodes/CCNode.h"
#include "engine/core/textures/CCTexture2D.h"
#include "platform/gles/GL.h"

class CCSprite;

namespace pf {
class Data;
class Image;
}  // namespace pf

enum tImageFormat {
    kCCImageFormatJPG = 0,
    kCCImageFormatPNG = 1,
    kCCImageFormatRawData = 2,
};

class CCRenderTexture : public CCNode {
public:
    PF_CLASS(CCRenderTexture)
    CCRenderTexture() = default;
    ~CCRenderTexture() override;

    // Width and height in points; the texture has power-of-two sides in pixels.
    static CCRenderTexture* renderTextureWithWidth(int w, int h, CCTexture2DPixelFormat format);
    static CCRenderTexture* renderTextureWithWidth(int w, int h);
    bool initWithWidth(int w, int h);
    // Throws "Render Texture: Could not attach texture to framebuffer" when the
    // framebuffer cannot be completed.
    bool initWithWidth(int w, int h, CCTexture2DPixelFormat format);

    void begin();
    // begin(), then clears colour and depth with that colour; the GL clear
    // colour is left as it was.
    void beginWithClear(float r, float g, float b, float a);
    void end();
    void clear(float r, float g, float b, float a);

    // The content, upright (autoreleased); nullptr when memory runs out.
    pf::Image* getUIImageFromBuffer();
    // PNG or JPEG data, or the raw RGBA rows top first (4 * w * h bytes);
    // nullptr when memory runs out or encoding fails.
    pf::Data* getUIImageAsDataFromBuffer(int format);
    // JPEG.
    bool saveBuffer(const std::string& name);
    // Writes the data atomically to the full path of the name; false on failure.
    bool saveBuffer(const std::string& name, int format);

    CCSprite* sprite() const { return sprite_; }
    GLuint fbo() const { return fbo_; }

private:
    // The content rows, upright; false when memory runs out.
    bool readUpright(std::vector<uint8_t>& out, int& w, int& h);

    GLuint fbo_ = 0;
    GLint oldFBO_ = 0;
    CCTexture2D* texture_ = nullptr;  // owned by the sprite
    CCSprite* sprite_ = nullptr;      // a child
    CCTexture2DPixelFormat pixelFormat_ = kCCTexture2DPixelFormat_RGBA8888;
};
