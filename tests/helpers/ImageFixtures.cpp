/*
 * Produces small JPEG and palette PNG files in memory, plain one-colour images to feed them, and
 * writes bytes to disk. Both encoders drive the C libraries row by row and return the finished
 * file as a vector. They differ in how the bytes arrive: libjpeg fills a buffer that it allocates
 * itself and that is copied at the end, while libpng hands each piece to a callback that appends
 * it to the result.
 */
#include "tests/helpers/ImageFixtures.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

#include "platform/graphics/Image.h"

namespace kl {

std::vector<uint8_t> encodeJPEG(const pf::RGBAImage& image, int quality, bool gray, bool progressive) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager must be in place before jpeg_create_compress, which can already report
    // errors. The standard one ends the process on a fatal error, so no failure is returned from
    // here.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = gray ? 1 : 3;
    cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; quality and progression come
    // after, or the defaults would overwrite them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // Sized for three bytes per pixel in both cases; greyscale uses only the first third.
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.pixel(x, y);
            if (gray) {
                row[static_cast<size_t>(x)] = p[0];
            } else {
                row[static_cast<size_t>(x) * 3] = p[0];
                row[static_cast<size_t>(x) * 3 + 1] = p[1];
                row[static_cast<size_t>(x) * 3 + 2] = p[2];
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    // jpeg_destroy_compress does not release the memory destination's buffer, so it is copied here
    // and freed separately. `size` is final only after jpeg_finish_compress.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

namespace {
void append(png_structp png, png_bytep data, png_size_t len) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + len);
}
// Nothing is buffered, but the callback must exist: given null, libpng would flush its I/O pointer
// as a stdio FILE, and here that pointer is a vector.
void flush(png_structp) {}
}  // namespace

std::vector<uint8_t> encodePalettePNG(int width, int height, int bitDepth, const std::vector<uint8_t>& indices,
                                      const std::vector<uint8_t>& paletteRGB) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, which makes the result empty.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append, flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(paletteRGB.size() / 3);
    // Three bytes make one entry, and an incomplete last triple is dropped: 7 bytes give 2
    // entries.
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = {paletteRGB[i * 3], paletteRGB[i * 3 + 1], paletteRGB[i * 3 + 2]};
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    // `indices` has a whole byte per pixel; libpng packs them, four to a byte at a bit depth of 2.
    // The vector must hold width * height entries, as the loop reads that many unchecked.
    png_set_packing(png);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(indices.data() + static_cast<size_t>(y) * width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool writeFile(const std::string& path, const void* bytes, size_t length) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes, 1, length, f) == length;
    // fclose comes first so that the file is closed even after a short write; it can also fail
    // itself when it writes out buffered data.
    return std::fclose(f) == 0 && ok;
}

pf::RGBAImage solidImage(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    pf::RGBAImage img;
    img.width = width;
    img.height = height;
    img.pixels.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = r;
        img.pixels[i + 1] = g;
        img.pixels[i + 2] = b;
        img.pixels[i + 3] = a;
    }
    return img;
}

}  // namespace kl
