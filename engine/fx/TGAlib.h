// A small reader of TGA images: uncompressed (type 2 true colour, 3 greyscale)
// and run-length (type 10 true colour). After loading, rows run bottom-up and
// colour bytes are R, G, B(, A). The status tells the outcome; malformed files
// (truncated raw data, bad dimensions or depths) are refused and never read or
// written past their buffers. Run-length data that ends before the image does
// keeps what was read (the rest of the image is zero); packets past the image
// are cut at its end.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    TGA_OK = 0,
    TGA_ERROR_FILE_OPEN = 1,
    TGA_ERROR_READING_FILE = 2,
    TGA_ERROR_INDEXED_COLOR = 3,
    TGA_ERROR_MEMORY = 4,
    TGA_ERROR_COMPRESSED_FILE = 5,  // an image type that is not read
};

struct sImageTGA {
    int32_t status = TGA_OK;
    uint8_t type = 0;
    uint8_t pixelDepth = 0;
    int16_t width = 0;
    int16_t height = 0;
    uint8_t* imageData = nullptr;  // width * height * (pixelDepth / 8) bytes
    int32_t flipped = 0;
};

// Images with more pixels than this are refused (TGA_ERROR_MEMORY).
inline constexpr size_t kTGAMaxPixels = 8192u * 8192u;

// A new record (free with tgaFreeImage); nullptr only when the record itself
// cannot be made. The status tells whether the image was read.
sImageTGA* tgaOpenImage(const char* path);
// The same from bytes in memory.
sImageTGA* tgaLoadBuffer(const uint8_t* bytes, size_t length);
// The steps, on a buffer and a read position; each sets the status on failure.
bool tgaParseHeader(const uint8_t* bytes, size_t length, size_t* pos, sImageTGA* info);
bool tgaReadRawPixels(const uint8_t* bytes, size_t length, size_t* pos, sImageTGA* info);
bool tgaReadRlePixels(const uint8_t* bytes, size_t length, size_t* pos, sImageTGA* info);
void tgaFlipRows(sImageTGA* info);
void tgaFreeImage(sImageTGA* info);
