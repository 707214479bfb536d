#include "platform/audio/DefaultDevice.h"

#include <cstdlib>
#include <mutex>
#include <thread>

namespace pf {

namespace {

std::mutex gMutex;
std::thread gOpener;             // running or not yet joined
ALCdevice* gOpened = nullptr;    // opened by gOpener, not yet claimed
ALCcontext* gContext = nullptr;  // made on gOpened by gOpener, not yet claimed
bool gStarted = false;

// Joins the opener; the caller holds gMutex.
void joinOpener() {
    if (gOpener.joinable()) gOpener.join();
}

// At exit: the opener must not run on into the audio library's own teardown.
void closeUnclaimed() {
    std::lock_guard<std::mutex> lock(gMutex);
    joinOpener();
    if (gContext) alcDestroyContext(gContext);
    if (gOpened) alcCloseDevice(gOpened);
    gContext = nullptr;
    gOpened = nullptr;
}

// The device and context the opener made, once it is done; the caller holds
// gMutex. False when there was no opener to wait for.
bool claimOpened(ALCdevice*& device, ALCcontext*& context) {
    if (!gOpener.joinable()) return false;
    joinOpener();
    device = gOpened;
    context = gContext;
    gOpened = nullptr;
    gContext = nullptr;
    return true;
}

}  // namespace

void openDefaultAudioDeviceInBackground() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gStarted) return;
    gStarted = true;
    try {
        gOpener = std::thread([] {
            // Read only after the join.
            gOpened = alcOpenDevice(nullptr);
            if (gOpened) gContext = alcCreateContext(gOpened, nullptr);
        });
    } catch (const std::system_error&) {
        return;  // opened when first asked for instead
    }
    std::atexit(closeUnclaimed);
}

ALCdevice* openDefaultAudioDevice() {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!claimOpened(device, context)) return alcOpenDevice(nullptr);
    }
    if (context) alcDestroyContext(context);
    return device;
}

bool openDefaultAudioOutput(ALCdevice*& device, ALCcontext*& context) {
    device = nullptr;
    context = nullptr;
    bool claimed;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        claimed = claimOpened(device, context);
    }
    if (!claimed) device = alcOpenDevice(nullptr);
    if (device && !context) context = alcCreateContext(device, nullptr);
    if (context) return true;
    if (device) alcCloseDevice(device);
    device = nullptr;
    return false;
}

}  // namespace pf
