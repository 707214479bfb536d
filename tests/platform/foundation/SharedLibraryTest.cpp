/*
 * Checks that function pointers are filled from a shared library at run time, and that a missing
 * library or function is reported through the log and the return value.
 */
#include "platform/foundation/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/helpers/LogCapture.h"

namespace {

// The library macro takes this list and gives its result one function pointer for each name in it.
#define KL_TEST_FUNCTIONS(X) X(strlen)
KL_LAZY_LIBRARY(Present, present, "libc.so.6", KL_TEST_FUNCTIONS)
KL_LAZY_LIBRARY(Absent, absent, "libno-such-library.so.9", KL_TEST_FUNCTIONS)

using Cosine = double (*)(double);

TEST(SharedLibrary, FillsTheSlotsFromTheLibrary) {
    Cosine cosine = nullptr;
    const pf::LibraryFunction functions[] = {{"cos", reinterpret_cast<void**>(&cosine)}};
    ASSERT_TRUE(pf::loadSharedLibrary("libm.so.6", functions));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
}

TEST(SharedLibrary, AMissingLibraryOrFunctionIsRefusedAndLogged) {
    Cosine cosine = nullptr;
    Cosine missing = nullptr;
    // One name exists in the maths library and the other does not; a single missing function makes
    // the whole load fail.
    const pf::LibraryFunction functions[] = {{"cos", reinterpret_cast<void**>(&cosine)},
                                             {"no_such_function_here", reinterpret_cast<void**>(&missing)}};
    LogCapture log;
    EXPECT_FALSE(pf::loadSharedLibrary("libno-such-library.so.9", functions));
    EXPECT_TRUE(log.contains("cannot load libno-such-library.so.9")) << (log.lines.empty() ? "" : log.lines[0]);
    EXPECT_FALSE(pf::loadSharedLibrary("libm.so.6", functions));
    EXPECT_TRUE(log.contains("libm.so.6 has no no_such_function_here"));
}

TEST(SharedLibrary, ALazyLibraryLoadsOnceOrComesBackEmpty) {
    ASSERT_TRUE(present().loaded);
    EXPECT_EQ(present().strlen("four"), 4u);
    EXPECT_EQ(&present(), &present());
    // Capturing must begin before the first call to absent(), because that call makes the attempt.
    // Three calls follow, yet one line is logged.
    LogCapture log;
    EXPECT_FALSE(absent().loaded);
    EXPECT_EQ(absent().strlen, nullptr);
    absent();
    EXPECT_EQ(log.lines.size(), 1u);  // tried, and said so, once
}

}  // namespace
