/*
 * Tests the two base64 decoders and the look-at matrix by properties as well as fixed values.
 * Decoding is checked against a table, against a small encoder written here, and with buffers that
 * are too small. Both decoders get the same inputs, since the allocating one must give no buffer
 * where the other reports an error or produces nothing. The matrix is judged by where it sends the
 * eye, the centre and the up direction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/ccBase64.h"
#include "engine/core/base/ccMatrix.h"
#include "tests/helpers/LogCapture.h"

namespace {

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Decodes through the allocating decoder; nullopt-like "<none>" when it gives no buffer.
std::string decodeAlloc(const std::string& text) {
    // The non-null marker makes sure that a null result was written by the decoder.
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    size_t n = base64DecodeAlloc(bytes(text), text.size(), &out);
    // A null buffer with a non-zero length gives a text no test expects, so that mismatch fails
    // visibly.
    if (!out) return n == 0 ? "<none>" : "<length without buffer>";
    std::string s(reinterpret_cast<char*>(out), n);
    std::free(out);
    return s;
}

struct DecodeCase {
    const char* text;
    const char* decoded;
};

// Four characters carry three bytes. In "Zg==" Z is 25 and g is 32: 25 << 2 plus 32 >> 4 is 102,
// the letter f, and the remaining bits are dropped.
const DecodeCase kDecodes[] = {
    {"", ""},
    {"Zg==", "f"},
    {"Zm8=", "fo"},
    {"Zm9v", "foo"},
    {"Zm9vYg==", "foob"},
    {"Zm9vYmE=", "fooba"},
    {"Zm9vYmFy", "foobar"},
    // line breaks and other non-alphabet characters are skipped
    {"Zm9v\nYmFy\r\n", "foobar"},
    {" Zm 9v*Yg==", "foob"},
    // nothing after "=" is read
    {"Zg==Zm9v", "f"},
    {"====", ""},
    // unpadded tails decode like padded ones
    {"Zm9vYg", "foob"},
    {"Zm9vYmE", "fooba"},
    {"Zm9vYmE\n", "fooba"},
};

class Base64Decode : public testing::TestWithParam<int> {};

TEST_P(Base64Decode, DecodesStandardText) {
    const std::string text = kDecodes[GetParam()].text;
    const std::string expected = kDecodes[GetParam()].decoded;
    SCOPED_TRACE(text);
    // The seven characters of "Zm9vYmE" give 7 * 3 / 4 + 1 = 6 bytes of room for 5 decoded ones.
    // The extra byte makes up for rounding down and keeps the vector non-empty for empty text.
    std::vector<unsigned char> out(text.size() * 3 / 4 + 1, 0xEE);
    size_t n = 99;
    EXPECT_EQ(base64Decode(bytes(text), text.size(), out.data(), out.size(), &n), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), n), expected);
    // Text that decodes to nothing is no error, but the allocating decoder still hands back no
    // buffer for it.
    EXPECT_EQ(decodeAlloc(text), expected.empty() ? "<none>" : expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Base64Decode, testing::Range(0, static_cast<int>(std::size(kDecodes))));

std::string encode(const std::string& in) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < in.size(); i += 3) {
        // Without the casts, bytes from 0x80 up could be sign-extended where char is signed and
        // spoil the neighbouring bits.
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
    }
    if (in.size() - i == 1) {
        unsigned v = (unsigned char)in[i] << 16;
        out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
    } else if (in.size() - i == 2) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
    }
    return out;
}

TEST(Base64, RoundTripsEveryByteAndLength) {
    std::string all;
    // Counting down puts the high bytes first, so even the one-byte case uses 0xFF.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(255 - i);
    // Lengths 1 to 5 cover full groups and both kinds of padding.
    for (size_t len : {1u, 2u, 3u, 4u, 5u, 255u, 256u}) {
        std::string data = all.substr(0, len);
        std::string text = encode(data);
        EXPECT_EQ(decodeAlloc(text), data) << len;
        // Wrapped at 76 columns, as embedded data usually is.
        std::string wrapped;
        for (size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\n";
        EXPECT_EQ(decodeAlloc(wrapped), data) << len;
    }
}

// A character carries 6 bits, so one left over is 2 bits short of a byte. In "Q=QUJD" reading
// stops at "=", which leaves a lone Q. "Zg==\n" is the valid counterpart that must not log
// anything.
TEST(Base64, SingleLeftoverCharacterIsAnError) {
    for (const char* text : {"Zm9vY===", "Zm9vY", "Z", "Zg==\n", "Q=QUJD"}) {
        SCOPED_TRACE(text);
        LogCapture log;
        std::string t = text;
        unsigned char out[16];
        size_t n = 0;
        int errors = base64Decode(bytes(t), t.size(), out, sizeof out, &n);
        bool bad = t != "Zg==\n";
        EXPECT_EQ(errors, bad ? 1 : 0);
        EXPECT_EQ(log.contains("base64Decode: encoding incomplete: at least 2 bits missing"), bad);
        if (bad) {
            // "Zm9vY" holds a complete "foo" before the stray character, but the allocating
            // decoder discards it and returns nothing.
            EXPECT_EQ(decodeAlloc(t), "<none>");
            EXPECT_TRUE(log.contains("Base64Utils: error decoding"));
        }
    }
}

// The text needs 6 bytes and each capacity is smaller. The decoder reports one error, fills
// exactly cap bytes and sets n to cap: with 4 that is "foob". The 0xEE filler shows that nothing
// beyond was touched.
TEST(Base64, NeverWritesPastTheBuffer) {
    LogCapture log;
    const std::string text = "Zm9vYmFy";  // "foobar"
    for (size_t cap : {0u, 2u, 3u, 4u, 5u}) {
        unsigned char out[8];
        std::memset(out, 0xEE, sizeof out);
        size_t n = 99;
        EXPECT_EQ(base64Decode(bytes(text), text.size(), out, cap, &n), 1) << cap;
        EXPECT_EQ(n, cap);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), std::string("foobar").substr(0, cap));
        for (size_t i = cap; i < sizeof out; ++i) EXPECT_EQ(out[i], 0xEE) << cap << " " << i;
    }
    EXPECT_TRUE(log.contains("base64Decode: output buffer too small"));
}

// Applies a column-major 4x4 matrix to a point.
std::vector<float> apply(const float m[16], float x, float y, float z) {
    // Takes w as 1 and ignores the bottom row, which is enough for a view matrix that only rotates
    // and translates.
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]};
}

void expectNear(const std::vector<float>& got, const std::vector<float>& want) {
    // Stops this helper before it could index past the shorter vector. It does not end the calling
    // test.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
}

TEST(LookAt, MapsTheEyeToTheOriginAndTheCentreAhead) {
    struct Case {
        float eye[3], centre[3], up[3];
    } cases[] = {
        {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}},
        {{240, 160, 277}, {240, 160, 0}, {0, 1, 0}},  // the director's 3D projection
        {{5, 0, 0}, {0, 0, 0}, {0, 1, 0}},
        {{1, 2, 3}, {-4, 0, 1}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        float m[16];
        ccLookAtMatrix(c.eye[0], c.eye[1], c.eye[2], c.centre[0], c.centre[1], c.centre[2], c.up[0], c.up[1], c.up[2],
                       m);
        float dx = c.centre[0] - c.eye[0], dy = c.centre[1] - c.eye[1], dz = c.centre[2] - c.eye[2];
        float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        expectNear(apply(m, c.eye[0], c.eye[1], c.eye[2]), {0, 0, 0});
        // The camera looks along -z, so the centre must land on that axis at its true distance:
        // for the eye at (5, 0, 0) that is (0, 0, -5).
        expectNear(apply(m, c.centre[0], c.centre[1], c.centre[2]), {0, 0, -dist});
        // "Up" stays in the upper half of the view.
        EXPECT_GT(apply(m, c.eye[0] + c.up[0], c.eye[1] + c.up[1], c.eye[2] + c.up[2])[1], 0.0f);
        EXPECT_FLOAT_EQ(m[15], 1.0f);
    }

    float m[16];
    ccLookAtMatrix(0, 0, 5, 0, 0, 0, 0, 1, 0, m);
    // This view has no rotation; moving the eye from z = 5 to the origin leaves -5 in element 14.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], expected[i]) << i;
}

// With the eye on the centre the viewing direction has zero length, and with up parallel to it
// their cross product is zero. Normalising either one blindly would give NaN. The test asks only
// for finite values and does not fix a particular matrix.
TEST(LookAt, DegenerateInputStaysFinite) {
    float m[16];
    ccLookAtMatrix(1, 1, 1, 1, 1, 1, 0, 1, 0, m);  // eye on the centre
    for (float v : m) EXPECT_TRUE(std::isfinite(v));
    ccLookAtMatrix(0, 0, 5, 0, 0, 0, 0, 0, 1, m);  // up along the line of sight
    for (float v : m) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
