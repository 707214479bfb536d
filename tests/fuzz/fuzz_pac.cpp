// Feeds arbitrary bytes as a proxy auto-configuration script: decoded as the
// HTTP library decodes a loaded script (UTF-8, else ISO Latin-1), then run
// within the time and memory limits, its answer read as a proxy list.
#include "platform/foundation/Object.h"
#include "rewards/http/KP_NetPAC.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kp::pac::kMaxScriptBytes) return 0;
    pf::AutoreleasePool pool;
    std::string script = kp::pac::scriptText(std::string(reinterpret_cast<const char*>(data), size));
    kp::pac::Proxy proxy;
    if (kp::pac::findProxy(script, "http://fuzz.example/a?b", "fuzz.example", &proxy, 0.1) &&
        (proxy.host.empty() || proxy.port <= 0))
        __builtin_trap();
    return 0;
}
