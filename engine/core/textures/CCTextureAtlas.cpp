/*
 * Keeps a malloc'ed array of textured quads beside a matching triangle index array, and draws runs
 * of them from client memory with fixed-function GL calls. Initialising allocates both blocks for
 * a fixed capacity. The edit methods then work inside that capacity and keep the quads in use
 * packed from slot 0, with totalQuads_ as their count. Indices depend on the slot alone, so edits
 * move only quads, and the index block is refilled only when the blocks are reallocated.
 */
#include "engine/core/textures/CCTextureAtlas.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccSupport.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/gles/GL.h"

namespace {

// Quads per draw call: the most that 16-bit indices can address.
constexpr uint32_t kQuadsPerChunk = 16384;

}  // namespace

// free accepts null, so an atlas that was never initialised, or whose allocation failed, is
// destroyed the same way.
CCTextureAtlas::~CCTextureAtlas() {
    std::free(quads_);
    std::free(indices_);
}

CCTextureAtlas* CCTextureAtlas::textureAtlasWithFile(const std::string& file, uint32_t capacity) {
    return pf::createWith<CCTextureAtlas>([&](CCTextureAtlas* atlas) { return atlas->initWithFile(file, capacity); });
}

CCTextureAtlas* CCTextureAtlas::textureAtlasWithTexture(CCTexture2D* texture, uint32_t capacity) {
    return pf::createWith<CCTextureAtlas>(
        [&](CCTextureAtlas* atlas) { return atlas->initWithTexture(texture, capacity); });
}

bool CCTextureAtlas::initWithFile(const std::string& file, uint32_t capacity) {
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(file);
    if (!texture) {
        ccLog("CCTextureAtlas: cannot load the texture %s", file.c_str());
        return false;
    }
    return initWithTexture(texture, capacity);
}

bool CCTextureAtlas::initWithTexture(CCTexture2D* texture, uint32_t capacity) {
    // Tested before anything is freed, so a refused capacity leaves an already initialised atlas
    // as it was.
    if (capacity > kCCTextureAtlasMaxCapacity) {
        ccLog("CCTextureAtlas: capacity %u is too large", capacity);
        return false;
    }
    // Running the initialiser again replaces the old blocks. Unlike resizeCapacity, it drops them
    // before allocating, so a failure below leaves an empty atlas with capacity 0.
    std::free(quads_);
    std::free(indices_);
    capacity_ = capacity;
    totalQuads_ = 0;
    texture_ = texture;
    // calloc(0) may give null; one slot keeps the pointers valid.
    const size_t slots = capacity ? capacity : 1;
    quads_ = static_cast<ccV3F_C4B_T2F_Quad*>(std::calloc(slots, sizeof(ccV3F_C4B_T2F_Quad)));
    indices_ = static_cast<uint16_t*>(std::calloc(slots * 6, sizeof(uint16_t)));
    if (!quads_ || !indices_) {
        ccLog("CCTextureAtlas: not enough memory");
        std::free(quads_);
        std::free(indices_);
        quads_ = nullptr;
        indices_ = nullptr;
        capacity_ = 0;
        return false;
    }
    initIndices();
    return true;
}

void CCTextureAtlas::initIndices() { ccFillQuadIndices(indices_, capacity_); }

void CCTextureAtlas::updateQuad(const ccV3F_C4B_T2F_Quad& quad, uint32_t index) {
    if (index >= capacity_) {
        ccLog("CCTextureAtlas: updateQuad: index %u is not below the capacity %u", index, capacity_);
        return;
    }
    quads_[index] = quad;
    // Writing past the end extends the run over the slots between: index 5 in an empty atlas makes
    // totalQuads_ 6, and slots 0 to 4 count as in use with whatever they already held.
    if (index + 1 > totalQuads_) totalQuads_ = index + 1;
}

void CCTextureAtlas::insertQuad(const ccV3F_C4B_T2F_Quad& quad, uint32_t index) {
    if (totalQuads_ >= capacity_) {
        ccLog("CCTextureAtlas: insertQuad: the atlas is full (%u quads)", capacity_);
        return;
    }
    if (index > totalQuads_) {
        ccLog("CCTextureAtlas: insertQuad: index %u is beyond the %u quads in use", index, totalQuads_);
        return;
    }
    // With 5 quads in use and index 2, three quads move from slots 2-4 to 3-5. The full check
    // above guarantees that slot 5 exists. At index 5 nothing moves and the quad is appended.
    const uint32_t moving = totalQuads_ - index;
    if (moving) std::memmove(quads_ + index + 1, quads_ + index, sizeof(ccV3F_C4B_T2F_Quad) * moving);
    quads_[index] = quad;
    ++totalQuads_;
}

void CCTextureAtlas::insertQuadFromIndex(uint32_t oldIndex, uint32_t newIndex) {
    if (oldIndex == newIndex) return;
    if (oldIndex >= totalQuads_ || newIndex >= totalQuads_) {
        ccLog("CCTextureAtlas: insertQuadFromIndex: %u -> %u is outside the %u quads in use", oldIndex, newIndex,
              totalQuads_);
        return;
    }
    // The copy is needed because the shift overwrites the old slot. Moving 3 to 1 shifts slots 1-2
    // up to 2-3; moving 1 to 3 shifts slots 2-3 down to 1-2.
    const ccV3F_C4B_T2F_Quad saved = quads_[oldIndex];
    if (newIndex < oldIndex) {
        std::memmove(quads_ + newIndex + 1, quads_ + newIndex, sizeof(ccV3F_C4B_T2F_Quad) * (oldIndex - newIndex));
    } else {
        std::memmove(quads_ + oldIndex, quads_ + oldIndex + 1, sizeof(ccV3F_C4B_T2F_Quad) * (newIndex - oldIndex));
    }
    quads_[newIndex] = saved;
}

void CCTextureAtlas::removeQuadAtIndex(uint32_t index) {
    if (index >= totalQuads_) {
        ccLog("CCTextureAtlas: removeQuadAtIndex: index %u is not below the %u quads in use", index, totalQuads_);
        return;
    }
    const uint32_t moving = totalQuads_ - index - 1;
    if (moving) std::memmove(quads_ + index, quads_ + index + 1, sizeof(ccV3F_C4B_T2F_Quad) * moving);
    // The vacated last slot keeps its old contents and merely drops out of the count.
    --totalQuads_;
}

bool CCTextureAtlas::resizeCapacity(uint32_t capacity) {
    if (capacity == capacity_) return true;
    if (capacity > kCCTextureAtlasMaxCapacity) {
        ccLog("CCTextureAtlas: capacity %u is too large", capacity);
        return false;
    }
    // New blocks first: on failure the old ones stay as they were.
    const size_t slots = capacity ? capacity : 1;
    // Quads are zeroed because slots beyond the copied ones may be drawn or counted before being
    // written. Indices need no zeroing, since initIndices fills them for the whole capacity.
    auto* quads = static_cast<ccV3F_C4B_T2F_Quad*>(std::calloc(slots, sizeof(ccV3F_C4B_T2F_Quad)));
    auto* indices = static_cast<uint16_t*>(std::malloc(slots * 6 * sizeof(uint16_t)));
    if (!quads || !indices) {
        ccLog("CCTextureAtlas: not enough memory to resize to %u quads", capacity);
        std::free(quads);
        std::free(indices);
        return false;
    }
    // Cut the count before copying, so that shrinking never writes past the new block.
    if (totalQuads_ > capacity) totalQuads_ = capacity;
    if (quads_ && totalQuads_) std::memcpy(quads, quads_, sizeof(ccV3F_C4B_T2F_Quad) * totalQuads_);
    std::free(quads_);
    std::free(indices_);
    quads_ = quads;
    indices_ = indices;
    capacity_ = capacity;
    // Must follow the assignments above, as it reads both indices_ and capacity_.
    initIndices();
    return true;
}

void CCTextureAtlas::drawQuads() { drawNumberOfQuads(totalQuads_, 0); }

void CCTextureAtlas::drawNumberOfQuads(uint32_t n) { drawNumberOfQuads(n, 0); }

void CCTextureAtlas::drawNumberOfQuads(uint32_t n, uint32_t start) {
    // Subtracting after the start test avoids the wrap-around that start + n could have. The limit
    // is the capacity, not the quads in use, so callers may draw slots beyond totalQuads_.
    if (start > capacity_ || n > capacity_ - start) {
        ccLog("CCTextureAtlas: drawNumberOfQuads: %u quads from %u exceed the capacity %u", n, start, capacity_);
        return;
    }
    glBindTexture(GL_TEXTURE_2D, texture_ ? texture_->name() : 0);
    // Each chunk points the arrays at its first quad, so its indices stay in 16 bits.
    uint32_t first = start;
    uint32_t left = n;
    // The body runs once even for n = 0, setting the array pointers and drawing zero indices.
    do {
        // The base is rounded down to a chunk boundary because the stored indices restart there.
        // For start 16000 and n 1000, the first pass uses base 0 and draws 384 quads; the second
        // uses base 16384 and draws the other 616.
        const uint32_t chunkBase = first - first % kQuadsPerChunk;
        const uint32_t inChunk = first - chunkBase;
        const uint32_t count = left < kQuadsPerChunk - inChunk ? left : kQuadsPerChunk - inChunk;
        const auto* base = reinterpret_cast<const uint8_t*>(quads_ + chunkBase);
        // These are memory addresses, so no buffer object may be bound to the array or element
        // array target, and the caller must have enabled the three client arrays. Positions are
        // read from offset 0 of each vertex.
        glVertexPointer(3, GL_FLOAT, sizeof(ccV3F_C4B_T2F), base);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ccV3F_C4B_T2F), base + offsetof(ccV3F_C4B_T2F, colors));
        glTexCoordPointer(2, GL_FLOAT, sizeof(ccV3F_C4B_T2F), base + offsetof(ccV3F_C4B_T2F, texCoords));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count * 6), GL_UNSIGNED_SHORT,
                       indices_ + static_cast<size_t>(first) * 6);
        first += count;
        left -= count;
    } while (left > 0);
}

void CCTextureAtlas::setTexture(CCTexture2D* texture) { texture_ = texture; }

// Capacity and indices stay unchanged. The new block is later released with free by the
// destructor, a resize or another initialisation.
void CCTextureAtlas::setQuads(ccV3F_C4B_T2F_Quad* quads) { quads_ = quads; }

std::string CCTextureAtlas::description() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "<%s = %08" PRIXPTR " | totalQuads =  %u>", className(),
                  reinterpret_cast<uintptr_t>(this), totalQuads_);
    return buf;
}
