/*
 * Finds the tests' data and the built bundle through environment variables with compiled-in
 * fallbacks, and reads whole files. The folder listing resolves its folder through testDataPath,
 * so one variable moves both.
 */
#include "tests/helpers/TestData.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kl {

std::string testDataPath(const std::string& relative) {
    const char* root = std::getenv("KL_TEST_DATA");
    // A variable set to an empty string counts as unset.
    return std::string(root && *root ? root : KL_DEFAULT_TEST_DATA) + "/" + relative;
}

std::vector<std::string> testDataFiles(const std::string& folder, const std::string& extension) {
    std::vector<std::string> files;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(testDataPath(folder), error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() >= extension.size() &&
            name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
            files.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting gives the same order on each run.
    std::sort(files.begin(), files.end());
    return files;
}

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string bundleDir() {
    const char* dir = std::getenv("KL_BUNDLE");
    return dir && *dir ? dir : KL_DEFAULT_BUNDLE;
}

}  // namespace kl
