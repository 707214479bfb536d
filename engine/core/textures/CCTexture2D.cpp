/*
 * Makes OpenGL ES textures from raw pixels, images, text, PVRTC data and PVR files, and draws them
 * as one quad. Images and text are rendered into a buffer with power-of-two sides and uploaded by
 * initWithData; the content may fill only part of it, and maxS_ and maxT_ hold that fraction for
 * the draw methods. The PVRTC and PVR initialisers set the same fields themselves. An initialiser
 * that returns false has not yet touched the earlier GL texture, which stays usable. Creating,
 * drawing and destroying need a current GL context.
 */
#include "engine/core/textures/CCTexture2D.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/core/base/CCConfiguration.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccSupport.h"
#include "engine/core/textures/CCTexturePVR.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsFont.h"
#include "platform/graphics/Image.h"
#include "support/font/FontManager.h"
#include "support/font/TTFStringDrawing.h"
#include "support/font/ZFont.h"

namespace {

// This setting and the next one are read while a texture is being made, so a change affects later
// textures and leaves existing ones as they are.
CCTexture2DPixelFormat gDefaultAlphaPixelFormat = kCCTexture2DPixelFormat_Default;
bool gPVRHavePremultipliedAlpha = false;

struct UploadFormat {
    GLenum format;
    GLenum type;
};

// GL format and type of the formats initWithData accepts.
bool uploadFormat(int32_t format, UploadFormat* out) {
    switch (format) {
        case kCCTexture2DPixelFormat_RGBA8888: *out = {GL_RGBA, GL_UNSIGNED_BYTE}; return true;
        case kCCTexture2DPixelFormat_RGB565: *out = {GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; return true;
        case kCCTexture2DPixelFormat_A8: *out = {GL_ALPHA, GL_UNSIGNED_BYTE}; return true;
        case kCCTexture2DPixelFormat_AI88: *out = {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE}; return true;
        case kCCTexture2DPixelFormat_RGBA4444: *out = {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4}; return true;
        case kCCTexture2DPixelFormat_RGB5A1: *out = {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1}; return true;
        // I8 and the PVRTC formats end here, and initWithData then throws.
        default: return false;
    }
}

// 32-bit RGBA (bytes R, G, B, A) to 16-bit pixels.
std::vector<uint16_t> convertTo16(const uint8_t* rgba, size_t count, CCTexture2DPixelFormat format) {
    // Low bits are cut off, not rounded. The pixel (255, 128, 64, 255) becomes 0xFC08 as RGB565,
    // 0xF84F as RGBA4444 and 0xFC11 as RGB5A1. In RGB5A1 the alpha is a single bit: 127 gives 0
    // and 128 gives 1.
    std::vector<uint16_t> out(count);
    for (size_t i = 0; i < count; ++i, rgba += 4) {
        const unsigned r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
        switch (format) {
            case kCCTexture2DPixelFormat_RGB565:
                out[i] = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
                break;
            case kCCTexture2DPixelFormat_RGBA4444:
                out[i] = static_cast<uint16_t>(((r >> 4) << 12) | ((g >> 4) << 8) | ((b >> 4) << 4) | (a >> 4));
                break;
            default:  // RGB5A1
                out[i] = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | (a >> 7));
                break;
        }
    }
    return out;
}

// The platform font of that name, else the font library's; nullptr (and a log
// line) when neither has it.
ZFont* fontForText(const std::string& name, float size) {
    if (ZFont* font = ZFont::fontWithUIFont(pf::Font::fontWithName(name, size))) return font;
    if (ZFont* font = FontManager::sharedManager()->zFontWithName(name, size)) return font;
    ccLog("CCTexture2D: no font named '%s' for a text texture", name.c_str());
    return nullptr;
}

}  // namespace

CCTexture2D::~CCTexture2D() { deleteName(); }

// Resetting the name to 0 makes a second call harmless. The initialisers call this before they
// take a new name, so using one object twice does not leak the first texture.
void CCTexture2D::deleteName() {
    if (name_) glDeleteTextures(1, &name_);
    name_ = 0;
}

bool CCTexture2D::initWithData(const void* data, CCTexture2DPixelFormat format, uint32_t pixelsWide,
                               uint32_t pixelsHigh, CGSize contentSizeInPixels) {
    UploadFormat gl{};
    // Checked before deleteName(), so an unsupported format throws with the old texture still in
    // place.
    if (!uploadFormat(format, &gl)) throw std::invalid_argument("");
    deleteName();
    // Rows are tightly packed. With GL's default alignment of 4, an A8 texture 2 pixels wide would
    // be read as if each row took 4 bytes, which skews the image and reads past the buffer.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    setAntiAliasTexParameters();
    // GL copies the pixels during this call, so the caller may free them afterwards. Null data
    // reserves the storage and leaves its content undefined.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(gl.format), static_cast<GLsizei>(pixelsWide),
                 static_cast<GLsizei>(pixelsHigh), 0, gl.format, gl.type, data);
    size_ = contentSizeInPixels;
    width_ = pixelsWide;
    height_ = pixelsHigh;
    format_ = format;
    // Content of 100 x 60 in a 128 x 64 texture gives 0.78125 and 0.9375. A zero side gives 0 and
    // avoids the division.
    maxS_ = pixelsWide ? contentSizeInPixels.width / static_cast<float>(pixelsWide) : 0.0f;
    maxT_ = pixelsHigh ? contentSizeInPixels.height / static_cast<float>(pixelsHigh) : 0.0f;
    // Raw data counts as not premultiplied. initFromImage overwrites this after the upload.
    hasPremultipliedAlpha_ = false;
    return true;
}

bool CCTexture2D::initWithImage(const pf::Image* image) { return initFromImage(image, nullptr); }

bool CCTexture2D::initWithOwnedImage(pf::Image* image) { return initFromImage(image, image); }

// `owned` is either null or the same object as `image`; only when it is set may the pixels be
// taken from the image and not drawn into a new buffer.
bool CCTexture2D::initFromImage(const pf::Image* image, pf::Image* owned) {
    // Sizes are signed here, so zero and negative ones must be stopped before the casts below turn
    // them into huge unsigned values.
    if (!image || image->width() <= 0 || image->height() <= 0) {
        ccLog("CCTexture2D: no image to make a texture of");
        return false;
    }
    const uint32_t imageW = static_cast<uint32_t>(image->width());
    const uint32_t imageH = static_cast<uint32_t>(image->height());
    const uint32_t width = ccNextPowerOfTwo(imageW);
    const uint32_t height = ccNextPowerOfTwo(imageH);
    const auto maxSize = static_cast<uint32_t>(CCConfiguration::sharedConfiguration()->maxTextureSize());
    // The rounded size is what counts: an image 1025 pixels wide needs 2048 and is refused when
    // the maximum is 1024.
    if (width > maxSize || height > maxSize) {
        ccLog("CCTexture2D: an image of %u x %u needs a texture larger than the maximum %u", imageW, imageH, maxSize);
        return false;
    }

    CCTexture2DPixelFormat format;
    // Masks become A8. Only an opaque image with fewer than 8 bits per component gets RGB565; an
    // opaque 8-bit one follows the default alpha format, like images with alpha.
    if (image->isMask()) {
        format = kCCTexture2DPixelFormat_A8;
    } else if (image->hasAlpha() || image->bitsPerComponent() >= 8) {
        format = gDefaultAlphaPixelFormat;
    } else {
        format = kCCTexture2DPixelFormat_RGB565;
    }
    // The default format can be set to one that images are not converted to, such as AI88; those
    // fall back to RGBA8888.
    switch (format) {
        case kCCTexture2DPixelFormat_RGBA8888:
        case kCCTexture2DPixelFormat_RGBA4444:
        case kCCTexture2DPixelFormat_RGB5A1:
        case kCCTexture2DPixelFormat_RGB565:
        case kCCTexture2DPixelFormat_A8: break;
        default:
            ccLog("Invalid pixel format %d for images; using RGBA8888", static_cast<int>(format));
            format = kCCTexture2DPixelFormat_RGBA8888;
            break;
    }

    // Widened before multiplying, so the product is worked out in size_t and not in 32 bits.
    const size_t pixels = static_cast<size_t>(width) * height;
    const CGSize contentSize = CGSizeMake(static_cast<float>(imageW), static_cast<float>(imageH));
    bool premultiplied = false;
    if (format == kCCTexture2DPixelFormat_A8) {
        // Left uninitialised: drawAlpha writes every byte.
        std::unique_ptr<uint8_t[]> alpha(new uint8_t[pixels]);
        image->drawAlpha(alpha.get(), static_cast<int>(width), static_cast<int>(height));
        initWithData(alpha.get(), format, width, height, contentSize);
    } else {
        // Premultiplied RGBA when the image has alpha (and the format keeps it),
        // else opaque RGBX.
        const bool keepAlpha = image->hasAlpha() && format != kCCTexture2DPixelFormat_RGB565;
        // Both buffers are declared out here because rgba points into whichever one gets filled
        // and must stay valid until the upload.
        std::vector<uint8_t> taken;
        std::unique_ptr<uint8_t[]> drawn;
        const uint8_t* rgba;
        // Taking the pixels works only when the image fills the texture exactly, since the rows
        // then have the right length. A 256 x 128 image qualifies; one of 200 x 128 has to be
        // drawn into 256 x 128.
        if (owned && imageW == width && imageH == height) {
            taken = owned->takeRGBA(keepAlpha);
            rgba = taken.data();
        } else {
            drawn.reset(new uint8_t[pixels * 4]);  // drawRGBA writes every byte
            image->drawRGBA(drawn.get(), static_cast<int>(width), static_cast<int>(height), keepAlpha);
            rgba = drawn.get();
        }
        if (format == kCCTexture2DPixelFormat_RGBA8888) {
            initWithData(rgba, format, width, height, contentSize);
        } else {
            std::vector<uint16_t> packed = convertTo16(rgba, pixels, format);
            initWithData(packed.data(), format, width, height, contentSize);
        }
        premultiplied = keepAlpha;
    }
    // Must follow initWithData, which resets the flag to false.
    hasPremultipliedAlpha_ = premultiplied;
    return true;
}

bool CCTexture2D::initWithString(const std::string& string, const std::string& fontName, float fontSize) {
    ZFont* font = fontForText(fontName, fontSize);
    if (!font) return false;
    pf::Ref<pf::String> text = pf::make<pf::String>(string);
    // The box is the measured size of the text. If either side measures 0, the last overload
    // refuses it and returns false.
    const CGSize dimensions = ::sizeWithZFont(text, font);
    return initWithString(string, dimensions, pf::TextAlignmentCenter, pf::LineBreakModeWordWrap, font);
}

bool CCTexture2D::initWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                                 const std::string& fontName, float fontSize) {
    return initWithString(string, dimensions, alignment, pf::LineBreakModeWordWrap, fontName, fontSize);
}

bool CCTexture2D::initWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                                 pf::LineBreakMode lineBreakMode, const std::string& fontName, float fontSize) {
    ZFont* font = fontForText(fontName, fontSize);
    if (!font) return false;
    return initWithString(string, dimensions, alignment, lineBreakMode, font);
}

bool CCTexture2D::initWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                                 pf::LineBreakMode lineBreakMode, pf::Font* font) {
    return initWithString(string, dimensions, alignment, lineBreakMode, ZFont::fontWithUIFont(font));
}

// The other text overloads all end here, with the font already turned into a ZFont.
bool CCTexture2D::initWithString(const std::string& string, CGSize dimensions, pf::TextAlignment alignment,
                                 pf::LineBreakMode lineBreakMode, ZFont* font) {
    if (!font) return false;
    // Also refuses NaN and negative boxes.
    if (!(dimensions.width > 0 && dimensions.height > 0)) return false;
    const auto maxSize = static_cast<uint32_t>(CCConfiguration::sharedConfiguration()->maxTextureSize());
    // Compared as floats before any cast, because converting a float too large for uint32_t is
    // undefined. An infinite box is stopped here too.
    if (!(dimensions.width <= static_cast<float>(maxSize) && dimensions.height <= static_cast<float>(maxSize))) {
        ccLog("CCTexture2D: a text box of %.0f x %.0f needs a texture larger than the maximum %u", dimensions.width,
              dimensions.height, maxSize);
        return false;
    }
    // Rounded up first so that a fractional box keeps its last column and row: 100.2 becomes 101,
    // then 128.
    const uint32_t width = ccNextPowerOfTwo(static_cast<uint32_t>(std::ceil(dimensions.width)));
    const uint32_t height = ccNextPowerOfTwo(static_cast<uint32_t>(std::ceil(dimensions.height)));
    // Rounding up can pass a limit that is not itself a power of two: with a limit of 3000, a box
    // 2500 wide passes the first check and then needs 4096.
    if (width > maxSize || height > maxSize) {
        ccLog("CCTexture2D: a text box of %.0f x %.0f needs a texture larger than the maximum %u", dimensions.width,
              dimensions.height, maxSize);
        return false;
    }

    // Starts as zeros, so whatever the glyphs do not cover stays fully transparent. The context
    // draws straight into this memory, one byte per pixel, which is why the row length passed
    // below equals the width.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    pf::Ref<pf::BitmapContext> context =
        pf::BitmapContext::contextWithData(pixels.data(), static_cast<int>(width), static_cast<int>(height), width);
    if (!context) {
        ccLog("CCTexture2D: cannot make a %u x %u bitmap for text", width, height);
        return false;
    }
    context->setGrayFillColor(1.0f, 1.0f);
    // Flipped: y grows downwards from the top-left corner, as the text layout expects.
    context->translateCTM(0, static_cast<CGFloat>(height));
    // With the translation before it, y turns into height - y: in a bitmap 64 high, 0 lands on 64
    // and 10 on 54. The order matters, as scaling first would move the text out of the bitmap.
    context->scaleCTM(1, -1);
    // The text drawing is given no context and uses the pushed one. Each push needs its pop, so a
    // return added between the two would leave this bitmap current after its pixels are gone.
    pf::BitmapContext::pushContext(context);
    pf::Ref<pf::String> text = pf::make<pf::String>(string);
    ::drawInRect(text, CGRectMake(0, 0, dimensions.width, dimensions.height), font, lineBreakMode, alignment);
    pf::BitmapContext::popContext();

    // The content size stays the requested box, fractions included, so maxS_ and maxT_ cut off the
    // padding.
    return initWithData(pixels.data(), kCCTexture2DPixelFormat_A8, width, height, dimensions);
}

// The texture is square, with `length` as both sides. hasAlpha and bpp pick the GL format, where
// any bpp other than 4 means 2; `format` is only recorded.
bool CCTexture2D::initWithPVRTCData(const void* data, int32_t level, int32_t bpp, bool hasAlpha, int32_t length,
                                    CCTexture2DPixelFormat format) {
    if (!CCConfiguration::sharedConfiguration()->supportsPVRTC()) {
        ccLog("CCTexture2D: PVRTC textures are not supported");
        return false;
    }
    if (!data || length <= 0) return false;
    GLenum internal;
    if (hasAlpha)
        internal = bpp == 4 ? GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG : GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG;
    else
        internal = bpp == 4 ? GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG : GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG;
    // A side of 256 at 4 bits per pixel gives 32768 bytes. A side of 8 at 2 bits gives 16, which
    // is raised to the 32-byte minimum. The product is 64-bit because a large side would overflow
    // 32 bits. `data` must hold at least that many bytes.
    const int64_t size = static_cast<int64_t>(bpp) * length * length / 8;
    const GLsizei dataSize = static_cast<GLsizei>(size < 32 ? 32 : size);
    deleteName();
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    setAntiAliasTexParameters();
    glCompressedTexImage2D(GL_TEXTURE_2D, level, internal, length, length, 0, dataSize, data);
    size_ = CGSizeMake(static_cast<float>(length), static_cast<float>(length));
    width_ = height_ = static_cast<uint32_t>(length);
    maxS_ = maxT_ = 1.0f;
    hasPremultipliedAlpha_ = gPVRHavePremultipliedAlpha;
    format_ = format;
    return true;
}

bool CCTexture2D::initWithPVRFile(const std::string& path) {
    pf::Ref<CCTexturePVR> pvr = pf::make<CCTexturePVR>();
    if (!pvr->initWithContentsOfFile(path)) {
        ccLog("CCTexture2D: cannot load the PVR file %s", path.c_str());
        return false;
    }
    // Waits until the file has loaded, so a failed load keeps the old texture.
    deleteName();
    // The GL name passes to this texture, whose deleteName() will delete it. The loader object is
    // released on return and must leave the name alone.
    pvr->setRetainName(true);
    name_ = pvr->name();
    maxS_ = maxT_ = 1.0f;
    width_ = pvr->width();
    height_ = pvr->height();
    size_ = CGSizeMake(static_cast<float>(width_), static_cast<float>(height_));
    hasPremultipliedAlpha_ = gPVRHavePremultipliedAlpha;
    format_ = pvr->format();
    // Has to come after name_ is set, since it binds that name.
    setAntiAliasTexParameters();
    return true;
}

// Uses free, so the block must come from malloc or its relatives, not from new.
void CCTexture2D::releaseData(void* data) { std::free(data); }

void* CCTexture2D::keepData(void* data, uint32_t) { return data; }

// Converts pixels to points: 200 x 100 pixels at a scale factor of 2 is 100 x 50.
CGSize CCTexture2D::contentSize() const {
    const float f = ccContentScaleFactor();
    return CGSizeMake(size_.width / f, size_.height / f);
}

uint32_t CCTexture2D::bitsPerPixelForFormat() const {
    const int32_t bits = bitsPerPixelForFormat(format_);
    // The static overload answers -1 for an unknown format, which would become a huge number if
    // cast as it is.
    return bits < 0 ? 0 : static_cast<uint32_t>(bits);
}

int32_t CCTexture2D::bitsPerPixelForFormat(int32_t format) {
    switch (format) {
        case kCCTexture2DPixelFormat_RGBA8888: return 32;
        case kCCTexture2DPixelFormat_RGB565:
        case kCCTexture2DPixelFormat_AI88:
        case kCCTexture2DPixelFormat_RGBA4444:
        case kCCTexture2DPixelFormat_RGB5A1: return 16;
        case kCCTexture2DPixelFormat_A8:
        case kCCTexture2DPixelFormat_I8: return 8;
        case kCCTexture2DPixelFormat_PVRTC4: return 4;
        case kCCTexture2DPixelFormat_PVRTC2: return 2;
        default: return -1;
    }
}

std::string CCTexture2D::description() const {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "<%s = %08" PRIXPTR " | Name = %u | Dimensions = %ux%u | Coordinates = (%.2f, %.2f)>", className(),
                  reinterpret_cast<uintptr_t>(this), name_, width_, height_, maxS_, maxT_);
    return buf;
}

// Leaves this texture bound, so code that relies on another binding must bind its own again.
void CCTexture2D::setTexParameters(const ccTexParams& params) {
    glBindTexture(GL_TEXTURE_2D, name_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(params.minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(params.magFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(params.wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(params.wrapT));
}

void CCTexture2D::setAntiAliasTexParameters() {
    // Neither filter uses mipmaps. GL's default minifying filter does, and a texture without them
    // would then count as incomplete and not be sampled. Clamping stops edge pixels from blending
    // with the opposite side.
    setTexParameters({GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE});
}

void CCTexture2D::setAliasTexParameters() {
    setTexParameters({GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE});
}

void CCTexture2D::generateMipmap() {
    glBindTexture(GL_TEXTURE_2D, name_);
    // The extension function can be absent, in which case no mipmaps are made. Those that are made
    // take effect once setTexParameters selects a mipmap filter.
    if (glGenerateMipmapOES) glGenerateMipmapOES(GL_TEXTURE_2D);
}

void CCTexture2D::drawAtPoint(CGPoint point) {
    // The lower corners get maxT_ and the upper ones 0, because the first row uploaded is the top
    // of the image. The corners run bottom left, bottom right, top left, top right, as the
    // triangle strip needs, and the vertices below must keep that order.
    const GLfloat coordinates[] = {0.0f, maxT_, maxS_, maxT_, 0.0f, 0.0f, maxS_, 0.0f};
    // Gives the content size in pixels, without the padding: 128 * 0.78125 is 100.
    const GLfloat width = static_cast<GLfloat>(width_) * maxS_;
    const GLfloat height = static_cast<GLfloat>(height_) * maxT_;
    const GLfloat vertices[] = {point.x, point.y,          0.0f, width + point.x, point.y,          0.0f,
                                point.x, height + point.y, 0.0f, width + point.x, height + point.y, 0.0f};
    glBindTexture(GL_TEXTURE_2D, name_);
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, coordinates);
    // Reads the local arrays before returning. The caller must have the vertex and texture
    // coordinate arrays enabled and no vertex buffer bound, or the pointers would be taken as
    // offsets into it.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Stretches the content to the rectangle, whatever its own size. The GL state needed is the same
// as in drawAtPoint, but the vertices have two components, so the size given to glVertexPointer is
// 2.
void CCTexture2D::drawInRect(CGRect rect) {
    const GLfloat coordinates[] = {0.0f, maxT_, maxS_, maxT_, 0.0f, 0.0f, maxS_, 0.0f};
    const GLfloat vertices[] = {rect.origin.x,
                                rect.origin.y,
                                rect.origin.x + rect.size.width,
                                rect.origin.y,
                                rect.origin.x,
                                rect.origin.y + rect.size.height,
                                rect.origin.x + rect.size.width,
                                rect.origin.y + rect.size.height};
    glBindTexture(GL_TEXTURE_2D, name_);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, coordinates);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void CCTexture2D::setDefaultAlphaPixelFormat(CCTexture2DPixelFormat format) { gDefaultAlphaPixelFormat = format; }

CCTexture2DPixelFormat CCTexture2D::defaultAlphaPixelFormat() { return gDefaultAlphaPixelFormat; }

void CCTexture2D::PVRImagesHavePremultipliedAlpha(bool premultiplied) { gPVRHavePremultipliedAlpha = premultiplied; }
