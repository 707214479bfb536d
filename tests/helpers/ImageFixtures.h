// Small generated image files for tests: JPEG and low-depth palette PNG encoders
// (pf::encodePNG covers RGBA, RGB and grey).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/PngFile.h"

namespace kl {

// Baseline (or progressive) JPEG of the image's RGB (or of its red channel as greyscale).
std::vector<uint8_t> encodeJPEG(const pf::RGBAImage& image, int quality = 95, bool gray = false,
                                bool progressive = false);

// A palette PNG of `bitDepth` bits per index (1, 2, 4 or 8) without
// transparency; `indices` holds one index per pixel, rows top first.
std::vector<uint8_t> encodePalettePNG(int width, int height, int bitDepth, const std::vector<uint8_t>& indices,
                                      const std::vector<uint8_t>& paletteRGB);

// Writes bytes to a file; false on failure.
bool writeFile(const std::string& path, const void* bytes, size_t length);
inline bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return writeFile(path, bytes.data(), bytes.size());
}
inline bool writeFile(const std::string& path, const std::string& bytes) {
    return writeFile(path, bytes.data(), bytes.size());
}

// An image of one colour (straight RGBA).
pf::RGBAImage solidImage(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

}  // namespace kl
