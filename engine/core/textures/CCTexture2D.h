// A GL texture and how an image sits in it.
//
// Textures are made from raw pixels, from a decoded image (pf::Image) or from a
// PVR file. The image sits at the top-left of a power-of-two texture: maxS and
// maxT are the largest texture coordinates that still show it.
//
// The initialisers answer false when nothing was made; the object then holds no
// GL name and the caller releases it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/gles/GL.h"
#include "platform/graphics/TextTypes.h"

namespace pf {
class Font;
class Image;
}  // namespace pf

class ZFont;

enum CCTexture2DPixelFormat : int32_t {
    kCCTexture2DPixelFormat_Automatic = 0,
    kCCTexture2DPixelFormat_RGBA8888 = 1,
    kCCTexture2DPixelFormat_RGB565 = 2,
    kCCTexture2DPixelFormat_A8 = 3,
    kCCTexture2DPixelFormat_I8 = 4,
    kCCTexture2DPixelFormat_AI88 = 5,
    kCCTexture2DPixelFormat_RGBA4444 = 6,
    kCCTexture2DPixelFormat_RGB5A1 = 7,
    kCCTexture2DPixelFormat_PVRTC4 = 8,
    kCCTexture2DPixelFormat_PVRTC2 = 9,
    kCCTexture2DPixelFormat_Default = kCCTexture2DPixelFormat_RGBA8888,
};

// Minification and magnification filters and the two wrap modes.
struct ccTexParams {
    GLuint minFilter;
    GLuint magFilter;
    GLuint wrapS;
    GLuint wrapT;
};

class CCTexture2D : public pf::Object {
public:
    PF_CLASS(CCTexture2D)

    CCTexture2D() = default;
    // Deletes the GL texture.
    ~CCTexture2D() override;

    // Uploads level 0 of `data` (width x height pixels of `format`) and applies the
    // anti-alias parameters. Formats other than RGBA8888, RGB565, A8, AI88,
    // RGBA4444 and RGB5A1 throw std::invalid_argument (a programming error). The
    // buffer is not kept.
    bool initWithData(const void* data, CCTexture2DPixelFormat format, uint32_t pixelsWide, uint32_t pixelsHigh,
                      CGSize contentSizeInPixels);
    // Draws the image into a power-of-two buffer in the format chosen from the
    // image and the default alpha pixel format. False for a missing image or one
    // larger than the configuration's maximum texture size.
    bool initWithImage(const pf::Image* image);
    // The same for the image's only user: when the image is already a power of
    // two in size its pixels are taken over, not copied (the image is left empty).
    bool initWithOwnedImage(pf::Image* image);

    // --- Text: an A8 texture of the string drawn in white (alpha = coverage). ---
    // The font is the platform font of that name, else the font library's
    // (FontManager); with neither the initialiser fails with a log line. A box
    // with no area (the measured size of an empty text) makes no texture.

    // As large as the text, centred, word wrap.
    bool initWithString(const std::string& string, const std::string& fontName, float fontSize);
    // Laid out in a box of `dimensions` pixels, word wrap.
    bool initWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                        const std::string& fontName, float fontSize);
    bool initWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                        pf::LineBreakMode lineBreakMode, const std::string& fontName, float fontSize);
    // The texture is the box rounded up to powers of two; its content size is the box.
    bool initWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                        pf::LineBreakMode lineBreakMode, ZFont* font);
    bool initWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                        pf::LineBreakMode lineBreakMode, pf::Font* font);

    // Raw PVRTC data of a square image; refused unless the GL supports PVRTC.
    bool initWithPVRTCData(const void* data, int32_t level, int32_t bpp, bool hasAlpha, int32_t length,
                           CCTexture2DPixelFormat format);
    // A PVR version 2 file (".ccz" and ".gz" wrappers are unpacked).
    bool initWithPVRFile(const std::string& path);

    // Frees a pixel buffer made with malloc; keepData does nothing and hands it back.
    static void releaseData(void* data);
    static void* keepData(void* data, uint32_t length);

    // Content size in points (pixels / content scale factor).
    CGSize contentSize() const;
    CGSize contentSizeInPixels() const { return size_; }
    CCTexture2DPixelFormat pixelFormat() const { return format_; }
    uint32_t pixelsWide() const { return width_; }
    uint32_t pixelsHigh() const { return height_; }
    GLuint name() const { return name_; }
    float maxS() const { return maxS_; }
    void setMaxS(float s) { maxS_ = s; }
    float maxT() const { return maxT_; }
    void setMaxT(float t) { maxT_ = t; }
    bool hasPremultipliedAlpha() const { return hasPremultipliedAlpha_; }
    // Bits per pixel of this texture's format.
    uint32_t bitsPerPixelForFormat() const;
    // Of any format value: -1 for values outside 1-9.
    static int32_t bitsPerPixelForFormat(int32_t format);

    // "<CCTexture2D = ADDRESS | Name = n | Dimensions = WxH | Coordinates = (s, t)>".
    std::string description() const override;

    // Binds the texture and sets min filter, mag filter, wrap S and wrap T.
    void setTexParameters(const ccTexParams& params);
    // Linear filtering, clamp to edge.
    void setAntiAliasTexParameters();
    // Nearest filtering, clamp to edge.
    void setAliasTexParameters();
    void generateMipmap();

    // Draws the whole texture with its bottom-left corner at `point` (pixels).
    void drawAtPoint(CGPoint point);
    // Draws the whole texture stretched over `rect` (pixels).
    void drawInRect(CGRect rect);

    // The pixel format of textures made from images that have alpha (initially RGBA8888).
    static void setDefaultAlphaPixelFormat(CCTexture2DPixelFormat format);
    static CCTexture2DPixelFormat defaultAlphaPixelFormat();
    // Whether textures made from PVR data count as premultiplied (initially false).
    static void PVRImagesHavePremultipliedAlpha(bool premultiplied);

private:
    bool initFromImage(const pf::Image* image, pf::Image* owned);
    void deleteName();

    GLuint name_ = 0;
    CGSize size_{};
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    CCTexture2DPixelFormat format_ = kCCTexture2DPixelFormat_Automatic;
    float maxS_ = 0;
    float maxT_ = 0;
    bool hasPremultipliedAlpha_ = false;
};

// The texture's GL name; 0 for none.
inline GLuint ccTextureName(const CCTexture2D* texture) { return texture ? texture->name() : 0; }
