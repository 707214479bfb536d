// A test with a data folder of its own.
#pragma once

#include <gtest/gtest.h>

#include "tests/helpers/TempDir.h"

namespace kl {

// The application's data (XDG_DATA_HOME: Documents, Caches, the user defaults,
// fresh) goes to a scratch folder of the test's own; the folder goes once the
// background writers have ended.
class ScratchHomeTest : public ::testing::Test {
protected:
    ScopedDataHome home;
};

}  // namespace kl
