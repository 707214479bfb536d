// Fixtures for the texture, sprite-frame, sprite and batch-node tests: a scratch
// folder, a GL fixture in the engine's drawing state, and generated files
// (PNG sheets, PVR, CCZ and gzip wrappers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/PngFile.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/TempDir.h"

namespace kltex {

using kl::ScopedBundle;
using kl::TempDir;

// A GL test in the engine's drawing state: projection in pixels over the
// framebuffer, 2D texturing, the three client arrays, blending (ONE,
// ONE_MINUS_SRC_ALPHA), cleared to opaque black, content scale 1. The engine's
// caches and configuration are purged around each test.
class EngineGLTest : public kl::GLTest {
protected:
    explicit EngineGLTest(int width = 64, int height = 64) : kl::GLTest(width, height) {}
    void SetUp() override;
    void TearDown() override;
    // The pixel at (x, y) with y counted from the bottom, as GL does.
    const uint8_t* at(const pf::RGBAImage& img, int x, int y) const { return img.pixel(x, height_ - 1 - y); }
};

std::vector<uint8_t> pngBytes(const pf::RGBAImage& image, bool alpha = true);
bool writePNGFile(const std::string& path, const pf::RGBAImage& image, bool alpha = true);

// zlib (with a zlib header) and gzip streams of the bytes.
std::string zlibBytes(const std::string& data);
std::string gzipBytes(const std::string& data);
// A CCZ file of the bytes; `length` replaces the header's length when not ~0u.
std::string cczBytes(const std::string& data, uint16_t type = 0, uint16_t version = 2, uint32_t length = ~0u);

// A PVR version 2 file: the 52-byte header and `data` (data length = data's size
// unless `dataLength` is given).
std::string pvrBytes(uint32_t type, uint32_t width, uint32_t height, const std::string& data, uint32_t alphaMask = 0,
                     uint32_t mipmapCount = 0, uint32_t dataLength = ~0u);

// The 32 x 32 sheet: "plain.png" (8 x 8, red / green / blue / yellow
// quadrants: top-left, top-right, bottom-left, bottom-right), "wide.png"
// (8 x 4), "turned.png" (wide.png stored rotated), "white.png", "half.png"
// (white at alpha 128), "trimmed.png" (plain.png in a 14 x 12 original, offset
// (2, -1)). Writes sheet.png and sheet.plist (format 2) into `dir`.
pf::RGBAImage sheetImage();
void writeSheet(const std::string& dir);

}  // namespace kltex
