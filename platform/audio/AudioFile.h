// Audio files on disk (WAV, CAF, AIFF, FLAC, Ogg and the rest libsndfile reads):
//
//   AudioFileReader   hands out the sample bytes exactly as stored, with their format;
//   AudioFileDecoder  converts any readable file to signed 16-bit PCM, interleaved,
//                     native byte order, at the file's own rate and channel count.
//
// Both refuse files that are missing, not audio, or whose sample data is cut
// short (a WAV or CAF data chunk longer than the file), with a status code; a
// file whose header does not tell its length (a FLAC stream without a total
// sample count) is refused as unsupported data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pf {

namespace detail {
struct SndFile;
}

// Status codes of the audio file functions; 0 is success.
enum AudioFileStatus : long {
    AudioFileOK = 0,
    AudioFileNotFound = 1,         // no such file, or it cannot be opened
    AudioFileUnknownFormat = 2,    // not an audio file
    AudioFileMalformed = 3,        // an audio container with broken or truncated contents
    AudioFileUnsupportedData = 4,  // the data cannot be handed out in the way asked
    AudioFileReadError = 5,
    AudioFileBadParameter = 6,
};
const char* audioFileStatusText(long status);

struct AudioStreamDescription {
    double sampleRate = 0;
    int channelsPerFrame = 0;
    int bitsPerChannel = 0;  // 0 for compressed data
    int bytesPerFrame = 0;   // 0 for compressed data
    bool linearPCM = false;  // uncompressed integer or float samples
    bool isFloat = false;
    bool isSignedInteger = false;
    bool isBigEndian = false;  // byte order of samples wider than 8 bits
    std::string container;     // "wav", "caf", "aiff", "flac", "ogg", "mp3", ... or "other"
};

class AudioFileReader {
public:
    // nullptr and *status on failure.
    static std::unique_ptr<AudioFileReader> open(const std::string& path, long* status = nullptr);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    const AudioStreamDescription& dataFormat() const { return format_; }
    int64_t lengthFrames() const { return frames_; }
    // Bytes of sample data (0 for compressed data, -1 past what 64 bits count).
    int64_t audioDataByteCount() const;
    // Copies stored sample bytes starting at startByte (a frame boundary).
    // *byteCount: the room in `out`, then the bytes copied (0 at the end).
    // Compressed data answers AudioFileUnsupportedData.
    long readBytes(int64_t startByte, size_t* byteCount, void* out);

private:
    AudioFileReader() = default;
    std::unique_ptr<detail::SndFile> file_;
    AudioStreamDescription format_;
    int64_t frames_ = 0;
};

class AudioFileDecoder {
public:
    static std::unique_ptr<AudioFileDecoder> open(const std::string& path, long* status = nullptr);
    ~AudioFileDecoder();
    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    const AudioStreamDescription& fileDataFormat() const { return format_; }
    // What read() delivers: signed 16-bit native-endian PCM at the file's rate and channels.
    AudioStreamDescription clientDataFormat() const;
    int64_t lengthFrames() const { return frames_; }
    double duration() const { return format_.sampleRate > 0 ? double(frames_) / format_.sampleRate : 0.0; }

    // Reads up to *frames frames into `out` (room for *frames x channels
    // samples); *frames becomes the number read, 0 at the end of the file.
    long read(int64_t* frames, int16_t* out);
    long seek(int64_t frame);
    int64_t tell() const;

private:
    AudioFileDecoder() = default;
    std::unique_ptr<detail::SndFile> file_;
    AudioStreamDescription format_;
    int64_t frames_ = 0;
};

}  // namespace pf
