// SHA-1 in init, update and final steps, HMAC-SHA1 on top of it, and a Base64
// encoder that breaks its output into lines of 72 characters. Plain functions
// on caller-owned buffers, with no allocation; they serve the HMAC-SHA1
// signature provider of the OAuth consumer.
#pragma once

#include <cstddef>
#include <cstdint>

struct SHA1Context {
    uint32_t state[5];
    // Number of message bits so far, low word first.
    uint32_t count[2];
    uint8_t buffer[64];
};

void sha1Init(SHA1Context* context);
void sha1Update(SHA1Context* context, const uint8_t* data, uint32_t length);
// Writes the 20-byte digest and wipes the context.
void sha1Final(uint8_t digest[20], SHA1Context* context);
// The compression function over one 64-byte block.
void sha1Transform(uint32_t state[5], const uint8_t buffer[64]);

void hmacSha1(const uint8_t* text, size_t textLength, const uint8_t* key, size_t keyLength, uint8_t digest[20]);

// The exact output length of base64EncodeLines for n input bytes: a carriage
// return and line feed after every full line of 72 characters.
size_t base64EncodedLength(size_t n);
// Writes the Base64 text (not zero-terminated) and sets *outputLength to its
// length. False, with nothing written, when *outputLength is too small.
bool base64EncodeLines(const uint8_t* input, size_t inputLength, char* output, size_t* outputLength);
