#include "platform/audio/DefaultDevice.h"

#include <gtest/gtest.h>

namespace {

// The device opened in the background goes to the first caller only; later
// callers get devices of their own, and each one works.
TEST(DefaultAudioDevice, TheBackgroundDeviceGoesToTheFirstCallerOnly) {
    pf::openDefaultAudioDeviceInBackground();
    pf::openDefaultAudioDeviceInBackground();  // once
    ALCdevice* first = pf::openDefaultAudioDevice();
    ALCdevice* second = pf::openDefaultAudioDevice();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    for (ALCdevice* device : {first, second}) {
        ALCcontext* context = pf::createAudioContext(device);
        EXPECT_NE(context, nullptr);
        EXPECT_TRUE(alcMakeContextCurrent(context));
        pf::closeAudioOutput(device, context);
        EXPECT_EQ(alcGetCurrentContext(), nullptr);
        // Closed already (as at exit): nothing more happens.
        pf::closeAudioOutput(device, nullptr);
    }
}

}  // namespace
