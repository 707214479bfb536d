// File lookup with "-hd" variants, the support math, and the compressed-data loaders.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/core/base/CCFileUtils.h"
#include "engine/core/base/ccCompression.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/base/ccSupport.h"
#include "platform/gles/Device.h"
#include "tests/engine/helpers/TextureTestSupport.h"
#include "tests/helpers/ImageFixtures.h"
#include "tests/helpers/LogCapture.h"

namespace {

// Gives each test a temporary bundle whose files hold one byte, since only their presence matters
// to the lookup. only.png has no "-hd" sibling, which makes it the fallback case.
class FileLookup : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"ball.png", "ball-hd.png", "map.pvr.ccz", "map-hd.pvr.ccz", "only.png", "sub/deep.png",
                                 "sub/deep-hd.png"}) {
            // The parent must exist before the write, or sub/deep.png could not be created.
            std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
            kl::writeFile(dir.file(name), std::string("x"));
        }
    }
    // Both the scale factor and the tablet flag are global state that the tests change, so both
    // are reset for whatever runs next.
    void TearDown() override {
        ccSetContentScaleFactor(1);
        pf::device().isTablet = false;
    }
    kltex::TempDir dir;
    // Must stay below dir: its initializer reads dir.path(), and reverse destruction order ends
    // the bundle while the directory object still exists.
    kltex::ScopedBundle bundle{dir.path()};
};

// Either a scale factor of 2 or a tablet device selects the "-hd" file. A name that already
// carries the suffix is not given a second one, and a file without a variant falls back to its
// plain name.
TEST_F(FileLookup, HighResolutionVariantsAreChosenWhenPresent) {
    struct Case {
        float factor;
        bool tablet;
        const char* rel;
        const char* expected;  // relative to the bundle
    } cases[] = {
        {1, false, "ball.png", "ball.png"},
        {2, false, "ball.png", "ball-hd.png"},
        {2, false, "ball-hd.png", "ball-hd.png"},
        {2, false, "only.png", "only.png"},
        {2, false, "map.pvr.ccz", "map-hd.pvr.ccz"},
        {1, true, "ball.png", "ball-hd.png"},
        {2, false, "sub/deep.png", "sub/deep-hd.png"},
        {2, false, "missing.png", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        ccSetContentScaleFactor(c.factor);
        pf::device().isTablet = c.tablet;
        // A file found nowhere comes back as the relative path that was passed in, not as a bundle
        // path. The fallback text is fixed, so another row with a null expectation and a different
        // name would need this line changed.
        const std::string expected = c.expected ? dir.file(c.expected) : std::string("missing.png");
        EXPECT_EQ(CCFileUtils::fullPathFromRelativePath(c.rel), expected);
    }
    // Absolute paths skip the bundle but still get their variant.
    ccSetContentScaleFactor(2);
    EXPECT_EQ(CCFileUtils::fullPathFromRelativePath(dir.file("ball.png")), dir.file("ball-hd.png"));
}

// Stripping happens at factor 2 and not at factor 1. One suffix is removed, so "a-hd-hd.png"
// becomes "a-hd.png"; directory names are left alone, and ".pvr.ccz" and ".pvr.gz" count as whole
// extensions.
TEST(StripHighResSuffix, RemovesOnlyTheSuffixBeforeTheExtension) {
    struct Case {
        float factor;
        const char* in;
        const char* out;
    } cases[] = {
        {1, "ball-hd.png", "ball-hd.png"},
        {2, "ball-hd.png", "ball.png"},
        {2, "dir-hd/ball-hd.png", "dir-hd/ball.png"},
        {2, "map-hd.pvr.ccz", "map.pvr.ccz"},
        {2, "map-hd.pvr.gz", "map.pvr.gz"},
        {2, "shd-hdr.png", "shd-hdr.png"},
        {2, "a-hd-hd.png", "a-hd.png"},
        {2, "plain.png", "plain.png"},
        {2, "noext-hd", "noext"},
    };
    for (const Case& c : cases) {
        ccSetContentScaleFactor(c.factor);
        EXPECT_EQ(ccStripHighResSuffix(c.in), c.out) << c.in << " at " << c.factor;
    }
    // There is no fixture here to reset the global factor, so the test does it itself.
    ccSetContentScaleFactor(1);
}

TEST(SupportMath, PowersClampsPointsAndMatrices) {
    // Exact powers stay as they are and other values round up, as 33 does to 64. Zero stays zero
    // instead of becoming 1.
    for (auto [in, out] : {std::pair<uint32_t, uint32_t>{0, 0},
                           {1, 1},
                           {2, 2},
                           {33, 64},
                           {64, 64},
                           {320, 512},
                           {480, 512},
                           {1025, 2048}})
        EXPECT_EQ(ccNextPowerOfTwo(in), out) << in;

    // The bounds are passed as (10, 0) here and as (0, 10) below, so the clamp has to accept them
    // in either order.
    EXPECT_EQ(ccClampFloat(5, 10, 0), 5);
    EXPECT_EQ(ccClampFloat(-1, 10, 0), 0);
    EXPECT_EQ(ccClampFloat(11, 0, 10), 10);

    // A zero vector has no direction. Dividing by its length would give NaN, so the zero point is
    // expected back.
    EXPECT_EQ(ccPointNormalize(CGPointZero), CGPointZero);
    const CGPoint n = ccPointNormalize(CGPointMake(3, 4));
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.8f);
    EXPECT_FLOAT_EQ(ccPointLength(CGPointMake(3, 4)), 5);
    EXPECT_FLOAT_EQ(ccPointToAngle(CGPointMake(0, 2)), static_cast<float>(M_PI / 2));
    EXPECT_EQ(ccPointLerp(CGPointMake(0, 10), CGPointMake(10, 20), 0.25f), CGPointMake(2.5f, 12.5f));
    EXPECT_EQ(ccPointCompMult(CGPointMake(2, 3), CGPointMake(4, -1)), CGPointMake(8, -3));
    // The offset from the pivot is (1, 0). A quarter turn makes it (0, 1), and adding the pivot
    // back gives (1, 2).
    const CGPoint r = ccPointRotateAbout(CGPointMake(2, 1), CGPointMake(1, 1), static_cast<float>(M_PI / 2));
    EXPECT_NEAR(r.x, 1, 1e-6);
    EXPECT_NEAR(r.y, 2, 1e-6);

    float m[16];
    ccAffineToGLMatrix(CGAffineTransformMake(1, 2, 3, 4, 5, 6), m);
    // The affine's a, b and c, d fill the tops of the first two columns, and tx, ty land in
    // elements 12 and 13. The z axis stays as in the identity matrix.
    const float expected[16] = {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], expected[i]) << i;
}

TEST(SupportMath, SegmentIntersection) {
    float s = -1, t = -1;
    // The diagonals of a 2 by 2 square cross at (1, 1), halfway along both, hence 0.5 for s and t.
    EXPECT_TRUE(ccSegmentIntersect({0, 0}, {2, 2}, {0, 2}, {2, 0}, &s, &t));
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FALSE(ccSegmentIntersect({0, 0}, {2, 0}, {0, 1}, {2, 1}, &s, &t));  // parallel
    // Points on one line count as intersecting even when the segments do not overlap: here x runs
    // from 0 to 2 and from 3 to 5.
    EXPECT_TRUE(ccSegmentIntersect({0, 0}, {2, 0}, {3, 0}, {5, 0}, &s, &t));   // same line
    // The first segment has zero length, so it has no direction to intersect with.
    EXPECT_FALSE(ccSegmentIntersect({1, 1}, {1, 1}, {0, 2}, {2, 0}, &s, &t));  // degenerate
}

// --- compressed data ---

std::string take(unsigned char* buffer, long length) {
    // Takes over a malloc'd buffer: the bytes are copied out and the buffer is freed, so a caller
    // must not use the pointer afterwards.
    std::string s(reinterpret_cast<char*>(buffer), static_cast<size_t>(length));
    std::free(buffer);
    return s;
}

// Makes repeatable text from seven letters. It compresses, but not to almost nothing, and a
// shorter sample is a prefix of a longer one.
std::string sample(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        // The low bits of a generator that wraps at a power of two repeat quickly, so the letter
        // is taken from bit 16 upwards.
        c = static_cast<char>('a' + (x >> 16) % 7);
    }
    return s;
}

// The hint of 1000 bytes is a hundredth of the real output, so success depends on the buffer being
// enlarged with the data already written kept. The same function has to recognise both the zlib
// and the gzip wrapper.
TEST(Inflate, ZlibAndGzipStreamsGrowFromTheHint) {
    const std::string data = sample(100000);
    for (const std::string& packed : {kltex::zlibBytes(data), kltex::gzipBytes(data)}) {
        unsigned char* out = nullptr;
        const uint32_t n = ccInflateBufferHint(reinterpret_cast<const unsigned char*>(packed.data()),
                                               static_cast<uint32_t>(packed.size()), &out, 1000);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(take(out, n), data);
    }
}

TEST(Inflate, BadStreamsFailWithNoBuffer) {
    LogCapture log;
    const std::string good = kltex::zlibBytes(sample(50000));
    std::string corrupt = good;
    // Changing two bytes in the middle leaves the length and the header intact, so the damage
    // shows up only while inflating.
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[corrupt.size() / 2 + 1] ^= 0x55;
    for (const std::string& bad : {good.substr(0, good.size() / 2), good.substr(0, 2),
                                   std::string("not compressed at all"), corrupt, std::string()}) {
        // Starts as a non-null marker, so the null check below proves that the function itself
        // cleared the pointer on failure. The marker must not be dereferenced or freed.
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        EXPECT_EQ(ccInflateBuffer(reinterpret_cast<const unsigned char*>(bad.data()), static_cast<uint32_t>(bad.size()),
                                  &out),
                  0u)
            << bad.size();
        EXPECT_EQ(out, nullptr);
    }
}

TEST(Inflate, OutputIsCappedInsteadOfGrowingWithoutBound) {
    LogCapture log;
    // A small stream that expands past the cap.
    z_stream s{};
    deflateInit(&s, Z_BEST_COMPRESSION);
    std::string packed;
    std::string zeros(1 << 20, '\0');
    std::string chunk(64 * 1024, '\0');
    // One MiB more than the cap. The input is fed in blocks of zeros, so the whole plain text need
    // not be held in memory.
    const size_t total = kCCInflateMaxSize + (1u << 20);
    for (size_t done = 0; done < total; done += zeros.size()) {
        s.next_in = reinterpret_cast<Bytef*>(zeros.data());
        s.avail_in = static_cast<uInt>(zeros.size());
        // The last block is sent with Z_FINISH so that the stream is complete and valid. Otherwise
        // inflating could fail because of truncation and the cap would go untested.
        const int flush = done + zeros.size() >= total ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled chunk means deflate may have more output waiting, so it is called
        // again until it leaves some room.
        do {
            s.next_out = reinterpret_cast<Bytef*>(chunk.data());
            s.avail_out = static_cast<uInt>(chunk.size());
            deflate(&s, flush);
            packed.append(chunk.data(), chunk.size() - s.avail_out);
        } while (s.avail_out == 0);
    }
    deflateEnd(&s);
    unsigned char* out = nullptr;
    EXPECT_EQ(ccInflateBuffer(reinterpret_cast<const unsigned char*>(packed.data()),
                              static_cast<uint32_t>(packed.size()), &out),
              0u);
    EXPECT_EQ(out, nullptr);
}

TEST(CompressedFiles, GzipAndCczFilesRoundTrip) {
    kltex::TempDir dir;
    const std::string data = sample(3000);
    kl::writeFile(dir.file("a.gz"), kltex::gzipBytes(data));
    kl::writeFile(dir.file("a.ccz"), kltex::cczBytes(data));
    // Header versions 0 and 1 are loaded in addition to the helper's default, which a.ccz uses.
    for (uint16_t version : {0, 1}) {
        kl::writeFile(dir.file("v.ccz"), kltex::cczBytes(data, 0, version));
        unsigned char* out = nullptr;
        const long n = ccReadCCZFile(dir.file("v.ccz").c_str(), &out);
        ASSERT_EQ(n, 3000);
        EXPECT_EQ(take(out, n), data);
    }
    unsigned char* out = nullptr;
    long n = ccReadGzipFile(dir.file("a.gz").c_str(), &out);
    ASSERT_EQ(n, 3000);
    EXPECT_EQ(take(out, n), data);
    n = ccReadCCZFile(dir.file("a.ccz").c_str(), &out);
    ASSERT_EQ(n, 3000);
    EXPECT_EQ(take(out, n), data);
    n = ccReadFileIntoMemory(dir.file("a.ccz").c_str(), &out);
    // The plain reader does not unpack: its length is that of the compressed file, not 3000.
    EXPECT_EQ(n, static_cast<long>(kltex::cczBytes(data).size()));
    std::free(out);
}

// Data of exactly 512 * 1024 = 524288 bytes can leave the output buffer full just as the stream
// ends. That must count as success, not as a lack of space.
TEST(CompressedFiles, GzipOfExactlyOneChunk) {
    kltex::TempDir dir;
    const std::string data = sample(512 * 1024);
    kl::writeFile(dir.file("chunk.gz"), kltex::gzipBytes(data));
    unsigned char* out = nullptr;
    const long n = ccReadGzipFile(dir.file("chunk.gz").c_str(), &out);
    ASSERT_EQ(n, 524288);
    EXPECT_EQ(take(out, n), data);
    // And one byte more takes a second, larger chunk.
    kl::writeFile(dir.file("more.gz"), kltex::gzipBytes(data + "z"));
    const long m = ccReadGzipFile(dir.file("more.gz").c_str(), &out);
    ASSERT_EQ(m, 524289);
    EXPECT_EQ(take(out, m), data + "z");
}

// Every rejected file must give -1 and a null buffer, whether the fault is in the header, the
// stream or the declared length.
TEST(CompressedFiles, HostileFilesGiveMinusOne) {
    LogCapture log;
    kltex::TempDir dir;
    const std::string data = sample(4000);
    const std::string ccz = kltex::cczBytes(data);
    const std::string gz = kltex::gzipBytes(data);
    // The length in the CCZ header must equal the inflated size: for 4000 bytes of data, both 5000
    // and 3000 are refused. The corrupt gzip row overwrites 200 bytes from offset 20, beyond the
    // fixed 10-byte gzip header, and keeps the file size, so the compressed data is what fails.
    struct Case {
        const char* name;
        std::string bytes;
        bool gzip;
    } cases[] = {
        {"version 3", kltex::cczBytes(data, 0, 3), false},
        {"compression type 1", kltex::cczBytes(data, 1, 2), false},
        {"short header", ccz.substr(0, 10), false},
        {"bad signature", "CCX!" + ccz.substr(4), false},
        {"truncated stream", ccz.substr(0, ccz.size() / 2), false},
        {"length larger than the data", kltex::cczBytes(data, 0, 2, 5000), false},
        {"length smaller than the data", kltex::cczBytes(data, 0, 2, 3000), false},
        {"absurd length", kltex::cczBytes(data, 0, 2, 0xFFFFFFF0u), false},
        {"zero length", kltex::cczBytes(data, 0, 2, 0), false},
        {"truncated gzip", gz.substr(0, gz.size() / 2), true},
        {"corrupt gzip", gz.substr(0, 20) + std::string(200, '\x5a') + gz.substr(220), true},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("hostile");
        kl::writeFile(path, c.bytes);
        // A non-null start shows that the loaders clear the pointer themselves.
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        const long n = c.gzip ? ccReadGzipFile(path.c_str(), &out) : ccReadCCZFile(path.c_str(), &out);
        EXPECT_EQ(n, -1) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
    unsigned char* out = nullptr;
    EXPECT_EQ(ccReadCCZFile(dir.file("missing").c_str(), &out), -1);
    EXPECT_EQ(ccReadGzipFile(dir.file("missing").c_str(), &out), -1);
    EXPECT_EQ(ccReadFileIntoMemory(dir.file("missing").c_str(), &out), -1);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
