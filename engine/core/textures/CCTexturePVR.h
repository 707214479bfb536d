// A texture loaded from a PVR version 2 file (plain, or wrapped in CCZ or gzip):
// the header is checked, the mipmap levels found and uploaded to a GL texture.
//
// Header (52 bytes, little-endian u32): header length, height, width, mipmap
// count, flags (low byte: the pixel type), data length, bits per pixel, red,
// green, blue and alpha masks, tag "PVR!", surface count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/textures/CCTexture2D.h"
#include "platform/foundation/Object.h"
#include "platform/gles/GL.h"

inline constexpr int CC_PVRMIPMAP_MAX = 16;

struct CCPVRMipmap {
    const unsigned char* address;
    uint32_t len;
};

class CCTexturePVR : public pf::Object {
public:
    PF_CLASS(CCTexturePVR)

    CCTexturePVR() = default;
    // Deletes the GL texture unless retainName is set.
    ~CCTexturePVR() override;

    // Autoreleased; nullptr when the file cannot be loaded.
    static CCTexturePVR* pvrTextureWithContentsOfFile(const std::string& path);
    // "file://" URLs only.
    static CCTexturePVR* pvrTextureWithContentsOfURL(const std::string& url);

    // ".ccz" and ".gz" names (any case) are unpacked first. False for unreadable,
    // malformed or unsupported files (PVRTC, BGRA or NPOT without GL support).
    bool initWithContentsOfFile(const std::string& path);
    bool initWithContentsOfURL(const std::string& url);

    GLuint name() const { return name_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    bool hasAlpha() const { return hasAlpha_; }
    // When set, the GL texture outlives this object (a CCTexture2D took it over).
    bool retainName() const { return retainName_; }
    void setRetainName(bool retain) { retainName_ = retain; }
    CCTexture2DPixelFormat format() const { return format_; }
    int32_t numberOfMipmaps() const { return numberOfMipmaps_; }

    // Parses the header and records the levels found in `data` (which must stay
    // alive until createGLTexture). False for a malformed or unsupported header.
    bool unpackPVRData(const unsigned char* data, size_t length);
    // Uploads the recorded levels; false on any GL error.
    bool createGLTexture();

private:
    CCPVRMipmap mipmaps_[CC_PVRMIPMAP_MAX] = {};
    int32_t numberOfMipmaps_ = 0;
    uint32_t tableFormatIndex_ = static_cast<uint32_t>(-1);
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    GLuint name_ = 0;
    bool hasAlpha_ = false;
    bool retainName_ = false;
    CCTexture2DPixelFormat format_ = kCCTexture2DPixelFormat_Automatic;
};
