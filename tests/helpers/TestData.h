// Where the tests' checked-in data lives.
#pragma once

#include <string>

namespace kl {

// Path of a file under tests/data ($KL_TEST_DATA, or the source tree's folder).
std::string testDataPath(const std::string& relative);

// The built bundle ($KL_BUNDLE, or the build tree's bundle folder).
std::string bundleDir();

}  // namespace kl
