/*
 * Hashes a message in 64-byte blocks, builds a keyed hash on top of that, and lays out Base64 text
 * in lines. A context goes through sha1Init, then sha1Update as often as needed, then sha1Final,
 * which leaves it zeroed, so it needs sha1Init before another message. hmacSha1 runs that cycle
 * twice on one context, and pf::crypto does the block compression and the Base64 encoding.
 */
#include "social/OAHashFunctions.h"

#include <cstring>
#include <string>

#include "platform/crypto/Crypto.h"

void sha1Init(SHA1Context* context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
    context->state[4] = 0xC3D2E1F0;
    context->count[0] = context->count[1] = 0;
}

void sha1Transform(uint32_t state[5], const uint8_t buffer[64]) { pf::crypto::sha1Compress(state, buffer); }

void sha1Update(SHA1Context* context, const uint8_t* data, uint32_t length) {
    uint32_t used = (context->count[0] >> 3) & 63;
    const uint32_t low = context->count[0] + (length << 3);
    // A wrapped low word carries one into the high word; the three bits that length << 3 loses are
    // added there as length >> 29.
    if (low < context->count[0]) ++context->count[1];
    context->count[0] = low;
    context->count[1] += length >> 29;
    uint32_t i = 0;
    // With 60 bytes held and 10 arriving, 4 complete the block and the last 6 go to the front of
    // the buffer.
    if (used + length > 63) {
        i = 64 - used;
        std::memcpy(context->buffer + used, data, i);
        sha1Transform(context->state, context->buffer);
        for (; i + 63 < length; i += 64) sha1Transform(context->state, data + i);
        used = 0;
    }
    if (length > i) std::memcpy(context->buffer + used, data + i, length - i);
}

void sha1Final(uint8_t digest[20], SHA1Context* context) {
    uint8_t count[8];
    // Taken before the padding, because the updates below also advance the count. High word first,
    // each word big-endian.
    for (int i = 0; i < 8; ++i) count[i] = uint8_t(context->count[i < 4 ? 1 : 0] >> ((3 - (i & 3)) * 8));
    const uint8_t pad = 0x80, zero = 0;
    // 504 masks the position within the block in bits; the zeros stop at 448, which is byte 56, so
    // the 8 length bytes exactly fill the block.
    sha1Update(context, &pad, 1);
    while ((context->count[0] & 504) != 448) sha1Update(context, &zero, 1);
    sha1Update(context, count, 8);
    for (int i = 0; i < 20; ++i) digest[i] = uint8_t(context->state[i >> 2] >> ((3 - (i & 3)) * 8));
    std::memset(context, 0, sizeof *context);
}

void hmacSha1(const uint8_t* text, size_t textLength, const uint8_t* key, size_t keyLength, uint8_t digest[20]) {
    uint8_t hashedKey[20];
    // The pads hold 64 bytes, so a longer key is replaced by its 20-byte digest; a shorter one is
    // filled up with zeros.
    if (keyLength > 64) {
        SHA1Context context;
        sha1Init(&context);
        sha1Update(&context, key, uint32_t(keyLength));
        sha1Final(hashedKey, &context);
        key = hashedKey;
        keyLength = 20;
    }
    uint8_t inner[64] = {}, outer[64] = {};
    std::memcpy(inner, key, keyLength);
    std::memcpy(outer, key, keyLength);
    for (int i = 0; i < 64; ++i) {
        inner[i] ^= 0x36;
        outer[i] ^= 0x5C;
    }
    uint8_t innerDigest[20];
    SHA1Context context;
    sha1Init(&context);
    sha1Update(&context, inner, 64);
    sha1Update(&context, text, uint32_t(textLength));
    sha1Final(innerDigest, &context);
    sha1Init(&context);
    sha1Update(&context, outer, 64);
    sha1Update(&context, innerDigest, 20);
    sha1Final(digest, &context);
}

size_t base64EncodedLength(size_t n) {
    const size_t e = 4 * ((n + 2) / 3);
    // 54 bytes give 72 characters, so 74 with the line break; 20 bytes give 28 and no break.
    return e / 72 * 74 + e % 72;
}

bool base64EncodeLines(const uint8_t* input, size_t inputLength, char* output, size_t* outputLength) {
    const size_t needed = base64EncodedLength(inputLength);
    if (*outputLength < needed) return false;
    const std::string text = pf::crypto::base64Encode(input, inputLength, 72);
    std::memcpy(output, text.data(), needed);
    *outputLength = needed;
    return true;
}
