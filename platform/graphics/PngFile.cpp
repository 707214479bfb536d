/*
 * Reads and writes PNG data through libpng, always by way of memory: files are loaded whole before
 * decoding, and images are encoded whole before a file is written. decodePNG checks the header
 * against size limits and the amount of compressed data, then has libpng convert the stored format
 * to RGBA8. Both directions share the same error callbacks, which save the message and jump back
 * to the setjmp in the calling function. Results reach the caller's output objects only once the
 * work has succeeded.
 */
#include "platform/graphics/PngFile.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

namespace pf {

// Packs the rows tightly before encoding, as RGBAImage has no stride. With width 3 and stride 16,
// 12 bytes of each 16 are copied. `stride` counts bytes and must be at least width * 4 for rows
// not to overlap.
bool writePNG(const std::string& path, int width, int height, const uint8_t* pixels, size_t stride) {
    if (width <= 0 || height <= 0 || !pixels) {
        logf("pf: writePNG %s: empty image", path.c_str());
        return false;
    }
    RGBAImage image;
    image.width = width;
    image.height = height;
    const size_t row = static_cast<size_t>(width) * 4;
    image.pixels.resize(row * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) std::memcpy(&image.pixels[row * static_cast<size_t>(y)], pixels + stride * y, row);
    return writePNG(path, image);
}

// An encoding failure returns before the file is touched.
bool writePNG(const std::string& path, const RGBAImage& image) {
    std::vector<uint8_t> encoded;
    if (!encodePNG(image, true, encoded)) {
        logf("pf: writePNG: encoding %s failed", path.c_str());
        return false;
    }
    Error* error = nullptr;
    if (!writeFileAtomically(path, encoded.data(), encoded.size(), &error)) {
        logf("pf: writePNG: cannot write %s: %s", path.c_str(), error->localizedDescription().c_str());
        return false;
    }
    return true;
}

namespace {
// A read position over bytes owned by the caller, which must outlive the decoding. `pos` never
// exceeds `size`.
struct MemReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t len) {
    auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
    // Comparing with what remains, rather than adding `len` to `pos`, cannot overflow. png_error
    // does not return, so the copy below is reached only when enough bytes are there.
    if (len > r->size - r->pos) png_error(png, "truncated PNG data");
    std::memcpy(out, r->data + r->pos, len);
    r->pos += len;
}

// Bytes of image data (IDAT chunk contents) in the file, read from the chunk
// headers alone; a chunk cut short counts what is there.
uint64_t imageDataBytes(const uint8_t* data, size_t size) {
    uint64_t total = 0;
    // Chunks begin after the eight-byte signature; the caller has already checked that it is
    // present.
    size_t at = 8;
    while (size - at >= 8) {
        // Chunk lengths are big-endian: the bytes 00 00 01 00 mean 256.
        const uint32_t length =
            (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) | data[at + 3];
        const size_t body = at + 8;
        // A chunk claiming 100 bytes with 60 left in the file adds 60, and the next line then ends
        // the walk.
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) total += std::min<uint64_t>(length, size - body);
        // The length is tested first so that the subtraction after it cannot wrap. The 4 is the
        // checksum behind the chunk's contents; with it present, `at` stays within `size` and the
        // loop condition cannot wrap either.
        if (length > size - body || size - body - length < 4) break;
        at = body + length + 4;
    }
    return total;
}

// Deflate cannot expand a byte into more than 1032 (a 258-byte match in two bits).
constexpr uint64_t kMaxInflateRatio = 1032;

// Warnings are dropped, so decoding goes on after them, unlike in the JPEG decoder.
void onWarning(png_structp, png_const_charp) {}
// The error pointer is the `message` string handed to libpng at creation. The text is copied
// before the jump, and libpng requires that this function does not return.
void onError(png_structp png, png_const_charp msg) {
    auto* err = static_cast<std::string*>(png_get_error_ptr(png));
    if (err) *err = msg;
    png_longjmp(png, 1);
}
}  // namespace

bool decodePNG(const uint8_t* data, size_t size, RGBAImage& out, std::string* error, PNGFacts* facts) {
    std::string message;
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        if (error) *error = "not a PNG file";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error) *error = "out of memory";
        return false;
    }
    // Starts at 0, signature included, because libpng reads and checks the signature again itself.
    MemReader reader{data, size, 0};
    RGBAImage img;
    // Everything that owns memory lives outside the part a libpng error can
    // jump out of, so that the jump skips no destructor.
    std::vector<png_bytep> rows;
    std::vector<uint8_t> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error) *error = message.empty() ? "corrupt PNG data" : message;
        return false;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (w == 0 || h == 0 || w > 16384 || h > 16384 || uint64_t{w} * h > kMaxImagePixels)
        png_error(png, "unsupported PNG dimensions");
    // Taken before the conversions are set up, so these facts describe the file and not the RGBA8
    // result.
    PNGFacts found;
    const int colorType = png_get_color_type(png, info);
    found.bitDepth = png_get_bit_depth(png, info);
    // Refused before anything is allocated when the image data is too short to
    // inflate to the pixels the header claims.
    const uint64_t storedBits = uint64_t{w} * png_get_channels(png, info) * static_cast<uint64_t>(found.bitDepth);
    // Rows are rounded up to whole bytes. For 100 x 10 RGBA at 8 bits a row takes 400 bytes and
    // the image 4000: 3 bytes of image data could give at most 3096 and are refused, 4 could give
    // 4128 and pass. Filter bytes are not counted, so the need is never overstated.
    if ((storedBits + 7) / 8 * h > imageDataBytes(data, size) * kMaxInflateRatio)
        png_error(png, "PNG image data too short for its dimensions");
    // Palette images carry the colour bit too, so they do not count as grey, even when their
    // entries are.
    found.gray = (colorType & PNG_COLOR_MASK_COLOR) == 0;
    found.alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Turns palette entries into RGB, grey below 8 bits into 8, and a transparency chunk into real
    // alpha. With the three calls after it, each pixel ends up as four 8-bit samples, which the
    // row size below relies on.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Adds an opaque alpha only where the image has none by now.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Makes the conversions take effect; they must all be requested before this call.
    png_read_update_info(png, info);
    img.width = static_cast<int>(w);
    img.height = static_cast<int>(h);
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
        // Row by row through a small buffer: the image is written once, not
        // zero-filled first.
        img.pixels.reserve(rowBytes * h);
        row.resize(rowBytes);
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(png, row.data(), nullptr);
            img.pixels.insert(img.pixels.end(), row.begin(), row.end());
        }
    } else {
        // An interlaced image arrives in several passes over the same rows, so the whole image
        // must exist at once. The row pointers stay valid because the vector is not resized after
        // this.
        img.pixels.resize(rowBytes * h);
        rows.resize(h);
        for (png_uint_32 y = 0; y < h; ++y) rows[y] = img.pixels.data() + static_cast<size_t>(y) * rowBytes;
        png_read_image(png, rows.data());
    }
    // Reads on to the end chunk, so a file cut off after its last pixel still fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // Reached only on success; after an error `out` and `facts` are unchanged.
    out = std::move(img);
    if (facts) *facts = found;
    return true;
}

namespace {
// libpng delivers the file in pieces of varying size, and appending them in order gives the
// complete file.
void appendToVector(png_structp png, png_bytep data, png_size_t len) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + len);
}
void flushNothing(png_structp) {}
}  // namespace

// `gray` takes precedence over `withAlpha`. The caller's `out` is replaced only on success and
// otherwise keeps its old contents.
bool encodePNG(const RGBAImage& image, bool withAlpha, std::vector<uint8_t>& out, bool gray) {
    if (image.empty() || image.pixels.size() < static_cast<size_t>(image.width) * image.height * 4) return false;
    std::vector<uint8_t> bytes;
    std::string message;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    std::vector<uint8_t> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &bytes, appendToVector, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 gray ? PNG_COLOR_TYPE_GRAY : (withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Room for RGB; a grey row uses the first third of it. RGBA rows are passed straight from the
    // image, as their layout already matches.
    row.resize(static_cast<size_t>(image.width) * 3);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* src = image.pixel(0, y);
        if (gray) {
            for (int x = 0; x < image.width; ++x) row[static_cast<size_t>(x)] = src[x * 4];
            png_write_row(png, row.data());
        } else if (withAlpha) {
            png_write_row(png, const_cast<png_bytep>(src));
        } else {
            for (int x = 0; x < image.width; ++x) std::memcpy(&row[static_cast<size_t>(x) * 3], src + x * 4, 3);
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    out = std::move(bytes);
    return true;
}

// An empty file opens normally, gives no bytes and is then refused by decodePNG as not being a
// PNG.
bool readPNG(const std::string& path, RGBAImage& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    // The extra parentheses round the first iterator are needed: without them the line would
    // declare a function.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decodePNG(bytes.data(), bytes.size(), out, error);
}

}  // namespace pf
