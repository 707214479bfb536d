// Where the tests' checked-in data lives.
#pragma once

#include <string>
#include <vector>

namespace kl {

// Path of a file under tests/data ($KL_TEST_DATA, or the source tree's folder).
std::string testDataPath(const std::string& relative);

// The paths of the files of a folder under tests/data whose names end in
// `extension`, sorted.
std::vector<std::string> testDataFiles(const std::string& folder, const std::string& extension);

// A file's bytes ("" when it cannot be read).
std::string readFileBytes(const std::string& path);

// The built bundle ($KL_BUNDLE, or the build tree's bundle folder).
std::string bundleDir();

}  // namespace kl
