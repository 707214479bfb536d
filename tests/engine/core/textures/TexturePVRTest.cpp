// PVR version 2 files, plain and wrapped, and hostile ones.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/base/CCConfiguration.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTexturePVR.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/ImageFixtures.h"
#include "tests/helpers/LogCapture.h"

namespace {

// Builds PVR files in memory, writes them to a temporary folder and loads them through
// CCTexturePVR and CCTexture2D. Good files are checked twice, first as parsed data and then as a
// texture drawn and read back, so a failure shows which stage broke. The damaged ones are mostly
// made from one good file with a single thing wrong, and each must be refused without leaving a GL
// texture name behind.
class PVR : public kltex::EngineGLTest {
protected:
    kltex::TempDir dir;

    // Returns the full path, ready for the loaders. Writing the same name again replaces the file,
    // which the refusal test relies on.
    std::string write(const std::string& name, const std::string& bytes) {
        kl::writeFile(dir.file(name), bytes);
        return dir.file(name);
    }
    // Draws the texture at the origin; the pixel at (x, y) of the image, y down.
    std::vector<int> pixel(CCTexture2D* t, int x, int y) {
        glClear(GL_COLOR_BUFFER_BIT);
        glDisableClientState(GL_COLOR_ARRAY);
        glColor4f(1, 1, 1, 1);
        t->drawAtPoint(CGPointZero);
        glEnableClientState(GL_COLOR_ARRAY);
        const pf::RGBAImage img = readBack();
        // The texture stands on the origin and read-back rows count from the bottom, so y is
        // flipped: in an 8-high texture, image row 0 is read at row 7 and image row 7 at row 0.
        const uint8_t* p = at(img, x, static_cast<int>(t->pixelsHigh()) - 1 - y);
        return {p[0], p[1], p[2]};
    }
};

// 8 x 8 RGBA4444 with all four levels (128 + 32 + 8 + 2 bytes); level 0 is
// opaque red on its top half and opaque blue below.
std::string rgba4444Levels() {
    std::string data;
    // Low byte first, as the file stores its 16-bit pixels: 0xF00F becomes the bytes 0F F0.
    auto px = [&](uint16_t v) {
        data += static_cast<char>(v & 0xff);
        data += static_cast<char>(v >> 8);
    };
    // Four bits each for red, green, blue and alpha, from the top: 0xF00F is opaque red, 0x00FF
    // opaque blue.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) px(y < 4 ? 0xF00F : 0x00FF);
    // The 4 x 4, 2 x 2 and 1 x 1 levels, 21 pixels or 42 bytes, bring the total to 170. They are
    // opaque green, so drawing from the wrong level would show.
    for (int i = 0; i < 16 + 4 + 1; ++i) px(0x0F0F);
    return data;
}

TEST_F(PVR, UncompressedFilesLoadWithTheirLevels) {
    const std::string l4444 = rgba4444Levels();
    std::string rgba8888;
    // Sixteen pixels with the bytes 16, 192, 32 and 255, matching the {16, 192, 32} expected
    // below.
    for (int i = 0; i < 16; ++i) rgba8888 += std::string("\x10\xC0\x20\xFF", 4);
    const std::string a8(8 * 4, '\x80');
    struct Case {
        // The extension matters here, as it marks the wrapped files. ".GZ" in capitals checks that
        // its case makes no difference.
        const char* file;
        std::string bytes;
        CCTexture2DPixelFormat format;
        int mipmaps;
        uint32_t width, height;
        // Follows the mask handed to pvrBytes, not the pixel format: the last case is RGBA8888
        // too, but passes no mask and must report no alpha.
        bool alpha;
        // The alpha-only case expects white, because such a texture has no colour of its own and
        // takes the white it is drawn with.
        std::vector<int> topLeft;
    } cases[] = {
        {"levels.pvr",
         kltex::pvrBytes(0x10, 8, 8, l4444, 0xF, 4),
         kCCTexture2DPixelFormat_RGBA4444,
         4,
         8,
         8,
         true,
         {255, 0, 0}},
        {"rgba.pvr",
         kltex::pvrBytes(0x12, 4, 4, rgba8888, 0xFF000000),
         kCCTexture2DPixelFormat_RGBA8888,
         1,
         4,
         4,
         true,
         {16, 192, 32}},
        {"alpha.pvr",
         kltex::pvrBytes(0x1B, 8, 4, a8, 0xFF),
         kCCTexture2DPixelFormat_A8,
         1,
         8,
         4,
         true,
         {255, 255, 255}},
        {"wrapped.pvr.ccz",
         kltex::cczBytes(kltex::pvrBytes(0x10, 8, 8, l4444, 0xF, 4)),
         kCCTexture2DPixelFormat_RGBA4444,
         4,
         8,
         8,
         true,
         {255, 0, 0}},
        {"wrapped.pvr.GZ",
         kltex::gzipBytes(kltex::pvrBytes(0x12, 4, 4, rgba8888)),
         kCCTexture2DPixelFormat_RGBA8888,
         1,
         4,
         4,
         false,
         {16, 192, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = write(c.file, c.bytes);
        pf::Ref<CCTexturePVR> pvr = pf::make<CCTexturePVR>();
        ASSERT_TRUE(pvr->initWithContentsOfFile(path));
        EXPECT_EQ(pvr->numberOfMipmaps(), c.mipmaps);
        EXPECT_EQ(pvr->format(), c.format);
        EXPECT_EQ(pvr->hasAlpha(), c.alpha);

        pf::Ref<CCTexture2D> t = pf::make<CCTexture2D>();
        ASSERT_TRUE(t->initWithPVRFile(path));
        EXPECT_EQ(t->pixelsWide(), c.width);
        EXPECT_EQ(t->pixelsHigh(), c.height);
        EXPECT_EQ(t->contentSizeInPixels(), CGSizeMake(static_cast<float>(c.width), static_cast<float>(c.height)));
        // The sides are powers of two already, so the image fills the texture with no padding.
        EXPECT_EQ(t->maxS(), 1.0f);
        EXPECT_EQ(t->pixelFormat(), c.format);
        EXPECT_FALSE(t->hasPremultipliedAlpha());
        EXPECT_EQ(pixel(t, 0, 0), c.topLeft);
    }
    // The class-wide flag makes PVR textures premultiplied.
    CCTexture2D::PVRImagesHavePremultipliedAlpha(true);
    // Made after the flag is switched on. rgba.pvr is still in the folder from the loop, where it
    // loaded as not premultiplied.
    pf::Ref<CCTexture2D> t = pf::make<CCTexture2D>();
    ASSERT_TRUE(t->initWithPVRFile(dir.file("rgba.pvr")));
    EXPECT_TRUE(t->hasPremultipliedAlpha());
    // The flag belongs to the class and outlives this test, so it is switched back for the tests
    // that follow.
    CCTexture2D::PVRImagesHavePremultipliedAlpha(false);
    // Level 0 of the mipmapped file shows blue on its lower half.
    pf::Ref<CCTexture2D> levels = pf::make<CCTexture2D>();
    ASSERT_TRUE(levels->initWithPVRFile(dir.file("levels.pvr")));
    EXPECT_EQ(pixel(levels, 0, 7), (std::vector<int>{0, 0, 255}));
}

TEST_F(PVR, HostileFilesAreRefused) {
    LogCapture log;
    const std::string l4444 = rgba4444Levels();
    const std::string good = kltex::pvrBytes(0x10, 8, 8, l4444, 0xF, 4);
    std::string badTag = good;
    // The tag starts at byte 44 of the 52-byte header, so this spoils its first character only.
    badTag[44] = 'X';
    std::string badHeaderLength = good;
    // The header starts with its own length, low byte first, so this changes 52 to 44.
    badHeaderLength[0] = 44;
    // The two unsupported-format cases only make sense where the GL lacks the format. Elsewhere
    // they turn into another copy of the empty file.
    const bool pvrtc = CCConfiguration::sharedConfiguration()->supportsPVRTC();
    const bool bgra = CCConfiguration::sharedConfiguration()->supportsBGRA8888();
    // The size cases differ in what disagrees. Truncated data leaves 60 bytes where the header
    // promises 170. The first level cut short has a truthful length of 100, but level 0 needs 128.
    // The huge size multiplies out to 2^62 bytes, which is 0 in 32 bits, so a check in 32-bit
    // arithmetic would let it through.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"shorter than a header", good.substr(0, 40)},
        {"bad tag", badTag},
        {"bad header length", badHeaderLength},
        {"truncated data", good.substr(0, 52 + 60)},
        {"data length beyond the file", kltex::pvrBytes(0x10, 8, 8, l4444.substr(0, 100), 0xF, 4, 170)},
        {"first level cut short", kltex::pvrBytes(0x10, 8, 8, l4444.substr(0, 100), 0xF, 4)},
        {"unknown pixel type", kltex::pvrBytes(0x07, 8, 8, l4444)},
        {"zero width", kltex::pvrBytes(0x10, 0, 8, l4444)},
        {"huge size", kltex::pvrBytes(0x12, 0x40000000, 0x40000000, l4444)},
        {"not a power of two", kltex::pvrBytes(0x10, 6, 8, l4444)},
        {"no data", kltex::pvrBytes(0x10, 8, 8, "")},
        {"PVRTC without support", pvrtc ? "" : kltex::pvrBytes(0x19, 8, 8, std::string(32, '\0'))},
        {"BGRA without support", bgra ? "" : kltex::pvrBytes(0x1A, 4, 4, std::string(64, '\0'))},
        {"corrupt CCZ", kltex::cczBytes(good).substr(0, 30)},
    };
    for (const Case& c : cases) {
        // The wrapped case needs its own extension to be unpacked at all. The std::string makes
        // this compare text, where two const char* would compare addresses.
        const std::string path = write(std::string(c.what) == "corrupt CCZ" ? "x.pvr.ccz" : "x.pvr", c.bytes);
        pf::Ref<CCTexture2D> t = pf::make<CCTexture2D>();
        EXPECT_FALSE(t->initWithPVRFile(path)) << c.what;
        EXPECT_EQ(t->name(), 0u) << c.what;
    }
    EXPECT_EQ(CCTexturePVR::pvrTextureWithContentsOfFile(dir.file("missing.pvr")), nullptr);
    EXPECT_EQ(CCTexturePVR::pvrTextureWithContentsOfURL("http://example.invalid/a.pvr"), nullptr);
    write("ok.pvr", good);
    // The undamaged bytes load, which shows that the refusals above come from the damage and not
    // from the common base.
    EXPECT_NE(CCTexturePVR::pvrTextureWithContentsOfURL("file://" + dir.file("ok.pvr")), nullptr);
}

}  // namespace
