// Known-answer vectors of the RFCs and FIPS documents, and the encoders' edge cases.
#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/Crypto.h"

namespace {

using namespace pf::crypto;

// Each input is hashed in one call, then in pieces, then once more with the same object, and all
// three must agree.
TEST(Crypto, DigestsMatchTheirPublishedVectors) {
    struct Case {
        Algorithm algorithm;
        std::string input;
        std::string hex;
    };
    // A million bytes fill exactly 15625 blocks of 64, so the padding needs a block of its own.
    const std::string million(1000000, 'a');
    // The 56-byte input is an edge case too: with at least 9 bytes of padding it no longer fits
    // one 64-byte block.
    const Case cases[] = {
        {Algorithm::MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {Algorithm::MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {Algorithm::SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Algorithm::SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {Algorithm::SHA1, million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {Algorithm::SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const Case& c : cases) {
        // Shortened so that a failure does not print a million letters.
        SCOPED_TRACE(c.input.substr(0, 20));
        EXPECT_EQ(hex(digest(c.algorithm, c.input)), c.hex);
        // Fed in uneven parts, the digest is the same; final() starts it again.
        Digest d(c.algorithm);
        // Seven does not divide 64, so pieces of a long input straddle block borders. The empty
        // input makes no update call at all.
        for (size_t at = 0; at < c.input.size(); at += 7) d.update(std::string_view(c.input).substr(at, 7));
        EXPECT_EQ(hex(d.final()), c.hex);
        d.update(c.input);
        EXPECT_EQ(hex(d.final()), c.hex);
    }
}

TEST(Crypto, HmacMatchesTheRfcVectors) {
    // RFC 2202 cases 1, 2 and 6 (a key longer than the block), RFC 4231 case 2.
    EXPECT_EQ(hex(hmac(Algorithm::SHA1, std::string(20, '\x0b'), "Hi There")),
              "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(hex(hmac(Algorithm::SHA1, "Jefe", "what do ya want for nothing?")),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(
        hex(hmac(Algorithm::SHA1, std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
        "aa4ae5e15272d00e95705637ce8a3b55ed402112");
    EXPECT_EQ(hex(hmac(Algorithm::SHA256, "Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hex(hmac(Algorithm::MD5, "Jefe", "what do ya want for nothing?")), "750c783e6ab0b503eaa86e310a5db738");
    // An empty key and message are accepted and still give a full 20-byte result.
    EXPECT_EQ(hmac(Algorithm::SHA1, "", "").size(), 20u);
}

TEST(Crypto, Base64RoundTripsAndRefusesWhatNoEncoderWrites) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe", "//4="},
    };
    // The lengths cover each remainder modulo three: "f" needs two padding signs, "fo" one and
    // "foo" none. The last pair has bytes above 127 and reaches the slash of the alphabet.
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(plain), encoded);
        Bytes out;
        ASSERT_TRUE(base64Decode(encoded, out)) << encoded;
        EXPECT_EQ(std::string(out.begin(), out.end()), plain);
    }
    Bytes out;
    EXPECT_TRUE(base64Decode("Zm9v\r\nYmE", out));  // white space skipped, padding optional
    EXPECT_EQ(std::string(out.begin(), out.end()), "fooba");
    // These have a foreign character, a lone last character (6 bits, too few for a byte), data
    // after the padding, or too much padding.
    for (const char* bad : {"Zm9v!", "Z", "Zm9vY", "Zg==Zg==", "Zg===", "Z===", "Zm8=="}) {
        EXPECT_FALSE(base64Decode(bad, out)) << bad;
        // The buffer still held "fooba" before the first bad input, so a refusal must clear it.
        EXPECT_TRUE(out.empty());
    }
}

TEST(Crypto, Base64LinesEndEveryFullLine) {
    const std::string data(54, 'x');  // 72 characters: exactly one full line
    const std::string text = base64Encode(data, 72);
    EXPECT_EQ(text.size(), 74u);
    EXPECT_EQ(text.substr(72), "\r\n");
    // 57 bytes make 76 characters. Only the full line gets a line ending, so 2 characters are
    // added and not 4.
    EXPECT_EQ(base64Encode(std::string(57, 'x'), 72).size(), 76u + 2u);  // a line of 72 and 4 more
}

TEST(Crypto, PercentEncoding) {
    // The accented letter is two bytes in UTF-8, and each gets its own escape.
    EXPECT_EQ(percentEncode("a b&c=d/é~_.-"), "a%20b%26c%3Dd%2F%C3%A9~_.-");
    // With spaces written as plus signs, a real plus must be escaped or the two could not be told
    // apart.
    EXPECT_EQ(percentEncode("a b+c", "-._~", true), "a+b%2Bc");
    EXPECT_EQ(percentEncode("a/b", "/"), "a/b");
    // The explicit length keeps the zero byte, at which a plain literal would end.
    EXPECT_EQ(percentEncode(std::string("a\0b", 3)), "a%00b");
    EXPECT_EQ(percentDecode("a%20b%2fc%C3%A9"), "a b/cé");
    EXPECT_EQ(percentDecode("a+b%2"), "a+b%2");  // an unfinished escape stays
    // The flag turns the plus into a space, but an escape without hex digits stays as it is.
    EXPECT_EQ(percentDecode("a+b%zz", true), "a b%zz");
}

TEST(Crypto, UuidsAreVersion4AndFresh) {
    const std::string a = uuidString(), b = uuidString();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 36u);
    for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], '-');
    EXPECT_EQ(a[14], '4');
    // The variant bits of this digit are binary 10 followed by two free bits, which leaves 8, 9, A
    // or B.
    EXPECT_NE(std::string("89AB").find(a[19]), std::string::npos);
    EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
}

}  // namespace
