// What the GL implementation and the system offer, learned once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/gles/GL.h"

class CCConfiguration : public pf::Object {
public:
    PF_CLASS(CCConfiguration)
    // Made on first use (with a GL context current) and kept for the process.
    static CCConfiguration* sharedConfiguration();
    // Forgets the instance so the next call probes again (tests).
    static void purgeSharedConfiguration();

    int32_t maxTextureSize() const { return maxTextureSize_; }
    int32_t maxModelviewStackDepth() const { return maxModelviewStackDepth_; }
    bool supportsPVRTC() const { return supportsPVRTC_; }
    bool supportsNPOT() const { return supportsNPOT_; }
    bool supportsBGRA8888() const { return supportsBGRA8888_; }
    bool supportsDiscardFramebuffer() const { return supportsDiscardFramebuffer_; }
    uint32_t OSVersion() const { return OSVersion_; }
    int32_t maxSamplesAllowed() const { return maxSamplesAllowed_; }

    // The extension list, split at blanks, holds `name` as a whole item.
    bool checkForGLExtension(const std::string& name) const;

    // "4.3.2" -> 0x04030200; components past the fourth are ignored.
    static uint32_t packSystemVersion(const std::string& version);

    // Probes with explicit inputs (tests).
    CCConfiguration(const std::string& systemVersion, const std::string& extensions, int32_t maxTextureSize,
                    int32_t maxModelviewStackDepth, int32_t maxSamples);

private:
    CCConfiguration();
    void setFlags();

    int32_t maxTextureSize_ = 0;
    int32_t maxModelviewStackDepth_ = 0;
    bool supportsPVRTC_ = false;
    bool supportsNPOT_ = false;
    bool supportsBGRA8888_ = false;
    bool supportsDiscardFramebuffer_ = false;
    uint32_t OSVersion_ = 0;
    int32_t maxSamplesAllowed_ = 0;
    std::string glExtensions_;
};
