/*
 * Builds malformed or extreme inputs in memory, and special files on disk, for testing how readers
 * cope. The property lists are made of encoded objects that refer to each other by index, which
 * binaryPlist joins with an offset table and a trailer. The PNG is put together chunk by chunk
 * with correct checksums, while the JPEG starts as a real small encoding whose size fields are
 * overwritten and whose scan is cut short.
 */
#include "tests/helpers/HostileFiles.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/helpers/ImageFixtures.h"

namespace kl {

namespace {

// Appends the low `bytes` bytes of v, highest first: 258 in 4 bytes gives 00 00 01 02.
void putBigEndian(std::string& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// objects[i] is the encoded object i; references are 4 bytes, offsets 8.
std::string binaryPlist(const std::vector<std::string>& objects) {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const std::string& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    // Taken before the offsets are appended, since the trailer must name where the table starts.
    const uint64_t table = out.size();
    for (uint64_t at : offsets) putBigEndian(out, at, 8);
    // The trailer is 32 bytes, 6 + 1 + 1 + 3 * 8, and readers locate it from the end of the file,
    // so nothing may follow it.
    out.append(6, '\0');
    out += static_cast<char>(8);  // offset size
    out += static_cast<char>(4);  // reference size
    putBigEndian(out, objects.size(), 8);
    putBigEndian(out, 0, 8);  // top object
    putBigEndian(out, table, 8);
    return out;
}

// The count shares the marker byte, in its low four bits: one reference gives 0xA1, two give 0xA2.
// This form holds at most 14 references, as 15 there means that a separate count follows.
std::string arrayOf(std::initializer_list<uint32_t> refs) {
    std::string o(1, static_cast<char>(0xA0 | refs.size()));
    for (uint32_t r : refs) putBigEndian(o, r, 4);
    return o;
}

const std::string kOne("\x10\x01", 2);

// Bitwise CRC-32 as PNG uses it. `0u - (c & 1)` is all ones when the low bit is set and zero
// otherwise, so the polynomial is applied without a branch.
uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// The length counts the body alone, but the checksum covers type and body, hence `start` after the
// length. An empty body still gets a checksum over its four type bytes.
void pngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    const uint32_t crc = crc32(out.data() + start, out.size() - start);
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
}

}  // namespace

bool makeSpecialFile(SpecialFile kind, const std::string& path) {
    switch (kind) {
        case SpecialFile::Fifo:
            return ::mkfifo(path.c_str(), 0600) == 0;
        case SpecialFile::LinkToDevZero:
            return ::symlink("/dev/zero", path.c_str()) == 0;
        case SpecialFile::Socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The terminating zero must fit too, so a path exactly as long as sun_path is refused;
            // the copy below relies on this.
            if (path.size() >= sizeof address.sun_path) {
                errno = ENAMETOOLONG;
                return false;
            }
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            // The socket's file stays once bound, with or without the socket.
            const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            // close() may change errno, and the caller is to see the reason bind() failed.
            const int err = errno;
            ::close(fd);
            errno = err;
            return bound;
        }
    }
    errno = EINVAL;
    return false;
}

// Object i refers to object i + 1, and the integer comes last. A depth of 2 gives three objects:
// array, array, integer; a depth of 0 gives the integer alone.
std::string deepBinaryPlist(int depth) {
    std::vector<std::string> objects;
    for (int i = 0; i < depth; ++i) objects.push_back(arrayOf({static_cast<uint32_t>(i + 1)}));
    objects.push_back(kOne);
    return binaryPlist(objects);
}

// Each level costs 17 bytes (marker, two 4-byte references, one 8-byte offset) and doubles the
// expansion: 3 levels are four objects that expand to 8 integers.
std::string sharedBinaryPlist(int levels) {
    std::vector<std::string> objects;
    for (int i = 0; i < levels; ++i) {
        const auto next = static_cast<uint32_t>(i + 1);
        objects.push_back(arrayOf({next, next}));
    }
    objects.push_back(kOne);
    return binaryPlist(objects);
}

std::vector<uint8_t> pngClaiming(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    for (uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i) header.push_back(static_cast<uint8_t>(v >> (8 * i)));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
    pngChunk(out, "IHDR", header);
    // The start of a zlib stream of zero bytes.
    pngChunk(out, "IDAT", {0x78, 0x9C, 0xED, 0xC1, 0x01, 0x0D, 0x00, 0x00, 0x00, 0xC2, 0xA0});
    pngChunk(out, "IEND", {});
    return out;
}

std::vector<uint8_t> jpegClaiming(uint16_t width, uint16_t height, bool progressive) {
    std::vector<uint8_t> out = encodeJPEG(solidImage(16, 16, 128, 128, 128, 255), 75, false, progressive);
    // Patch the frame header's size, and keep a few bytes of the first scan.
    for (size_t i = 2; i + 9 < out.size(); ++i) {
        // 0xC0 starts a baseline frame header and 0xC2 a progressive one. Two length bytes and one
        // precision byte follow the marker, so the height is at i + 5 and the width at i + 7. The
        // loop bound keeps i + 8 inside the data.
        if (out[i] == 0xFF && (out[i + 1] == 0xC0 || out[i + 1] == 0xC2)) {
            out[i + 5] = static_cast<uint8_t>(height >> 8);
            out[i + 6] = static_cast<uint8_t>(height);
            out[i + 7] = static_cast<uint8_t>(width >> 8);
            out[i + 8] = static_cast<uint8_t>(width);
        }
        if (out[i] == 0xFF && out[i + 1] == 0xDA) {
            // The segment length counts its own two bytes but not the marker, so the scan header
            // ends at i + 2 + length. Up to eight bytes of scan data stay after it.
            const size_t length = (size_t{out[i + 2]} << 8) | out[i + 3];
            out.resize(std::min(out.size(), i + 2 + length + 8));
            break;
        }
    }
    return out;
}

}  // namespace kl
