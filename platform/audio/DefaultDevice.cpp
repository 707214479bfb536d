#include "platform/audio/DefaultDevice.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/OpenAL.h"
#include "platform/audio/SoundOutputProbe.h"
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

// The devices open now, each with its context once made. Never destroyed: the
// exit handler below reads it after static destructors have begun.
struct Output {
    ALCdevice* device;
    ALCcontext* context;
};
std::mutex gOutputsMutex;  // taken after gMutex where both are held
auto* gOutputs = new std::vector<Output>();

Output* findOutput(ALCdevice* device) {
    for (Output& output : *gOutputs)
        if (output.device == device) return &output;
    return nullptr;
}

void recordDevice(ALCdevice* device) {
    if (!device) return;
    std::lock_guard<std::mutex> lock(gOutputsMutex);
    gOutputs->push_back({device, nullptr});
}

void recordContext(ALCdevice* device, ALCcontext* context) {
    std::lock_guard<std::mutex> lock(gOutputsMutex);
    if (Output* output = findOutput(device)) output->context = context;
}

void destroyContext(ALCcontext* context) {
    if (!context) return;
    if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
    if (alcGetThreadContext() == context) alcSetThreadContext(nullptr);
    alcDestroyContext(context);
}

// Joins the opener; the caller holds gMutex.
void joinOpener() {
    if (gOpener.joinable()) gOpener.join();
}

// At exit, after every handler registered later (the players' workers are
// joined by then): the opener must not run on into the audio library's own
// teardown, and no device may be left open for it.
void closeAtExit() {
    std::lock_guard<std::mutex> lock(gMutex);
    joinOpener();
    gContext = nullptr;
    gOpened = nullptr;
    std::lock_guard<std::mutex> outputsLock(gOutputsMutex);
    for (const Output& output : *gOutputs) {
        destroyContext(output.context);
        alcCloseDevice(output.device);
    }
    gOutputs->clear();
}

// Before the first device opens, so that the handler runs after those that
// still use a device.
void closeOutputsAtExit() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(closeAtExit); });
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

// Opens nothing where there is nothing to play on (the audio library would
// print a failure for each output it tried), unless the user chose the outputs.
ALCdevice* openWhereWorthIt() {
    if (!soundOutputWorthOpening(SoundOutputPlaces::ofThisMachine())) return nullptr;
    void* soundLib = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    auto setHandler =
        soundLib ? reinterpret_cast<SetSoundLibErrorHandler>(::dlsym(soundLib, "snd_lib_error_set_handler")) : nullptr;
    if (setHandler) setHandler(ignoreSoundLibError);
    ALCdevice* device = alcOpenDevice(nullptr);
    recordDevice(device);
    if (setHandler) setHandler(nullptr);
    if (soundLib) ::dlclose(soundLib);
    return device;
}

ALCdevice* probeDefaultDevice() {
    static std::mutex probeMutex;
    std::lock_guard<std::mutex> lock(probeMutex);
    ALCdevice* device = openWhereWorthIt();
    if (!device && !gSilent.exchange(true))
        logf("no sound device, running silent (ALSOFT_DRIVERS chooses the audio output; see --help)");
    return device;
}

}  // namespace

void openDefaultAudioDeviceInBackground() {
    closeOutputsAtExit();
    std::lock_guard<std::mutex> lock(gMutex);
    if (gStarted) return;
    gStarted = true;
    try {
        gOpener = std::thread([] {
            // Read only after the join.
            gOpened = probeDefaultDevice();
            if (gOpened) gContext = createAudioContext(gOpened);
        });
    } catch (const std::system_error&) {
        // Opened when first asked for instead.
    }
}

ALCdevice* openDefaultAudioDevice() {
    closeOutputsAtExit();
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!claimOpened(device, context)) return gSilent ? nullptr : probeDefaultDevice();
    }
    if (context) {
        recordContext(device, nullptr);
        destroyContext(context);
    }
    return device;
}

bool openDefaultAudioOutput(ALCdevice*& device, ALCcontext*& context) {
    closeOutputsAtExit();
    device = nullptr;
    context = nullptr;
    bool claimed;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        claimed = claimOpened(device, context);
    }
    if (!claimed && !gSilent) device = probeDefaultDevice();
    if (device && !context) context = createAudioContext(device);
    if (context) return true;
    if (device) closeAudioOutput(device, nullptr);
    device = nullptr;
    return false;
}

ALCcontext* createAudioContext(ALCdevice* device, const ALCint* attributes) {
    ALCcontext* context = alcCreateContext(device, attributes);
    if (context) recordContext(device, context);
    return context;
}

void closeAudioOutput(ALCdevice* device, ALCcontext* context) {
    if (!device) return;
    std::lock_guard<std::mutex> lock(gOutputsMutex);
    Output* output = findOutput(device);
    if (!output) return;  // closed at exit already
    destroyContext(context);
    alcCloseDevice(device);
    gOutputs->erase(gOutputs->begin() + (output - gOutputs->data()));
}

bool audioRunsSilent() { return gSilent; }

}  // namespace pf
