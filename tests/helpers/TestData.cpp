#include "tests/helpers/TestData.h"

#include <cstdlib>

namespace kl {

std::string testDataPath(const std::string& relative) {
    const char* root = std::getenv("KL_TEST_DATA");
    return std::string(root && *root ? root : KL_DEFAULT_TEST_DATA) + "/" + relative;
}

std::string bundleDir() {
    const char* dir = std::getenv("KL_BUNDLE");
    return dir && *dir ? dir : KL_DEFAULT_BUNDLE;
}

}  // namespace kl
