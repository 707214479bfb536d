// Effect grids: a node with an active grid renders its subtree into the grid's
// texture (through a CCGrabber) and the texture is then drawn back as a mesh
// that the grid actions deform every frame.
//
//   CCGrid3D        (x+1) * (y+1) shared vertices; vertex (i, j) is element
//                   i * (y + 1) + j.
//   CCTiledGrid3D   x * y independent quads; tile (i, j) is element i * y + j.
//
// Vertices are in pixels of the grid texture. Indices are 16-bit, so a grid
// larger than 65,536 vertices is refused.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/base/ccTypes.h"
#include "engine/core/nodes/CCGridBase.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/gles/GL.h"

class CCTexture2D;

struct ccGridSize {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const ccGridSize&) const = default;
};
inline ccGridSize ccg(int32_t x, int32_t y) { return {x, y}; }

// Bottom left, bottom right, top left, top right.
struct ccQuad3 {
    ccVertex3F bl, br, tl, tr;
};

// The exceptions of the effects: what() reads "Name: reason".
[[noreturn]] void ccfxRaise(const char* name, const char* reason);

// Redirects rendering into a texture through a framebuffer object of its own.
class CCGrabber : public pf::Object {
public:
    PF_CLASS(CCGrabber)
    CCGrabber();
    ~CCGrabber() override;

    // Attaches the texture as colour attachment 0; throws "Frame Grabber: Could
    // not attach texture to framebuffer" when the framebuffer is incomplete.
    void grab(CCTexture2D* texture);
    // Binds the framebuffer and clears it to transparent black (colour and depth).
    void beforeRender(CCTexture2D* texture);
    // Binds the framebuffer that was bound before beforeRender.
    void afterRender(CCTexture2D* texture);
    GLuint fbo() const { return fbo_; }

private:
    GLuint fbo_ = 0;
    GLint oldFBO_ = 0;
};

// The part shared by the two grids: texture, size, cell size, grabber.
class CCEffectGrid : public CCGridBase {
public:
    PF_CLASS(CCEffectGrid)
    ~CCEffectGrid() override;

    // "<Class = ADDRESS | Dimensions = XxY>".
    std::string description() const override;

    int32_t reuseGrid() const { return reuseGrid_; }
    void setReuseGrid(int32_t n) { reuseGrid_ = n; }
    ccGridSize gridSize() const { return gridSize_; }
    CGPoint step() const { return step_; }
    void setStep(CGPoint step) { step_ = step; }
    CCTexture2D* texture() const { return texture_; }
    CCGrabber* grabber() const { return grabber_; }
    bool isTextureFlipped() const { return isTextureFlipped_; }
    // Recomputes the meshes when the value changes.
    void setIsTextureFlipped(bool flipped);

    void beforeDraw() override;
    void afterDraw(CCNode* target) override;

    // Copies the current mesh over the original one while reuses are pending.
    virtual void reuse() = 0;
    virtual void calculateVertexPoints() = 0;

protected:
    CCEffectGrid() = default;
    // `initWithSize:texture:flippedTexture:`.
    bool initWithSize(ccGridSize size, CCTexture2D* texture, bool flipped);
    // `initWithSize:`: a texture of the window size in pixels (power-of-two sides).
    bool initWithSize(ccGridSize size);
    // Draws x * y * 6 indices as triangles of the two arrays (colours off).
    void blitArrays(const void* vertices, const void* texCoords, const uint16_t* indices);
    // Uses up one pending reuse; false when none is pending.
    bool takeReuse();

    int32_t reuseGrid_ = 0;
    ccGridSize gridSize_{};
    pf::Ref<CCTexture2D> texture_;
    CGPoint step_{};
    pf::Ref<CCGrabber> grabber_;
    bool isTextureFlipped_ = false;
};

class CCGrid3D : public CCEffectGrid {
public:
    PF_CLASS(CCGrid3D)
    static CCGrid3D* gridWithSize(ccGridSize size, CCTexture2D* texture, bool flipped);
    static CCGrid3D* gridWithSize(ccGridSize size);

    ccVertex3F vertex(ccGridSize pos) const { return vertices_[index(pos)]; }
    ccVertex3F originalVertex(ccGridSize pos) const { return originalVertices_[index(pos)]; }
    void setVertex(ccGridSize pos, ccVertex3F v) { vertices_[index(pos)] = v; }

    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

    const std::vector<ccVertex3F>& vertices() const { return vertices_; }
    const std::vector<ccVertex3F>& originalVertices() const { return originalVertices_; }
    const std::vector<ccTex2F>& texCoordinates() const { return texCoordinates_; }
    const std::vector<uint16_t>& indices() const { return indices_; }

private:
    size_t index(ccGridSize p) const { return static_cast<size_t>(p.x) * (gridSize_.y + 1) + p.y; }
    std::vector<ccTex2F> texCoordinates_;
    std::vector<ccVertex3F> vertices_;
    std::vector<ccVertex3F> originalVertices_;
    std::vector<uint16_t> indices_;
};

class CCTiledGrid3D : public CCEffectGrid {
public:
    PF_CLASS(CCTiledGrid3D)
    static CCTiledGrid3D* gridWithSize(ccGridSize size, CCTexture2D* texture, bool flipped);
    static CCTiledGrid3D* gridWithSize(ccGridSize size);

    ccQuad3 tile(ccGridSize pos) const { return vertices_[index(pos)]; }
    ccQuad3 originalTile(ccGridSize pos) const { return originalVertices_[index(pos)]; }
    void setTile(ccGridSize pos, const ccQuad3& q) { vertices_[index(pos)] = q; }

    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

    const std::vector<ccQuad3>& vertices() const { return vertices_; }
    const std::vector<ccTex2F>& texCoordinates() const { return texCoordinates_; }
    const std::vector<uint16_t>& indices() const { return indices_; }

private:
    size_t index(ccGridSize p) const { return static_cast<size_t>(p.x) * gridSize_.y + p.y; }
    std::vector<ccTex2F> texCoordinates_;  // four per tile
    std::vector<ccQuad3> vertices_;
    std::vector<ccQuad3> originalVertices_;
    std::vector<uint16_t> indices_;
};
