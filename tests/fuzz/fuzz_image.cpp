// Feeds arbitrary bytes to the PNG and JPEG decoders; a decoded image is drawn
// into the texture buffers and encoded again.
#include "platform/graphics/Image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace pf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AutoreleasePool pool;
    std::string error;
    Image* image = Image::imageWithData(data, size, &error);
    if (!image) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    const int w = image->width() < 64 ? image->width() : 64, h = image->height() < 64 ? image->height() : 64;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4), alpha(static_cast<size_t>(w) * h);
    image->drawRGBA(rgba.data(), w, h, true);
    image->drawAlpha(alpha.data(), w, h);
    if (image->pixels().size() <= (1u << 20)) {
        std::vector<uint8_t> png;
        image->pngRepresentation(png);
    }
    return 0;
}
