// Feeds arbitrary bytes to the zlib/gzip inflater and to the gzip and CCZ file
// readers.
#include "FuzzInput.h"
#include "engine/core/base/ccCompression.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char* out = nullptr;
    uint32_t length = ccInflateBufferHint(data, static_cast<uint32_t>(size), &out, 16);
    if (!length && out) __builtin_trap();
    std::free(out);

    const FuzzInputFile input(data, size, ".ccz");
    const char* path = input.path().c_str();
    out = nullptr;
    if (ccReadCCZFile(path, &out) < 0 && out) __builtin_trap();
    std::free(out);
    out = nullptr;
    if (ccReadGzipFile(path, &out) < 0 && out) __builtin_trap();
    std::free(out);
    return 0;
}
