// The default output device, which can take a noticeable time to open (the
// sound server is probed, the sound cards listed) and to make a context on (its
// mixing buffers are filled): a program may start both on a thread of its own
// early, while it sets up everything else.
#pragma once

#include <AL/alc.h>

namespace pf {

// Every device opened here is recorded until closeAudioOutput closes it; those
// still open when the process exits (held by owners that live for the whole
// run) are closed then, their contexts first, so the sound system ends cleanly.

// Starts opening the default device in the background (once; later calls do
// nothing). A device opened so and never claimed is closed at exit.
void openDefaultAudioDeviceInBackground();

// The default device, as alcOpenDevice(nullptr) gives it: the first caller
// after openDefaultAudioDeviceInBackground gets the device opened there
// (waiting for it if need be); others open one now. nullptr when there is none:
// the first failure logs "no sound device, running silent" and from then on
// the program runs silent (audioRunsSilent), trying no more.
// The caller makes its context with createAudioContext and closes both with
// closeAudioOutput.
ALCdevice* openDefaultAudioDevice();

// The same with a context made on the device (alcCreateContext with no
// attributes), made in the background too for the first caller. False, and
// both null, when there is no device or no context; the caller closes both with
// closeAudioOutput.
bool openDefaultAudioOutput(ALCdevice*& device, ALCcontext*& context);

// A context on a device opened here (alcCreateContext; one per device), or
// nullptr when none can be made.
ALCcontext* createAudioContext(ALCdevice* device, const ALCint* attributes = nullptr);

// Destroys the context (null: none), which is then current nowhere on this
// thread, and closes the device. A device already closed at exit is left alone.
void closeAudioOutput(ALCdevice* device, ALCcontext* context);

// Whether an open of the default device has failed: sound is off for good, and
// what cannot play for want of a device is no error.
bool audioRunsSilent();

}  // namespace pf
