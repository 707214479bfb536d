#include "engine/fx/CCRenderTexture.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/base/CCFileUtils.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccSupport.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/fx/CCGrid.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PngFile.h"

CCRenderTexture::~CCRenderTexture() {
    if (fbo_) glDeleteFramebuffersOES(1, &fbo_);
}

CCRenderTexture* CCRenderTexture::renderTextureWithWidth(int w, int h, CCTexture2DPixelFormat format) {
    return pf::createWith<CCRenderTexture>([&](CCRenderTexture* r) { return r->initWithWidth(w, h, format); });
}

CCRenderTexture* CCRenderTexture::renderTextureWithWidth(int w, int h) {
    return renderTextureWithWidth(w, h, kCCTexture2DPixelFormat_RGBA8888);
}

bool CCRenderTexture::initWithWidth(int w, int h) { return initWithWidth(w, h, kCCTexture2DPixelFormat_RGBA8888); }

bool CCRenderTexture::initWithWidth(int width, int height, CCTexture2DPixelFormat format) {
    if (width <= 0 || height <= 0) return false;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &oldFBO_);
    const float scale = ccContentScaleFactor();
    const auto w = static_cast<uint32_t>(static_cast<float>(width) * scale);
    const auto h = static_cast<uint32_t>(static_cast<float>(height) * scale);
    const uint32_t potW = ccNextPowerOfTwo(w), potH = ccNextPowerOfTwo(h);
    std::vector<uint8_t> data;
    try {
        data.assign(static_cast<size_t>(potW) * potH * 4, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    pixelFormat_ = format;
    pf::Ref<CCTexture2D> texture = pf::make<CCTexture2D>();
    if (!texture->initWithData(data.data(), format, potW, potH, CGSizeMake(float(w), float(h)))) return false;
    data = {};

    glGenFramebuffersOES(1, &fbo_);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, fbo_);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, texture->name(), 0);
    const GLenum status = glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(oldFBO_));
    if (status != GL_FRAMEBUFFER_COMPLETE_OES) ccfxRaise("Render Texture", "Could not attach texture to framebuffer");

    texture->setAliasTexParameters();
    texture_ = texture;
    sprite_ = CCSprite::spriteWithTexture(texture);
    sprite_->setScaleY(-1);
    addChild(sprite_);
    sprite_->setBlendFunc({GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
    return true;
}

void CCRenderTexture::begin() {
    glPushMatrix();
    const CGSize t = texture_->contentSizeInPixels();
    const CGSize s = CCDirector::sharedDirector()->displaySizeInPixels();
    const float rw = s.width / t.width, rh = s.height / t.height;
    glOrthof(-1.0f / rw, 1.0f / rw, -1.0f / rh, 1.0f / rh, -1, 1);
    glViewport(0, 0, static_cast<GLsizei>(t.width), static_cast<GLsizei>(t.height));
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &oldFBO_);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, fbo_);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_TEXTURE_2D);
}

void CCRenderTexture::beginWithClear(float r, float g, float b, float a) {
    begin();
    GLfloat old[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, old);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(old[0], old[1], old[2], old[3]);
}

void CCRenderTexture::end() {
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(oldFBO_));
    glPopMatrix();
    const CGSize s = CCDirector::sharedDirector()->displaySizeInPixels();
    glViewport(0, 0, static_cast<GLsizei>(s.width), static_cast<GLsizei>(s.height));
}

void CCRenderTexture::clear(float r, float g, float b, float a) {
    beginWithClear(r, g, b, a);
    end();
}

bool CCRenderTexture::readUpright(std::vector<uint8_t>& out, int& w, int& h) {
    const CGSize size = texture_->contentSizeInPixels();
    w = static_cast<int>(size.width);
    h = static_cast<int>(size.height);
    const size_t row = static_cast<size_t>(w) * 4;
    std::vector<uint8_t> raw;
    try {
        raw.resize(row * h);
        out.resize(row * h);
    } catch (const std::bad_alloc&) {
        return false;
    }
    begin();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    end();
    for (int y = 0; y < h; ++y) std::memcpy(&out[row * y], &raw[row * (h - 1 - y)], row);
    return true;
}

namespace {

// The framebuffer holds premultiplied colours; images and files keep straight alpha.
void unpremultiply(std::vector<uint8_t>& pixels) {
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const int a = pixels[i + 3];
        if (a == 0 || a == 255) continue;
        for (size_t c = 0; c < 3; ++c) pixels[i + c] = static_cast<uint8_t>(std::min(255, pixels[i + c] * 255 / a));
    }
}

}  // namespace

pf::Image* CCRenderTexture::getUIImageFromBuffer() {
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (!readUpright(pixels, w, h)) return nullptr;
    unpremultiply(pixels);
    return pf::Image::imageWithRGBA(w, h, std::move(pixels), true);
}

pf::Data* CCRenderTexture::getUIImageAsDataFromBuffer(int format) {
    pf::RGBAImage image;
    if (!readUpright(image.pixels, image.width, image.height)) return nullptr;
    if (format == kCCImageFormatRawData) return pf::autoreleased<pf::Data>(std::move(image.pixels));
    unpremultiply(image.pixels);
    std::vector<uint8_t> encoded;
    const bool ok =
        format == kCCImageFormatPNG ? pf::encodePNG(image, true, encoded) : pf::encodeJPEG(image, 100, encoded);
    if (!ok) return nullptr;
    return pf::autoreleased<pf::Data>(std::move(encoded));
}

bool CCRenderTexture::saveBuffer(const std::string& name) { return saveBuffer(name, kCCImageFormatJPG); }

bool CCRenderTexture::saveBuffer(const std::string& name, int format) {
    pf::Data* data = getUIImageAsDataFromBuffer(format);
    if (!data) return false;
    return pf::writeFileAtomically(CCFileUtils::fullPathFromRelativePath(name), data);
}
