#include "platform/gles/Device.h"

namespace pf {

DeviceFacts& device() {
    // Never destroyed: an upload thread may still read it while the process exits.
    static auto* facts = new DeviceFacts();
    return *facts;
}

}  // namespace pf
