// libFuzzer target: the TGA reader on bytes in memory.
#include <cstddef>
#include <cstdint>

#include "engine/fx/TGAlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sImageTGA* image = tgaLoadBuffer(data, size);
    if (image && image->status == TGA_OK) {
        // Every byte of the image must be readable.
        const size_t bytes = static_cast<size_t>(image->width) * image->height * (image->pixelDepth / 8);
        volatile uint8_t sink = 0;
        for (size_t i = 0; i < bytes; ++i) sink = sink ^ image->imageData[i];
    }
    tgaFreeImage(image);
    return 0;
}
