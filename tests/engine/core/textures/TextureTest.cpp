// Textures from images and raw data: sizes, formats, premultiplication and pixels.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/base/CCConfiguration.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/textures/CCTexture2D.h"
#include "platform/graphics/Image.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/ImageFixtures.h"
#include "tests/helpers/LogCapture.h"

namespace {

// Makes textures from encoded images and from raw pixels, then checks their size, format and
// premultiplication flag, and the colours they draw. Most tests go through image(), which decodes
// bytes, and texture(), which uploads the result or returns null when it is refused.
// topLeftPixel() then draws the texture and reads one pixel back, so the stored colours are
// checked through GL itself. The format used for images with alpha is a class-wide setting that
// has to be chosen before the texture is made.
class Texture : public kltex::EngineGLTest {
protected:
    // The default format is shared by the whole class, so a value left by one test would change
    // what later ones load.
    void TearDown() override {
        CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_RGBA8888);
        kltex::EngineGLTest::TearDown();
    }
    static pf::Image* image(const std::vector<uint8_t>& bytes) {
        return pf::Image::imageWithData(bytes.data(), bytes.size());
    }
    // A refused image gives a null Ref, so callers test the result before they use it.
    static pf::Ref<CCTexture2D> texture(pf::Image* img) {
        pf::Ref<CCTexture2D> t = pf::make<CCTexture2D>();
        if (!t->initWithImage(img)) return nullptr;
        return t;
    }
    // Draws the texture at the origin and reads the first pixel of the image's
    // top row. Alpha-only textures are drawn in black over white, so the pixel
    // shows 255 - alpha.
    std::vector<int> topLeftPixel(CCTexture2D* t) {
        const bool alphaOnly = t->pixelFormat() == kCCTexture2DPixelFormat_A8;
        glClearColor(alphaOnly ? 1.0f : 0.0f, alphaOnly ? 1.0f : 0.0f, alphaOnly ? 1.0f : 0.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisableClientState(GL_COLOR_ARRAY);
        glColor4f(alphaOnly ? 0.0f : 1.0f, alphaOnly ? 0.0f : 1.0f, alphaOnly ? 0.0f : 1.0f, 1);
        t->drawAtPoint(CGPointZero);
        glEnableClientState(GL_COLOR_ARRAY);
        const pf::RGBAImage img = readBack();
        // Taken from the content height, not the texture height, which may include padding: a
        // 60-pixel image in a 64-pixel texture has its top row at 59.
        const int top = static_cast<int>(t->contentSizeInPixels().height) - 1;
        const uint8_t* p = at(img, 0, top);
        return {p[0], p[1], p[2], p[3]};
    }
};

TEST_F(Texture, ImageSitsAtTheTopLeftOfAPowerOfTwoTexture) {
    pf::Ref<CCTexture2D> t = texture(image(kltex::pngBytes(kl::solidImage(100, 60, 255, 0, 0, 255))));
    ASSERT_TRUE(t);
    // Each side is rounded up to the next power of two by itself: 100 to 128 and 60 to 64.
    EXPECT_EQ(t->pixelsWide(), 128u);
    EXPECT_EQ(t->pixelsHigh(), 64u);
    // The part of the texture the image covers: 100 / 128 = 0.78125 across and 60 / 64 = 0.9375
    // down.
    EXPECT_FLOAT_EQ(t->maxS(), 0.78125f);
    EXPECT_FLOAT_EQ(t->maxT(), 0.9375f);
    EXPECT_EQ(t->contentSizeInPixels(), CGSizeMake(100, 60));
    EXPECT_EQ(t->contentSize(), CGSizeMake(100, 60));
    EXPECT_NE(t->name(), 0u);
    ccSetContentScaleFactor(2);
    // The size in points follows the current scale factor, even for a texture made before it
    // changed: 100 / 2 = 50 and 60 / 2 = 30.
    EXPECT_EQ(t->contentSize(), CGSizeMake(50, 30));
    EXPECT_NE(t->description().find("Dimensions = 128x64 | Coordinates = (0.78, 0.94)"), std::string::npos)
        << t->description();
}

TEST_F(Texture, FormatAndPremultiplicationFollowTheImage) {
    // Alpha 128 roughly halves each colour when premultiplied: 200 * 128 / 255 is about 100, 100
    // becomes 50 and 40 becomes 20.
    const pf::RGBAImage src = kl::solidImage(4, 4, 200, 100, 40, 128);
    const std::vector<uint8_t> rgba = kltex::pngBytes(src, true);
    const std::vector<uint8_t> rgb = kltex::pngBytes(src, false);
    const std::vector<uint8_t> grey = [&] {
        std::vector<uint8_t> out;
        pf::encodePNG(src, false, out, true);
        return out;
    }();
    const std::vector<uint8_t> palette = kl::encodePalettePNG(2, 2, 4, {0, 0, 0, 0}, {200, 100, 40});
    struct Case {
        const char* what;
        const std::vector<uint8_t>* bytes;
        // What is asked for. It applies to images with alpha, while the grey and palette cases ask
        // for RGBA8888 and get A8 and RGB565.
        CCTexture2DPixelFormat defaultFormat;
        CCTexture2DPixelFormat format;
        // False for RGB565 and A8 even when the source has alpha. The RGB565 pixel still comes out
        // as 99, not near 200, so its colours are stored multiplied although the flag is off.
        bool premultiplied;
        // Small formats round. In 4444, 100 is kept as 6 and reads back as 6 * 17 = 102. In 5551
        // it is kept as 12 of 31, which gives 99. For the palette image, 200 is kept as 25 of 31
        // and gives 206. The grey mask has alpha 200, so it shows 255 - 200 = 55.
        std::vector<int> pixel;  // as drawn over black (A8: 255 - alpha)
        int tolerance;
    } cases[] = {
        {"RGBA, 8888",
         &rgba,
         kCCTexture2DPixelFormat_RGBA8888,
         kCCTexture2DPixelFormat_RGBA8888,
         true,
         {100, 50, 20, 128},
         1},
        {"RGBA, 4444",
         &rgba,
         kCCTexture2DPixelFormat_RGBA4444,
         kCCTexture2DPixelFormat_RGBA4444,
         true,
         {102, 51, 17, 136},
         1},
        {"RGBA, 5551",
         &rgba,
         kCCTexture2DPixelFormat_RGB5A1,
         kCCTexture2DPixelFormat_RGB5A1,
         true,
         {99, 49, 16, 255},
         1},
        {"RGBA, 565",
         &rgba,
         kCCTexture2DPixelFormat_RGB565,
         kCCTexture2DPixelFormat_RGB565,
         false,
         {99, 48, 16, 255},
         1},
        {"RGBA, A8", &rgba, kCCTexture2DPixelFormat_A8, kCCTexture2DPixelFormat_A8, false, {127, 127, 127}, 1},
        {"opaque RGB, 8888",
         &rgb,
         kCCTexture2DPixelFormat_RGBA8888,
         kCCTexture2DPixelFormat_RGBA8888,
         false,
         {200, 100, 40, 255},
         1},
        {"grey is a mask", &grey, kCCTexture2DPixelFormat_RGBA8888, kCCTexture2DPixelFormat_A8, false, {55, 55, 55}, 1},
        {"4-bit palette",
         &palette,
         kCCTexture2DPixelFormat_RGBA8888,
         kCCTexture2DPixelFormat_RGB565,
         false,
         {206, 101, 41},
         1},
        {"unknown default falls back",
         &rgba,
         kCCTexture2DPixelFormat_AI88,
         kCCTexture2DPixelFormat_RGBA8888,
         true,
         {100, 50, 20, 128},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // Has to come before the texture is made, since the format is chosen during the upload.
        CCTexture2D::setDefaultAlphaPixelFormat(c.defaultFormat);
        pf::Ref<CCTexture2D> t = texture(image(*c.bytes));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->pixelFormat(), c.format);
        EXPECT_EQ(t->hasPremultipliedAlpha(), c.premultiplied);
        // Drawn with (ONE, ONE_MINUS_SRC_ALPHA) over black the colour shows as stored.
        const std::vector<int> p = topLeftPixel(t);
        // Three channels only: the A8, grey and palette cases list no alpha value, so a fourth
        // step would read past their end.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.pixel[i], c.tolerance) << "channel " << i;
        // Works both ways: the warning must appear for the AI88 default and must be absent for the
        // others.
        EXPECT_EQ(log.contains("Invalid pixel format"), c.defaultFormat == kCCTexture2DPixelFormat_AI88);
    }
}

TEST_F(Texture, JpegIsOpaqueAndNotPremultiplied) {
    pf::Ref<CCTexture2D> t = texture(image(kl::encodeJPEG(kl::solidImage(8, 8, 10, 200, 30, 255))));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->pixelFormat(), kCCTexture2DPixelFormat_RGBA8888);
    EXPECT_FALSE(t->hasPremultipliedAlpha());
    const std::vector<int> p = topLeftPixel(t);
    // JPEG is lossy, so the green channel is allowed to be off by a few steps.
    EXPECT_NEAR(p[1], 200, 4);
}

TEST_F(Texture, RefusesImagesLargerThanTheMaximumSize) {
    LogCapture log;
    // One pixel over the limit in width and a single pixel high, which exceeds the maximum while
    // keeping the image small.
    const int side = CCConfiguration::sharedConfiguration()->maxTextureSize() + 1;
    pf::Ref<CCTexture2D> t = texture(image(kltex::pngBytes(kl::solidImage(side, 1, 1, 2, 3, 255), false)));
    EXPECT_FALSE(t);
    EXPECT_FALSE(texture(nullptr));
}

TEST_F(Texture, RawDataAndFormats) {
    // Four bytes for each of the 64 pixels, more than the two per pixel that AI88 reads.
    const std::vector<uint8_t> pixels(8 * 8 * 4, 0x80);
    pf::Ref<CCTexture2D> t = pf::make<CCTexture2D>();
    ASSERT_TRUE(t->initWithData(pixels.data(), kCCTexture2DPixelFormat_AI88, 8, 8, CGSizeMake(5, 8)));
    // The content is narrower than the texture: 5 of 8 columns are used, but all 8 rows.
    EXPECT_FLOAT_EQ(t->maxS(), 5.0f / 8);
    EXPECT_FLOAT_EQ(t->maxT(), 1.0f);
    EXPECT_FALSE(t->hasPremultipliedAlpha());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Values 4, 8 and 9 do have a bit depth in the table below, yet raw data in them is still
    // refused.
    for (int format : {0, 4, 8, 9, 10, -1}) {
        pf::Ref<CCTexture2D> bad = pf::make<CCTexture2D>();
        EXPECT_THROW(
            bad->initWithData(pixels.data(), static_cast<CCTexture2DPixelFormat>(format), 8, 8, CGSizeMake(8, 8)),
            std::invalid_argument)
            << format;
        // The refusal must leave no GL texture name behind.
        EXPECT_EQ(bad->name(), 0u);
    }
    // Indexed by format value, with -1 for no such format. Running from 0 to 10 includes one value
    // on either side of the real ones, 1 to 9.
    const int bits[] = {-1, 32, 16, 8, 8, 16, 16, 16, 4, 2, -1};
    for (int f = 0; f <= 10; ++f) EXPECT_EQ(CCTexture2D::bitsPerPixelForFormat(f), bits[f]) << f;
}

TEST_F(Texture, PVRTCDataIsRefusedWithoutSupport) {
    // Where the GL does support PVRTC the load may succeed, so there is no refusal to check.
    if (CCConfiguration::sharedConfiguration()->supportsPVRTC()) GTEST_SKIP() << "the GL supports PVRTC";
    LogCapture log;
    const std::vector<uint8_t> data(32);
    pf::Ref<CCTexture2D> t = pf::make<CCTexture2D>();
    EXPECT_FALSE(t->initWithPVRTCData(data.data(), 0, 2, true, 8, kCCTexture2DPixelFormat_PVRTC2));
    EXPECT_EQ(t->name(), 0u);
}

TEST_F(Texture, TexParametersAreApplied) {
    pf::Ref<CCTexture2D> t = texture(image(kltex::pngBytes(kl::solidImage(4, 4, 1, 2, 3, 255))));
    ASSERT_TRUE(t);
    GLint value = 0;
    // This reads from whichever texture is bound. The test binds nothing itself and so depends on
    // t being left bound by the upload and by the two setters below.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    t->setAliasTexParameters();
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    t->setTexParameters({GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_CLAMP_TO_EDGE});
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_REPEAT);
}

}  // namespace
