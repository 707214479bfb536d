/*
 * Puts the engine's global state in order around each GL test and builds the texture files the
 * tests read, in memory or in a folder. The compressed wrappers share one zlib routine, and the
 * CCZ and PVR builders put a hand-laid header before the data, with lengths a caller can falsify.
 * The sheet is drawn by sheetImage and described by writeSheet, so the rectangles in the two must
 * be changed together.
 */
#include "tests/engine/helpers/TextureTestSupport.h"

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "engine/core/base/CCConfiguration.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/sprites/CCAnimationCache.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "engine/core/textures/CCTextureCache.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Value.h"
#include "platform/gles/GL.h"
#include "tests/helpers/ImageFixtures.h"
#include "tests/helpers/PixelCanvas.h"

namespace kltex {

// The base class comes first because the GL calls below need its context. Scale and configuration
// are global, so they are reset here as well as in TearDown, whatever ran before.
void EngineGLTest::SetUp() {
    kl::GLTest::SetUp();
    ccSetContentScaleFactor(1);
    CCConfiguration::purgeSharedConfiguration();
    kl::setUpPixelCanvas(width_, height_);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

void EngineGLTest::TearDown() {
    // Textures are deleted while their context is still current.
    CCSpriteFrameCache::purgeSharedSpriteFrameCache();
    // Sprite frames and animations hold references to textures, so their caches are emptied before
    // the texture cache; otherwise those textures would live on past the purge. The base TearDown
    // comes last for the same reason: deleting a texture needs the context.
    CCAnimationCache::purgeSharedAnimationCache();
    CCTextureCache::purgeSharedTextureCache();
    CCConfiguration::purgeSharedConfiguration();
    ccSetContentScaleFactor(1);
    pf::gl::setCounting(false);
    kl::GLTest::TearDown();
}

std::vector<uint8_t> pngBytes(const pf::RGBAImage& image, bool alpha) {
    std::vector<uint8_t> out;
    pf::encodePNG(image, alpha, out);
    return out;
}

bool writePNGFile(const std::string& path, const pf::RGBAImage& image, bool alpha) {
    return kl::writeFile(path, pngBytes(image, alpha));
}

namespace {

// Compresses everything in one deflate call, which works because the output has room for the worst
// case. The bound is asked for after deflateInit2, since it depends on the stream's settings, and
// total_out then trims the string to the bytes written.
std::string deflateWith(const std::string& data, int windowBits) {
    z_stream s{};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, data.size()) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Overwrites four bytes in place, so s must already reach at + 4. The value 52 becomes 34 00 00 00
// in hex little-endian and 00 00 00 34 big-endian.
void put32(std::string& s, size_t at, uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<size_t>(i)] =
            static_cast<char>(bigEndian ? (v >> (24 - 8 * i)) & 0xff : (v >> (8 * i)) & 0xff);
}

}  // namespace

std::string zlibBytes(const std::string& data) { return deflateWith(data, 15); }
// Adding 16 to the window bits tells zlib to write a gzip header and trailer in place of its own.
std::string gzipBytes(const std::string& data) { return deflateWith(data, 15 + 16); }

// The 16-byte header is big-endian; bytes 8 to 11 stay zero. The length is that of the
// uncompressed data, so passing another one makes a file whose header disagrees with its contents.
std::string cczBytes(const std::string& data, uint16_t type, uint16_t version, uint32_t length) {
    std::string out(16, '\0');
    out.replace(0, 4, "CCZ!");
    out[4] = static_cast<char>(type >> 8);
    out[5] = static_cast<char>(type & 0xff);
    out[6] = static_cast<char>(version >> 8);
    out[7] = static_cast<char>(version & 0xff);
    put32(out, 12, length == ~0u ? static_cast<uint32_t>(data.size()) : length, true);
    return out + zlibBytes(data);
}

// Fields are little-endian, with height before width. Bytes 24 to 39 stay zero.
std::string pvrBytes(uint32_t type, uint32_t width, uint32_t height, const std::string& data, uint32_t alphaMask,
                     uint32_t mipmapCount, uint32_t dataLength) {
    std::string h(52, '\0');
    put32(h, 0, 52, false);
    put32(h, 4, height, false);
    put32(h, 8, width, false);
    put32(h, 12, mipmapCount, false);
    // The 0x100 flag goes with a mipmap count other than zero: type 0x18 with two mipmaps is
    // stored as 0x118.
    put32(h, 16, type | (mipmapCount ? 0x100 : 0), false);
    put32(h, 20, dataLength == ~0u ? static_cast<uint32_t>(data.size()) : dataLength, false);
    put32(h, 40, alphaMask, false);
    put32(h, 44, 0x21525650, false);
    put32(h, 48, 1, false);
    return h + data;
}

namespace {

struct RGB {
    uint8_t r, g, b;
};
constexpr RGB kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0};
constexpr RGB kMagenta{255, 0, 255}, kCyan{0, 255, 255}, kOrange{255, 128, 0}, kWhite{255, 255, 255};

// Does no bounds check: x and y must lie inside the image. In the 32-pixel-wide sheet, (8, 1)
// starts at byte (1 * 32 + 8) * 4 = 160.
void set(pf::RGBAImage& img, int x, int y, RGB c, uint8_t a = 255) {
    uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = a;
}

// The 8 x 4 pattern of wide.png, y down.
RGB wide(int x, int y) {
    if (y < 2) return x < 4 ? kMagenta : kCyan;
    return x < 4 ? kOrange : kWhite;
}

}  // namespace

// Pixels outside the drawn items stay transparent. For the rotated copy, stored (3, 0) takes
// wide(0, 0), magenta, and stored (0, 0) takes wide(0, 3), orange: the top-left corner of the
// upright picture ends at the top right, a clockwise quarter turn.
pf::RGBAImage sheetImage() {
    pf::RGBAImage img = kl::solidImage(32, 32, 0, 0, 0, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) set(img, x, y, y < 4 ? (x < 4 ? kRed : kGreen) : (x < 4 ? kBlue : kYellow));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) set(img, 8 + x, y, wide(x, y));
    // Rotated clockwise: stored (sx, sy) shows the sprite's (sy, 3 - sx).
    for (int sy = 0; sy < 8; ++sy)
        for (int sx = 0; sx < 4; ++sx) set(img, 16 + sx, sy, wide(sy, 3 - sx));
    // Both squares are 8 x 8 and share the loop. The half one keeps colour 255 beside alpha 128,
    // so its colour is not premultiplied.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            set(img, 24 + x, y, kWhite);
            set(img, x, 8 + y, kWhite, 128);
        }
    return img;
}

void writeSheet(const std::string& dir) {
    writePNGFile(dir + "/sheet.png", sheetImage());
    auto frame = [](const char* rect, bool rotated, const char* offset, const char* size) {
        pf::Dictionary* f = pf::Dictionary::create();
        f->setObject(pf::String::create(rect), "frame");
        f->setObject(pf::Number::numberWithBool(rotated), "rotated");
        f->setObject(pf::String::create(offset), "offset");
        f->setObject(pf::String::create(size), "sourceSize");
        return f;
    };
    // Opened before the first dictionary is made, so what is autoreleased while building the sheet
    // goes when the function returns.
    pf::AutoreleasePool pool;
    pf::Dictionary* frames = pf::Dictionary::create();
    frames->setObject(frame("{{0,0},{8,8}}", false, "{0,0}", "{8,8}"), "plain.png");
    frames->setObject(frame("{{8,0},{8,4}}", false, "{0,0}", "{8,4}"), "wide.png");
    // The size is that of the upright picture, 8 x 4, although the sheet stores it as 4 x 8 from
    // (16, 0).
    frames->setObject(frame("{{16,0},{8,4}}", true, "{0,0}", "{8,4}"), "turned.png");
    frames->setObject(frame("{{24,0},{8,8}}", false, "{0,0}", "{8,8}"), "white.png");
    frames->setObject(frame("{{0,8},{8,8}}", false, "{0,0}", "{8,8}"), "half.png");
    // Shares the pixels of plain.png. The offset runs from centre to centre with y up: the side
    // margins of (14 - 8) / 2 = 3 become 5 left and 1 right, and those of (12 - 8) / 2 = 2 become
    // 1 below and 3 above.
    frames->setObject(frame("{{0,0},{8,8}}", false, "{2,-1}", "{14,12}"), "trimmed.png");
    pf::Dictionary* metadata = pf::Dictionary::create();
    metadata->setObject(pf::Number::numberWithInt(2), "format");
    metadata->setObject(pf::String::create("sheet.png"), "textureFileName");
    pf::Dictionary* sheet = pf::Dictionary::create();
    sheet->setObject(frames, "frames");
    sheet->setObject(metadata, "metadata");
    sheet->writeToFile(dir + "/sheet.plist");
}

}  // namespace kltex
