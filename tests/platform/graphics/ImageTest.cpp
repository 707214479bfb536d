// pf::Image: decoding facts and drawing into texture buffers.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/graphics/PngFile.h"
#include "tests/helpers/HostileFiles.h"
#include "tests/helpers/ImageFixtures.h"

namespace {

// Red climbs by 50 a column and green by 50 a row, so swapped axes or a wrong stride show up. With
// alpha, a row of five reads 255, 195, 135, 75, 15; a sixth column would wrap round. Colours wrap
// as well from index 6 on (300 becomes 44), which does no harm as the tests compare decoded pixels
// with each other.
pf::RGBAImage gradient(int w, int h, bool alpha) {
    pf::RGBAImage img = kl::solidImage(w, h, 0, 0, 0, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &img.pixels[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x * 50);
            p[1] = static_cast<uint8_t>(y * 50);
            p[2] = 200;
            p[3] = alpha ? static_cast<uint8_t>(255 - x * 60) : 255;
        }
    return img;
}

pf::Image* decode(const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
    return pf::Image::imageWithData(bytes.data(), bytes.size(), error);
}

// Uses EXPECT because ASSERT cannot return from a function with a result; a failed encode is
// reported here and the bytes go on to the caller.
std::vector<uint8_t> png(const pf::RGBAImage& img, bool alpha, bool gray = false) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(pf::encodePNG(img, alpha, out, gray));
    return out;
}

TEST(Image, FactsFollowTheFile) {
    pf::AutoreleasePool pool;
    // The same translucent pixels feed five of the six cases, so the expected facts must come from
    // how the file was encoded, not from its colours.
    const pf::RGBAImage img = gradient(5, 3, true);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool alpha, mask;
        int bits;
    } cases[] = {
        {"RGBA PNG", png(img, true), true, false, 8},
        {"RGB PNG", png(img, false), false, false, 8},
        {"grey PNG is a mask", png(img, false, true), false, true, 8},
        {"4-bit palette PNG", kl::encodePalettePNG(2, 2, 4, {0, 1, 1, 0}, {255, 0, 0, 0, 0, 255}), false, false, 4},
        {"JPEG", kl::encodeJPEG(img), false, false, 8},
        {"grey JPEG is a mask", kl::encodeJPEG(img, 95, true), false, true, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pf::Image* image = decode(c.bytes);
        ASSERT_NE(image, nullptr);
        // The palette case is the one 2 by 2 image and is told apart by the first character of its
        // label, so no other label may start with a 4.
        EXPECT_EQ(image->width(), c.what[0] == '4' ? 2 : 5);
        EXPECT_EQ(image->hasAlpha(), c.alpha);
        EXPECT_EQ(image->isMask(), c.mask);
        EXPECT_EQ(image->bitsPerComponent(), c.bits);
    }
}

TEST(Image, DrawsPremultipliedAtTheTopLeftOfTheBuffer) {
    pf::AutoreleasePool pool;
    pf::RGBAImage img = kl::solidImage(3, 2, 200, 100, 50, 128);
    pf::Image* image = decode(png(img, true));
    ASSERT_NE(image, nullptr);
    // The 0xEE filling makes untouched bytes visible: pixels outside the 3 by 2 image must be
    // cleared to 0, not just skipped.
    std::vector<uint8_t> buffer(4 * 4 * 4, 0xEE);
    image->drawRGBA(buffer.data(), 4, 4, true);
    const uint8_t* first = &buffer[0];
    EXPECT_EQ(first[0], 100);  // 200 * 128 / 255, rounded
    EXPECT_EQ(first[1], 50);
    EXPECT_EQ(first[2], 25);
    EXPECT_EQ(first[3], 128);
    // Row 1, column 2 is the image's last pixel, index 6 in a buffer 4 wide.
    const uint8_t* lastOfImage = &buffer[(1 * 4 + 2) * 4];
    EXPECT_EQ(lastOfImage[3], 128);
    // Pixel 3 lies right of the image, pixel 8 starts the first row below it and pixel 15 is the
    // far corner.
    for (int i : {3, 4 * 2, 4 * 3 + 3}) EXPECT_EQ(buffer[static_cast<size_t>(i) * 4 + 3], 0) << "pixel " << i;

    // Without alpha kept the colour stays composited over black and alpha is opaque.
    image->drawRGBA(buffer.data(), 4, 4, false);
    // 200 * 128 / 255 again: dropping alpha changes the fourth byte, not the premultiplied colour.
    EXPECT_EQ(buffer[0], 100);
    EXPECT_EQ(buffer[3], 255);

    // drawAlpha writes one byte a pixel, so 4 by 4 needs 16 bytes and index 3 is again the pixel
    // right of the image.
    std::vector<uint8_t> alpha(16, 0xEE);
    image->drawAlpha(alpha.data(), 4, 4);
    EXPECT_EQ(alpha[0], 128);
    EXPECT_EQ(alpha[3], 0);
}

TEST(Image, TakenPixelsArePremultipliedAsDrawn) {
    pf::AutoreleasePool pool;
    for (bool keepAlpha : {true, false}) {
        SCOPED_TRACE(keepAlpha);
        // Decoded afresh on each pass, since taking the pixels empties the image.
        pf::Image* image = decode(png(gradient(4, 3, true), true));
        ASSERT_NE(image, nullptr);
        std::vector<uint8_t> drawn(4 * 3 * 4, 0xEE);
        // Drawing has to come before takeRGBA, which leaves width 0 and no pixels. The buffer has
        // exactly the image's size, so both results can be compared byte for byte.
        image->drawRGBA(drawn.data(), 4, 3, keepAlpha);
        EXPECT_EQ(image->takeRGBA(keepAlpha), drawn);
        EXPECT_EQ(image->width(), 0);
        EXPECT_TRUE(image->pixels().empty());
    }
}

TEST(Image, MaskDrawsItsGreyAsAlpha) {
    pf::AutoreleasePool pool;
    // Only red is set, and 77 comes back whole: the grey file takes its value from red, where a
    // brightness mix of the channels would give a smaller number.
    pf::RGBAImage img = kl::solidImage(2, 1, 77, 0, 0, 255);
    pf::Image* image = decode(png(img, false, true));
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> alpha(4, 0xEE);
    image->drawAlpha(alpha.data(), 2, 2);
    // The first two bytes are the image's single row; the second row lies outside it and is
    // cleared.
    EXPECT_EQ(alpha, (std::vector<uint8_t>{77, 77, 0, 0}));
}

TEST(Image, JpegDecodesCloseToTheSource) {
    pf::AutoreleasePool pool;
    pf::RGBAImage img = kl::solidImage(16, 16, 200, 40, 90, 255);
    pf::Image* image = decode(kl::encodeJPEG(img));
    ASSERT_NE(image, nullptr);
    const uint8_t* p = &image->pixels()[0];
    // JPEG is lossy, so colours may be off by up to 4, while alpha, which the format does not
    // carry, must be exactly opaque.
    EXPECT_NEAR(p[0], 200, 4);
    EXPECT_NEAR(p[1], 40, 4);
    EXPECT_NEAR(p[2], 90, 4);
    EXPECT_EQ(p[3], 255);
}

TEST(Image, PngRepresentationKeepsPixelsAndFacts) {
    pf::AutoreleasePool pool;
    for (bool alpha : {false, true}) {
        pf::Image* image = decode(png(gradient(4, 4, alpha), alpha));
        ASSERT_NE(image, nullptr);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(image->pngRepresentation(bytes));
        pf::Image* again = decode(bytes);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->hasAlpha(), alpha);
        // PNG is lossless, so the second decode must match the first exactly, translucent pixels
        // included.
        EXPECT_EQ(again->pixels(), image->pixels());
    }
}

// The texture cache uses a decoded JPEG as it is: its PNG round trip must change nothing.
TEST(Image, DecodedJpegSurvivesThePngRoundTripUnchanged) {
    pf::AutoreleasePool pool;
    for (bool gray : {false, true}) {
        pf::Image* image = decode(kl::encodeJPEG(gradient(9, 7, false), 90, gray));
        ASSERT_NE(image, nullptr);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(image->pngRepresentation(bytes));
        pf::Image* again = decode(bytes);
        ASSERT_NE(again, nullptr);
        // The comparison is with the decoded JPEG and not with the gradient, so the loss from JPEG
        // encoding does not count and equality can be exact.
        EXPECT_EQ(again->pixels(), image->pixels()) << gray;
        EXPECT_EQ(again->hasAlpha(), image->hasAlpha());
        EXPECT_EQ(again->isMask(), image->isMask());
        EXPECT_EQ(again->bitsPerComponent(), image->bitsPerComponent());
    }
}

TEST(Image, BadInputGivesAnErrorNotACrash) {
    pf::AutoreleasePool pool;
    const std::vector<uint8_t> jpeg = kl::encodeJPEG(gradient(8, 8, false));
    std::vector<uint8_t> corrupt = jpeg;
    // XOR with a nonzero value changes each of the 40 bytes for certain, starting a third of the
    // way in and leaving the start of the file intact.
    for (size_t i = jpeg.size() / 3; i < jpeg.size() / 3 + 40; ++i) corrupt[i] ^= 0xA5;
    // No bytes at all, bytes of no image format, and a JPEG cut after 3 bytes, at half its length
    // and after 20 bytes.
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {'h', 'e', 'l', 'l', 'o'},
        std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 3),
        std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)),
        std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20),
    };
    for (const auto& bytes : inputs) {
        std::string error;
        EXPECT_EQ(decode(bytes, &error), nullptr) << bytes.size();
        EXPECT_FALSE(error.empty());
    }
    // A corrupt body either fails or decodes to an image of the right size.
    if (pf::Image* image = decode(corrupt)) {
        EXPECT_EQ(image->width(), 8);
    }
    std::string error;
    EXPECT_EQ(pf::Image::imageWithContentsOfFile("/nonexistent/file.png", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

// Highest resident size of the whole process so far, which Linux reports in KiB. It never falls,
// so only the rise between two calls tells anything.
long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Tiny files claiming huge images are refused without decoding (or even
// allocating for) what they claim. The peak can only rise, so a bomb that got
// its memory shows even when an earlier test peaked higher than the limit here.
TEST(Image, FilesClaimingHugeImagesAreRefusedWithoutTheirMemory) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"PNG past the pixel cap", kl::pngClaiming(14864, 4352)},
        {"PNG under the cap, data far too short", kl::pngClaiming(4000, 4000)},
        {"progressive JPEG past the pixel cap", kl::jpegClaiming(9233, 10752, true)},
        {"progressive JPEG under the cap, cut short", kl::jpegClaiming(4000, 4000, true)},
        {"baseline JPEG under the cap, cut short", kl::jpegClaiming(4000, 4000, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shows that the file really is tiny next to its claim.
        EXPECT_LT(c.bytes.size(), 1000u);
        const long before = peakResidentKiB();
        std::string error;
        EXPECT_EQ(decode(c.bytes, &error), nullptr);
        EXPECT_FALSE(error.empty());
        // Even the smallest claim, 4000 by 4000 at 4 bytes a pixel, would need 62500 KiB, nearly
        // twice the 32768 allowed here, so a full pixel buffer that gets touched shows up.
        EXPECT_LT(peakResidentKiB() - before, 32 * 1024) << error;
    }
    // A large image that compresses very well (one colour) is whole, and still reads.
    std::vector<uint8_t> png;
    // 16 MiB of pixels in one colour: a high compression ratio alone must not get a file refused.
    // The local vector hides the png() helper, hence the direct call.
    ASSERT_TRUE(pf::encodePNG(kl::solidImage(2048, 2048, 1, 2, 3, 255), true, png));
    pf::Image* image = decode(png);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->height(), 2048);
    // Two bytes before the end is the last pixel's blue, so the decode reached the final row.
    EXPECT_EQ(image->pixels()[4 * 2048 * 2048 - 2], 3);
}

}  // namespace
