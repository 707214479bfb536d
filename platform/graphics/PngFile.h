// Reading and writing PNG files as 8-bit RGBA rows, top row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pf {

struct RGBAImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes, top row first

    bool empty() const { return width <= 0 || height <= 0; }
    const uint8_t* pixel(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Writes `pixels` (rows of `stride` bytes, top row first) as an RGBA PNG, through a
// temporary file renamed into place. Returns false and logs on failure.
bool writePNG(const std::string& path, int width, int height, const uint8_t* pixels, size_t stride);
bool writePNG(const std::string& path, const RGBAImage& image);

// The PNG and JPEG decoders refuse larger images before allocating for them.
inline constexpr uint64_t kMaxImagePixels = uint64_t{4096} * 4096;

// What a PNG file stores, before decoding widens it to RGBA8.
struct PNGFacts {
    int bitDepth = 8;    // bits per sample (per palette index for palette images)
    bool gray = false;   // grey or grey + alpha
    bool alpha = false;  // an alpha channel or a transparency chunk
};

// Decodes any PNG (grey, palette, RGB, with or without alpha, 16-bit) to RGBA8.
// Returns false with a message in `error` for missing or corrupt files.
bool readPNG(const std::string& path, RGBAImage& out, std::string* error = nullptr);
bool decodePNG(const uint8_t* data, size_t size, RGBAImage& out, std::string* error = nullptr,
               PNGFacts* facts = nullptr);

// Encodes the image into PNG bytes: RGBA, or RGB (alpha dropped) when `withAlpha`
// is false, or grey (the red channel) when `gray` is true. Returns false on failure.
bool encodePNG(const RGBAImage& image, bool withAlpha, std::vector<uint8_t>& out, bool gray = false);

}  // namespace pf
