/*
 * Checks PNG files and the golden comparison with a small generated image. Whole files go out and
 * back through disk, damaged bytes go straight to decodePNG, and the golden test writes its own
 * reference before comparing altered pixels with it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/graphics/PngFile.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/TempDir.h"

namespace {

// Red follows the column, green the row and blue alternates, so moved pixels show. Alpha starts at
// 128 and grows with the column, so losing it or premultiplying the colours would break the round
// trip.
pf::RGBAImage checker(int w, int h) {
    pf::RGBAImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &img.pixels[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x * 40);
            p[1] = static_cast<uint8_t>(y * 40);
            p[2] = (x + y) % 2 ? 255 : 0;
            p[3] = static_cast<uint8_t>(128 + x);
        }
    return img;
}

TEST(PngFile, RoundTripKeepsEveryPixel) {
    pf::RGBAImage img = checker(5, 3);
    ASSERT_TRUE(pf::writePNG("roundtrip.png", img));
    pf::RGBAImage back;
    ASSERT_TRUE(pf::readPNG("roundtrip.png", back));
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.pixels, img.pixels);
    std::remove("roundtrip.png");
}

TEST(PngFile, BadInputGivesErrorNotCrash) {
    pf::RGBAImage img = checker(8, 8);
    ASSERT_TRUE(pf::writePNG("whole.png", img));
    std::ifstream in("whole.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove("whole.png");

    struct Case {
        const char* what;
        std::string data;
    };
    std::string flipped = bytes;
    // Flips bits in a single byte in the middle; the signature stays whole, so the fault has to be
    // found further in.
    flipped[bytes.size() / 2] ^= 0x5A;
    const Case cases[] = {
        {"empty", ""},
        {"not a png", "hello, world"},
        {"signature only", bytes.substr(0, 8)},
        {"truncated", bytes.substr(0, bytes.size() / 2)},
        {"corrupt body", flipped},
    };
    for (const Case& c : cases) {
        pf::RGBAImage out;
        std::string error;
        EXPECT_FALSE(pf::decodePNG(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(), out, &error))
            << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    pf::RGBAImage out;
    std::string error;
    EXPECT_FALSE(pf::readPNG("does-not-exist.png", out, &error));
}

TEST(GoldenCompare, ToleranceAndMismatch) {
    pf::RGBAImage img = checker(4, 4);
    ::setenv("KL_UPDATE_GOLDEN", "1", 1);
    // Copied into a string before the variable is overwritten, as setenv may invalidate the
    // pointer getenv returned.
    std::string saved = std::getenv("KL_TEST_DATA") ? std::getenv("KL_TEST_DATA") : "";
    kl::TempDir dir;  // the golden is written there, not beside the test
    ::setenv("KL_TEST_DATA", dir.path().c_str(), 1);
    // With KL_UPDATE_GOLDEN set this call writes the golden; the later calls compare against it.
    ASSERT_TRUE(kl::matchesGolden(img, "selftest"));
    ::unsetenv("KL_UPDATE_GOLDEN");
    EXPECT_TRUE(kl::matchesGolden(img, "selftest"));
    img.pixels[0] += 2;
    EXPECT_TRUE(kl::matchesGolden(img, "selftest", 2));
    // The first byte is now 2 + 5 = 7 away from the golden, past the tolerance of 2. It still
    // passes below, where the last argument lets one pixel differ.
    img.pixels[0] += 5;
    EXPECT_FALSE(kl::matchesGolden(img, "selftest", 2));
    EXPECT_TRUE(kl::matchesGolden(img, "selftest", 2, 1));
    ::setenv("KL_TEST_DATA", saved.c_str(), 1);
}

}  // namespace
