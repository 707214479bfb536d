// Base64 decoding of embedded data (standard alphabet, RFC 4648).
//
// Characters outside the alphabet (white space, line ends) are skipped and
// decoding stops at the first "=". A tail of two or three characters gives one
// or two bytes, padded or not; a single leftover character is an error.
#pragma once

#include <cstddef>

// Decodes `in` into `out`, writing at most `outCapacity` bytes; *outLength (if
// given) receives the number of bytes written. Returns the number of errors: an
// incomplete tail, or output that would not fit (decoding then stops).
// `in` needs no terminator. in.length * 3 / 4 bytes always suffice.
int base64Decode(const unsigned char* in, size_t inLength, unsigned char* out, size_t outCapacity, size_t* outLength);

// Decodes into a new buffer of inLength * 3 / 4 + 1 bytes, which the caller frees
// with free(). Returns the decoded length. On an error it logs
// "Base64Utils: error decoding" and returns 0; *out is nullptr whenever 0 is returned.
size_t base64DecodeAlloc(const unsigned char* in, size_t inLength, unsigned char** out);
