// A decoded bitmap image (PNG or JPEG), and drawing it into the buffers that
// textures are made from.
//
// Colour images keep RGBA8 with straight alpha; grey images without alpha are
// masks (no colour space): their grey level is what an alpha-only buffer gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/graphics/PngFile.h"

namespace pf {

class Image : public Object {
public:
    PF_CLASS(Image)

    // Autoreleased images; nullptr (and a message in *error) for missing,
    // unknown or corrupt files.
    static Image* imageWithContentsOfFile(const std::string& path, std::string* error = nullptr);
    static Image* imageWithData(const void* bytes, size_t length, std::string* error = nullptr);
    // An image of RGBA8 pixels with straight alpha, rows top first.
    static Image* imageWithRGBA(int width, int height, std::vector<uint8_t> pixels, bool hasAlpha);

    int width() const { return width_; }
    int height() const { return height_; }
    // An alpha channel or transparency (not the case for masks).
    bool hasAlpha() const { return hasAlpha_; }
    // As stored in the file: 8 for JPEG, the sample depth for PNG.
    int bitsPerComponent() const { return bitsPerComponent_; }
    // A grey image without alpha: drawn into alpha-only buffers by its grey level.
    bool isMask() const { return mask_; }

    // Fills `dst` (dstWidth x dstHeight RGBA8, rows top first): the image at its
    // top-left, zeros around it. Colours come out premultiplied by alpha (composited
    // over black); the alpha byte is the image's alpha when `keepAlpha`, else 255.
    void drawRGBA(uint8_t* dst, int dstWidth, int dstHeight, bool keepAlpha) const;
    // The same into a buffer of one alpha byte per pixel: the mask's grey level,
    // or the image's alpha.
    void drawAlpha(uint8_t* dst, int dstWidth, int dstHeight) const;

    // Premultiplies the image's own pixels where they are (as drawRGBA draws
    // them at the image's size) and hands them over, leaving the image empty:
    // for the maker of an image who needs it no more, to spare a copy.
    std::vector<uint8_t> takeRGBA(bool keepAlpha);

    // PNG bytes of the image (RGB when it has no alpha). False on failure.
    bool pngRepresentation(std::vector<uint8_t>& out) const;

    // Straight RGBA8, rows top first (a mask's grey in R, G and B, alpha 255).
    const std::vector<uint8_t>& pixels() const { return pixels_; }

private:
    Image() = default;
    int width_ = 0;
    int height_ = 0;
    bool hasAlpha_ = false;
    int bitsPerComponent_ = 8;
    bool mask_ = false;
    std::vector<uint8_t> pixels_;
};

// Decodes JPEG bytes (RGB or greyscale) to RGBA8. False with a message on error.
bool decodeJPEG(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, int& width, int& height, bool& gray,
                std::string* error = nullptr);

// Baseline JPEG of the image's RGB (or of its red channel as greyscale), quality
// 0..100. False (and `out` empty) on failure.
bool encodeJPEG(const RGBAImage& image, int quality, std::vector<uint8_t>& out, bool gray = false);

}  // namespace pf
