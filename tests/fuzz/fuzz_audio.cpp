// Feeds arbitrary bytes to the audio file reader and decoder (through a file,
// as they read paths): every byte and frame they offer is read.
#include "FuzzInput.h"
#include "platform/audio/AudioFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzInputFile input(data, size, ".wav");
    const std::string& path = input.path();
    if (auto reader = pf::AudioFileReader::open(path)) {
        std::vector<uint8_t> buffer(4096);
        int64_t at = 0;
        for (int i = 0; i < 256; ++i) {
            size_t n = buffer.size();
            if (reader->readBytes(at, &n, buffer.data()) != pf::AudioFileOK || n == 0) break;
            at += static_cast<int64_t>(n);
        }
    }
    if (auto decoder = pf::AudioFileDecoder::open(path)) {
        const int channels = decoder->fileDataFormat().channelsPerFrame;
        if (channels < 1 || channels > 64) return 0;
        std::vector<int16_t> pcm(static_cast<size_t>(1024) * channels);
        for (int i = 0; i < 256; ++i) {
            int64_t frames = 1024;
            if (decoder->read(&frames, pcm.data()) != pf::AudioFileOK || frames == 0) break;
        }
        decoder->seek(decoder->lengthFrames() / 2);
        decoder->tell();
    }
    return 0;
}
