/*
 * Expands compressed data from memory or from files into malloc buffers. The paths differ in how
 * they find the output size: memory streams and gzip files grow their buffer as data comes out,
 * while a CCZ file states its size in the header and gets one exact allocation. The public
 * functions clear *out first and fill it only after decompression has succeeded, freeing their
 * buffers on failure. kCCInflateMaxSize bounds the output on each path, so a damaged length or a
 * hugely expanding stream can't demand unlimited memory.
 */
#include "engine/core/base/ccCompression.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "engine/core/base/CCFileUtils.h"
#include "engine/core/base/ccMacros.h"
#include "platform/foundation/Files.h"

namespace {

constexpr uint32_t kDefaultHint = 256u * 1024u;
constexpr unsigned kGzipFirstChunk = 512u * 1024u;
constexpr size_t kCCZHeaderSize = 16;

uint32_t readBE32(const unsigned char* p) {
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would
    // overflow a signed int. The bytes 00 01 00 00 give 65536.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t readBE16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// 0 on success, with *out and *outLength set; otherwise a zlib error code.
int inflateMemory(const unsigned char* in, uint32_t inLength, unsigned char** out, uint32_t* outLength,
                  uint32_t sizeHint) {
    // A hint of 0 becomes 1 because doubling 0 would never grow the buffer.
    uint32_t size = sizeHint == 0 ? 1 : (sizeHint > kCCInflateMaxSize ? kCCInflateMaxSize : sizeHint);
    auto* buffer = static_cast<unsigned char*>(std::malloc(size));
    if (!buffer) return Z_MEM_ERROR;

    z_stream d{};
    d.next_in = const_cast<Bytef*>(in);
    d.avail_in = inLength;
    d.next_out = buffer;
    d.avail_out = size;
    // 15 is the largest window size, and adding 32 makes zlib detect a zlib or gzip header by
    // itself.
    int err = inflateInit2(&d, 15 + 32);
    if (err != Z_OK) {
        std::free(buffer);
        return err;
    }
    for (;;) {
        err = inflate(&d, Z_NO_FLUSH);
        if (err == Z_STREAM_END) break;
        // No preset dictionary is ever supplied, so a stream that asks for one can't be decoded.
        if (err == Z_NEED_DICT) err = Z_DATA_ERROR;
        // Z_BUF_ERROR only says that no progress was possible. The checks below tell whether input
        // or output space ran out.
        if (err != Z_OK && err != Z_BUF_ERROR) break;
        if (d.avail_out > 0) {
            // Room was left, so the input ran out before the stream ended.
            err = Z_DATA_ERROR;
            break;
        }
        if (size >= kCCInflateMaxSize) {
            err = Z_MEM_ERROR;
            break;
        }
        // Past half the limit the size goes straight to the limit: 100 MiB grows to 128 MiB, not
        // 200.
        const uint32_t newSize = size > kCCInflateMaxSize / 2 ? kCCInflateMaxSize : size * 2;
        auto* grown = static_cast<unsigned char*>(std::realloc(buffer, newSize));
        if (!grown) {
            err = Z_MEM_ERROR;
            break;
        }
        buffer = grown;
        // realloc may have moved the block, so the output pointer is set anew. size must still be
        // the old size here, which is also the number of bytes written so far; it is updated last.
        d.next_out = buffer + size;
        d.avail_out = newSize - size;
        size = newSize;
    }
    const uint32_t produced = size - d.avail_out;
    inflateEnd(&d);
    if (err != Z_STREAM_END) {
        std::free(buffer);
        return err;
    }
    if (produced == 0) {
        // An empty stream: nothing to hand out, so no buffer either.
        std::free(buffer);
        *out = nullptr;
        *outLength = 0;
        return Z_OK;
    }
    *out = buffer;
    *outLength = produced;
    return Z_OK;
}

}  // namespace

uint32_t ccInflateBufferHint(const unsigned char* in, uint32_t inLength, unsigned char** out, uint32_t sizeHint) {
    if (!out) return 0;
    *out = nullptr;
    if (!in) return 0;
    uint32_t length = 0;
    const int err = inflateMemory(in, inLength, out, &length, sizeHint);
    if (err != Z_OK) {
        ccLog("ccInflateBuffer: %s",
              err == Z_MEM_ERROR ? "out of memory or output too large" : "corrupt or truncated compressed data");
        *out = nullptr;
        return 0;
    }
    return length;
}

uint32_t ccInflateBuffer(const unsigned char* in, uint32_t inLength, unsigned char** out) {
    return ccInflateBufferHint(in, inLength, out, kDefaultHint);
}

long ccReadGzipFile(const char* path, unsigned char** out) {
    if (!out) return -1;
    *out = nullptr;
    if (!path) return -1;
    const int fd = pf::openFileForReading(path);
    gzFile file = fd < 0 ? nullptr : gzdopen(fd, "rb");
    if (!file) {
        // After a successful gzdopen the descriptor belongs to the gzFile and gzclose closes it.
        // Only when gzdopen fails is it still open here.
        if (fd >= 0) ::close(fd);
        ccLog("ccReadGzipFile: error opening gzip file: %s", path);
        return -1;
    }
    unsigned chunk = kGzipFirstChunk;
    size_t capacity = chunk;
    size_t total = 0;
    auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    bool ok = buffer != nullptr;
    while (ok) {
        const int len = gzread(file, buffer + total, chunk);
        if (len < 0) {
            ccLog("ccReadGzipFile: error in gzread");
            ok = false;
            break;
        }
        total += static_cast<size_t>(len);
        // A short read means the data ended, either properly or because the file was cut off;
        // gzerror below tells which.
        if (len == 0 || static_cast<unsigned>(len) < chunk) break;
        chunk *= 2;
        // Reads go 512 KiB, 1 MiB, 2 MiB and so on. After the first two, total is 1.5 MiB and the
        // buffer grows to 3.5 MiB. The limit is tested on that new size before it is allocated.
        if (total + chunk > kCCInflateMaxSize) {
            ccLog("ccReadGzipFile: %s is too large", path);
            ok = false;
            break;
        }
        auto* grown = static_cast<unsigned char*>(std::realloc(buffer, total + chunk));
        if (!grown) {
            ccLog("ccReadGzipFile: out of memory");
            ok = false;
            break;
        }
        buffer = grown;
    }
    if (ok) {
        // For a truncated file gzread returns the bytes it has without a negative result, so the
        // stream's status is needed too. It has to be read before gzclose frees the file.
        int errnum = Z_OK;
        gzerror(file, &errnum);
        if (errnum != Z_OK && errnum != Z_STREAM_END) {
            ccLog("ccReadGzipFile: corrupt or truncated gzip file: %s", path);
            ok = false;
        }
    }
    // gzclose stands first in the condition so that it runs even after an earlier failure.
    if (gzclose(file) != Z_OK && ok) {
        ccLog("ccReadGzipFile: gzclose failed: %s", path);
        ok = false;
    }
    if (!ok) {
        std::free(buffer);
        return -1;
    }
    *out = buffer;
    // Empty content returns 0 with a buffer that still has to be freed, whereas
    // ccInflateBufferHint hands out none for an empty stream.
    return static_cast<long>(total);
}

long ccReadCCZFile(const char* path, unsigned char** out) {
    if (!out) return -1;
    *out = nullptr;
    if (!path) return -1;
    unsigned char* compressed = nullptr;
    const long fileLength = ccReadFileIntoMemory(path, &compressed);
    if (fileLength < 0) {
        ccLog("ccReadCCZFile: cannot read %s", path);
        return -1;
    }
    // The size is tested first, which keeps the memcmp and the header reads below inside the
    // buffer.
    if (static_cast<size_t>(fileLength) < kCCZHeaderSize || std::memcmp(compressed, "CCZ!", 4) != 0) {
        ccLog("ccReadCCZFile: %s is not a CCZ file", path);
        std::free(compressed);
        return -1;
    }
    const uint16_t type = readBE16(compressed + 4);
    const uint16_t version = readBE16(compressed + 6);
    const uint32_t length = readBE32(compressed + 12);
    if (version > 2) {
        ccLog("ccReadCCZFile: unsupported version %u", version);
        std::free(compressed);
        return -1;
    }
    if (type != 0) {
        ccLog("ccReadCCZFile: unsupported compression type %u", type);
        std::free(compressed);
        return -1;
    }
    // Tested before the header's value is used as an allocation size.
    if (length == 0 || length > kCCInflateMaxSize) {
        ccLog("ccReadCCZFile: bad uncompressed length %u", length);
        std::free(compressed);
        return -1;
    }
    auto* buffer = static_cast<unsigned char*>(std::malloc(length));
    if (!buffer) {
        ccLog("ccReadCCZFile: out of memory");
        std::free(compressed);
        return -1;
    }
    uLongf destLength = length;
    const int err = uncompress(buffer, &destLength, compressed + kCCZHeaderSize,
                               static_cast<uLong>(fileLength - static_cast<long>(kCCZHeaderSize)));
    std::free(compressed);
    // uncompress sets destLength to the bytes it wrote. A valid stream shorter than the header
    // says still returns Z_OK, so only the comparison catches it.
    if (err != Z_OK || destLength != length) {
        ccLog("ccReadCCZFile: corrupt data in %s", path);
        std::free(buffer);
        return -1;
    }
    *out = buffer;
    return static_cast<long>(length);
}
