/*
 * Checks version packing and extension lookup on hand-built configurations, then probes a live GL
 * context through the shared instance.
 */
#include <gtest/gtest.h>

#include "engine/core/base/CCConfiguration.h"
#include "tests/helpers/GLTest.h"

namespace {

TEST(Configuration, PacksSystemVersionOneComponentPerByte) {
    struct Case {
        const char* text;
        uint32_t packed;
    } cases[] = {
        {"4.3.2", 0x04030200u}, {"5.1", 0x05010000u}, {"5", 0x05000000u}, {"1.2.3.4.5", 0x01020304u}, {"", 0u},
    };
    // The first component takes the top byte: 5.1 becomes 05 01 00 00. Missing components are zero
    // and a fifth one is dropped.
    for (const Case& c : cases) EXPECT_EQ(CCConfiguration::packSystemVersion(c.text), c.packed) << c.text;
}

TEST(Configuration, ExtensionsMatchWholeNamesOnly) {
    // The values are passed in directly, so no GL context is needed.
    pf::Ref<CCConfiguration> cfg = pf::Ref<CCConfiguration>::adopt(new CCConfiguration(
        "5.1", "GL_EXT_discard_framebuffer_extra GL_IMG_texture_compression_pvrtc GL_APPLE_texture_format_BGRA8888",
        2048, 16, 4));
    EXPECT_TRUE(cfg->supportsPVRTC());
    EXPECT_TRUE(cfg->supportsBGRA8888());
    EXPECT_FALSE(cfg->supportsDiscardFramebuffer());  // only a longer name is listed
    EXPECT_FALSE(cfg->supportsNPOT());
    // A prefix of a listed name must not match, nor may an empty name.
    EXPECT_FALSE(cfg->checkForGLExtension("GL_IMG_texture"));
    EXPECT_FALSE(cfg->checkForGLExtension(""));
    EXPECT_EQ(cfg->maxSamplesAllowed(), 4);
    pf::Ref<CCConfiguration> old = pf::Ref<CCConfiguration>::adopt(new CCConfiguration("3.2", "", 1024, 16, 4));
    EXPECT_EQ(old->maxSamplesAllowed(), 0);  // before system 4 the limit is not asked
}

class ConfigurationGL : public kl::GLTest {};

TEST_F(ConfigurationGL, ProbesTheCurrentContextWithoutErrors) {
    // Purged first so that the instance is built from this test's context, and again at the end so
    // that it does not outlive it.
    CCConfiguration::purgeSharedConfiguration();
    CCConfiguration* cfg = CCConfiguration::sharedConfiguration();
    EXPECT_GE(cfg->maxTextureSize(), 1024);
    EXPECT_GT(cfg->maxModelviewStackDepth(), 0);
    EXPECT_EQ(cfg->OSVersion(), 0x05010000u);
    // The driver has no multisample extension: the limit stays 0 and no GL error is raised.
    EXPECT_EQ(cfg->maxSamplesAllowed(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    CCConfiguration::purgeSharedConfiguration();
}

}  // namespace
