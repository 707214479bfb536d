// Renders SoundSpecs to samples and writes them as 16-bit PCM files.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

#include "tools/bundler/AtlasSpec.h"
#include "tools/bundler/SoundSpec.h"

namespace bundler {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Softens the jump of a hard-edged wave at phase 0 (band-limited step).
double polyBlep(double t, double dt) {
    // t is the phase in [0, 1) and dt the phase step per frame. The result climbs from 0 to 1 in
    // the step before the jump and from -1 to 0 in the step after it, so it is added where a wave
    // rises from -1 to 1 and subtracted where it falls. At t = 0 it turns a square's 1 into 0, the
    // middle of the jump.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

double frac(double x) { return x - std::floor(x); }

// Adds one voice, `count` frames long from frame `start`, into `out`.
void renderVoice(const VoiceSpec& v, int rate, long long start, long long count, std::vector<float>& out,
                 uint32_t& seed) {
    const double seconds = double(count) / rate;
    double phase = 0, lowpassed = 0;
    // The second test drops frames past the end of `out`, should rounding carry a note beyond it.
    for (long long i = 0; i < count && start + i < (long long)out.size(); ++i) {
        const double t = double(i) / rate;
        const double along = seconds > 0 ? t / seconds : 0;

        double env = v.volume;
        if (v.attack > 0) env *= std::min(1.0, t / v.attack);
        // Attack and release multiply, so they may overlap in a short voice: with 0.08 s of each,
        // a voice of 0.1 s reaches 0.625 * 0.625, about 0.39, at its middle.
        if (v.release > 0) env *= std::clamp((seconds - t) / v.release, 0.0, 1.0);
        if (v.decay > 0) env *= std::exp(-v.decay * t);

        double x;
        if (v.wave == Wave::Noise) {
            // Xorshift, which must start from a nonzero seed, as 0 would stay 0. The seed is
            // shared by reference, so the next voice, copy or hit goes on with new noise. The
            // division maps 1..4294967295 to just above -1 up to 1.
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            x = double(seed) / 2147483647.5 - 1.0;
        } else {
            // Equal times give equal ratios: a glide from 200 to 800 Hz passes 400 Hz halfway.
            double hz = v.freqFrom * std::pow(v.freqTo / v.freqFrom, along);
            if (v.vibratoRate > 0) hz *= std::pow(2.0, v.vibratoDepth / 12 * std::sin(kTwoPi * v.vibratoRate * t));
            // At most half a period per frame, so that polyBlep's two windows cannot overlap.
            const double dt = std::min(hz / rate, 0.5);
            switch (v.wave) {
                case Wave::Sine: x = std::sin(kTwoPi * phase); break;
                // The quarter shift makes the wave start at 0 and rise, like the sine.
                case Wave::Triangle: x = 1 - 4 * std::abs(frac(phase + 0.25) - 0.5); break;
                case Wave::Saw: x = 2 * phase - 1 - polyBlep(phase, dt); break;
                default:
                    // The wave rises at phase 0 and falls at phase duty; the shift in the second
                    // correction brings that fall to polyBlep's phase 0.
                    x = (phase < v.duty ? 1.0 : -1.0) + polyBlep(phase, dt) - polyBlep(frac(phase + 1 - v.duty), dt);
                    break;
            }
            // Summed frame by frame because the pitch may change on the way; a phase taken from hz
            // * t would jump.
            phase = frac(phase + dt);
        }
        if (v.lowpassFrom > 0) {
            const double cutoff = v.lowpassFrom * std::pow(v.lowpassTo / v.lowpassFrom, along);
            // The share of the distance to x covered per frame: 1000 Hz at rate 22050 gives 1 -
            // exp(-0.285), about 0.25. The envelope comes after the filter, so the filter does not
            // smear the fades.
            lowpassed += (1 - std::exp(-kTwoPi * cutoff / rate)) * (x - lowpassed);
            x = lowpassed;
        }
        out[start + i] += float(env * x);
    }
}

long long frameAt(double seconds, int rate) { return std::llround(seconds * rate); }

}  // namespace

long long soundFrames(const SoundSpec& s) {
    if (s.isMusic()) return frameAt(s.beats * 60 / s.tempo, s.rate);
    long long frames = 0;
    // Start and length are rounded separately, as in renderSound, so the last copy ends within the
    // buffer.
    for (const VoiceSpec& v : s.voices)
        frames = std::max(frames, frameAt(v.at + v.every * (v.repeat - 1), s.rate) + frameAt(v.length, s.rate));
    return frames;
}

std::vector<float> renderSound(const SoundSpec& s) {
    std::vector<float> out(size_t(soundFrames(s)), 0.0f);
    uint32_t seed = 0x9E3779B9u;
    if (s.isMusic()) {
        // Notes start and end on whole frames of the beat grid, so the loop is
        // exactly its beats long and every note has faded out by its end.
        const double framesPerBeat = 60.0 / s.tempo * s.rate;
        for (const TrackSpec& track : s.tracks) {
            for (const NoteSpec& note : track.notes) {
                const long long begin = std::llround(note.beat * framesPerBeat);
                // The next note begins at this same sum and so rounds to the same frame: no gap,
                // no overlap, and fractions of a frame do not pile up.
                const long long end = std::llround((note.beat + note.beats) * framesPerBeat);
                for (double hz : note.freqs) {
                    VoiceSpec v = track.voice;
                    v.freqFrom = v.freqTo = hz;
                    renderVoice(v, s.rate, begin, end - begin, out, seed);
                }
            }
        }
    } else {
        for (const VoiceSpec& v : s.voices)
            for (int k = 0; k < v.repeat; ++k)
                renderVoice(v, s.rate, frameAt(v.at + v.every * k, s.rate), frameAt(v.length, s.rate), out, seed);
    }
    float loudest = 0;
    for (float x : out) loudest = std::max(loudest, std::abs(x));
    // A mix this quiet is not scaled up; the empty result is what writeSound reports as silent.
    // Otherwise the scaling means that volumes set the balance between layers, not the final
    // level.
    if (loudest < 1e-6f) return {};
    const float scale = float(s.peak) / loudest;
    for (float& x : out) x *= scale;
    return out;
}

void writeSound(const SoundSpec& s, const std::string& dir, const std::string& source) {
    const std::string what = source + ": \"" + s.file + "\"";
    const std::vector<float> samples = renderSound(s);
    if (samples.empty()) throw BundleError(what + ": the sound is silent");
    std::vector<short> pcm(samples.size());
    // With 32767 as the factor, 1.0 still fits a short; 0.8 becomes 26214.
    for (size_t i = 0; i < samples.size(); ++i)
        pcm[i] = short(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));

    const std::string path = dir + "/" + s.file;
    // Written beside the target and renamed last, so a failed write leaves an earlier file at
    // `path` as it was.
    const std::string tmp = path + ".tmp";
    SF_INFO info{};
    info.samplerate = s.rate;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(tmp.c_str(), SFM_WRITE, &info);
    if (!file) throw BundleError(what + ": cannot write " + tmp + ": " + sf_strerror(nullptr));
    const sf_count_t written = sf_write_short(file, pcm.data(), sf_count_t(pcm.size()));
    const bool closed = sf_close(file) == 0;
    // Tested from left to right: the rename runs only after a full write and a clean close.
    if (written != sf_count_t(pcm.size()) || !closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw BundleError(what + ": cannot write " + path);
    }
}

}  // namespace bundler
