#include "platform/audio/DefaultDevice.h"

#include <cstdlib>
#include <mutex>
#include <thread>

namespace pf {

namespace {

std::mutex gMutex;
std::thread gOpener;           // running or not yet joined
ALCdevice* gOpened = nullptr;  // opened by gOpener, not yet claimed
bool gStarted = false;

// Joins the opener; the caller holds gMutex.
void joinOpener() {
    if (gOpener.joinable()) gOpener.join();
}

// At exit: the opener must not run on into the audio library's own teardown.
void closeUnclaimed() {
    std::lock_guard<std::mutex> lock(gMutex);
    joinOpener();
    if (gOpened) alcCloseDevice(gOpened);
    gOpened = nullptr;
}

}  // namespace

void openDefaultAudioDeviceInBackground() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gStarted) return;
    gStarted = true;
    try {
        gOpener = std::thread([] {
            ALCdevice* device = alcOpenDevice(nullptr);
            gOpened = device;  // read only after the join
        });
    } catch (const std::system_error&) {
        return;  // opened when first asked for instead
    }
    std::atexit(closeUnclaimed);
}

ALCdevice* openDefaultAudioDevice() {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gOpener.joinable()) {
            joinOpener();
            ALCdevice* device = gOpened;
            gOpened = nullptr;
            return device;
        }
    }
    return alcOpenDevice(nullptr);
}

}  // namespace pf
