// Small generated audio files and helpers shared by the audio test suites.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/helpers/TempDir.h"

namespace audiotest {

using TempDir = kl::TempDir;

// Sample value in [-1, 1] for (frame, channel).
using SampleFn = std::function<float(int64_t frame, int channel)>;
SampleFn sine(double hertz, int rate, float amplitude = 0.5f);

struct WavShape {
    int channels = 1;
    int rate = 22050;
    int bits = 16;           // 8 (unsigned), 16 or 24
    bool bigEndian = false;  // RIFX
    int64_t frames = 2205;
};
// Writes the file byte by byte (RIFF, or RIFX for big-endian).
void writeWav(const std::string& path, const WavShape& shape, const SampleFn& sample = nullptr);
// A CAF through libsndfile: 16-bit PCM, or ALAC when compressed.
void writeCaf(const std::string& path, int channels, int rate, int64_t frames, bool compressed = false,
              const SampleFn& sample = nullptr);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void writeRandomBytes(const std::string& path, size_t count, unsigned seed);
// Keeps the first `length` bytes of a file.
void truncateFile(const std::string& path, size_t length);

// 16-bit interleaved PCM of a sine, for loading buffers directly.
std::vector<int16_t> sinePcm(int64_t frames, int channels, int rate, double hertz = 440.0, float amplitude = 0.5f);

// Any file libsndfile reads, as 16-bit interleaved samples.
struct Pcm {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples;
    int64_t frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
};
bool readPcm(const std::string& path, Pcm& out);

// Turns the main run loop until pred() holds or `timeout` seconds have passed.
bool runUntil(const std::function<bool()>& pred, double timeout);
// Turns the main run loop for `seconds`.
void runFor(double seconds);

}  // namespace audiotest
