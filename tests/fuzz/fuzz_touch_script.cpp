// Feeds arbitrary text to the touch-script reader.
#include "platform/ui/Touch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Builds the text with its length, so zero bytes reach the reader too. A refusal must leave a
// message, or it traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<pf::ScriptedTouch> touches;
    std::string error;
    if (!pf::parseTouchScript(std::string(reinterpret_cast<const char*>(data), size), touches, &error) && error.empty())
        __builtin_trap();
    return 0;
}
