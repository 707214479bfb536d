// Helpers for the foundation tests: a scratch folder, captured log lines and
// the path of checked-in fixtures.
#pragma once

#include "tests/helpers/LogCapture.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"

#include "platform/foundation/Log.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kltest {

using kl::TempDir;

using ::LogCapture;

inline std::string fixture(std::string_view name) { return kl::testDataPath("foundation/" + std::string(name)); }

}  // namespace kltest
