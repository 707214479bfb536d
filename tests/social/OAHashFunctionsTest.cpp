// SHA-1 and HMAC-SHA1 against the published vectors of FIPS 180-1 and RFC 2202,
// and the line layout of the Base64 encoder.
#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/Crypto.h"
#include "social/OAHashFunctions.h"

namespace {

// The pointer aims into the string's own storage, so it is good only while the string lives. A
// temporary, as in bytes("abc"), lasts until the end of the full call expression.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Hashes the message in pieces, so that one expected digest can be checked against many ways of
// cutting the input. pieceLength must not be zero, or the loop would never advance. An empty
// message skips sha1Update altogether and gets its digest from init and final alone.
std::string sha1Hex(const std::string& message, size_t pieceLength) {
    SHA1Context context;
    sha1Init(&context);
    for (size_t i = 0; i < message.size(); i += pieceLength)
        sha1Update(&context, bytes(message) + i, uint32_t(std::min(pieceLength, message.size() - i)));
    uint8_t digest[20];
    sha1Final(digest, &context);
    return pf::crypto::hex(std::string_view(reinterpret_cast<char*>(digest), 20));
}

// Takes the key first, while hmacSha1 takes the text first; the swap happens here.
std::string hmacHex(const std::string& key, const std::string& text) {
    uint8_t digest[20];
    hmacSha1(bytes(text), text.size(), bytes(key), key.size(), digest);
    return pf::crypto::hex(std::string_view(reinterpret_cast<char*>(digest), 20));
}

TEST(OAHashFunctions, Sha1MatchesPublishedVectorsWhateverThePieces) {
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // The 56-byte message leaves no room in its 64-byte block for the padding byte and the 8-byte
    // length, so the padding runs into a second block. Pieces of 1 and 7 split it into 56 and 8
    // updates; the larger sizes pass it whole.
    for (size_t piece : {1u, 7u, 63u, 64u, 65u, 1000u}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(sha1Hex("abc", piece), "a9993e364706816aba3e25717850c26c9cd0d89d");
        EXPECT_EQ(sha1Hex(two, piece), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
        EXPECT_EQ(sha1Hex("", piece), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    }
    // 244 updates of 4096 bytes and a last one of 576. The total is exactly 15625 blocks, so the
    // padding fills a block of its own.
    EXPECT_EQ(sha1Hex(std::string(1000000, 'a'), 4096), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(OAHashFunctions, FinalWipesTheContext) {
    SHA1Context context;
    sha1Init(&context);
    sha1Update(&context, bytes("abc"), 3);
    uint8_t digest[20];
    sha1Final(digest, &context);
    // Viewing the object as raw bytes covers every field without naming it, and any gaps between
    // them.
    const auto* raw = reinterpret_cast<const uint8_t*>(&context);
    // ASSERT stops at the first byte left over and prints its offset.
    for (size_t i = 0; i < sizeof context; ++i) ASSERT_EQ(raw[i], 0) << i;
}

TEST(OAHashFunctions, HmacSha1MatchesRfc2202) {
    struct Case {
        std::string key, text, hex;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
         std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        // Keys longer than a block are hashed first.
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    // The text serves as the trace because two cases share the same 80-byte key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hmacHex(c.key, c.text), c.hex);
    }
}

TEST(OAHashFunctions, KeyOfExactlyOneBlockIsUsedAsItIs) {
    // Agreement with the general HMAC: a 64-byte key is used directly, a
    // 65-byte one through its digest.
    for (size_t length : {63u, 64u, 65u}) {
        const std::string key(length, 'k');
        // The two implementations check each other here, so no digest is written out. The 63-byte
        // key is the short side of the limit: HMAC fills it up with one zero byte.
        EXPECT_EQ(hmacHex(key, "message"),
                  pf::crypto::hex(pf::crypto::hmac(pf::crypto::Algorithm::SHA1, key, "message")))
            << length;
    }
}

TEST(OAHashFunctions, Base64LinesLayout) {
    struct Case {
        size_t inputLength, outputLength;
    };
    // The length is four characters per started group of three bytes, plus two for each full line
    // of 72. So 52 bytes give 18 groups, 72 characters and a break, 74 in all; 108 bytes give 144
    // + 4 = 148. A full last line gets its break too.
    const Case cases[] = {{0, 0}, {1, 4}, {20, 28}, {51, 68}, {52, 74}, {54, 74}, {55, 78}, {108, 148}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputLength);
        EXPECT_EQ(base64EncodedLength(c.inputLength), c.outputLength);
        // Three 0xfb bytes encode as "+/v7", which brings in both characters of the alphabet that
        // are neither letters nor digits.
        const std::string input(c.inputLength, '\xfb');
        std::string out(c.outputLength + 4, '#');
        // Goes in as the capacity and comes back as the number of characters written, hence the
        // four spare bytes above.
        size_t length = out.size();
        ASSERT_TRUE(base64EncodeLines(bytes(input), input.size(), out.data(), &length));
        ASSERT_EQ(length, c.outputLength);
        out.resize(length);
        std::string unbroken = out;
        // Each break is erased before the next search, so positions count encoded characters only:
        // 72, then 144.
        for (size_t at; (at = unbroken.find("\r\n")) != std::string::npos;) {
            EXPECT_EQ(at % 72, 0u);
            unbroken.erase(at, 2);
        }
        EXPECT_EQ(unbroken, pf::crypto::base64Encode(input));
    }
    // The HMAC digest: 28 characters ending in one "=".
    std::string out(32, '\0');
    size_t length = out.size();
    const std::string digest(20, '\x01');
    ASSERT_TRUE(base64EncodeLines(bytes(digest), 20, out.data(), &length));
    EXPECT_EQ(out.substr(0, length), "AQEBAQEBAQEBAQEBAQEBAQEBAQE=");
    // 54 bytes: one full line and its break.
    const std::string full(54, 'x');
    // Exactly 74 bytes, so the encoder must manage without room for a terminating zero.
    std::string line(74, '\0');
    length = line.size();
    ASSERT_TRUE(base64EncodeLines(bytes(full), full.size(), line.data(), &length));
    EXPECT_EQ(line.substr(72), "\r\n");
}

TEST(OAHashFunctions, Base64LinesRefusesASmallBufferWithoutWriting) {
    const std::string input = "hello world";
    // 11 bytes need 16 characters; the buffer has 15.
    std::string out(base64EncodedLength(input.size()) - 1, '#');
    size_t length = out.size();
    EXPECT_FALSE(base64EncodeLines(bytes(input), input.size(), out.data(), &length));
    EXPECT_EQ(out, std::string(out.size(), '#'));
    EXPECT_EQ(length, out.size());
}

}  // namespace
