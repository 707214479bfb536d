#include "platform/foundation/Locale.h"

#include <cstdlib>

namespace pf {

std::string environmentLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return {};
}

}  // namespace pf
