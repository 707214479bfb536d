// Loaders for compressed data: zlib/gzip streams in memory, gzip files and CCZ
// files. Buffers are allocated with malloc and owned by the caller (free()).
//
// CCZ layout (big-endian): "CCZ!", compression type (u16, 0 = zlib), version
// (u16, 0-2), reserved (u32), uncompressed length (u32), then the zlib stream.
#pragma once

#include <cstdint>

// No loader produces more than this many bytes; larger output is an error.
inline constexpr uint32_t kCCInflateMaxSize = 128u << 20;

// Inflates a zlib or gzip stream (the header is detected) into a new buffer
// that starts at `sizeHint` bytes and doubles as needed. Returns the length, or
// 0 with *out = nullptr for corrupt or truncated input and for output above
// kCCInflateMaxSize.
uint32_t ccInflateBufferHint(const unsigned char* in, uint32_t inLength, unsigned char** out, uint32_t sizeHint);
// The same with a hint of 256 KiB.
uint32_t ccInflateBuffer(const unsigned char* in, uint32_t inLength, unsigned char** out);

// The whole uncompressed content of a gzip file; -1 and *out = nullptr on error.
long ccReadGzipFile(const char* path, unsigned char** out);
// The uncompressed content of a CCZ file; -1 and *out = nullptr on error
// (unreadable, bad header, corrupt stream, or a length other than the header's).
long ccReadCCZFile(const char* path, unsigned char** out);
