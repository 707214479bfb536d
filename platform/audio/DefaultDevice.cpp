#include "platform/audio/DefaultDevice.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/foundation/Log.h"

namespace pf {

namespace {

std::mutex gMutex;
std::thread gOpener;             // running or not yet joined
ALCdevice* gOpened = nullptr;    // opened by gOpener, not yet claimed
ALCcontext* gContext = nullptr;  // made on gOpened by gOpener, not yet claimed
bool gStarted = false;

// Set when the default device could not be opened: said once, and no later
// open probes the sound system again.
std::atomic<bool> gSilent{false};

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

// The sound library under OpenAL Soft prints every step of a failed probe
// (several lines for a machine without a sound card); the one line below says
// what matters. Its handler is quieted only while a device opens.
using SoundLibErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetSoundLibErrorHandler = int (*)(SoundLibErrorHandler);
void ignoreSoundLibError(const char*, int, const char*, int, const char*, ...) {}

ALCdevice* probeDefaultDevice() {
    static std::mutex probeMutex;
    std::lock_guard<std::mutex> lock(probeMutex);
    void* soundLib = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    auto setHandler =
        soundLib ? reinterpret_cast<SetSoundLibErrorHandler>(::dlsym(soundLib, "snd_lib_error_set_handler")) : nullptr;
    if (setHandler) setHandler(ignoreSoundLibError);
    ALCdevice* device = alcOpenDevice(nullptr);
    if (setHandler) setHandler(nullptr);
    if (soundLib) ::dlclose(soundLib);
    if (!device && !gSilent.exchange(true))
        logf("no sound device, running silent (ALSOFT_DRIVERS chooses the audio output; see --help)");
    return device;
}

}  // namespace

void openDefaultAudioDeviceInBackground() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gStarted) return;
    gStarted = true;
    try {
        gOpener = std::thread([] {
            // Read only after the join.
            gOpened = probeDefaultDevice();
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
        if (!claimOpened(device, context)) return gSilent ? nullptr : probeDefaultDevice();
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
    if (!claimed && !gSilent) device = probeDefaultDevice();
    if (device && !context) context = alcCreateContext(device, nullptr);
    if (context) return true;
    if (device) alcCloseDevice(device);
    device = nullptr;
    return false;
}

bool audioRunsSilent() { return gSilent; }

}  // namespace pf
