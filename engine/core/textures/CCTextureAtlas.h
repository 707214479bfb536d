// An array of textured quads on one texture, with the matching triangle indices,
// drawn a run at a time with one GL call.
//
// Slot i's six indices are a, a+1, a+2, a+3, a+2, a+1 with a = 4i (16-bit, so
// they repeat every 16,384 quads; longer runs are drawn in chunks of that size).
//
// Every operation checks its indices: a call outside the quads in use (or the
// capacity) is refused with a log line and changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/base/ccTypes.h"
#include "engine/core/textures/CCTexture2D.h"
#include "platform/foundation/Object.h"

// Larger capacities are refused.
inline constexpr uint32_t kCCTextureAtlasMaxCapacity = 1u << 24;

class CCTextureAtlas : public pf::Object {
public:
    PF_CLASS(CCTextureAtlas)

    CCTextureAtlas() = default;
    ~CCTextureAtlas() override;

    // Autoreleased atlases; nullptr when the texture cannot be loaded or the
    // blocks cannot be allocated.
    static CCTextureAtlas* textureAtlasWithFile(const std::string& file, uint32_t capacity);
    static CCTextureAtlas* textureAtlasWithTexture(CCTexture2D* texture, uint32_t capacity);

    // The texture from the shared texture cache.
    bool initWithFile(const std::string& file, uint32_t capacity);
    // Allocates `capacity` zeroed quads and their indices.
    bool initWithTexture(CCTexture2D* texture, uint32_t capacity);

    // Copies the quad into slot `index` (below the capacity); the quads in use
    // grow to include it.
    void updateQuad(const ccV3F_C4B_T2F_Quad& quad, uint32_t index);
    // Inserts the quad at `index` (at most the quads in use), moving the later
    // ones up. Refused when the atlas is full: resize first.
    void insertQuad(const ccV3F_C4B_T2F_Quad& quad, uint32_t index);
    // Moves the quad at `oldIndex` to `newIndex`, shifting the ones between.
    void insertQuadFromIndex(uint32_t oldIndex, uint32_t newIndex);
    void removeQuadAtIndex(uint32_t index);
    void removeAllQuads() { totalQuads_ = 0; }
    // Changes the number of slots (the quads in use are cut to fit). On failure
    // the atlas keeps its blocks and capacity and answers false. Virtual so
    // that a test can stand in for a failing allocation.
    virtual bool resizeCapacity(uint32_t capacity);

    void drawQuads();
    void drawNumberOfQuads(uint32_t n);
    void drawNumberOfQuads(uint32_t n, uint32_t start);

    uint32_t totalQuads() const { return totalQuads_; }
    uint32_t capacity() const { return capacity_; }
    CCTexture2D* texture() const { return texture_; }
    void setTexture(CCTexture2D* texture);
    ccV3F_C4B_T2F_Quad* quads() const { return quads_; }
    // Takes over a malloc'ed block of at least `capacity` quads. The old block is
    // not freed: it may be the same memory, reallocated by the caller.
    void setQuads(ccV3F_C4B_T2F_Quad* quads);
    const uint16_t* indices() const { return indices_; }

    // "<CCTextureAtlas = ADDRESS | totalQuads =  n>".
    std::string description() const override;

private:
    void initIndices();

    uint32_t totalQuads_ = 0;
    uint32_t capacity_ = 0;
    ccV3F_C4B_T2F_Quad* quads_ = nullptr;
    uint16_t* indices_ = nullptr;
    pf::Ref<CCTexture2D> texture_;
};
