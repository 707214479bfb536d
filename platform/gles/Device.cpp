#include "platform/gles/Device.h"

namespace pf {

DeviceFacts& device() {
    static DeviceFacts facts;
    return facts;
}

}  // namespace pf
