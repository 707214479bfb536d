/*
 * Generates audio files and PCM buffers from a sample function, and reads audio back for
 * comparison. WAV files are assembled in memory and go out through writeBytes, while CAF files and
 * decoding go through libsndfile. Where no sample function is given, both writers fall back to a
 * 440 Hz sine. The run loop helpers at the end pass the waiting on to kl::runLoopUntil.
 */
#include "tests/helpers/audio/AudioFixtures.h"

#include "platform/foundation/RunLoop.h"
#include "tests/helpers/RunLoopWait.h"

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

namespace audiotest {

constexpr double kPi = 3.14159265358979323846;

SampleFn sine(double hertz, int rate, float amplitude) {
    // The channel is ignored, so each channel carries the same wave, starting at 0 in frame 0.
    return [=](int64_t frame, int) { return float(amplitude * std::sin(2.0 * kPi * hertz * double(frame) / rate)); };
}

namespace {

void put(std::vector<uint8_t>& out, uint32_t v, int bytes, bool big) {
    for (int i = 0; i < bytes; ++i) {
        // For v = 0x1234 in two bytes, big-endian shifts by 8 then 0 (12 34), little-endian by 0
        // then 8 (34 12). Bits above the requested bytes are dropped.
        const int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
        out.push_back(uint8_t(v >> shift));
    }
}

// Copies exactly four characters without a terminator, so the tag must have at least four.
void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

void writeWav(const std::string& path, const WavShape& s, const SampleFn& sample) {
    const SampleFn fn = sample ? sample : sine(440.0, s.rate);
    const int bytesPerSample = s.bits / 8;
    // The default shape gives 2205 * 1 * 2 = 4410 bytes.
    const uint32_t dataBytes = uint32_t(s.frames * s.channels * bytesPerSample);
    std::vector<uint8_t> out;
    putTag(out, s.bigEndian ? "RIFX" : "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36. The pad byte counts here but not in the data chunk's own size.
    put(out, 36 + dataBytes + (dataBytes & 1), 4, s.bigEndian);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put(out, 16, 4, s.bigEndian);
    // Format 1 is uncompressed integer PCM.
    put(out, 1, 2, s.bigEndian);
    put(out, uint32_t(s.channels), 2, s.bigEndian);
    put(out, uint32_t(s.rate), 4, s.bigEndian);
    put(out, uint32_t(s.rate * s.channels * bytesPerSample), 4, s.bigEndian);
    put(out, uint32_t(s.channels * bytesPerSample), 2, s.bigEndian);
    put(out, uint32_t(s.bits), 2, s.bigEndian);
    putTag(out, "data");
    put(out, dataBytes, 4, s.bigEndian);
    for (int64_t f = 0; f < s.frames; ++f) {
        for (int c = 0; c < s.channels; ++c) {
            const double v = std::max(-1.0f, std::min(1.0f, fn(f, c)));
            if (s.bits == 8) {
                // 8-bit WAV is unsigned around 128: -1 becomes 1, 0 becomes 128 and 1 becomes 255.
                out.push_back(uint8_t(std::lround(v * 127.0) + 128));
            } else {
                // 32767 for 16 bits, 8388607 for 24. Negative samples keep their two's complement
                // low bytes when put cuts them to size.
                const long maxv = (1L << (s.bits - 1)) - 1;
                put(out, uint32_t(int32_t(std::lround(v * maxv))), bytesPerSample, s.bigEndian);
            }
        }
    }
    // RIFF chunks are padded to an even length: 2205 frames of 8-bit mono need one extra byte.
    if (dataBytes & 1) out.push_back(0);
    writeBytes(path, out);
}

void writeCaf(const std::string& path, int channels, int rate, int64_t frames, bool compressed,
              const SampleFn& sample) {
    const SampleFn fn = sample ? sample : sine(440.0, rate);
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_CAF | (compressed ? SF_FORMAT_ALAC_16 : SF_FORMAT_PCM_16);
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error(std::string("cannot write CAF: ") + sf_strerror(nullptr));
    std::vector<short> buf(size_t(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) buf[size_t(i * channels + c)] = short(std::lround(fn(i, c) * 32767.0));
    // The count is in frames, not in single samples.
    sf_writef_short(f, buf.data(), frames);
    // Closing completes the file, so it must come before anyone reads it.
    sf_close(f);
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeRandomBytes(const std::string& path, size_t count, unsigned seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes on each run.
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    writeBytes(path, bytes);
}

void truncateFile(const std::string& path, size_t length) {
    std::vector<uint8_t> bytes = readBytes(path);
    // The minimum keeps a length beyond the end from padding the file with zeros.
    bytes.resize(std::min(bytes.size(), length));
    writeBytes(path, bytes);
}

// Samples are frame by frame with equal channels; amplitude 1 peaks at 32767.
std::vector<int16_t> sinePcm(int64_t frames, int channels, int rate, double hertz, float amplitude) {
    std::vector<int16_t> out(size_t(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[size_t(i * channels + c)] =
                int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * kPi * hertz * double(i) / rate)));
    return out;
}

bool readPcm(const std::string& path, Pcm& out) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // On failure `out` keeps what it held.
    if (!f) return false;
    out.channels = info.channels;
    out.rate = info.samplerate;
    out.samples.assign(size_t(info.frames * info.channels), 0);
    const sf_count_t got = sf_readf_short(f, out.samples.data(), info.frames);
    // Keeps only the frames really decoded, which can be fewer than the header promises.
    out.samples.resize(size_t(got * info.channels));
    sf_close(f);
    return true;
}

bool runUntil(const std::function<bool()>& pred, double timeout) { return kl::runLoopUntil(pred, timeout); }

void runFor(double seconds) {
    // The predicate never holds, so the wait lasts until the timeout.
    runUntil([] { return false; }, seconds);
}

}  // namespace audiotest
