// Feeds arbitrary text to the bitmap-font (".fnt") reader.
#include "FuzzInput.h"
#include "engine/core/labels/CCLabelBMFont.h"

#include <cstddef>
#include <cstdint>

// Has the reader load the input from a scratch file, then looks up kerning and definitions in the
// result; input it rejects just ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pf::AutoreleasePool pool;
    const FuzzInputFile input(data, size, ".fnt");
    pf::Ref<CCBMFontConfiguration> config = pf::make<CCBMFontConfiguration>();
    if (!config->initWithFNTfile(input.path())) return 0;
    config->kerningAmount('A', 'V');
    // Samples ids 0, 37, 74 and so on, staying below the limit.
    for (uint32_t c = 0; c < kCCBMFontMaxChars; c += 37) config->definition(c);
    config->description();
    return 0;
}
