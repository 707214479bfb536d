/*
 * Renders a node's subtree into a texture and draws that texture back as a deformable triangle
 * mesh. Creation goes through initWithSize, which stores the size and texture, attaches the
 * texture to a grabber's framebuffer and then has the concrete grid build its vertices, texture
 * coordinates and indices. For each frame beforeDraw redirects drawing into the texture, and
 * afterDraw restores the previous framebuffer before the base class blits the mesh. Both grids
 * keep a current and an original vertex array; actions deform the first, and reuse copies it over
 * the second.
 */
#include "engine/fx/CCGrid.h"

#include <cstdio>
#include <new>
#include <string>

#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccSupport.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/textures/CCTexture2D.h"

// Logs before throwing, so the message is on record even if the exception is swallowed or ends the
// program.
void ccfxRaise(const char* name, const char* reason) {
    ccLog("%s: %s", name, reason);
    throw std::runtime_error(std::string(name) + ": " + reason);
}

// ------------------------------------------------------------------- grabber

CCGrabber::CCGrabber() { glGenFramebuffersOES(1, &fbo_); }

// The delete acts on whichever GL context is current, so the grabber has to be destroyed while its
// own context is.
CCGrabber::~CCGrabber() {
    if (fbo_) glDeleteFramebuffersOES(1, &fbo_);
}

// The attachment stays with the framebuffer object, which is why beforeRender and afterRender can
// ignore their texture argument. A null texture attaches name 0, leaving the framebuffer without
// an image and therefore incomplete, so the call ends in the exception.
void CCGrabber::grab(CCTexture2D* texture) {
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &oldFBO_);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, fbo_);
    glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D,
                              texture ? texture->name() : 0, 0);
    // Must be read while fbo_ is still bound, since it reports on the bound framebuffer. The old
    // binding is then restored before the throw, so a failure doesn't leave later drawing aimed at
    // the wrong target.
    const GLenum status = glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(oldFBO_));
    if (status != GL_FRAMEBUFFER_COMPLETE_OES) ccfxRaise("Frame Grabber", "Could not attach texture to framebuffer");
}

// Pair each call with afterRender. There is one slot for the previous binding, so a second call on
// the same grabber would overwrite it, while grabbers nested inside one another each remember
// their own.
void CCGrabber::beforeRender(CCTexture2D*) {
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &oldFBO_);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, fbo_);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void CCGrabber::afterRender(CCTexture2D*) { glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(oldFBO_)); }

// ---------------------------------------------------------------- grid base

CCEffectGrid::~CCEffectGrid() {
    // Hands the projection back to the director when the grid goes while active.
    if (active_) CCGridBase::setActive(false);
}

std::string CCEffectGrid::description() const {
    char text[96];
    // Goes through uintptr_t because a pointer can't be cast directly to a narrower integer; on
    // 64-bit platforms only the low 32 bits of the address are printed. snprintf cuts off text
    // beyond the buffer instead of overrunning it.
    std::snprintf(text, sizeof text, "<%s = %08X | Dimensions = %ix%i>", className(),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), gridSize_.x, gridSize_.y);
    return text;
}

// Negative sides are refused with false, but failures further on, in the grabber or in the vertex
// count check, leave as exceptions. A side of zero is accepted and gives a mesh without triangles.
bool CCEffectGrid::initWithSize(ccGridSize size, CCTexture2D* texture, bool flipped) {
    if (size.x < 0 || size.y < 0) return false;
    active_ = false;
    reuseGrid_ = 0;
    gridSize_ = size;
    texture_ = texture;
    isTextureFlipped_ = flipped;
    const CGSize pixels = texture ? texture->contentSizeInPixels() : CGSize{};
    // Uses the size of the image, not the padded size of the texture, so the mesh covers only the
    // picture: 480 x 320 pixels in a 15 x 10 grid gives cells of 32 x 32.
    step_ = CGPointMake(pixels.width / static_cast<float>(size.x), pixels.height / static_cast<float>(size.y));
    grabber_ = pf::make<CCGrabber>();
    grabber_->grab(texture);
    // Virtual, so this builds the mesh of the concrete grid. It reads gridSize_, step_, texture_
    // and the flip flag, which must all be set by now.
    calculateVertexPoints();
    return true;
}

bool CCEffectGrid::initWithSize(ccGridSize size) {
    CCDirector* director = CCDirector::sharedDirector();
    const CGSize s = director->winSizeInPixels();
    // A 480 x 320 window gives a 512 x 512 texture, with the window size passed along separately
    // as s.
    const uint32_t w = ccNextPowerOfTwo(static_cast<uint32_t>(s.width));
    const uint32_t h = ccNextPowerOfTwo(static_cast<uint32_t>(s.height));
    if (w == 0 || h == 0) return false;  // no window yet
    CCTexture2DPixelFormat format = kCCTexture2DPixelFormat_RGBA8888;
    // Follows the view's colour format. RGB565 has no alpha, so areas the subtree leaves empty
    // come out black instead of transparent; without a view the format keeps its alpha.
    if (EAGLView* view = director->openGLView(); view && view->pixelFormat() == kEAGLColorFormatRGB565)
        format = kCCTexture2DPixelFormat_RGB565;
    std::vector<uint8_t> data;
    try {
        // Four bytes per pixel whatever the format, which is more than RGB565 needs. The cast to
        // size_t comes first so that the product isn't computed in 32 bits.
        data.assign(static_cast<size_t>(w) * h * 4, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    pf::Ref<CCTexture2D> texture = pf::make<CCTexture2D>();
    if (!texture->initWithData(data.data(), format, w, h, s)) return false;
    return initWithSize(size, texture, false);
}

void CCEffectGrid::setIsTextureFlipped(bool flipped) {
    // More than a shortcut: rebuilding overwrites both the current and the original vertices, so a
    // needless call would wipe out a running deformation.
    if (flipped == isTextureFlipped_) return;
    isTextureFlipped_ = flipped;
    calculateVertexPoints();
}

void CCEffectGrid::beforeDraw() {
    set2DProjection();
    grabber_->beforeRender(texture_);
}

void CCEffectGrid::afterDraw(CCNode* target) {
    // Has to come before the blit, or the mesh would be drawn into the very texture it samples.
    // The bind below is needed because blitArrays binds none.
    grabber_->afterRender(texture_);
    glBindTexture(GL_TEXTURE_2D, texture_ ? texture_->name() : 0);
    CCGridBase::afterDraw(target);  // 3D projection, landscape, camera, blit
}

// Both arrays must be tightly packed; ccQuad3 qualifies as four consecutive vertices. The colour
// array is switched off because none is supplied here, then on again for nodes such as
// CCProgressTimer, which set a colour pointer without enabling the array. A 4 x 3 grid draws 72
// indices.
void CCEffectGrid::blitArrays(const void* vertices, const void* texCoords, const uint16_t* indices) {
    const GLsizei n = static_cast<GLsizei>(gridSize_.x * gridSize_.y);
    glDisableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    glDrawElements(GL_TRIANGLES, n * 6, GL_UNSIGNED_SHORT, indices);
    glEnableClientState(GL_COLOR_ARRAY);
}

// One pending reuse pays for one copy, so after setReuseGrid(1) the next reuse() copies the mesh
// and later ones do nothing.
bool CCEffectGrid::takeReuse() {
    if (reuseGrid_ <= 0) return false;
    --reuseGrid_;
    return true;
}

namespace {

void checkVertexCount(size_t vertices) {
    // Indices run from 0 to 65535, so exactly 65,536 vertices still fit. That allows 255 x 255
    // cells with shared corners (256 * 256 vertices) or 128 x 128 separate tiles (16,384 * 4).
    if (vertices > 65536) ccfxRaise("GridBase", "Grid too large for 16-bit indices");
}

}  // namespace

// ------------------------------------------------------------------ 3D grid

CCGrid3D* CCGrid3D::gridWithSize(ccGridSize size, CCTexture2D* texture, bool flipped) {
    // The lambda is written inside a member function, which is what gives it access to the
    // protected initWithSize.
    return pf::createWith<CCGrid3D>([&](CCGrid3D* g) { return g->initWithSize(size, texture, flipped); });
}

CCGrid3D* CCGrid3D::gridWithSize(ccGridSize size) {
    return pf::createWith<CCGrid3D>([&](CCGrid3D* g) { return g->initWithSize(size); });
}

void CCGrid3D::calculateVertexPoints() {
    const int32_t gx = gridSize_.x, gy = gridSize_.y;
    const size_t count = static_cast<size_t>(gx + 1) * (gy + 1);
    checkVertexCount(count);
    // Texture coordinates are divided by the full padded side, so a 480 pixel image in a 512 pixel
    // texture ends at 0.9375, not at 1.
    const float width = texture_ ? static_cast<float>(texture_->pixelsWide()) : 1.0f;
    const float height = texture_ ? static_cast<float>(texture_->pixelsHigh()) : 1.0f;
    const float imageH = texture_ ? texture_->contentSizeInPixels().height : 0.0f;

    vertices_.assign(count, ccVertex3F{});
    texCoordinates_.assign(count, ccTex2F{});
    indices_.assign(static_cast<size_t>(gx) * gy * 6, 0);
    for (int32_t i = 0; i < gx; ++i) {
        for (int32_t j = 0; j < gy; ++j) {
            const float x1 = static_cast<float>(i) * step_.x, x2 = x1 + step_.x;
            const float y1 = static_cast<float>(j) * step_.y, y2 = y1 + step_.y;
            // The corners run anticlockwise from the bottom left. With gy = 10, cell (2, 3) gets a
            // = 25, b = 36, c = 37 and d = 26, in line with index(). Neighbouring cells name the
            // same corners, so moving one vertex bends every cell around it.
            const auto a = static_cast<uint16_t>(i * (gy + 1) + j);
            const auto b = static_cast<uint16_t>((i + 1) * (gy + 1) + j);
            const auto c = static_cast<uint16_t>((i + 1) * (gy + 1) + j + 1);
            const auto d = static_cast<uint16_t>(i * (gy + 1) + j + 1);
            // Index slots go row by row, unlike the vertices, which go column by column. This
            // affects only the order in which cells are drawn.
            uint16_t* idx = &indices_[6 * (static_cast<size_t>(j) * gx + i)];
            idx[0] = a, idx[1] = b, idx[2] = d, idx[3] = b, idx[4] = c, idx[5] = d;
            const uint16_t corner[4] = {a, b, c, d};
            const ccVertex3F pos[4] = {{x1, y1, 0}, {x2, y1, 0}, {x2, y2, 0}, {x1, y2, 0}};
            for (int k = 0; k < 4; ++k) {
                vertices_[corner[k]] = pos[k];
                // Flipping mirrors within the image, not the padded texture: with imageH 320 and
                // height 512, y = 0 maps to 0.625 and y = 320 to 0.
                const float v = isTextureFlipped_ ? (imageH - pos[k].y) / height : pos[k].y / height;
                texCoordinates_[corner[k]] = {pos[k].x / width, v};
            }
        }
    }
    originalVertices_ = vertices_;
}

void CCGrid3D::blit() { blitArrays(vertices_.data(), texCoordinates_.data(), indices_.data()); }

void CCGrid3D::reuse() {
    if (takeReuse()) originalVertices_ = vertices_;
}

// --------------------------------------------------------------- tiled grid

CCTiledGrid3D* CCTiledGrid3D::gridWithSize(ccGridSize size, CCTexture2D* texture, bool flipped) {
    return pf::createWith<CCTiledGrid3D>([&](CCTiledGrid3D* g) { return g->initWithSize(size, texture, flipped); });
}

CCTiledGrid3D* CCTiledGrid3D::gridWithSize(ccGridSize size) {
    return pf::createWith<CCTiledGrid3D>([&](CCTiledGrid3D* g) { return g->initWithSize(size); });
}

// Gives each tile four vertices of its own, so tiles can move apart without dragging their
// neighbours along.
void CCTiledGrid3D::calculateVertexPoints() {
    const int32_t gx = gridSize_.x, gy = gridSize_.y;
    const size_t n = static_cast<size_t>(gx) * gy;
    checkVertexCount(n * 4);
    const float width = texture_ ? static_cast<float>(texture_->pixelsWide()) : 1.0f;
    const float height = texture_ ? static_cast<float>(texture_->pixelsHigh()) : 1.0f;
    const float imageH = texture_ ? texture_->contentSizeInPixels().height : 0.0f;

    vertices_.assign(n, ccQuad3{});
    texCoordinates_.assign(n * 4, ccTex2F{});
    indices_.assign(n * 6, 0);
    size_t k = 0;
    for (int32_t i = 0; i < gx; ++i) {
        // k advances with the inner loop, so it equals i * gy + j, the element that index()
        // computes for tile (i, j).
        for (int32_t j = 0; j < gy; ++j, ++k) {
            const float x1 = static_cast<float>(i) * step_.x, x2 = x1 + step_.x;
            const float y1 = static_cast<float>(j) * step_.y, y2 = y1 + step_.y;
            vertices_[k] = {{x1, y1, 0}, {x2, y1, 0}, {x1, y2, 0}, {x2, y2, 0}};
            const float ty1 = isTextureFlipped_ ? imageH - y1 : y1;
            const float ty2 = isTextureFlipped_ ? imageH - y2 : y2;
            ccTex2F* t = &texCoordinates_[k * 4];
            t[0] = {x1 / width, ty1 / height};
            t[1] = {x2 / width, ty1 / height};
            t[2] = {x1 / width, ty2 / height};
            t[3] = {x2 / width, ty2 / height};
        }
    }
    for (size_t q = 0; q < n; ++q) {
        const auto b = static_cast<uint16_t>(q * 4);
        uint16_t* idx = &indices_[q * 6];
        // Tile 3 gets 12, 13, 14 and 13, 14, 15. The two triangles wind in opposite directions, so
        // face culling would hide half of each tile.
        idx[0] = b, idx[1] = b + 1, idx[2] = b + 2, idx[3] = b + 1, idx[4] = b + 2, idx[5] = b + 3;
    }
    originalVertices_ = vertices_;
}

void CCTiledGrid3D::blit() { blitArrays(vertices_.data(), texCoordinates_.data(), indices_.data()); }

void CCTiledGrid3D::reuse() {
    if (takeReuse()) originalVertices_ = vertices_;
}
