/*
 * Turns TGA bytes into a heap record that carries both the pixels and a status. tgaOpenImage reads
 * a file and hands its bytes to tgaLoadBuffer, which runs the steps in order: header, checks of
 * type, dimensions and depth, allocation, pixels, row flip. The steps share the record and a read
 * position, and the pixel readers rely on the header step having set both and on imageData being
 * allocated already.
 */
#include "engine/fx/TGAlib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "engine/core/base/CCFileUtils.h"

namespace {

constexpr size_t kHeaderSize = 18;

// Whole bytes, so 24 bits give 3. The run-length reader divides by this, which is why
// tgaLoadBuffer accepts only depths 8, 16, 24 and 32 before calling it.
size_t bytesPerPixel(const sImageTGA* info) { return info->pixelDepth / 8u; }

// Both dimensions must be positive: a negative int16_t would widen to a huge size_t.
size_t imageSize(const sImageTGA* info) {
    return static_cast<size_t>(info->width) * static_cast<size_t>(info->height) * bytesPerPixel(info);
}

// BGR(A) as stored to RGB(A).
void swapRedBlue(uint8_t* pixel, size_t bpp) {
    // Pixels of one or two bytes are left as stored.
    if (bpp >= 3) std::swap(pixel[0], pixel[2]);
}

}  // namespace

bool tgaParseHeader(const uint8_t* bytes, size_t length, size_t* pos, sImageTGA* info) {
    if (length < kHeaderSize) {
        info->status = TGA_ERROR_READING_FILE;
        return false;
    }
    const uint8_t idLength = bytes[0];
    info->type = bytes[2];
    // Little-endian: bytes 0x40 0x01 give 0x40 | 0x0100 = 320. Values above 32767 turn negative
    // here and are refused later by the width and height check.
    info->width = static_cast<int16_t>(bytes[12] | bytes[13] << 8);
    info->height = static_cast<int16_t>(bytes[14] | bytes[15] << 8);
    info->pixelDepth = bytes[16];
    // Bit 5 of the descriptor marks rows stored from the top, which tgaFlipRows then turns round.
    info->flipped = (bytes[17] & 0x20) ? 1 : 0;
    // The image data follows the image id field.
    *pos = kHeaderSize + idLength;
    // Keeping the position at or below length lets the later steps compute length - *pos without
    // wrapping.
    if (*pos > length) {
        info->status = TGA_ERROR_READING_FILE;
        return false;
    }
    return true;
}

bool tgaReadRawPixels(const uint8_t* bytes, size_t length, size_t* pos, sImageTGA* info) {
    const size_t total = imageSize(info);
    if (length - *pos < total) {
        info->status = TGA_ERROR_READING_FILE;
        return false;
    }
    std::memcpy(info->imageData, bytes + *pos, total);
    *pos += total;
    const size_t bpp = bytesPerPixel(info);
    if (bpp >= 3)
        for (size_t i = 0; i < total; i += bpp) swapRedBlue(info->imageData + i, bpp);
    return true;
}

// Each packet is a header byte followed by one pixel to repeat (a run) or by that many literal
// pixels.
bool tgaReadRlePixels(const uint8_t* bytes, size_t length, size_t* pos, sImageTGA* info) {
    const size_t bpp = bytesPerPixel(info);
    const size_t pixels = static_cast<size_t>(info->width) * static_cast<size_t>(info->height);
    size_t written = 0;
    // Data that ends before the image does stops the reading: what was read stays.
    while (written < pixels && *pos < length) {
        const uint8_t header = bytes[(*pos)++];
        const bool run = header & 0x80;
        // The low seven bits hold the count less one: 0x83 is a run of 4 pixels, 0x03 is 4 literal
        // ones.
        const size_t count = (header & 0x7F) + 1u;
        // A packet reaching past the image is cut at its end.
        const size_t take = std::min(count, pixels - written);
        uint8_t* out = info->imageData + written * bpp;
        if (run) {
            if (length - *pos < bpp) break;
            // Four bytes fit the deepest accepted pixel, 32 bits.
            uint8_t value[4];
            std::memcpy(value, bytes + *pos, bpp);
            *pos += bpp;
            swapRedBlue(value, bpp);
            for (size_t i = 0; i < take; ++i) std::memcpy(out + i * bpp, value, bpp);
            written += take;
        } else {
            // Whole pixels left in the data: 7 bytes at 3 bytes per pixel give 2, and the odd byte
            // is not copied.
            const size_t available = (length - *pos) / bpp;
            const size_t copied = std::min(take, available);
            std::memcpy(out, bytes + *pos, copied * bpp);
            *pos += std::min(count, available) * bpp;
            for (size_t i = 0; i < copied; ++i) swapRedBlue(out + i * bpp, bpp);
            written += copied;
            if (available < count) break;
        }
    }
    return true;
}

void tgaFlipRows(sImageTGA* info) {
    const size_t row = static_cast<size_t>(info->width) * bytesPerPixel(info);
    // malloc(0) may return null, which would look like a lack of memory.
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(row ? row : 1));
    if (!buffer) {
        info->status = TGA_ERROR_MEMORY;
        return;
    }
    // Swaps rows from the outside in; with height 5, rows 0-4 and 1-3 change places and row 2
    // stays.
    for (int y = 0; y < info->height / 2; ++y) {
        uint8_t* a = info->imageData + static_cast<size_t>(y) * row;
        uint8_t* b = info->imageData + static_cast<size_t>(info->height - 1 - y) * row;
        std::memcpy(buffer, a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, buffer, row);
    }
    std::free(buffer);
    info->flipped = 0;
}

sImageTGA* tgaLoadBuffer(const uint8_t* bytes, size_t length) {
    auto* info = new (std::nothrow) sImageTGA();
    if (!info) return nullptr;
    size_t pos = 0;
    if (!tgaParseHeader(bytes, length, &pos, info)) return info;
    if (info->type == 1) {
        info->status = TGA_ERROR_INDEXED_COLOR;
        return info;
    }
    if (info->type != 2 && info->type != 3 && info->type != 10) {
        info->status = TGA_ERROR_COMPRESSED_FILE;
        return info;
    }
    const uint8_t depth = info->pixelDepth;
    if (info->width <= 0 || info->height <= 0 || (depth != 8 && depth != 16 && depth != 24 && depth != 32)) {
        info->status = TGA_ERROR_COMPRESSED_FILE;
        return info;
    }
    const size_t pixels = static_cast<size_t>(info->width) * static_cast<size_t>(info->height);
    // Raw data has a known size, so a short file is refused before memory is taken for it.
    // Run-length data has no such size to check.
    if (info->type != 10 && length - pos < imageSize(info)) {
        info->status = TGA_ERROR_READING_FILE;
        return info;
    }
    // Zeroed: run-length data that ends early leaves the rest of the image blank.
    if (pixels > kTGAMaxPixels || !(info->imageData = static_cast<uint8_t*>(std::calloc(imageSize(info), 1)))) {
        info->status = TGA_ERROR_MEMORY;
        return info;
    }
    const bool ok =
        info->type == 10 ? tgaReadRlePixels(bytes, length, &pos, info) : tgaReadRawPixels(bytes, length, &pos, info);
    if (!ok) return info;
    // Set before the flip, because tgaFlipRows may replace it with TGA_ERROR_MEMORY.
    info->status = TGA_OK;
    if (info->flipped) tgaFlipRows(info);
    return info;
}

sImageTGA* tgaOpenImage(const char* path) {
    unsigned char* bytes = nullptr;
    // A null path takes the same way out as a file that cannot be read.
    const long length = path ? ccReadFileIntoMemory(path, &bytes) : -1;
    if (length < 0) {
        auto* info = new (std::nothrow) sImageTGA();
        if (info) info->status = TGA_ERROR_FILE_OPEN;
        return info;
    }
    sImageTGA* info = tgaLoadBuffer(bytes, static_cast<size_t>(length));
    std::free(bytes);
    return info;
}

// The pixels come from calloc and the record from new, so each needs its own kind of release.
// Records of failed loads may have null pixels, which free accepts.
void tgaFreeImage(sImageTGA* info) {
    if (!info) return;
    std::free(info->imageData);
    delete info;
}
