// Whether the machine has anything the default sound device could play on: a
// sound card, or a sound server listening. Opening the default device where
// there is neither makes the audio library print a failure for each output it
// tries; looking first lets a machine without sound start quietly.
#pragma once

#include <string>
#include <vector>

namespace pf {

// The places looked at, and the settings read; ofThisMachine fills them in.
struct SoundOutputPlaces {
    std::string cardList = "/proc/asound/cards";  // ALSA's list of cards
    std::string deviceDir = "/dev/snd";           // ALSA's device nodes
    std::string ossDevice = "/dev/dsp";
    std::vector<std::string> soundConfigs;   // ALSA configurations: they may route "default" anywhere
    std::vector<std::string> serverSockets;  // sound servers' sockets (PulseAudio, PipeWire)
    bool serverNamed = false;                // PULSE_SERVER or PIPEWIRE_REMOTE names a server
    std::vector<std::string> openalConfigs;  // OpenAL Soft's configuration files
    std::string openalDrivers;               // ALSOFT_DRIVERS

    // This process's settings (XDG_RUNTIME_DIR, HOME, XDG_CONFIG_HOME, ALSOFT_CONF and the rest).
    static SoundOutputPlaces ofThisMachine();
};

// Whether the user chose the outputs: ALSOFT_DRIVERS, or a "drivers" line in
// an OpenAL Soft configuration. Then the device is opened whatever is found.
bool soundOutputsChosen(const SoundOutputPlaces& places);

// Whether a sound card, an OSS device, an ALSA configuration or a sound
// server's socket is there.
bool soundOutputFound(const SoundOutputPlaces& places);

// Whether opening the default device may find something to play on.
inline bool soundOutputWorthOpening(const SoundOutputPlaces& places) {
    return soundOutputsChosen(places) || soundOutputFound(places);
}

}  // namespace pf
