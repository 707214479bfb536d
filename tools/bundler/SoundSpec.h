// The readable description of synthesized sounds (assets/sounds/<name>.json):
// short effects made of voices (tones, glides, noise bursts with envelopes)
// and music loops made of note tracks. assets/README.md documents the format.
#pragma once

#include <string>
#include <vector>

namespace bundler {

enum class Wave { Sine, Triangle, Square, Saw, Noise };

// One sounding layer: a tone or noise with an envelope, placed in time.
struct VoiceSpec {
    Wave wave = Wave::Sine;
    double freqFrom = 440, freqTo = 440;  // Hz; an exponential glide over the voice
    double at = 0;                        // seconds from the start of the sound
    double length = 0;                    // seconds
    double volume = 1;
    double attack = 0.005, release = 0.01;     // seconds of linear rise and fall
    double decay = 0;                          // exponential fall, per second
    double vibratoRate = 0, vibratoDepth = 0;  // Hz, semitones
    double lowpassFrom = 0, lowpassTo = 0;     // Hz of a one-pole low-pass; 0: none
    double duty = 0.5;                         // square waves: the high part of a period
    int repeat = 1;                            // copies, each `every` seconds after the last
    double every = 0;
};

struct NoteSpec {
    double beat = 0;            // start, in beats from the loop's start
    double beats = 1;           // length
    std::vector<double> freqs;  // Hz; one per chord tone (a hit on a noise track: any)
};

struct TrackSpec {
    VoiceSpec voice;  // the sound of every note; timing and pitch come from the notes
    std::vector<NoteSpec> notes;
};

struct SoundSpec {
    std::string file;  // the bundle file, e.g. "FX_GET_JELLY.caf"
    int rate = 22050;
    double peak = 0.8;  // the loudest sample after normalising
    // An effect: the voices, and nothing else.
    std::vector<VoiceSpec> voices;
    // A music loop: tempo > 0, tracks of equal length in beats.
    double tempo = 0;
    double beats = 0;
    std::vector<TrackSpec> tracks;

    bool isMusic() const { return tempo > 0; }
};

struct SoundSheet {
    std::string source;  // the description file, as messages name it
    std::vector<SoundSpec> sounds;
};

// Reads and checks a description; `displayName` names it in messages. Throws BundleError.
SoundSheet parseSounds(const std::string& path, const std::string& displayName);
SoundSheet parseSoundsText(const std::string& text, const std::string& displayName);

// The sound's length in frames: a loop is exactly its beats long.
long long soundFrames(const SoundSpec& sound);
// Mono samples in [-peak, peak]. Deterministic (noise has a fixed seed).
std::vector<float> renderSound(const SoundSpec& sound);
// Renders and writes "<dir>/<file>" as 16-bit PCM. Throws BundleError.
void writeSound(const SoundSpec& sound, const std::string& dir, const std::string& source);

}  // namespace bundler
