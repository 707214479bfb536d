/*
 * Reads the GL limits, the extension list and the system version in the constructor, and later
 * answers from these stored values. The extension text must be stored before the sample query and
 * setFlags, since both search it. The shared instance is built on the first request, and again on
 * the first one after a purge.
 */
#include "engine/core/base/CCConfiguration.h"

#include <cstdlib>
#include <sstream>

#include "platform/foundation/Shared.h"
#include "platform/gles/Device.h"

namespace {
pf::SharedInstance<CCConfiguration> gSharedCCConfiguration;
constexpr GLenum kMaxSamplesQuery = 0x8D57;
}  // namespace

CCConfiguration* CCConfiguration::sharedConfiguration() {
    return gSharedCCConfiguration.get([] { return new CCConfiguration(); });
}

void CCConfiguration::purgeSharedConfiguration() { gSharedCCConfiguration.purge(); }

// Each component fills one byte from the top down and is clamped to 0..255 so that it cannot spill
// into its neighbour: "10.300" gives 0x0AFF0000. Missing components stay 0, so packed versions
// compare as plain integers.
uint32_t CCConfiguration::packSystemVersion(const std::string& version) {
    uint32_t packed = 0;
    std::stringstream in(version);
    std::string part;
    int shift = 24;
    while (shift >= 0 && std::getline(in, part, '.')) {
        long v = std::strtol(part.c_str(), nullptr, 10);
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        packed += static_cast<uint32_t>(v) << shift;
        shift -= 8;
    }
    return packed;
}

CCConfiguration::CCConfiguration() {
    OSVersion_ = packSystemVersion(pf::device().systemVersion);
    const GLubyte* ext = glGetString(GL_EXTENSIONS);
    // glGetString can return null, for instance without a current context, and a std::string must
    // not be built from null.
    glExtensions_ = ext ? reinterpret_cast<const char*>(ext) : "";
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &maxModelviewStackDepth_);
    // The sample limit exists only with the multisample extension.
    if (OSVersion_ >= 0x04000000 && checkForGLExtension("GL_APPLE_framebuffer_multisample"))
        glGetIntegerv(kMaxSamplesQuery, &maxSamplesAllowed_);
    setFlags();
    pf::gl::checkError("-[CCConfiguration init]");
}

CCConfiguration::CCConfiguration(const std::string& systemVersion, const std::string& extensions,
                                 int32_t maxTextureSize, int32_t maxModelviewStackDepth, int32_t maxSamples)
    : maxTextureSize_(maxTextureSize), maxModelviewStackDepth_(maxModelviewStackDepth), glExtensions_(extensions) {
    OSVersion_ = packSystemVersion(systemVersion);
    // "3.2" packs to 0x03020000, below 4.0, and so gets 0 samples.
    maxSamplesAllowed_ = OSVersion_ >= 0x04000000 ? maxSamples : 0;
    setFlags();
}

void CCConfiguration::setFlags() {
    supportsPVRTC_ = checkForGLExtension("GL_IMG_texture_compression_pvrtc");
    supportsNPOT_ = checkForGLExtension("GL_APPLE_texture_2D_limited_npot");
    supportsBGRA8888_ = checkForGLExtension("GL_IMG_texture_format_BGRA8888") ||
                        checkForGLExtension("GL_APPLE_texture_format_BGRA8888");
    supportsDiscardFramebuffer_ = checkForGLExtension("GL_EXT_discard_framebuffer");
}

bool CCConfiguration::checkForGLExtension(const std::string& name) const {
    if (name.empty()) return false;
    std::istringstream in(glExtensions_);
    std::string item;
    // Whole items are compared, so "GL_EXT_discard" does not match GL_EXT_discard_framebuffer.
    while (in >> item)
        if (item == name) return true;
    return false;
}
