/*
 * Turns PNG and JPEG bytes into Image objects with straight RGBA8 pixels, draws those pixels into
 * caller-owned buffers, and encodes pixels back to JPEG or PNG. Loading goes from file to bytes to
 * a decoder chosen by the leading bytes. The decoder's findings (alpha, grey, bit depth) are kept
 * in the image and later decide how drawing and PNG encoding treat the pixels. JPEG errors leave
 * libjpeg by a long jump back into the function that started the work, which then cleans up and
 * returns false.
 */
#include "platform/graphics/Image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/PngFile.h"

namespace pf {

namespace {

constexpr int kMaxSide = 16384;

// libjpeg only knows the `mgr` part. It must stay the first member, because jpegErrorExit casts
// the library's pointer to it back to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return, so it saves the message and jumps to the
// setjmp of the running decode or encode.
void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// A warning (corrupt data, a premature end of data) ends the decoding at once:
// the image would be partly made up, and a file claiming a huge image would
// otherwise be decoded to its last made-up row.
void jpegOnMessage(j_common_ptr cinfo, int level) {
    if (level < 0) jpegErrorExit(cinfo);
}

// Adding 127 before the division rounds to the nearest value: c = 200 with a = 128 gives 25727 /
// 255 = 100. Alpha 255 leaves a colour unchanged and alpha 0 makes it 0.
inline uint8_t premultiply(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

}  // namespace

// `width`, `height` and `gray` are written only after the last row is decoded, so a failure leaves
// them as they were.
bool decodeJPEG(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, int& width, int& height, bool& gray,
                std::string* error) {
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8) {
        if (error) *error = "not a JPEG file";
        return false;
    }
    jpeg_decompress_struct cinfo;
    JpegError err;
    err.message[0] = '\0';
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegOnMessage;
    // setjmp returns 0 on the direct call and 1 after a jump, so this block is the shared exit for
    // libjpeg's errors and for the two refusals below. It has to be set before the first libjpeg
    // call that can fail.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        rgba.clear();
        if (error) *error = err.message[0] ? err.message : "corrupt JPEG data";
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // This is the colour space stored in the file, known once the header is read. The output below
    // is RGBA in either case, so greyness must be noted here.
    const bool isGray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if (!isGray && cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_RGB) {
        std::snprintf(err.message, sizeof err.message, "unsupported JPEG colour space");
        std::longjmp(err.jump, 1);
    }
    // Both limits apply: 16384 x 1024 is exactly kMaxImagePixels and passes, while 16384 x 1025 is
    // refused though neither side is too long. The product is taken in 64 bits.
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > kMaxSide ||
        cinfo.image_height > kMaxSide || uint64_t{cinfo.image_width} * cinfo.image_height > kMaxImagePixels) {
        std::snprintf(err.message, sizeof err.message, "unsupported JPEG dimensions");
        std::longjmp(err.jump, 1);
    }
    // Must be set before decompression starts. libjpeg-turbo then writes four bytes per pixel with
    // an opaque alpha, also for grey files.
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const size_t w = cinfo.output_width, h = cinfo.output_height;
    // Rows are added as they are decoded, so a file that ends early has only
    // used memory for the rows it held.
    rgba.clear();
    // With the full size reserved, the resizes in the loop never move the rows already decoded.
    rgba.reserve(w * h * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Grows by one row before taking its address. At width 100 and scanline 2 the vector
        // becomes 1200 bytes and the row starts at byte 800.
        rgba.resize((static_cast<size_t>(cinfo.output_scanline) + 1) * w * 4);
        JSAMPROW row = rgba.data() + static_cast<size_t>(cinfo.output_scanline) * w * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    gray = isGray;
    return true;
}

Image* Image::imageWithData(const void* bytes, size_t length, std::string* error) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    if (!data || length == 0) {
        if (error) *error = "no image data";
        return nullptr;
    }
    auto* image = new Image();
    // Autoreleased at once, so the failing returns below need no clean-up of their own.
    image->autorelease();
    // Four bytes are enough to choose the decoder; decodePNG checks the full eight-byte signature
    // itself.
    if (length >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G') {
        RGBAImage decoded;
        PNGFacts facts;
        if (!decodePNG(data, length, decoded, error, &facts)) return nullptr;
        image->width_ = decoded.width;
        image->height_ = decoded.height;
        image->pixels_ = std::move(decoded.pixels);
        image->hasAlpha_ = facts.alpha;
        image->bitsPerComponent_ = facts.bitDepth;
        // Grey with an alpha channel or a transparency chunk is not a mask: its alpha is what
        // drawAlpha must use.
        image->mask_ = facts.gray && !facts.alpha;
        return image;
    }
    if (length >= 3 && data[0] == 0xFF && data[1] == 0xD8) {
        bool gray = false;
        if (!decodeJPEG(data, length, image->pixels_, image->width_, image->height_, gray, error)) return nullptr;
        image->hasAlpha_ = false;
        image->bitsPerComponent_ = 8;
        image->mask_ = gray;
        return image;
    }
    if (error) *error = "unknown image format";
    return nullptr;
}

Image* Image::imageWithContentsOfFile(const std::string& path, std::string* error) {
    Data* data = readFile(path);
    if (!data) {
        if (error) *error = "cannot read " + path;
        return nullptr;
    }
    return imageWithData(data->bytes(), data->length(), error);
}

Image* Image::imageWithRGBA(int width, int height, std::vector<uint8_t> pixels, bool hasAlpha) {
    // More bytes than needed are accepted, fewer are refused, since the drawing code indexes rows
    // without further checks.
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height * 4) return nullptr;
    auto* image = new Image();
    image->autorelease();
    image->width_ = width;
    image->height_ = height;
    image->pixels_ = std::move(pixels);
    image->hasAlpha_ = hasAlpha;
    return image;
}

// `dst` must hold dstWidth * dstHeight * 4 bytes; an image larger than that is cropped at the
// right and bottom. A 3 x 2 image in a 4 x 4 buffer fills 12 bytes of rows 0 and 1, clears the
// last 4 of each, then clears the 32 bytes of rows 2 and 3.
void Image::drawRGBA(uint8_t* dst, int dstWidth, int dstHeight, bool keepAlpha) const {
    const int w = std::min(width_, dstWidth), h = std::min(height_, dstHeight);
    const size_t dstRow = static_cast<size_t>(dstWidth) * 4;
    for (int y = 0; y < h; ++y) {
        // Source rows are stepped by the image's full width, not the cropped `w`, or cropped rows
        // would shear.
        const uint8_t* s = &pixels_[static_cast<size_t>(y) * width_ * 4];
        uint8_t* d = dst + static_cast<size_t>(y) * dstRow;
        for (int x = 0; x < w; ++x, s += 4, d += 4) {
            // Without hasAlpha_ the stored fourth byte is ignored and the pixel counts as opaque.
            const uint8_t a = hasAlpha_ ? s[3] : 255;
            d[0] = premultiply(s[0], a);
            d[1] = premultiply(s[1], a);
            d[2] = premultiply(s[2], a);
            d[3] = keepAlpha ? a : 255;
        }
        // The inner loop has left `d` just behind the last drawn pixel, where the zeros begin.
        std::memset(d, 0, static_cast<size_t>(dstWidth - w) * 4);
    }
    std::memset(dst + static_cast<size_t>(h) * dstRow, 0, static_cast<size_t>(dstHeight - h) * dstRow);
}

std::vector<uint8_t> Image::takeRGBA(bool keepAlpha) {
    drawRGBA(pixels_.data(), width_, height_, keepAlpha);  // each pixel is read before it is written
    // With no size left, a later draw reads no pixels and only writes zeros.
    width_ = height_ = 0;
    return std::move(pixels_);
}

void Image::drawAlpha(uint8_t* dst, int dstWidth, int dstHeight) const {
    const int w = std::min(width_, dstWidth), h = std::min(height_, dstHeight);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = &pixels_[static_cast<size_t>(y) * width_ * 4];
        uint8_t* d = dst + static_cast<size_t>(y) * dstWidth;
        // The mask test comes first because a mask has hasAlpha_ false and would otherwise come
        // out as solid 255. Its grey is the same in R, G and B, so the first byte is enough.
        for (int x = 0; x < w; ++x, s += 4) d[x] = mask_ ? s[0] : (hasAlpha_ ? s[3] : 255);
        std::memset(d + w, 0, static_cast<size_t>(dstWidth - w));
    }
    std::memset(dst + static_cast<size_t>(h) * dstWidth, 0, static_cast<size_t>(dstHeight - h) * dstWidth);
}

bool encodeJPEG(const RGBAImage& image, int quality, std::vector<uint8_t>& out, bool gray) {
    // Cleared before the checks, so `out` is empty on every failing return.
    out.clear();
    if (image.empty() || image.pixels.size() < static_cast<size_t>(image.width) * image.height * 4) return false;
    jpeg_compress_struct cinfo;
    JpegError err;
    err.message[0] = '\0';
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> row;  // outside the jump's reach: no destructor is skipped
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // Starting from a null buffer makes libjpeg allocate the output, which the caller of the
    // library must free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = gray ? 1 : 3;
    cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set before this call; the quality comes
    // after it, as the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(quality, 0, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Sized for RGB. Grey rows use only the first third: 100 of 300 bytes at width 100.
    row.resize(static_cast<size_t>(image.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < image.width; ++x) {
            // Alpha is skipped without blending, so transparent pixels keep their stored colour.
            const uint8_t* p = image.pixel(x, y);
            if (gray)
                row[static_cast<size_t>(x)] = p[0];
            else
                std::memcpy(&row[static_cast<size_t>(x) * 3], p, 3);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The final pointer and size are valid only after jpeg_finish_compress, so the copy waits for
    // it.
    out.assign(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return true;
}

// Works on a copy of the pixels. An image emptied by takeRGBA has no size, so encodePNG returns
// false.
bool Image::pngRepresentation(std::vector<uint8_t>& out) const {
    RGBAImage img;
    img.width = width_;
    img.height = height_;
    img.pixels = pixels_;
    return encodePNG(img, hasAlpha_, out, mask_);
}

}  // namespace pf
