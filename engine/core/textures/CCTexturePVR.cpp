/*
 * Loads a PVR texture file, plain or compressed, into a GL texture. The file is read into memory,
 * its header is checked and its data divided into mipmap levels, and then the levels are uploaded
 * one by one. The levels are only pointers into the file buffer, so unpacking, uploading and
 * freeing must happen in that order. The format table links the two halves: unpacking saves a row
 * index, and uploading reads the GL formats from that row.
 */
#include "engine/core/textures/CCTexturePVR.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/core/base/CCConfiguration.h"
#include "engine/core/base/CCFileUtils.h"
#include "engine/core/base/ccCompression.h"
#include "engine/core/base/ccMacros.h"

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif

namespace {

constexpr size_t kHeaderSize = 52;
constexpr uint32_t kPVRTag = 0x21525650;  // "PVR!"
// Bounds the sides before sizes are computed: 65536 * 65536 * 4 bytes is 2^34, which fits the
// 64-bit arithmetic used below but not 32 bits.
constexpr uint32_t kMaxSide = 1u << 16;

// One row of the format table: type is matched against the file, the GL fields go to the upload
// call, and bpp gives the level sizes. Compressed rows leave format and glType at 0, as
// glCompressedTexImage2D takes neither.
struct PVRFormat {
    uint32_t type;
    GLenum internalFormat;
    GLenum format;
    GLenum glType;
    uint32_t bpp;
    bool compressed;
    CCTexture2DPixelFormat ccFormat;
};

enum : uint32_t {
    kPVRRGBA4444 = 0x10,
    kPVRRGBA5551 = 0x11,
    kPVRRGBA8888 = 0x12,
    kPVRRGB565 = 0x13,
    kPVRI8 = 0x16,
    kPVRAI88 = 0x17,
    kPVRTC2 = 0x18,
    kPVRTC4 = 0x19,
    kPVRBGRA8888 = 0x1A,
    kPVRA8 = 0x1B,
};

const PVRFormat kFormats[] = {
    {kPVRRGBA4444, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, kCCTexture2DPixelFormat_RGBA4444},
    {kPVRRGBA5551, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, false, kCCTexture2DPixelFormat_RGB5A1},
    {kPVRRGBA8888, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, kCCTexture2DPixelFormat_RGBA8888},
    {kPVRRGB565, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, kCCTexture2DPixelFormat_RGB565},
    {kPVRA8, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, kCCTexture2DPixelFormat_A8},
    {kPVRI8, GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, kCCTexture2DPixelFormat_I8},
    {kPVRAI88, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, false, kCCTexture2DPixelFormat_AI88},
    {kPVRTC2, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0, 0, 2, true, kCCTexture2DPixelFormat_PVRTC2},
    {kPVRTC4, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 0, 4, true, kCCTexture2DPixelFormat_PVRTC4},
    {kPVRBGRA8888, GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 32, false, kCCTexture2DPixelFormat_RGBA8888},
};

// Builds the value byte by byte, so it works at any alignment and on any host byte order. The
// bytes 34 00 00 00 (hex) give 0x34, which is 52.
uint32_t readLE32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Clearing the lowest set bit leaves zero only for a power of two: 64 & 63 is 0, but 96 & 95 is
// 64. Zero is excluded by the first test.
bool isPowerOfTwo(uint32_t v) { return v && (v & (v - 1)) == 0; }

bool hasSuffixNoCase(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    // Only the characters of s are lowered, so the suffix must be passed in lower case.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

}  // namespace

CCTexturePVR::~CCTexturePVR() {
    // With retainName_ set, the GL texture outlives this object, and deleting it is up to whoever
    // took the name.
    if (name_ && !retainName_) glDeleteTextures(1, &name_);
}

CCTexturePVR* CCTexturePVR::pvrTextureWithContentsOfFile(const std::string& path) {
    return pf::createWith<CCTexturePVR>([&](CCTexturePVR* pvr) { return pvr->initWithContentsOfFile(path); });
}

CCTexturePVR* CCTexturePVR::pvrTextureWithContentsOfURL(const std::string& url) {
    return pf::createWith<CCTexturePVR>([&](CCTexturePVR* pvr) { return pvr->initWithContentsOfURL(url); });
}

bool CCTexturePVR::initWithContentsOfURL(const std::string& url) {
    constexpr const char* kFileScheme = "file://";
    if (url.rfind(kFileScheme, 0) != 0) {
        ccLog("CCTexturePVR: only file URLs are supported");
        return false;
    }
    return initWithContentsOfFile(url.substr(std::strlen(kFileScheme)));
}

bool CCTexturePVR::initWithContentsOfFile(const std::string& path) {
    unsigned char* data = nullptr;
    long length;
    // The outermost extension picks the reader, so "a.pvr.gz" is decompressed here and the
    // unpacking below sees plain PVR data in each case.
    if (hasSuffixNoCase(path, ".ccz"))
        length = ccReadCCZFile(path.c_str(), &data);
    else if (hasSuffixNoCase(path, ".gz"))
        length = ccReadGzipFile(path.c_str(), &data);
    else
        length = ccReadFileIntoMemory(path.c_str(), &data);
    if (length < 0) {
        ccLog("CCTexturePVR: cannot read %s", path.c_str());
        return false;
    }
    numberOfMipmaps_ = 0;
    const bool ok = unpackPVRData(data, static_cast<size_t>(length)) && createGLTexture();
    // The levels point into the file buffer, which goes now.
    std::free(data);
    // Clears the level pointers, which would otherwise point into freed memory for as long as the
    // object lives.
    std::fill(std::begin(mipmaps_), std::end(mipmaps_), CCPVRMipmap{nullptr, 0});
    if (!ok) ccLog("CCTexturePVR: %s is not a supported PVR file", path.c_str());
    return ok;
}

bool CCTexturePVR::unpackPVRData(const unsigned char* data, size_t length) {
    numberOfMipmaps_ = 0;
    // Besides guarding the header reads, this keeps length - kHeaderSize from wrapping around in
    // the check of dataLength below.
    if (!data || length < kHeaderSize) return false;
    const uint32_t headerLength = readLE32(data);
    const uint32_t height = readLE32(data + 4);
    const uint32_t width = readLE32(data + 8);
    const uint32_t flags = readLE32(data + 16);
    const uint32_t dataLength = readLE32(data + 20);
    const uint32_t alphaMask = readLE32(data + 40);
    const uint32_t tag = readLE32(data + 44);
    if (tag != kPVRTag || headerLength != kHeaderSize) return false;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
    // Only the bytes actually present can be levels.
    if (dataLength > length - kHeaderSize) return false;

    CCConfiguration* conf = CCConfiguration::sharedConfiguration();
    if (!conf->supportsNPOT() && (!isPowerOfTwo(width) || !isPowerOfTwo(height))) {
        ccLog("CCTexturePVR: width (%u) and height (%u) must be powers of two", width, height);
        return false;
    }
    // The pixel type is the low byte of the flags; the other bits are ignored.
    const uint32_t type = flags & 0xff;
    const PVRFormat* format = nullptr;
    for (const PVRFormat& f : kFormats) {
        if (f.type == type) {
            format = &f;
            break;
        }
    }
    if (!format) {
        ccLog("CCTexturePVR: unsupported pixel type 0x%02X", type);
        return false;
    }
    // Being in the table is not enough for this type, since BGRA upload depends on the device.
    if (type == kPVRBGRA8888 && !conf->supportsBGRA8888()) {
        ccLog("CCTexturePVR: BGRA8888 textures are not supported");
        return false;
    }
    tableFormatIndex_ = static_cast<uint32_t>(format - kFormats);

    uint32_t w = width, h = height;
    uint64_t offset = 0;
    // Each pass cuts one level off the data. For a 64x64 PVRTC4 image the sizes are 16 * 16 * 8 =
    // 2048 bytes, then 512, 128 and 32. It stops at the end of the data or when mipmaps_ is full.
    while (offset < dataLength && numberOfMipmaps_ < CC_PVRMIPMAP_MAX) {
        uint64_t blockSize, widthBlocks, heightBlocks;
        switch (type) {
            case kPVRTC4:
                blockSize = 4 * 4;
                // PVRTC stores at least 2 by 2 blocks, so a 4x4 level takes 2 * 2 * 8 = 32 bytes
                // although it covers a single block.
                widthBlocks = std::max<uint64_t>(w / 4, 2);
                heightBlocks = std::max<uint64_t>(h / 4, 2);
                break;
            case kPVRTC2:
                blockSize = 8 * 4;
                widthBlocks = std::max<uint64_t>(w / 8, 2);
                heightBlocks = std::max<uint64_t>(h / 4, 2);
                break;
            default:
                // For uncompressed formats a block is one pixel: a 16x16 level at 32 bpp takes 16
                // * 16 * 4 = 1024 bytes.
                blockSize = 1;
                widthBlocks = w;
                heightBlocks = h;
                break;
        }
        uint64_t size = widthBlocks * heightBlocks * ((blockSize * format->bpp) / 8);
        // The last level may be cut short so that it never points past the data. With 1200 bytes
        // of 16x16 RGBA8888, the second level gets 176 instead of 256.
        size = std::min<uint64_t>(size, dataLength - offset);
        mipmaps_[numberOfMipmaps_].address = data + kHeaderSize + offset;
        mipmaps_[numberOfMipmaps_].len = static_cast<uint32_t>(size);
        ++numberOfMipmaps_;
        offset += size;
        // Sides halve but stop at 1, so an 8x2 image goes to 4x1, 2x1 and 1x1.
        w = std::max<uint32_t>(w >> 1, 1);
        h = std::max<uint32_t>(h >> 1, 1);
    }
    hasAlpha_ = alphaMask != 0;
    width_ = width;
    height_ = height;
    format_ = format->ccFormat;
    // A file whose header declares no data produces no levels and is refused.
    return numberOfMipmaps_ > 0;
}

bool CCTexturePVR::createGLTexture() {
    if (numberOfMipmaps_ <= 0 || tableFormatIndex_ >= std::size(kFormats)) return false;
    const PVRFormat& format = kFormats[tableFormatIndex_];
    if (format.compressed && !CCConfiguration::sharedConfiguration()->supportsPVRTC()) {
        ccLog("CCTexturePVR: PVRTC textures are not supported");
        return false;
    }
    if (name_) glDeleteTextures(1, &name_);
    name_ = 0;
    // Rows in the file are tightly packed. With GL's default alignment of 4, a 5-pixel A8 row
    // would be read as 8 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    pf::gl::checkError("-[CCTexturePVR createGLTexture]");

    uint32_t w = width_, h = height_;
    bool ok = true;
    for (int32_t i = 0; i < numberOfMipmaps_ && ok; ++i) {
        const CCPVRMipmap& level = mipmaps_[i];
        if (format.compressed) {
            // No length check is made on this branch, because GL gets the byte count and reports
            // an error if it does not fit the level's size.
            glCompressedTexImage2D(GL_TEXTURE_2D, i, format.internalFormat, static_cast<GLsizei>(w),
                                   static_cast<GLsizei>(h), 0, static_cast<GLsizei>(level.len), level.address);
        } else {
            // GL reads a whole level: a short one (cut by the end of the data) is refused.
            const uint64_t needed = static_cast<uint64_t>(w) * h * format.bpp / 8;
            if (level.len < needed) {
                ccLog("CCTexturePVR: level %d holds %u bytes of %llu", static_cast<int>(i), level.len,
                      static_cast<unsigned long long>(needed));
                ok = false;
                break;
            }
            glTexImage2D(GL_TEXTURE_2D, i, static_cast<GLint>(format.internalFormat), static_cast<GLsizei>(w),
                         static_cast<GLsizei>(h), 0, format.format, format.glType, level.address);
        }
        const GLenum err = glGetError();
        if (err != GL_NO_ERROR) {
            ccLog("CCTexturePVR: error uploading level %d: 0x%04X", static_cast<int>(i), err);
            ok = false;
        }
        // Must halve exactly as unpackPVRData does, so that level i is uploaded with the size its
        // bytes were measured for.
        w = std::max<uint32_t>(w >> 1, 1);
        h = std::max<uint32_t>(h >> 1, 1);
    }
    if (!ok) {
        // One bad level discards the whole texture. The name is zeroed so that the destructor does
        // not delete it again.
        glDeleteTextures(1, &name_);
        name_ = 0;
    }
    return ok;
}
