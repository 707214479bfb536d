// The engine's plain records: colours, vertices, texture coordinates, the
// textured-quad vertex and quad, and blend functions.
#pragma once

#include <cstdint>

#include "platform/gles/GL.h"

struct ccColor3B {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const ccColor3B& o) const { return r == o.r && g == o.g && b == o.b; }
};
inline ccColor3B ccc3(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b}; }

inline constexpr ccColor3B ccWHITE{255, 255, 255};
inline constexpr ccColor3B ccBLACK{0, 0, 0};

struct ccColor4B {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const ccColor4B& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
inline ccColor4B ccc4(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }

// Channels from 0 to 1.
struct ccColor4F {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const ccColor4F& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct ccVertex2F {
    float x = 0, y = 0;
};
struct ccVertex3F {
    float x = 0, y = 0, z = 0;
};
struct ccTex2F {
    float u = 0, v = 0;
};

// One vertex of a textured quad: position at byte 0, colour at 12, texture
// coordinate at 16; 24 bytes.
struct ccV3F_C4B_T2F {
    ccVertex3F vertices;
    ccColor4B colors;
    ccTex2F texCoords;
};

// Four vertices: top-left, bottom-left, top-right, bottom-right; 96 bytes.
struct ccV3F_C4B_T2F_Quad {
    ccV3F_C4B_T2F tl;
    ccV3F_C4B_T2F bl;
    ccV3F_C4B_T2F tr;
    ccV3F_C4B_T2F br;
};

static_assert(sizeof(ccV3F_C4B_T2F) == 24);
static_assert(sizeof(ccV3F_C4B_T2F_Quad) == 96);

// Source and destination GL blend factors.
struct ccBlendFunc {
    GLenum src = GL_ONE;
    GLenum dst = GL_ONE_MINUS_SRC_ALPHA;
    bool operator==(const ccBlendFunc& o) const { return src == o.src && dst == o.dst; }
};

// The engine's default blend: premultiplied alpha. Every node that draws with
// another blend restores this one afterwards.
inline constexpr GLenum CC_BLEND_SRC = GL_ONE;
inline constexpr GLenum CC_BLEND_DST = GL_ONE_MINUS_SRC_ALPHA;
